// Nomivex as a second program beside this one, on the same simulated
// adapters: run under an X server of its own with a window manager and
// driven with xdotool as an operator would, while this process writes a
// chip and looks at the names through its own nickname window and a plug-in.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <thread>

#include "tests/app/nick/nick_fixture.h"

extern char** environ;

namespace nicktest {
namespace {

using namespace std::chrono_literals;

// Starts a program with the environment of this one plus overrides, its
// output into log (when given). -1 when it cannot start.
pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& overrides,
            const std::string& log = "/dev/null") {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    bool replaced = false;
    for (const auto& o : overrides) replaced |= entry.compare(0, o.find('=') + 1, o, 0, o.find('=') + 1) == 0;
    if (!replaced) env.push_back(entry);
  }
  env.insert(env.end(), overrides.begin(), overrides.end());
  std::vector<char*> argv, envp;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// What a command prints (DISPLAY is this process's, set to our server).
std::string Shell(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen((command + " 2>/dev/null").c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, p)) out += buffer;
    ::pclose(p);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

class NomivexProcess : public NickTest {
 protected:
  void SetUp() override {
    NickTest::SetUp();
    for (const char* tool : {"Xvfb", "openbox", "xdotool", "xclip"})
      ASSERT_FALSE(Shell(std::string("command -v ") + tool).empty()) << "missing tool: " << tool;
    // An X server of our own: it names its display on the pipe.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    xvfb_ = Spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1024x768x24", "-nolisten", "tcp"},
                  {});
    ::close(fds[1]);
    ASSERT_GT(xvfb_, 0);
    std::string number;
    pollfd pfd{fds[0], POLLIN, 0};
    while (number.find('\n') == std::string::npos && ::poll(&pfd, 1, 10000) > 0) {
      char c[16];
      const ssize_t n = ::read(fds[0], c, sizeof c);
      if (n <= 0) break;
      number.append(c, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    ASSERT_NE(number.find('\n'), std::string::npos) << "Xvfb named no display";
    display_ = ":" + number.substr(0, number.find('\n'));
    // For xdotool; this process itself stays offscreen.
    ::setenv("DISPLAY", display_.c_str(), 1);
    wm_ = Spawn({"openbox"}, {});
    ASSERT_GT(wm_, 0);
    std::this_thread::sleep_for(1s);
    Shell("xset r off");
  }
  void TearDown() override {
    for (pid_t* pid : {&nomivex_, &wm_, &xvfb_})
      if (*pid > 0) {
        ::kill(*pid, SIGTERM);
        ::waitpid(*pid, nullptr, 0);
        *pid = -1;
      }
    ::unsetenv("DISPLAY");
    NickTest::TearDown();
  }

  void StartNomivex() {
    const std::string program = plugin_test::BinDir() + "Nomivex";
    nomivex_ = Spawn({program}, {"DISPLAY=" + display_, "QT_QPA_PLATFORM=xcb", "KLT_SIM_CONFIG=" + rig.ConfigPath()},
                     log_.File("nomivex.log"));
    ASSERT_GT(nomivex_, 0);
    ASSERT_TRUE(WaitUntil(
        [this] {
          window_ = Shell("xdotool search --onlyvisible --name 'Qel-20' | head -1");
          return !window_.empty();
        },
        60s))
        << "the nickname window did not appear\n" << NomivexLog();
    Shell("xdotool windowactivate --sync " + window_);
    std::this_thread::sleep_for(700ms);
  }
  // Clicks at a point of the window's client area.
  void Click(int x, int y) {
    Shell("xdotool mousemove --window " + window_ + " " + std::to_string(x) + " " + std::to_string(y) + " click 1");
    std::this_thread::sleep_for(300ms);
  }
  // The centre of row i's edit, as the window lays it out.
  void ClickEdit(int i) { Click((i < 5 ? 8 : 186) + 28 + 42, 4 + (i % 5) * 50 + 18 + 10); }
  void Keys(const std::string& keys) {
    Shell("xdotool key --delay 40 " + keys);
    std::this_thread::sleep_for(200ms);
  }
  // Pasted: xdotool types characters the keyboard map lacks through a
  // remapped key, whose first press Nomivex may read before the new map.
  void TypeThere(const char* utf8) {
    Shell(std::string("printf '%s' '") + utf8 + "' | xclip -selection clipboard >/dev/null 2>&1");
    Shell("xdotool key ctrl+v");
    std::this_thread::sleep_for(300ms);
  }
  // Nomivex's exit status once it ended, -1 while it runs.
  int ExitStatus(std::chrono::milliseconds limit) {
    int status = 0;
    const bool ended = WaitUntil([&] { return ::waitpid(nomivex_, &status, WNOHANG) == nomivex_; }, limit);
    if (!ended) return -1;
    nomivex_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  std::string NomivexLog() { return Shell("cat " + log_.File("nomivex.log")); }

  std::string display_, window_;
  pid_t xvfb_ = -1, wm_ = -1, nomivex_ = -1;
  klt_test::TempDir log_{"nomivex"};
};

TEST_F(NomivexProcess, NamesTheAdaptersBesideAChipWriteOfThisProcess) {
  Start({{.id = "a", .spi = "25LC640A"}, {.id = "b", .spi = "25LC640A"}});
  Open();
  // This process names adapter 0 in Shift-JIS through its own window.
  Type(0, "名前ﾃｽﾄ");
  form->WriteBtn->Click();
  ASSERT_EQ(Stored("a"), A("名前ﾃｽﾄ") + '\0');

  // A chip write on adapter 0 runs all through Nomivex's life: each pass a
  // new pattern over the whole chip.
  plugin_test::PluginLibrary spi;
  ASSERT_EQ(spi.Load("QELSPI.so"), "");
  ASSERT_EQ(spi.Init((plugin_test::BinDir() + "Device/SPI/Microchip.ini").c_str()), 1);
  ASSERT_EQ(spi.SelectDevice("25LC640A"), 1);
  plugin_test::DeviceRecord r{};
  ASSERT_EQ(spi.GetDeviceParam(&r, sizeof r), 84);
  ASSERT_EQ(spi.MultiSetPower(0, 1), 1);
  std::atomic<bool> stop{false}, failed{false};
  std::atomic<int> passes{0};
  std::mutex lastLock;
  plugin_test::Bytes last;
  std::thread writer([&] {
    for (unsigned pass = 1; !stop; ++pass) {
      const auto data = plugin_test::PatternBytes(static_cast<std::size_t>(r.RomSize), pass);
      for (int a = 0; a < r.RomSize; a += r.PageSize) {
        if (spi.MultiWrite(0, a, data.data() + a, r.PageSize) != r.PageSize) failed = true;
        spi.MultiWaitDone(0, r.WriteTime);
      }
      if (spi.MultiWaitDone(0, 100) != 1) failed = true;
      {
        std::lock_guard<std::mutex> hold(lastLock);
        last = data;
      }
      ++passes;
    }
  });
  struct Join {
    std::thread& t;
    std::atomic<bool>& stop;
    ~Join() {
      stop = true;
      if (t.joinable()) t.join();
    }
  } join{writer, stop};
  ASSERT_TRUE(WaitUntil([&] { return passes > 0; }, 10s));

  ASSERT_NO_FATAL_FAILURE(StartNomivex());
  // Nomivex shows the stored name: copied out of its row 1 into its row 2.
  ClickEdit(0);
  Keys("ctrl+a ctrl+c");
  ClickEdit(1);
  Keys("ctrl+a ctrl+v");
  // And a new name for adapter 0.
  ClickEdit(0);
  Keys("ctrl+a BackSpace");
  TypeThere("試験機01");
  const int passesBefore = passes;
  Click(8 + 130 + 54, 256 + 20 + 13);  // WriteBtn
  EXPECT_TRUE(WaitUntil([&] { return Stored("a") == A("試験機01"); }, 10s))
      << "adapter 0 holds '" << U8(Stored("a")) << "'\n" << NomivexLog();
  EXPECT_EQ(Stored("b"), A("名前ﾃｽﾄ") + '\0') << NomivexLog();
  Click(270 + 44, 276 + 14);  // OkBtn
  EXPECT_EQ(ExitStatus(30s), 0) << NomivexLog();

  // The chip write went on meanwhile, and its last full pass is on the chip.
  const int target = passes + 1;
  ASSERT_TRUE(WaitUntil([&] { return passes >= target; }, 10s));
  stop = true;
  writer.join();
  EXPECT_GT(passes, passesBefore);
  EXPECT_FALSE(failed);
  {
    std::lock_guard<std::mutex> hold(lastLock);
    EXPECT_EQ(sim::ReadImage("a", sim::Bus::SPI), last);
  }
  ASSERT_EQ(spi.MultiSetPower(0, 0), 1);

  // This process sees the names in its window and in the plug-in's list.
  form->RefreshBtn->Click();
  EXPECT_EQ(U8(form->Edit1->Text()), "試験機01");
  EXPECT_EQ(U8(form->Edit2->Text()), "名前ﾃｽﾄ");
  spi.InitNickName();
  char name[16] = {};
  ASSERT_EQ(spi.GetNickName(0, name), 1);
  EXPECT_EQ(U8(name), "試験機01");
  ASSERT_EQ(spi.GetNickName(1, name), 1);
  EXPECT_EQ(U8(name), "名前ﾃｽﾄ");
}

}  // namespace
}  // namespace nicktest
