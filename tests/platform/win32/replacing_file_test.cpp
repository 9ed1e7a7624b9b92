// The replacing writer under every caller (data files, INI files, text
// saves): only a plain file is ever replaced, also when something else takes
// the target's name while the new file is being written.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/win32/replacing_file.h"
#include "tests/common/Deadline.h"
#include "tests/common/Nodes.h"
#include "test_util.h"

using namespace win32;

namespace {

struct Taker {
  const char* what;
  int (*make)(const std::string& path);  // errno, 0 when made
  int error;                             // the writer's error for it
};

int MakeFolder(const std::string& path) { return ::mkdir(path.c_str(), 0755) == 0 ? 0 : errno; }
int MakeFifo(const std::string& path) { return klt_test::MakeNode(klt_test::Node::Fifo, path); }
int MakeSocket(const std::string& path) { return klt_test::MakeNode(klt_test::Node::Socket, path); }
int MakeDevice(const std::string& path) { return klt_test::MakeNode(klt_test::Node::CharDevice, path); }

const Taker kTakers[] = {
    {"folder", MakeFolder, EISDIR},
    {"FIFO", MakeFifo, EACCES},
    {"socket", MakeSocket, EACCES},
    {"character device", MakeDevice, EACCES},
};

// What is there when the save starts is refused by Open, before anything is
// made beside it; what takes the name between Open and Commit makes the
// Commit fail. Either way it stays what it was, and no temporary file is
// left. Opens never wait on a FIFO.
TEST(ReplacingFile, LeavesWhatIsNotAPlainFile) {
  for (const Taker& t : kTakers) {
    SCOPED_TRACE(t.what);
    for (bool meanwhile : {false, true}) {
      TempDir dir;
      const std::string target = dir.File("target");
      ReplacingFile file;
      if (meanwhile) {
        ASSERT_TRUE(file.Open(target));
        ASSERT_TRUE(file.Write("new", 3));
      }
      if (const int error = t.make(target); error != 0) {
        if (t.make == MakeDevice && klt_test::MayNotMakeNode(klt_test::Node::CharDevice, error)) {
          std::printf("skipped the %s: making one is not permitted here (%s)\n", t.what, std::strerror(error));
          break;
        }
        FAIL() << std::strerror(error);
      }
      const auto before = klt_test::FolderState(dir.Path());
      klt_test::Deadline bound(std::string("the save over a ") + t.what);
      if (!meanwhile) {
        EXPECT_FALSE(file.Open(target));
        EXPECT_EQ(file.Error(), t.error);
      }
      EXPECT_FALSE(file.Commit()) << (meanwhile ? "taken meanwhile" : "there before");
      if (meanwhile) {
        EXPECT_EQ(file.Error(), t.error);
      }
      EXPECT_EQ(klt_test::FolderState(dir.Path()), before) << (meanwhile ? "taken meanwhile" : "there before");
    }
  }
}

// A plain file that takes the name meanwhile is replaced as one that was
// there from the start; with none there the new file is simply put in place.
TEST(ReplacingFile, ReplacesAPlainFileOrMakesTheTarget) {
  for (bool plainMeanwhile : {false, true}) {
    TempDir dir;
    const std::string target = dir.File("target");
    ReplacingFile file;
    ASSERT_TRUE(file.Open(target));
    ASSERT_TRUE(file.Write("new", 3));
    if (plainMeanwhile) WriteText(target, "old");
    ASSERT_TRUE(file.Commit());
    EXPECT_EQ(ReadText(target), "new");
    EXPECT_EQ(dir.List(), std::vector<std::string>{"target"});
  }
}

}  // namespace
