// The supported-device list: small program, plug-in and device INI files
// that show each rule of the list, the shipped files against what the
// selection chain offers, and saving the list.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/DevListFrm.h"
#include "tests/app/ops/ops_fixture.h"

namespace {

using vcltest::A;
using vcltest::U8;

std::string FileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string Sections(const char* prefix, int count) {
  std::string out;
  for (int i = 1; i <= count; ++i) out += "[" + std::string(prefix) + std::to_string(i) + "]\r\nRomSize=1\r\n";
  return out;
}

const std::string kBar(41, '=');

std::vector<std::string> MemoLines() {
  std::vector<std::string> out;
  TStrings* lines = DevListForm->Memo->Lines();
  for (int i = 0; i < lines->Count(); ++i) out.push_back(lines->Get(i));
  return out;
}

class DevListTest : public opstest::OpsTest {
 protected:
  void Write(const std::string& name, const std::string& bytes) {
    std::filesystem::create_directories((folder / name).parent_path());
    std::ofstream(folder / name, std::ios::binary) << bytes;
  }
  // The Help menu command.
  void Open() { form->mnDevList->Click(); }
};

TEST_F(DevListTest, SmallFilesGiveTheListLineByLine) {
  const std::string maker = win32::Utf8ToAnsi("テスト");
  // The program INI file is named after the running program.
  std::ofstream(win32::AnsiToUtf8(IniPath()), std::ios::binary) <<
      ("[Interface]\r\nQel-20=\r\nQel-10=\r\n"
       "[Qel-20_INI]\r\nSPI=fix\\a.ini\r\nI2C=\r\nMCW=missing.ini\r\n");
  Write("fix/a.ini", "[IniFiles]\r\nSeven=dev\\seven.ini\r\nTen=dev\\ten.ini\r\nBlank=\r\nGone=dev\\none.ini\r\n" +
                         maker + "=dev\\jp.ini\r\n");
  Write("fix/dev/seven.ini", Sections("S", 7));
  Write("fix/dev/ten.ini", Sections("T", 10));
  Write("fix/dev/jp.ini", "[" + win32::Utf8ToAnsi("チップ") + "]\r\n[Two]\r\n");
  Start({});
  Choose(form->cbPort, "Qel-20");
  Open();
  ASSERT_TRUE(DevListForm->Visible());
  const std::vector<std::string> expected = {
      "",
      kBar + "[SPI]" + kBar,
      "",
      "[Seven]",
      "S1\tS2\tS3\tS4\tS5",
      "S6\tS7",
      "",
      "[Ten]",
      "T1\tT2\tT3\tT4\tT5",
      "T6\tT7\tT8\tT9\tT10",
      "",  // ten names end with an empty line
      "",
      "[Gone]",
      "",  // a missing device file
      "",
      "[" + maker + "]",
      win32::Utf8ToAnsi("チップ") + "\tTwo",
      "",
      kBar + "[MCW]" + kBar,  // a missing plug-in INI file: its header only
  };
  EXPECT_EQ(MemoLines(), expected);
  EXPECT_TRUE(DevListForm->Memo->ReadOnly());

  // Saved as the memo holds it: Shift-JIS bytes, CR LF, over an older file.
  const std::filesystem::path target = folder / "list.txt";
  Write("list.txt", "an older and much longer list that must go entirely\r\n");
  vcl::SetDialogResponder([&](vcl::DialogRequest& r) {
    if (r.kind != vcl::DialogRequest::SaveFile) return 0;
    static_cast<TSaveDialog*>(r.dialog)->SetFileName(win32::Utf8ToAnsi(target.string()));
    return 1;
  });
  DevListForm->mnSaveAs->Click();
  std::string text;
  for (const std::string& line : expected) text += line + "\r\n";
  EXPECT_EQ(FileBytes(target), text);
  EXPECT_EQ(FileBytes(target), DevListForm->Memo->Lines()->GetText());
  EXPECT_EQ(DevListForm->SaveDialog->DefaultExt(), "txt");
  // A file that cannot be made is reported to the operator, not passed off
  // as saved.
  std::vector<vcl::DialogRequest::Kind> asked;
  const std::filesystem::path nowhere = folder / "no such folder" / "list.txt";
  vcl::SetDialogResponder([&](vcl::DialogRequest& r) {
    asked.push_back(r.kind);
    if (r.kind == vcl::DialogRequest::SaveFile)
      static_cast<TSaveDialog*>(r.dialog)->SetFileName(win32::Utf8ToAnsi(nowhere.string()));
    return 1;
  });
  DevListForm->mnSaveAs->Action()->trigger();
  EXPECT_EQ(asked, (std::vector<vcl::DialogRequest::Kind>{vcl::DialogRequest::SaveFile,
                                                          vcl::DialogRequest::MessageBox}));
  EXPECT_FALSE(std::filesystem::exists(nowhere));
  // A dialog closed without a name writes nothing.
  std::filesystem::remove(target);
  vcl::SetDialogResponder([](vcl::DialogRequest&) { return 0; });
  DevListForm->mnSaveAs->Click();
  EXPECT_FALSE(std::filesystem::exists(target));

  // A model without its "_INI" section lists nothing; the list is rebuilt.
  Choose(form->cbPort, "Qel-10");
  Open();
  EXPECT_TRUE(MemoLines().empty());
  DevListForm->mnClose->Click();
  EXPECT_FALSE(DevListForm->Visible());
}

TEST_F(DevListTest, EveryChipTheSelectorsOfferForQel20IsListedUnderItsTypeAndMaker) {
  sim::AdapterSpec spec;
  spec.id = "a";
  Start({spec});
  Choose(form->cbPort, "Qel-20");
  std::map<std::string, std::map<std::string, std::set<std::string>>> offered;
  int chips = 0;
  for (int t = 0; t < form->cbInterface->Items()->Count(); ++t) {
    const AnsiString type = form->cbInterface->Items()->Get(t);
    Choose(form->cbInterface, type);
    for (int v = 0; v < form->cbVendor->Items()->Count(); ++v) {
      const AnsiString maker = form->cbVendor->Items()->Get(v);
      Choose(form->cbVendor, maker);
      for (int d = 0; d < form->cbDevice->Items()->Count(); ++d) {
        offered[type][maker].insert(form->cbDevice->Items()->Get(d));
        ++chips;
      }
    }
  }
  ASSERT_EQ(offered.size(), 3u);
  ASSERT_GT(chips, 30);

  Open();
  // Read the list back: bars name the type, brackets the maker, the other
  // lines hold tab-separated names.
  std::map<std::string, std::map<std::string, std::set<std::string>>> listed;
  std::string type, maker;
  for (const std::string& line : MemoLines()) {
    if (line.empty()) continue;
    if (line.rfind(kBar + "[", 0) == 0) {
      type = line.substr(kBar.size() + 1, line.size() - 2 * kBar.size() - 2);
      maker.clear();
    } else if (line.front() == '[' && line.back() == ']') {
      maker = line.substr(1, line.size() - 2);
    } else {
      ASSERT_FALSE(maker.empty()) << line;
      std::stringstream names(line);
      for (std::string n; std::getline(names, n, '\t');) listed[type][maker].insert(n);
    }
  }
  for (const auto& [t, makers] : offered)
    for (const auto& [m, names] : makers)
      for (const std::string& n : names) EXPECT_EQ(listed[t][m].count(n), 1u) << t << " " << m << " " << n;
}

}  // namespace
