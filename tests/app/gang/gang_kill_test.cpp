// A gang Program killed in the middle: the counter in the program INI file
// is stored before any chip carries a number, so after a kill the file is
// whole and its next number is above every number a chip holds.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "tests/app/gang/gang_fixture.h"

extern char** environ;

using namespace gangtest;

namespace {

constexpr int kAdapters = 3;
constexpr int kSerialAddress = 0x10;

// The child: the parent's program folder and simulated adapters, gang
// Program with serial numbers over and over until it is killed. Run only
// by the test below.
TEST_F(GangTest, DISABLED_ChildProgramsUntilKilled) {
  const char* dir = std::getenv("KLT_GANG_PROGRAM_DIR");
  const char* config = std::getenv("KLT_GANG_SIM_CONFIG");
  if (dir == nullptr || config == nullptr) GTEST_SKIP();
  win32::SetProgramFolder(dir);
  std::string error;
  ASSERT_TRUE(sim::LoadConfig(config, &error)) << error;
  for (int unit = 0; unit < kAdapters; ++unit) {
    const std::string path = "\\\\.\\KltUsb2Device" + std::to_string(unit);
    win32::HANDLE h = win32::CreateFileA(path.c_str(), win32::GENERIC_READ | win32::GENERIC_WRITE,
                                         win32::FILE_SHARE_READ, nullptr, win32::OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, win32::INVALID_HANDLE_VALUE);
    win32::CloseHandle(h);
  }
  CreateForms();
  form = MainForm;
  Select("SPI", "Microchip", "25LC640A");
  SerialSetForm->LoadSettings();
  Steps(false, false, true, false, true);
  form->mnMWriteClick(nullptr);
  for (;;) MWriteForm->ProgBtnClick(MWriteForm->ProgBtn);
}

TEST_F(GangTest, AKillAmidAGangProgramLeavesTheCounterWholeAndAboveEveryNumberInTheChips) {
  StartGang(kAdapters);
  if (!SerialNumbersPlaced()) GTEST_SKIP() << "the serial-number window of this build places no number";
  FillChips(0x00);
  SerialSettings(1, kSerialAddress);
  gang->OkBtn->Click();

  const std::string childTmp = (folder / "child").string();
  std::filesystem::create_directories(childTmp);
  std::vector<std::string> env;
  // The child runs its one case whole, not the shard the parent runs in.
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "TMPDIR=", 7) != 0 && std::strncmp(*e, "GTEST_", 6) != 0) env.emplace_back(*e);
  env.push_back("KLT_GANG_PROGRAM_DIR=" + folder.string() + "/");
  env.push_back("KLT_GANG_SIM_CONFIG=" + rig.ConfigPath());
  env.push_back("TMPDIR=" + childTmp);
  std::vector<char*> envp;
  for (auto& s : env) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::string filter = "--gtest_filter=GangTest.DISABLED_ChildProgramsUntilKilled";
  std::string disabled = "--gtest_also_run_disabled_tests";
  char* argv[] = {self.data(), filter.data(), disabled.data(), nullptr};
  pid_t child = 0;
  ASSERT_EQ(posix_spawn(&child, self.c_str(), nullptr, nullptr, argv, envp.data()), 0);

  // Let it hand out a few numbers, then kill it wherever it is.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (StoredStartNo() < 1 + 3 * kAdapters && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::this_thread::sleep_for(std::chrono::milliseconds(7));
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the child ran until killed";

  TIniFile ini(IniPath());
  EXPECT_TRUE(ini.SectionExists("Interface")) << "the file is whole";
  EXPECT_TRUE(ini.SectionExists("Qel-20_INI"));
  ASSERT_TRUE(ini.ValueExists("SerialNumber", "StartNo"));
  const int next = StoredStartNo();
  EXPECT_GE(next, 1 + 3 * kAdapters);
  for (int i = 0; i < kAdapters; ++i) {
    const Bytes chip = ChipOf(i);
    const int number = chip[kSerialAddress] | chip[kSerialAddress + 1] << 8;
    if (number == 0 || number == 0xFFFF) continue;  // not written yet
    EXPECT_LT(number, next) << "chip " << i << " carries a number that will be handed out again";
  }
}

}  // namespace
