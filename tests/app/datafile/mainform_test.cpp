// Loading and saving data files from the main window, as the operator does it
// through the open and save dialogs, on Qt's offscreen platform.
#include <gtest/gtest.h>

#include <cstring>

#include "app/DataFile.h"
#include "app/MainFrm.h"
#include "app/ProgSetFrm.h"
#include "testutil.h"
#include "tests/common/Deadline.h"
#include "tests/common/Nodes.h"
#include "tests/app/mainfrm/app_env.h"
#include "vcl/Dialogs.h"

using dftest::Bytes;
using dftest::TempDir;

namespace {

AnsiString A(const char* utf8) { return win32::Utf8ToAnsi(utf8); }

// The main window alone in a program folder of its own, with a chip's buffer
// of kSize bytes that holds stale data from an earlier load. The file dialogs
// answer with `chosen`; message messages are recorded.
class MainFormFiles : public apptest::AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    vcl::SetDialogResponder([this](vcl::DialogRequest& r) {
      if (r.kind == vcl::DialogRequest::MessageBox) {
        messages.push_back(r.text);
        return win32::IDOK;
      }
      if (auto* dlg = dynamic_cast<TOpenDialog*>(r.dialog)) dlg->SetFileName(chosen);
      return 1;
    });
    Application->CreateForm(MainForm);
    form = MainForm;
    form->DataBuf.reset(new unsigned char[kSize]);
    form->DataBufSize = kSize;
    std::fill_n(form->DataBuf.get(), kSize, 0x11);
    Panel(0)->SetText("File:old.hex");
    Panel(2)->SetText("idle");
  }
  void TearDown() override {
    cDataFile::SetTextDumpSaver(nullptr);
    AppTest::TearDown();
  }
  TStatusPanel* Panel(int i) { return form->StatusBar->Panels()->Items(i); }
  Bytes Buffer() const { return Bytes(form->DataBuf.get(), form->DataBuf.get() + form->DataBufSize); }
  void Open(const std::string& path) {
    chosen = path;
    form->OpenClick(form->tbOpen);
  }
  void Save(const std::string& path) {
    chosen = path;
    form->SaveClick(form->tbSave);
  }

  static constexpr int kSize = 256;
  TempDir dir;
  TMainForm* form = nullptr;
  AnsiString chosen;
  std::vector<AnsiString> messages;
};

TEST_F(MainFormFiles, OpenLoadsOverAClearedBufferAndNamesTheFile) {
  // The dialog gives an ANSI (Shift-JIS) name; the panel shows it without
  // its folder.
  dftest::WriteFile(dir / "表.hex", ":0400100041424344E2\r\n:00000001FF\r\n");
  Open(dir / A("表.hex"));
  Bytes expect(kSize, 0xFF);
  std::copy_n("ABCD", 4, expect.begin() + 0x10);
  EXPECT_EQ(Buffer(), expect);
  EXPECT_EQ(Panel(0)->Text(), "File:" + A("表.hex"));
  EXPECT_EQ(Panel(2)->Text(), "idle");
  EXPECT_TRUE(messages.empty());
}

TEST_F(MainFormFiles, AFileThatCannotBeOpenedLeavesBufferAndNameAlone) {
  // Nor one that is not a plain file: a FIFO would wait for a writer for
  // good, /dev/zero would never end.
  std::vector<std::string> paths = dftest::NotPlainFiles(dir);
  paths.insert(paths.end(), {dir / "missing.bin"});
  for (const std::string& path : paths) {
    messages.clear();
    klt_test::Deadline bound("the load of " + path);
    EXPECT_FALSE(form->LoadDataFile(path));
    EXPECT_EQ(Buffer(), Bytes(kSize, 0x11)) << path;
    EXPECT_EQ(Panel(0)->Text(), "File:old.hex");
    EXPECT_EQ(Panel(2)->Text(), A("エラーが発生しました(読み込み)"));
    EXPECT_EQ(messages, std::vector<AnsiString>{A("エラーが発生しました(読み込み)")});
  }
}

TEST_F(MainFormFiles, BytesBeyondTheChipAreToldAndTheNextLoadEndsAnEarlierLoadsText) {
  const Bytes image = dftest::RandomImage(2 * kSize, 5);
  ASSERT_TRUE(cDataFile::WriteIntelHex(dir / "big.hex", image.data(), 2 * kSize));
  ASSERT_TRUE(cDataFile::WriteSRecord(dir / "big.mot", image.data(), 2 * kSize));
  dftest::WriteBytes(dir / "big.bin", Bytes(image.begin(), image.begin() + kSize + 44));
  dftest::WriteFile(dir / "small.hex", ":0400100041424344E2\n:00000001FF\n");
  const AnsiString error = A("エラーが発生しました(読み込み)");
  auto dropped = [](int n) { return A("※容量外の ") + std::to_string(n) + A(" バイトを破棄しました"); };
  const Bytes head(image.begin(), image.begin() + kSize);
  struct Step {
    const char* file;
    bool ok;
    AnsiString status;  // panel 2 afterwards
  };
  const Step steps[] = {
      {"big.hex", true, dropped(kSize)},
      {"small.hex", true, ""},
      {"missing.bin", false, error},
      {"big.bin", true, dropped(44)},
      {"missing.bin", false, error},
      {"small.hex", true, ""},
      {"big.mot", false, error + " " + dropped(kSize)},  // an S-record past the chip fails
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.file);
    Open(dir / s.file);
    EXPECT_EQ(Panel(2)->Text(), s.status);
    if (s.ok) {
      EXPECT_EQ(Panel(0)->Text(), AnsiString("File:") + s.file);
    }
    if (std::string(s.file).rfind("big.", 0) == 0) {
      EXPECT_EQ(Buffer(), head) << "the chip's part of the image";
    }
  }
}

