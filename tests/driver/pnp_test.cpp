// Loading the driver, adding, starting and removing devices as adapters come and go.
#include "driver/sys/AdapterDriver.h"
#include "driver_fixture.h"
#include "platform/kernel/registry.h"
#include "platform/kernel/usb_bus.h"

#include <dlfcn.h>

#include <atomic>
#include <thread>

extern "C" kernel::NTSTATUS DriverEntry(kernel::DRIVER_OBJECT* object, const char* registryPath);

namespace drivertest {
namespace {

using namespace kltusb;
using Bytes = std::vector<std::uint8_t>;

class Pnp : public DriverTest {};

// The driver module this program runs with.
std::string DriverPath() {
  Dl_info info{};
  EXPECT_TRUE(::dladdr(reinterpret_cast<void*>(&DriverEntry), &info));
  return info.dli_fname ? info.dli_fname : "";
}

TEST_F(Pnp, AdaptersGetTheLowestFreeUnit) {
  auto a = Plug("a"), b = Plug("b"), c = Plug("c");
  EXPECT_EQ(kernel::device_host::DeviceName(a), "\\Device\\KltUsb2Device0");
  EXPECT_EQ(kernel::device_host::DeviceName(b), "\\Device\\KltUsb2Device1");
  EXPECT_EQ(kernel::device_host::DeviceName(c), "\\Device\\KltUsb2Device2");
  for (int unit = 0; unit < 3; ++unit) EXPECT_NE(Open(unit), win32::INVALID_HANDLE_VALUE) << unit;

  Backend().Unplug(b);
  EXPECT_EQ(Open(1), win32::INVALID_HANDLE_VALUE);
  EXPECT_EQ(win32::GetLastError(), win32::ERROR_FILE_NOT_FOUND);
  auto d = Plug("d");
  EXPECT_EQ(kernel::device_host::DeviceName(d), "\\Device\\KltUsb2Device1");
  auto e = Plug("e");
  EXPECT_EQ(kernel::device_host::DeviceName(e), "\\Device\\KltUsb2Device3");

  // The unit reached by a path is the adapter that holds it.
  HANDLE h = Open(1);
  ASSERT_NE(h, win32::INVALID_HANDLE_VALUE);
  d->ClearRecords();
  ASSERT_TRUE(Control(h, IOCTL_ADAPTER_I2C_START, {}, nullptr).ok);
  EXPECT_EQ(d->Controls().size(), 1u);
  EXPECT_TRUE(b->Records().empty() || b->Records().back().setup.bRequest != 0xB8);
}

TEST_F(Pnp, StartActivatesConfigurationOneAndAsksForTheFirmware) {
  auto dev = std::make_shared<usb::RecordingDevice>("fw");
  dev->Answer(0xBD, {usb::Status::Ok, {0x00, 0x03}});
  Backend().Plug(dev);
  EXPECT_EQ(kernel::device_host::StartStatus(dev), kernel::STATUS_SUCCESS);
  EXPECT_EQ(dev->Configuration(), 1);
  const auto records = dev->Records();
  ASSERT_GE(records.size(), 2u);
  EXPECT_EQ(records[0].kind, usb::Record::Kind::SetConfiguration);
  EXPECT_EQ(records[0].configuration, 1);
  EXPECT_EQ(records[1].setup.bmRequestType, 0xC0);
  EXPECT_EQ(records[1].setup.bRequest, 0xBD);
  EXPECT_EQ(records[1].setup.wLength, 2);
  ASSERT_NE(Adapter(0), nullptr);
  EXPECT_EQ(Adapter(0)->FirmwareWord(), 0x0300);
}

TEST_F(Pnp, AFailingFirmwareRequestStillStartsTheDevice) {
  auto dev = std::make_shared<usb::RecordingDevice>("nofw");
  dev->Answer(0xBD, {usb::Status::Stall, {}});
  Backend().Plug(dev);
  EXPECT_EQ(kernel::device_host::StartStatus(dev), kernel::STATUS_SUCCESS);
  ASSERT_NE(Adapter(0), nullptr);
  EXPECT_EQ(Adapter(0)->FirmwareWord(), 0x0100);
  EXPECT_NE(Open(0), win32::INVALID_HANDLE_VALUE);
}

TEST_F(Pnp, AConfigurationThatCannotBeActivatedFailsTheStart) {
  auto refused = std::make_shared<usb::RecordingDevice>("refused");
  refused->SetConfigurationStatus(usb::Status::Stall);
  auto other = std::make_shared<usb::RecordingDevice>("config2");  // only configuration 2
  Bytes config = usb::DefaultConfigurationDescriptor();
  config[5] = 2;
  other->SetDescriptors(usb::DefaultDeviceDescriptor(), {config});
  auto noInterface = std::make_shared<usb::RecordingDevice>("noif");  // interface 1 only
  config = usb::DefaultConfigurationDescriptor();
  config[11] = 1;
  noInterface->SetDescriptors(usb::DefaultDeviceDescriptor(), {config});
  auto noDescriptor = std::make_shared<usb::RecordingDevice>("nodesc");
  noDescriptor->SetDescriptors({}, {});

  for (const auto& dev : {refused, other, noInterface, noDescriptor}) {
    SCOPED_TRACE(dev->Id());
    Backend().Plug(dev);
    EXPECT_EQ(kernel::device_host::StartStatus(dev), kernel::STATUS_UNSUCCESSFUL);
    EXPECT_EQ(kernel::device_host::DeviceName(dev), "");
    EXPECT_EQ(Open(0), win32::INVALID_HANDLE_VALUE);
    Backend().Unplug(dev);
  }
  // The unit it held for a moment is free again.
  auto good = Plug("good");
  EXPECT_EQ(kernel::device_host::DeviceName(good), "\\Device\\KltUsb2Device0");
}

TEST_F(Pnp, AConfigurationWithoutAllEndpointsStillStarts) {
  auto dev = std::make_shared<usb::RecordingDevice>("noaux");
  Bytes config = usb::DefaultConfigurationDescriptor();
  config.resize(config.size() - 7);  // no 0x83
  config[2] = static_cast<std::uint8_t>(config.size());
  config[13] = 2;
  dev->SetDescriptors(usb::DefaultDeviceDescriptor(), {config});
  Backend().Plug(dev);
  EXPECT_EQ(kernel::device_host::StartStatus(dev), kernel::STATUS_SUCCESS);
}

TEST_F(Pnp, RequestsToARemovedDeviceFailCleanly) {
  auto dev = Plug();
  HANDLE h = Open(0);
  ASSERT_NE(h, win32::INVALID_HANDLE_VALUE);
  Backend().Unplug(dev);
  Bytes out(2);
  const IoResult r = Control(h, IOCTL_ADAPTER_GET_FIRMWARE_VERSION, {}, &out);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, win32::ERROR_DEVICE_NOT_CONNECTED);
  char buffer[4];
  DWORD n = 0;
  EXPECT_FALSE(win32::ReadFile(h, buffer, 4, &n, nullptr));
  EXPECT_FALSE(win32::WriteFile(h, buffer, 4, &n, nullptr));
  EXPECT_TRUE(dev->Records().empty() || dev->Records().back().kind != usb::Record::Kind::Transfer);
  Close(h);
  // Plugged again, it is a new device on the same unit.
  Backend().Plug(dev);
  h = Open(0);
  ASSERT_NE(h, win32::INVALID_HANDLE_VALUE);
  EXPECT_TRUE(Control(h, IOCTL_ADAPTER_I2C_STOP, {}, nullptr).ok);
}

// A write carried out in the writer's own thread completes before that
// thread has left the bus; the removal its completion lets go on must not
// free the bus under it (ASan sees the difference).
TEST_F(Pnp, AnUnplugDuringSynchronousWritesFreesTheAdapterOnlyAfterTheWriterHasLeftIt) {
  for (int round = 0; round < 60; ++round) {
    auto dev = Plug("busy");
    HANDLE h = Open(0);
    ASSERT_NE(h, win32::INVALID_HANDLE_VALUE);
    std::atomic<int> writes{0};
    std::thread writer([&] {
      char buffer[64] = {};
      DWORD n = 0;
      while (win32::WriteFile(h, buffer, sizeof buffer, &n, nullptr)) writes.fetch_add(1);
    });
    while (writes.load() < round % 7 + 1) std::this_thread::yield();
    Backend().Unplug(dev);
    writer.join();
    Close(h);
  }
}

TEST_F(Pnp, RemovalDeactivatesTheConfigurationOfAStartedDevice) {
  auto dev = Plug();
  ASSERT_EQ(dev->Configuration(), 1);
  // A removal that is not a surprise: the device is still there to hear it.
  ASSERT_NE(Adapter(0), nullptr);
  kernel::DEVICE_OBJECT* fdo = Adapter(0)->DeviceObject();
  dev->ClearRecords();
  kernel::IRP* irp = kernel::IoAllocateIrp(fdo->StackSize);
  kernel::IO_STACK_LOCATION* next = kernel::IoGetNextIrpStackLocation(irp);
  next->MajorFunction = kernel::IRP_MJ_PNP;
  next->MinorFunction = kernel::IRP_MN_STOP_DEVICE;
  EXPECT_EQ(kernel::IoCallDriverAndWait(fdo, irp), kernel::STATUS_SUCCESS);
  kernel::IoFreeIrp(irp);
  const auto records = dev->Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].kind, usb::Record::Kind::SetConfiguration);
  EXPECT_EQ(records[0].configuration, 0);
}

