// Numbers in texts, the INI class and worker threads.
#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "tests/vcl/gui_env.h"
#include "vcl/Vcl.h"

using namespace vcltest;

namespace {

TEST(NumberText, BlanksSignDecimalAndHexWithItsPrefixes) {
  struct Case {
    const char* text;
    bool ok;
    int value;
  };
  const Case cases[] = {
      {"123", true, 123},       {"  42", true, 42},         {"-7", true, -7},          {"+7", true, 7},
      {"0x1F", true, 31},       {"0XfF", true, 255},        {"$10", true, 16},         {" -$10", true, -16},
      {"0xFFFFFFFF", true, -1}, {"2147483647", true, 2147483647}, {"2147483648", false, 0},
      {"", false, 0},           {"  ", false, 0},           {"12 ", false, 0},         {"1.5", false, 0},
      {"12;c", false, 0},       {"x10", false, 0},          {"0x", false, 0},          {"$", false, 0},
      {"- 1", false, 0},        {"0x1G", false, 0},         {"99999999999999999999", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    int v = 0;
    EXPECT_EQ(TryNumberText(c.text, v), c.ok);
    if (c.ok) {
      EXPECT_EQ(v, c.value);
    }
    EXPECT_EQ(NumberTextDef(c.text, -99), c.ok ? c.value : -99);
  }
}

class IniTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path = (std::filesystem::temp_directory_path() / ("vcl_ini_" + std::to_string(::getpid()) + ".ini")).string();
    std::remove(path.c_str());
  }
  void TearDown() override { std::remove(path.c_str()); }
  std::string path;
};

TEST_F(IniTest, ReadsWritesAndListsAsTheProgramExpects) {
  TIniFile ini(path);
  EXPECT_EQ(ini.ReadString("Setting", "Missing", "dflt"), "dflt");
  ini.WriteBool("ToolBars", "Standard", true);
  ini.WriteBool("ToolBars", "Device", false);
  ini.WriteInteger("Setting", "Count", -12);
  ini.WriteString("Localize", "LangFile", A("日本語.lng"));
  {
    FILE* f = std::fopen(path.c_str(), "ab");
    std::fputs("[Numbers]\nHex=0x20\nDollar=$20\nComment=5 ;x\nBig=99999999999\n", f);
    std::fclose(f);
  }
  EXPECT_TRUE(ini.ReadBool("toolbars", "STANDARD", false));
  EXPECT_FALSE(ini.ReadBool("ToolBars", "Device", true));
  EXPECT_EQ(ini.ReadInteger("Setting", "Count", 0), -12);
  EXPECT_EQ(ini.ReadString("Localize", "LangFile", ""), A("日本語.lng"));
  EXPECT_EQ(ini.ReadInteger("Numbers", "Hex", 0), 32);
  EXPECT_EQ(ini.ReadInteger("Numbers", "Dollar", 0), 32);
  EXPECT_EQ(ini.ReadInteger("Numbers", "Comment", 7), 7) << "not entirely an integer gives the default";
  EXPECT_EQ(ini.ReadInteger("Numbers", "Big", 7), 7);
  TStringList keys;
  ini.ReadSection("ToolBars", &keys);
  ASSERT_EQ(keys.Count(), 2);
  EXPECT_EQ(keys[0], "Standard");
  EXPECT_EQ(keys[1], "Device");
  TStringList sections;
  ini.ReadSections(&sections);
  EXPECT_EQ(sections.Count(), 4);
  EXPECT_TRUE(ini.ValueExists("Numbers", "hex"));
  ini.EraseSection("ToolBars");
  EXPECT_FALSE(ini.SectionExists("ToolBars"));
  EXPECT_TRUE(ini.SectionExists("Setting"));
  // A long value comes back up to 2047 characters.
  ini.WriteString("Long", "Text", std::string(3000, 'a'));
  EXPECT_EQ(ini.ReadString("Long", "Text", "").size(), 2047u);
}

TEST_F(IniTest, AFileThatCannotBeWrittenRaises) {
  TIniFile ini((std::filesystem::temp_directory_path() / "no-such-folder-vcl" / "x.ini").string());
  EXPECT_THROW(ini.WriteString("S", "K", "v"), EIniFileException);
  EXPECT_EQ(ini.ReadString("S", "K", "d"), "d");
}

