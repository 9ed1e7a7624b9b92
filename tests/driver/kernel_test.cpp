// What the kernel layer and the framework answer for the driver: default
// answers for request kinds the driver leaves alone, pass-down of system
// control and power requests, and requests that find no memory.
#include "driver_fixture.h"
#include "platform/kernel/usb.h"

namespace drivertest {
namespace {

using namespace kltusb;
using Bytes = std::vector<std::uint8_t>;

class Kernel : public DriverTest {
 protected:
  void TearDown() override {
    kernel::SetPoolFailureHook(nullptr);
    DriverTest::TearDown();
  }
  kernel::DEVICE_OBJECT* Fdo() { return Adapter(0) ? Adapter(0)->DeviceObject() : nullptr; }
};

// Sends a request, filled in by fill, to the device and waits for it.
template <class Fill>
kernel::NTSTATUS Send(kernel::DEVICE_OBJECT* device, Fill fill) {
  kernel::IRP* irp = kernel::IoAllocateIrp(device->StackSize);
  irp->IoStatus.Status = kernel::STATUS_NOT_SUPPORTED;
  fill(kernel::IoGetNextIrpStackLocation(irp));
  const kernel::NTSTATUS status = kernel::IoCallDriverAndWait(device, irp);
  kernel::IoFreeIrp(irp);
  return status;
}

TEST_F(Kernel, RequestKindsTheDriverLeavesAloneAreNotImplemented) {
  Plug();
  kernel::DEVICE_OBJECT* fdo = Fdo();
  ASSERT_NE(fdo, nullptr);
  for (kernel::UCHAR major : {kernel::IRP_MJ_FLUSH_BUFFERS, kernel::IRP_MJ_QUERY_INFORMATION,
                              kernel::IRP_MJ_INTERNAL_DEVICE_CONTROL}) {
    EXPECT_EQ(Send(fdo, [&](kernel::IO_STACK_LOCATION* s) { s->MajorFunction = major; }),
              kernel::STATUS_NOT_IMPLEMENTED)
        << int(major);
  }
}

TEST_F(Kernel, SystemControlAndPowerGoDownToTheBus) {
  Plug();
  kernel::DEVICE_OBJECT* fdo = Fdo();
  ASSERT_NE(fdo, nullptr);
  // The bus leaves a system control request as it came: its status is the issuer's.
  EXPECT_EQ(Send(fdo, [](kernel::IO_STACK_LOCATION* s) { s->MajorFunction = kernel::IRP_MJ_SYSTEM_CONTROL; }),
            kernel::STATUS_NOT_SUPPORTED);
  EXPECT_EQ(fdo->PowerState, kernel::PowerDeviceD0);
  EXPECT_EQ(Send(fdo,
                 [](kernel::IO_STACK_LOCATION* s) {
                   s->MajorFunction = kernel::IRP_MJ_POWER;
                   s->MinorFunction = kernel::IRP_MN_SET_POWER;
                   s->Parameters.Power.Type = kernel::DevicePowerState;
                   s->Parameters.Power.State.DeviceState = kernel::PowerDeviceD3;
                 }),
            kernel::STATUS_SUCCESS);
  EXPECT_EQ(fdo->PowerState, kernel::PowerDeviceD3);
  EXPECT_EQ(fdo->AttachedTo->PowerState, kernel::PowerDeviceD3);
}

TEST_F(Kernel, RequestsThatFindNoMemoryFailWithoutTraffic) {
  static_assert(sizeof(kernel::URB) != 32, "the cases below tell the URB from the context by size");
  struct Case {
    const char* what;
    std::size_t size;  // allocations of this size fail
  };
  auto dev = Plug();
  HANDLE h = Open(0);
  for (const Case& c : {Case{"URB", sizeof(kernel::URB)}, Case{"completion context", 32}}) {
    SCOPED_TRACE(c.what);
    const std::int64_t before = kernel::PoolBlocksInUse();
    dev->ClearRecords();
    kernel::SetPoolFailureHook([size = c.size](std::size_t n) { return n == size; });
    Bytes data(16, 1);
    DWORD n = 0;
    EXPECT_FALSE(win32::WriteFile(h, data.data(), 16, &n, nullptr));
    EXPECT_EQ(win32::GetLastError(), win32::ERROR_NO_SYSTEM_RESOURCES);
    EXPECT_FALSE(win32::ReadFile(h, data.data(), 16, &n, nullptr));
    EXPECT_EQ(win32::GetLastError(), win32::ERROR_NO_SYSTEM_RESOURCES);
    const IoResult async = Control(h, IOCTL_ADAPTER_SET_READ_LENGTH, {0x10, 0}, nullptr);
    EXPECT_FALSE(async.ok);
    EXPECT_EQ(async.error, win32::ERROR_NO_SYSTEM_RESOURCES);
    if (c.size == sizeof(kernel::URB)) {
      const IoResult sync = Control(h, IOCTL_ADAPTER_SET_PORT, {0xFF, 0xFF}, nullptr);
      EXPECT_FALSE(sync.ok);
      EXPECT_EQ(sync.error, win32::ERROR_NO_SYSTEM_RESOURCES);
    }
    kernel::SetPoolFailureHook(nullptr);
    EXPECT_TRUE(dev->Records().empty());
    EXPECT_EQ(kernel::PoolBlocksInUse(), before);  // nothing half-built is kept
  }
  EXPECT_TRUE(Control(h, IOCTL_ADAPTER_SET_PORT, {0xFF, 0xFF}, nullptr).ok);
}

}  // namespace
}  // namespace drivertest
