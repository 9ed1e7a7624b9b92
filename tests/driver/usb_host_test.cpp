// The USB host: backends, their factories and plug notifications.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "platform/usb/libusb_backend.h"
#include "platform/usb/recording_backend.h"
#include "platform/usb/usb_host.h"
#include "isolation.h"

namespace {

[[maybe_unused]] ::testing::Environment* const isolation =
    ::testing::AddGlobalTestEnvironment(new drivertest::Isolation);

struct CountingListener : usb::Listener {
  std::vector<std::string> events;
  void Arrived(const usb::DevicePtr& d) override { events.push_back("+" + d->Id()); }
  void Removed(const usb::DevicePtr& d) override { events.push_back("-" + d->Id()); }
};

// This program's own listener sits in for the device host; the tests here
// put it back when they end.
class UsbHost : public ::testing::Test {
 protected:
  void SetUp() override { usb::Host::Instance().SetListener(&listener); }
  void TearDown() override { usb::Host::Instance().SetListener(nullptr); }
  CountingListener listener;
};

std::atomic<int> factoryRuns{0};
std::shared_ptr<usb::RecordingBackend> fromFactory;

TEST_F(UsbHost, FactoriesRunOnceOnFirstUseAndLateOnesAtOnce) {
  // The device host of this program may have run the factories already; a
  // factory registered now runs at once, and only once.
  factoryRuns = 0;
  usb::Host::RegisterFactory([] {
    ++factoryRuns;
    fromFactory = std::make_shared<usb::RecordingBackend>();
    fromFactory->Plug("factory0");
    return fromFactory;
  });
  usb::Host::Instance().Enumerate();
  usb::Host::Instance().Enumerate();
  EXPECT_EQ(factoryRuns.load(), 1);
  bool found = false;
  for (const auto& d : usb::Host::Instance().Enumerate()) found = found || d->Id() == "factory0";
  EXPECT_TRUE(found);
  // Removing a backend reports its devices gone.
  listener.events.clear();
  usb::Host::Instance().RemoveBackend(fromFactory);
  EXPECT_EQ(listener.events, (std::vector<std::string>{"-factory0"}));
  for (const auto& d : usb::Host::Instance().Enumerate()) EXPECT_NE(d->Id(), "factory0");
}

TEST_F(UsbHost, PlugEventsReachTheListenerUntilItIsReplaced) {
  auto backend = std::make_shared<usb::RecordingBackend>();
  usb::Host::Instance().AddBackend(backend);
  auto dev = backend->Plug("p0");
  backend->Unplug(dev);
  EXPECT_EQ(listener.events, (std::vector<std::string>{"+p0", "-p0"}));
  usb::Host::Instance().SetListener(nullptr);
  backend->Plug(dev);
  EXPECT_EQ(listener.events.size(), 2u);
  backend->UnplugAll();
  usb::Host::Instance().RemoveBackend(backend);
}

TEST(LibusbIds, OnlyWellFormedPairsCount) {
  struct Case {
    const char* text;
    std::vector<usb::UsbId> ids;
    bool error;
  };
  const Case cases[] = {
      {"", {}, false},
      {"1209:0001", {{0x1209, 0x0001}}, false},
      {"1209:0001, 16c0:05DC\t1209:0001", {{0x1209, 0x0001}, {0x16C0, 0x05DC}}, false},
      {"1209:1 ; 16C0:05DC", {{0x1209, 0x0001}}, false},  // the rest is a comment
      {"12090:0001 xyz:0001 1209: :0001 1209-0001 1209:0001", {{0x1209, 0x0001}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string error;
    EXPECT_EQ(usb::ParseIdList(c.text, &error), c.ids);
    EXPECT_EQ(!error.empty(), c.error);
  }
  // Without a KltUsb.ini nothing is allowed, and no backend starts.
  EXPECT_TRUE(usb::ConfiguredIds().empty());
  EXPECT_EQ(usb::CreateLibusbBackend({}), nullptr);
}

// The shipped KltUsb.ini lists no adapter; its example line, taken in as a
// user would, lists the two ids it names.
TEST(LibusbIds, ShippedFileAllowsNoneAndItsExampleLineAllowsItsIds) {
  const char* source = std::getenv("KLT_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  std::ifstream in(std::string(source) + "/dist/bin/KltUsb.ini", std::ios::binary);
  std::string shipped((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(shipped.empty());
  const std::string file = win32::FileSystemName(win32::ProgramFolder()) + "KltUsb.ini";
  std::ofstream(file, std::ios::binary) << shipped;
  EXPECT_TRUE(usb::ConfiguredIds().empty());

  const std::size_t example = shipped.find("\n;Adapters=");
  ASSERT_NE(example, std::string::npos);
  shipped.erase(example + 1, 1);
  std::ofstream(file, std::ios::binary) << shipped;
  EXPECT_EQ(usb::ConfiguredIds(), (std::vector<usb::UsbId>{{0x1209, 0x0001}, {0x16C0, 0x05DC}}));
  std::remove(file.c_str());
}

}  // namespace
