// The simulator's configuration and the chip images it keeps in files.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/win32/clock.h"
#include "adapter.h"

namespace simtest {
namespace {

using sim::Bus;

// Configuration files of their own in a scratch folder (removed after the test).
class SimConfig : public ::testing::Test {
 protected:
  std::string Folder() const { return scratch_.Folder(); }
  std::string WriteConfig(const std::string& name, const std::string& text) {
    const std::string path = Folder() + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  sim::TestRig scratch_;
};

TEST_F(SimConfig, ParsesAdaptersAndTheirChips) {
  const std::string path = WriteConfig("good.ini",
                                       "[Simulator]\r\nImageFolder=img\r\nVendorId=0x1234\r\n"
                                       "[Adapter0]\r\nId=line-1\r\nNickname=Qel\r\nFirmware=0x02FF\r\n"
                                       "SPI=w25q128fv\r\nI2C=24C02\r\n"
                                       "[Adapter1]\r\nPlugged=0\r\nExternalSupply=1\r\nMCW=93C66\r\n"
                                       "[Other]\r\nId=../../etc\r\n");
  sim::Config c;
  std::string error;
  ASSERT_TRUE(sim::ParseConfig(path, &c, &error)) << error;
  EXPECT_EQ(c.imageFolder, Folder() + "/img");
  EXPECT_EQ(c.vendorId, 0x1234);
  ASSERT_EQ(c.adapters.size(), 2u) << "only sections named Adapter...";
  EXPECT_EQ(c.adapters[0].id, "line-1");
  EXPECT_EQ(c.adapters[0].nickname, "Qel");
  EXPECT_EQ(c.adapters[0].firmware, 0x02FF);
  EXPECT_EQ(c.adapters[0].chip[static_cast<int>(Bus::SPI)], "W25Q128FV");
  EXPECT_TRUE(c.adapters[0].plugged);
  EXPECT_EQ(c.adapters[1].id, "Adapter1") << "the section name by default";
  EXPECT_FALSE(c.adapters[1].plugged);
  EXPECT_TRUE(c.adapters[1].externalSupply);
  EXPECT_EQ(c.adapters[1].firmware, -1);

  ASSERT_TRUE(sim::ParseConfig(Folder() + "/missing.ini", &c, &error));
  EXPECT_TRUE(c.adapters.empty()) << "no file: nothing simulated";
}

TEST_F(SimConfig, ShippedFilePlugsOneAdapterWithAChipOnEachBus) {
  const char* source = std::getenv("KLT_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  const std::string path = std::string(source) + "/dist/bin/KltUsbSim.ini";
  sim::Config c;
  std::string error;
  ASSERT_TRUE(sim::ParseConfig(path, &c, &error)) << error;
  ASSERT_EQ(c.adapters.size(), 1u);
  EXPECT_TRUE(c.adapters[0].plugged);
  for (const std::string& chip : c.adapters[0].chip) EXPECT_FALSE(chip.empty());
  EXPECT_EQ(c.imageFolder, std::string(source) + "/dist/bin/SimImages");
}

TEST_F(SimConfig, RefusesWhatCannotBeSimulatedSafely) {
  struct Case {
    const char* body;
    const char* message;
  } cases[] = {
      {"Id=../x\r\nSPI=25LC640A", "Id \"../x\" is not a valid adapter id"},
      {"Id=a/b", "is not a valid adapter id"},
      {"Id=abcdefghijabcdefghijabcdefghijabc", "is not a valid adapter id"},
      {"SPI=25LC999", "SPI \"25LC999\" is not a known chip"},
      {"I2C=W25Q32FV", "I2C \"W25Q32FV\" is not a known chip"},
      {"Nickname=123456789", "longer than 8 bytes"},
      {"Firmware=0x10000", "Firmware \"0x10000\" is not a 16-bit number"},
      {"Firmware=3.00", "is not a 16-bit number"},
      {"Timing=Slow", "Timing \"Slow\" is not Typical or Max"},
      {"Plugged=yes", "Plugged \"yes\" is not 0 or 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    const std::string path = WriteConfig("bad.ini", std::string("[Adapter0]\r\n") + c.body + "\r\n");
    sim::Config config;
    std::string error;
    EXPECT_FALSE(sim::ParseConfig(path, &config, &error));
    EXPECT_NE(error.find("[Adapter0]"), std::string::npos) << error;
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
  const std::string twice = WriteConfig("twice.ini", "[Adapter0]\r\nId=x\r\n[Adapter1]\r\nId=X\r\n");
  std::string error;
  EXPECT_FALSE(sim::LoadConfig(twice, &error));
  EXPECT_NE(error.find("used twice"), std::string::npos) << error;
  EXPECT_EQ(sim::ConfigError(), error);
  EXPECT_TRUE(sim::AdapterIds().empty()) << "a refused configuration simulates nothing";
}

// Sets an environment variable for the scope, restoring the old value.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old, had_ = true;
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (had_)
      ::setenv(name_, old_.c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::string old_;
  bool had_ = false;
};

// An adapter's Timing key wins, then [Simulator], then KLT_SIM_TIMING.
TEST_F(SimConfig, TimingComesFromTheAdapterTheFileOrTheEnvironment) {
  using sim::Timing;
  struct Case {
    const char* env;
    const char* global;
    const char* own;
    Timing expected;
  } cases[] = {
      {nullptr, "", "", Timing::Typical}, {"max", "", "", Timing::Max},
      {"MAX", "Typical", "", Timing::Typical}, {nullptr, "max", "", Timing::Max},
      {"typical", "Max", "typical", Timing::Typical}, {"typical", "", "Max", Timing::Max},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.env ? c.env : "-") + " / " + c.global + " / " + c.own);
    ScopedEnv env("KLT_SIM_TIMING", c.env);
    const std::string path = WriteConfig("timing.ini", std::string("[Simulator]\r\nTiming=") + c.global +
                                                           "\r\n[Adapter0]\r\nTiming=" + c.own + "\r\n");
    sim::Config config;
    std::string error;
    ASSERT_TRUE(sim::ParseConfig(path, &config, &error)) << error;
    ASSERT_EQ(config.adapters.size(), 1u);
    EXPECT_EQ(config.adapters[0].timing, c.expected);
  }
  const std::string path = WriteConfig("plain.ini", "[Adapter0]\r\n");
  sim::Config config;
  std::string error;
  {
    ScopedEnv env("KLT_SIM_TIMING", "slow");
    EXPECT_FALSE(sim::ParseConfig(path, &config, &error));
    EXPECT_NE(error.find("KLT_SIM_TIMING \"slow\""), std::string::npos) << error;
  }
  EXPECT_FALSE(sim::ParseConfig(WriteConfig("bad.ini", "[Simulator]\r\nTiming=2\r\n"), &config, &error));
  EXPECT_NE(error.find("[Simulator] Timing \"2\""), std::string::npos) << error;
}

TEST(SimImages, PersistAcrossReplugAndAreCheckedWhenOpened) {
  sim::TestRig rig;
  rig.Add({.id = "a", .spi = "W25Q32FV"});
  ASSERT_TRUE(rig.Load());
  const std::string file = rig.ImageFolder() + "/a-SPI-W25Q32FV.img";
  EXPECT_EQ(std::filesystem::file_size(file), (4u << 20) + 64);
  {
    Adapter a("a");
    a.PowerOn(Bus::SPI, 0x1D);
    a.SpiFrame({0x06});
    a.SpiFrame({0x02, 0x00, 0x00, 0x10, 0xDE, 0xAD});
  }
  win32::clock::SleepMs(1);
  ASSERT_TRUE(sim::Unplug("a"));
  EXPECT_EQ(sim::ReadImage("a", Bus::SPI, 0x10, 2), (Bytes{0xDE, 0xAD})) << "readable while unplugged";
  ASSERT_TRUE(sim::Plug("a"));
  Adapter b("a");
  b.PowerOn(Bus::SPI, 0x1D);
  EXPECT_EQ(b.SpiFrame({0x03, 0x00, 0x00, 0x10}, 2), (Bytes{0xDE, 0xAD}));

  // A file that is not this chip's image is refused, not reused.
  ASSERT_TRUE(sim::Unplug("a"));
  std::filesystem::resize_file(file, 1000);
  EXPECT_FALSE(sim::Plug("a"));
  EXPECT_NE(sim::ConfigError().find("is not a file of"), std::string::npos) << sim::ConfigError();
  std::filesystem::remove(file);
  EXPECT_TRUE(sim::Plug("a")) << "a missing image is made afresh";
  EXPECT_EQ(sim::ReadImage("a", Bus::SPI, 0x10, 2), (Bytes{0xFF, 0xFF}));
}

}  // namespace

// Runs sim_peer (beside this test) on the same configuration.
int RunPeer(const std::string& config, const std::vector<std::string>& args) {
  const std::string peer = (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "sim_peer").string();
  pid_t pid = ::fork();
  if (pid == 0) {
    std::vector<const char*> argv{peer.c_str(), config.c_str()};
    for (const std::string& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    ::execv(peer.c_str(), const_cast<char* const*>(argv.data()));
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

namespace {

TEST(SimImages, TwoProcessesShareOneChip) {
  sim::TestRig rig;
  rig.Add({.id = "a", .spi = "25LC640A"});
  ASSERT_TRUE(rig.Load());
  Adapter a("a");
  a.PowerOn(Bus::SPI, 0x1D);
  // The other process writes through its own simulated adapter while this
  // one has the same chip plugged and mapped.
  ASSERT_EQ(RunPeer(rig.ConfigPath(), {"usb", "write", "a", "0x20", "C0FFEE"}), 0);
  EXPECT_EQ(a.SpiFrame({0x03, 0x00, 0x20}, 3), (Bytes{0xC0, 0xFF, 0xEE}));
  ASSERT_EQ(RunPeer(rig.ConfigPath(), {"usb", "nickname", "a", "Peer"}), 0);
  EXPECT_EQ(a.In(0xCB, 8), (Bytes{'P', 'e', 'e', 'r', 0, 0, 0, 0}));
}

}  // namespace
}  // namespace simtest