std::vector<win32::UINT> beeps;

TEST_F(MainFormFiles, AFailedReadKeepsWhatWasPlacedAndDropsTheOldName) {
  // The failure is a result report: with the error sound chosen, it sounds.
  Application->CreateForm(ProgSetForm);
  ProgSetForm->chErrorSound->SetChecked(true);
  beeps.clear();
  win32::SetBeepObserver([](win32::UINT type) { beeps.push_back(type); });
  // The second line's checksum is wrong: the load fails, both lines' bytes stay.
  dftest::WriteFile(dir / "bad.hex", ":0400100041424344E2\n:0100200055AB\n");
  EXPECT_FALSE(form->LoadDataFile(dir / "bad.hex"));
  Bytes expect(kSize, 0xFF);
  std::copy_n("ABCD", 4, expect.begin() + 0x10);
  expect[0x20] = 0x55;
  EXPECT_EQ(Buffer(), expect);
  EXPECT_EQ(Panel(0)->Text(), "");
  EXPECT_EQ(Panel(2)->Text(), A("エラーが発生しました(読み込み)"));
  EXPECT_EQ(messages.size(), 1u);
  win32::SetBeepObserver(nullptr);
  EXPECT_EQ(beeps.size(), 1u);
}

TEST_F(MainFormFiles, SaveWritesTheWholeBufferAndReportsFailures) {
  Save(dir / "out.mot");
  EXPECT_TRUE(messages.empty());
  Bytes back(kSize, 0);
  cDataFile rec{back.data(), kSize, 0};
  ASSERT_TRUE(rec.LoadFileByExt(dir / "out.mot"));
  EXPECT_EQ(back, Buffer());
  EXPECT_EQ(dftest::ReadText(dir / "out.mot").substr(0, 10), "S113000011");

  const std::string before = dftest::ReadText(dir / "out.mot");
  std::filesystem::create_directory(dir / "folder.bin");
  for (const std::string& path : {dir / "no/such/folder/x.hex", dir / "folder.bin"}) {
    messages.clear();
    Panel(2)->SetText("idle");
    EXPECT_FALSE(form->SaveDataFile(path)) << path;
    EXPECT_EQ(Panel(2)->Text(), A("ファイル保存エラー")) << path;
    EXPECT_EQ(messages, std::vector<AnsiString>{A("ファイル保存エラー")}) << path;
  }
  EXPECT_EQ(dftest::ReadText(dir / "out.mot"), before);
}

// A save whose name leads to something that is not a plain file: the node
// named directly, through a link, or through a relative link to that link.
struct NodeTarget {
  const char* what;
  klt_test::Node node;
  int links;
};

void PrintTo(const NodeTarget& t, std::ostream* os) { *os << t.what; }

const char* const kSaveExtensions[] = {".hex", ".mot", ".bin", ".txt"};

class SaveOverANode : public MainFormFiles, public ::testing::WithParamInterface<NodeTarget> {};

// Every format fails, says so, and leaves the node, its links and the
// folders as they were: no file in the node's place, none beside it. A
// FIFO without a reader must not hold the save up.
TEST_P(SaveOverANode, FailsAndLeavesTheNodeAndItsLinks) {
  const NodeTarget& t = GetParam();
  Application->CreateForm(PreviewForm);  // the ".txt" save is the preview's dump
  std::filesystem::create_directories(dir / "nodes");
  std::filesystem::create_directories(dir / "links");
  std::vector<std::string> paths;
  for (const std::string ext : kSaveExtensions) {
    const std::string node = dir / ("nodes/node" + ext);
    if (const int error = klt_test::MakeNode(t.node, node); error != 0) {
      if (klt_test::MayNotMakeNode(t.node, error))
        GTEST_SKIP() << "making a character device is not permitted here: " << std::strerror(error);
      FAIL() << "cannot make " << node << ": " << std::strerror(error);
    }
    std::string path = node;
    if (t.links >= 1) {
      std::filesystem::create_symlink(node, dir / ("links/step" + ext));
      path = dir / ("links/step" + ext);
    }
    if (t.links >= 2) {
      std::filesystem::create_symlink("links/step" + ext, dir / ("save" + ext));
      path = dir / ("save" + ext);
    }
    paths.push_back(path);
  }
  const std::vector<std::string> before = klt_test::FolderState(dir.path());
  for (const std::string& path : paths) {
    messages.clear();
    Panel(2)->SetText("idle");
    klt_test::Deadline bound("the save to " + path);
    EXPECT_FALSE(form->SaveDataFile(path)) << path;
    EXPECT_EQ(Panel(2)->Text(), A("ファイル保存エラー")) << path;
    EXPECT_EQ(messages, std::vector<AnsiString>{A("ファイル保存エラー")}) << path;
  }
  EXPECT_EQ(klt_test::FolderState(dir.path()), before);
}

