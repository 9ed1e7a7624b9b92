// The replacing writer under every caller (data files, INI files, text
// saves): only a plain file is ever replaced, also when something else takes
// the target's name while the new file is being written.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/win32/replacing_file.h"
#include "tests/common/Deadline.h"
#include "tests/common/Nodes.h"
#include "test_util.h"
#include "trace_util.h"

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

// A write killed at each system call it makes, from its first look at the
// file to its return: the name holds the old file or the new one, whatever
// else is in the folder is a temporary holding the new file (never what
// stood at the name), and the owner's next write removes it. Root writes a
// file of nobody's, as an operator with sudo does; the owner stays.
TEST(ReplacingFile, AWriteKilledAtAnyCallLeavesTheOldFileOrTheNewAndNothingForeign) {
  if (!trace::Available()) GTEST_SKIP() << "strace is not installed or may not trace here";
  const bool root = ::geteuid() == 0;
  const trace::User nobody = trace::Nobody();
  const struct {
    const char* how;
    std::string old, now, next;  // the file before, after the write, after the next
    const char *value, *nextValue;
  } writers[] = {
      {"ini", "[S]\r\nK=old\r\n", "[S]\r\nK=new\r\n", "[S]\r\nK=next\r\n", "new", "next"},
      {"save", "old image", "new image", "next image", "new image", "next image"},
  };
  for (const auto& w : writers) {
    SCOPED_TRACE(w.how);
    TempDir dir;
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0777), 0);  // the owner's next write makes its file here
    const std::string target = dir.File("a.ini"), log = dir.Path() + ".trace";
    const auto reset = [&] {
      WriteText(target, w.old);
      if (root) ::chown(target.c_str(), nobody.uid, nobody.gid);
      ::chmod(target.c_str(), 0640);
    };
    reset();
    ASSERT_EQ(trace::RunProbe({w.how, target, w.value}, nullptr, {"-o", log}), 0);
    const std::vector<trace::Call> calls = trace::MarkedCalls(trace::Lines(log));
    std::filesystem::remove(log);
    ASSERT_GT(calls.size(), 5u);
    for (const trace::Call& call : calls) {
      const std::string at = call.name + " #" + std::to_string(call.nth);
      reset();
      const std::string inject = "inject=" + call.name + ":signal=KILL:when=" + std::to_string(call.nth);
      EXPECT_EQ(trace::RunProbe({w.how, target, w.value}, nullptr, {"-o", "/dev/null", "-e", inject}), -1)
          << "not killed at " << at;
      const std::string held = ReadText(target);
      EXPECT_TRUE(held == w.old || held == w.now) << at << ": " << held;
      for (const std::string& name : dir.List()) {
        if (name == "a.ini") continue;
        EXPECT_EQ(name.rfind("a.ini.tmp", 0), 0u) << at << ": " << name;
        EXPECT_EQ(ReadText(dir.File(name)), w.now) << at << ": " << name << " holds what stood at the name";
      }
      EXPECT_EQ(trace::RunProbe({w.how, target, w.nextValue}, root ? &nobody : nullptr), 0) << at;
      EXPECT_EQ(dir.List(), std::vector<std::string>{"a.ini"}) << at;
      EXPECT_EQ(ReadText(target), w.next) << at;
      struct stat st {};
      ASSERT_EQ(::stat(target.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, 0640u) << at;
      if (root) {
        EXPECT_EQ(st.st_uid, nobody.uid) << at;
      }
    }
  }
}

}  // namespace
