// Every way the class library saves a file: the bitmap, string lists,
// memory streams and a file stream made with fmCreate. What is not a plain
// file is refused at once, and a save that does not fit on the disk leaves
// the old file whole and says so.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QBuffer>
#include <QImage>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/win32/ansi.h"
#include "tests/common/Deadline.h"
#include "tests/common/Nodes.h"
#include "tests/common/SmallDisk.h"
#include "tests/common/TempDir.h"
#include "tests/vcl/gui_env.h"
#include "vcl/Classes.h"
#include "vcl/Graphics.h"

namespace savetest {

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

AnsiString A(const std::string& path) { return win32::Utf8ToAnsi(path); }

// One way to save, with what the saved file must then hold.
struct Saver {
  const char* name;
  std::function<void(const AnsiString&)> save;
  std::function<bool(const std::string&)> holds;  // the new content
};

std::vector<Saver> Savers() {
  // About as large as the picture of the graph window, so that it does not
  // fit where the old file and the filled disk leave no room.
  static const std::string text = [] {
    std::string t;
    for (int i = 0; i < 2000; ++i) t += "line " + std::to_string(i) + "\r\n";
    return t;
  }();
  return {
      {"bitmap",
       [](const AnsiString& name) {
         TBitmap b;
         b.SetSize(160, 100);
         b.Canvas()->Brush()->SetColor(clRed);
         b.Canvas()->FillRect(TRect(10, 10, 60, 40));
         b.SaveToFile(name);
       },
       [](const std::string& path) {
         QImage back;
         return ReadBytes(path).substr(0, 2) == "BM" && back.load(QString::fromStdString(path), "BMP") &&
                back.width() == 160 && back.pixel(20, 20) == qRgb(255, 0, 0) && back.pixel(100, 80) == qRgb(255, 255, 255);
       }},
      {"string list",
       [](const AnsiString& name) {
         TStringList l;
         l.SetText(text);
         l.SaveToFile(name);
       },
       [](const std::string& path) { return ReadBytes(path) == text; }},
      {"memory stream",
       [](const AnsiString& name) {
         TMemoryStream m;
         m.WriteBuffer(text.data(), static_cast<int>(text.size()));
         m.SaveToFile(name);
       },
       [](const std::string& path) { return ReadBytes(path) == text; }},
      {"file stream",
       [](const AnsiString& name) {
         TFileStream f(name, fmCreate);
         f.WriteBuffer(text.data(), static_cast<int>(text.size()));
         f.Commit();
       },
       [](const std::string& path) { return ReadBytes(path) == text; }},
  };
}

// The message of what the save raised; "" when it raised nothing.
std::string SaveError(const Saver& s, const std::string& path) {
  try {
    s.save(A(path));
  } catch (const EStreamError& e) {
    return e.what();
  }
  return "";
}

class SaveTest : public vcltest::GuiTest {};

TEST_F(SaveTest, APlainFileIsWrittenOrReplacedWhole) {
  for (const Saver& s : Savers()) {
    klt_test::TempDir dir("save");
    const std::string fresh = dir.File("fresh.bin"), old = dir.File("old.bin");
    WriteBytes(old, std::string(100000, 'o'));
    EXPECT_EQ(SaveError(s, fresh), "") << s.name;
    EXPECT_EQ(SaveError(s, old), "") << s.name;
    EXPECT_TRUE(s.holds(fresh)) << s.name;
    EXPECT_TRUE(s.holds(old)) << s.name << ": a shorter file over a longer one";
    EXPECT_EQ(dir.List().size(), 2u) << s.name << ": no temporary file left";
  }
}

// Opening a FIFO for writing waits for a reader; a device takes the bytes
// and keeps nothing. Either is refused before it is opened.
TEST_F(SaveTest, WhatIsNotAPlainFileIsRefusedAtOnce) {
  const struct {
    const char* what;
    klt_test::Node kind;
    bool throughLink;
  } targets[] = {
      {"a FIFO", klt_test::Node::Fifo, false},
      {"a link to a FIFO", klt_test::Node::Fifo, true},
      {"a device node", klt_test::Node::CharDevice, false},
  };
  for (const auto& t : targets) {
    for (const Saver& s : Savers()) {
      klt_test::TempDir dir("save-node");
      const std::string node = dir.File("node"), link = dir.File("picture.bmp");
      const int made = klt_test::MakeNode(t.kind, node);
      if (klt_test::MayNotMakeNode(t.kind, made)) continue;
      ASSERT_EQ(made, 0) << t.what;
      if (t.throughLink) {
        ASSERT_EQ(::symlink("node", link.c_str()), 0);
      }
      const std::string target = t.throughLink ? link : node;
      const auto before = klt_test::FolderState(dir.Path());
      std::string error;
      {
        klt_test::Deadline deadline(std::string(s.name) + " saved onto " + t.what);
        error = SaveError(s, target);
      }
      EXPECT_EQ(error, "Cannot create file " + target) << s.name << " onto " << t.what;
      EXPECT_EQ(klt_test::FolderState(dir.Path()), before) << s.name << " onto " << t.what;
    }
  }
}

TEST_F(SaveTest, ASaveThatDoesNotFitLeavesTheOldFileWhole) {
  for (const Saver& s : Savers()) {
    klt_test::SmallDisk disk("64k");
    if (!disk.Mounted()) GTEST_SKIP() << disk.Why();
    const std::string path = disk.File("picture.bmp");
    const std::string old(20000, 'o');
    WriteBytes(path, old);
    ASSERT_TRUE(disk.Fill());
    EXPECT_EQ(SaveError(s, path), "Stream write error") << s.name;
    EXPECT_EQ(ReadBytes(path), old) << s.name;
    EXPECT_EQ(disk.List().size(), 2u) << s.name << ": nothing but the old file and the filler";
  }
}

// A stream made with fmCreate holds its bytes until Commit or its end: the
// old file is there meanwhile, and a stream given up by an exception never
// replaces it.
TEST_F(SaveTest, AFileStreamReplacesTheFileAtItsEndUnlessAnExceptionEndsIt) {
  klt_test::TempDir dir("save-stream");
  const std::string path = dir.File("list.txt");
  WriteBytes(path, "old");
  {
    TFileStream f(A(path), fmCreate);
    f.WriteBuffer("new text", 8);
    f.SetPosition(4);
    char back[4] = {};
    f.ReadBuffer(back, 4);
    EXPECT_EQ(std::string(back, 4), "text");
    EXPECT_EQ(f.GetSize(), 8);
    EXPECT_EQ(ReadBytes(path), "old") << "before its end";
  }
  EXPECT_EQ(ReadBytes(path), "new text");
  try {
    TFileStream f(A(path), fmCreate);
    f.WriteBuffer("half", 4);
    throw std::runtime_error("the writer failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(ReadBytes(path), "new text");
  EXPECT_EQ(dir.List(), std::vector<std::string>{"list.txt"});
}

}  // namespace savetest