INSTANTIATE_TEST_SUITE_P(
    Targets, SaveOverANode,
    ::testing::Values(NodeTarget{"CharDevice", klt_test::Node::CharDevice, 0},
                      NodeTarget{"LinkToCharDevice", klt_test::Node::CharDevice, 1},
                      NodeTarget{"ChainToCharDevice", klt_test::Node::CharDevice, 2},
                      NodeTarget{"Fifo", klt_test::Node::Fifo, 0}, NodeTarget{"LinkToFifo", klt_test::Node::Fifo, 1},
                      NodeTarget{"ChainToFifo", klt_test::Node::Fifo, 2}, NodeTarget{"Socket", klt_test::Node::Socket, 0},
                      NodeTarget{"LinkToSocket", klt_test::Node::Socket, 1}),
    [](const ::testing::TestParamInfo<NodeTarget>& info) { return std::string(info.param.what); });

// Plain files, named directly, through a link and through a chain, save as
// before: the file a link leads to gets the new contents, the links stay.
TEST_F(MainFormFiles, PlainFilesAndLinksToThemStillSave) {
  Application->CreateForm(PreviewForm);
  std::filesystem::create_directories(dir / "real");
  std::filesystem::create_directories(dir / "links");
  for (const std::string ext : kSaveExtensions) {
    SCOPED_TRACE(ext);
    dftest::WriteFile(dir / ("plain" + ext), "old");
    dftest::WriteFile(dir / ("real/file" + ext), "old");
    std::filesystem::create_symlink("../real/file" + ext, dir / ("links/step" + ext));
    std::filesystem::create_symlink("links/step" + ext, dir / ("chain" + ext));
    for (const std::string& path : {dir / ("plain" + ext), dir / ("links/step" + ext), dir / ("chain" + ext)}) {
      const std::string file = std::filesystem::is_symlink(path) ? dir / ("real/file" + ext) : path;
      dftest::WriteFile(file, "old");
      messages.clear();
      ASSERT_TRUE(form->SaveDataFile(path)) << path;
      EXPECT_TRUE(messages.empty()) << path;
      if (ext == ".txt") {
        EXPECT_EQ(dftest::ReadText(file).rfind("{\\rtf1", 0), 0u) << path;
        continue;
      }
      Bytes back(kSize, 0);
      cDataFile rec{back.data(), kSize, 0};
      EXPECT_TRUE(rec.LoadFileByExt(file)) << path;
      EXPECT_EQ(back, Buffer()) << path;
    }
    EXPECT_TRUE(std::filesystem::is_symlink(dir / ("links/step" + ext)));
    EXPECT_TRUE(std::filesystem::is_symlink(dir / ("chain" + ext)));
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "real"), {}), 4);
}

TEST_F(MainFormFiles, TextSaveGoesToTheDumpSaver) {
  AnsiString seen;
  bool result = false;
  cDataFile::SetTextDumpSaver([&](const AnsiString& path) {
    seen = path;
    return result;
  });
  EXPECT_FALSE(form->SaveDataFile(dir / "dump.txt"));
  EXPECT_EQ(Panel(2)->Text(), A("ファイル保存エラー"));
  result = true;
  messages.clear();
  EXPECT_TRUE(form->SaveDataFile(dir / "dump.TXT"));
  EXPECT_EQ(seen, dir / "dump.TXT");
  EXPECT_TRUE(messages.empty());
}

TEST_F(MainFormFiles, WithoutAChipNothingLoadsAndNothingIsSaved) {
  form->ReleaseBuffers();
  dftest::WriteFile(dir / "a.hex", ":00000001FF\n");
  EXPECT_FALSE(form->LoadDataFile(dir / "a.hex"));
  EXPECT_EQ(Panel(0)->Text(), "File:old.hex");
  EXPECT_EQ(Panel(2)->Text(), SF_DSEL_ERR);
  Panel(2)->SetText("idle");
  EXPECT_FALSE(form->SaveDataFile(dir / "a.hex"));
  EXPECT_EQ(Panel(2)->Text(), SF_DSEL_ERR);
  EXPECT_EQ(dftest::ReadText(dir / "a.hex"), ":00000001FF\n");
  EXPECT_TRUE(messages.empty());
}

}  // namespace