TEST_F(Pnp, ADeviceThatCannotAttachToItsAdapterIsNotAdded) {
  kernel::DRIVER_OBJECT* driver = kernel::device_host::AdapterDriver();
  ASSERT_NE(driver, nullptr);
  const auto* adapterDriver = static_cast<AdapterDriver*>(kernel::Driver::Instance(driver));
  ASSERT_NE(adapterDriver, nullptr);
  // An adapter whose bus device went away before the driver attached to it.
  auto dev = std::make_shared<usb::RecordingDevice>("gone");
  kernel::DEVICE_OBJECT* gone = nullptr;
  ASSERT_EQ(kernel::bus::CreatePdo(dev, &gone), kernel::STATUS_SUCCESS);
  kernel::ObReferenceDevice(gone);  // keeps the object readable after its deletion
  kernel::bus::DeletePdo(gone);
  struct Case {
    const char* what;
    kernel::DEVICE_OBJECT* pdo;
    kernel::NTSTATUS status;
  };
  for (const Case& c : {Case{"deleted bus device", gone, kernel::STATUS_NO_SUCH_DEVICE},
                        Case{"no bus device", nullptr, kernel::STATUS_INVALID_PARAMETER}}) {
    SCOPED_TRACE(c.what);
    const int units = adapterDriver->UnitCount();
    EXPECT_EQ(driver->DriverExtension->AddDevice(driver, c.pdo), c.status);
    EXPECT_EQ(adapterDriver->UnitCount(), units);
    EXPECT_EQ(Adapter(0), nullptr);
    EXPECT_EQ(Open(0), win32::INVALID_HANDLE_VALUE);
  }
  kernel::ObDereferenceDevice(gone);
  // Neither the name nor the unit stayed taken.
  auto good = Plug("good");
  EXPECT_EQ(kernel::device_host::DeviceName(good), "\\Device\\KltUsb2Device0");
  EXPECT_NE(Open(0), win32::INVALID_HANDLE_VALUE);
}