std::atomic<int> liveWorkers{0};

class TWorker : public TThread {
 public:
  TWorker(std::atomic<bool>* done, std::atomic<int>* progress) : TThread(true), done_(done), progress_(progress) {
    ++liveWorkers;
  }
  ~TWorker() override { --liveWorkers; }

 protected:
  void Execute() override {
    while (!Terminated() && *progress_ < 1000000) ++*progress_;
    if (*progress_ == 13) throw Exception("never");
    SetReturnValue(*progress_ > 0 ? 1 : 0);
    done_->store(true);  // the worker's last access to the shared cells
  }

 private:
  std::atomic<bool>* done_;
  std::atomic<int>* progress_;
};

class TThrower : public TThread {
 public:
  TThrower() : TThread(true) {}

 protected:
  void Execute() override { throw EConvertError("bad"); }
};

TEST(Thread, SuspendedUntilResumedAndFreedOnTerminate) {
  std::atomic<bool> done{false};
  std::atomic<int> progress{0};
  auto* w = new TWorker(&done, &progress);
  w->SetFreeOnTerminate(true);
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(progress.load(), 0) << "created suspended";
  w->Resume();
  while (!done) std::this_thread::yield();
  for (int i = 0; i < 2000 && liveWorkers > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(liveWorkers.load(), 0) << "freed itself";
  EXPECT_EQ(progress.load(), 1000000);
}

TEST(Thread, TerminateIsAFlagAndNoExceptionLeavesTheWorker) {
  std::atomic<bool> done{false};
  std::atomic<int> progress{0};
  TWorker w(&done, &progress);
  w.Terminate();
  w.Resume();
  EXPECT_EQ(w.WaitFor(), 0);
  EXPECT_TRUE(w.Finished());
  TThrower t;
  t.Resume();
  t.WaitFor();
  EXPECT_EQ(t.FatalException(), "bad");
}

// Threads of this process (/proc/self/status).
long ThreadCount() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("Threads:", 0) == 0) return std::stol(line.substr(8));
  return -1;
}

// Mappings of this process the size of a thread stack: a thread that ended
// without being joined or detached keeps its stack mapped.
int StackMappings() {
  pthread_attr_t attr;
  std::size_t stack = 0;
  if (pthread_getattr_default_np(&attr) != 0) return -1;
  pthread_attr_getstacksize(&attr, &stack);
  pthread_attr_destroy(&attr);
  std::ifstream in("/proc/self/maps");
  int n = 0;
  for (std::string line; std::getline(in, line);) {
    unsigned long from = 0, to = 0;
    if (std::sscanf(line.c_str(), "%lx-%lx", &from, &to) == 2 && to - from == stack) ++n;
  }
  return n;
}

class TQuick : public TThread {
 public:
  explicit TQuick(std::atomic<int>* freed) : TThread(true), freed_(freed) { SetFreeOnTerminate(true); }
  ~TQuick() override { ++*freed_; }

 protected:
  void Execute() override {}

 private:
  std::atomic<int>* freed_;
};

TEST(Thread, ManyWorkersThatEndAtOnceFreeThemselvesAndTheirThreads) {
  // A worker that ends before Resume is back must still find its own thread
  // to let go of: every object freed, every thread gone, no stack kept.
  // One worker first: a sanitizer's runtime starts a thread of its own with
  // the first thread created, which must not count as one left behind.
  std::atomic<int> freed{0};
  (new TQuick(&freed))->Resume();
  while (freed < 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  freed = 0;
  const long threadsBefore = ThreadCount();
  const int stacksBefore = StackMappings();
  ASSERT_GT(threadsBefore, 0);
  ASSERT_GE(stacksBefore, 0);
  constexpr int kWorkers = 10000;
  for (int i = 0; i < kWorkers; ++i) (new TQuick(&freed))->Resume();
  const auto cap = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while ((freed < kWorkers || ThreadCount() > threadsBefore) && std::chrono::steady_clock::now() < cap)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(freed.load(), kWorkers);
  EXPECT_LE(ThreadCount(), threadsBefore);
  // The C library keeps up to 40 MiB of stacks of ended threads for reuse.
  EXPECT_LE(StackMappings() - stacksBefore, 8) << "stacks kept";
}

}  // namespace