TEST_F(Pnp, BreakOnEntryComesFromParametersAndDefaultsToZero) {
  struct Case {
    const char* service;
    bool key;
    bool value;
    kernel::ULONG expected;
  };
  for (const Case& c : {Case{"KltUsbDrvNoKey", false, false, 0}, Case{"KltUsbDrvNoValue", true, false, 0},
                        Case{"KltUsbDrvBreak", true, true, 1}}) {
    SCOPED_TRACE(c.service);
    const std::string parameters = kernel::ServiceKeyPath(c.service) + "\\Parameters";
    kernel::registry::DeleteKey(kernel::ServiceKeyPath(c.service));
    if (c.key) kernel::registry::CreateKey(parameters);
    if (c.value) kernel::registry::SetDword(parameters, "BreakOnEntry", 1);
    kernel::DRIVER_OBJECT* driver = nullptr;
    ASSERT_EQ(kernel::LoadDriver(DriverPath(), c.service, &driver), kernel::STATUS_SUCCESS);
    auto* adapterDriver = static_cast<AdapterDriver*>(kernel::Driver::Instance(driver));
    ASSERT_NE(adapterDriver, nullptr);
    EXPECT_EQ(adapterDriver->BreakOnEntry(), c.expected);
    EXPECT_EQ(adapterDriver->UnitCount(), 0);
    kernel::UnloadDriver(driver);
  }
}

}  // namespace
}  // namespace drivertest
