// The I2C library: 24-series EEPROMs. The adapter makes start and stop
// conditions on request, shifts the bytes of each bulk write out on the bus
// and reports whether the device acknowledged the last one.
#include <algorithm>

#include "platform/win32/win32.h"
#include "plugin/Frame.h"
#include "plugin/PacketStream.h"
#include "plugin/i2c/I2cCommand.h"

namespace plugin {

namespace {

using i2c::I2cBuildAddress;

const BusInfo kI2cInfo{
    "Qel-20 I2C control DLL.",
    &kI2cSchema,
    AdapterAccess{false, 4096},
    WriteModeRule{1, false, true, false},
    true,
};

const stDeviceParam& Dev() { return Selected(); }

// The device address byte: bank 000 of device type 1010 at load.
int deviceAddressByte = 0xA0;

// The control byte of the last write to each adapter, 0 before the first:
// the acknowledge poll addresses the chip (and block) that write went to,
// so a chip strapped away from 0xA0 answers it.
std::uint8_t lastWriteControl[kAdapterCount];

std::uint8_t PollByte(int n) {
  if (lastWriteControl[n] != 0) return lastWriteControl[n];
  std::uint8_t head[i2c::kMaxAddressBytes];
  I2cBuildAddress(Dev(), deviceAddressByte, 0, head);
  return head[0];
}

bool I2cStart(int n) { return AdapterCommand(n, IOCTL_ADAPTER_I2C_START); }
bool I2cStop(int n) { return AdapterCommand(n, IOCTL_ADAPTER_I2C_STOP); }

// A request that failed never counts as acknowledged.
bool QueryAck(int n) { return AdapterQuery(n, IOCTL_ADAPTER_GET_ACK, 2) > 0; }

bool Send(int n, const std::uint8_t* bytes, int count) { return BulkWrite(n, bytes, count) == count; }

// PinMask bits 0..3 drive the address pins on these port lines.
int PinLines(int pinMask) {
  static constexpr int kLines[4] = {0x08, 0x20, 0x04, 0x10};
  int word = 0;
  for (int bit = 0; bit < 4; ++bit)
    if (pinMask & (1 << bit)) word |= kLines[bit];
  return word;
}

// Transfers stay inside the chip: the address mask would fold an address
// past the end onto the start of the array. Returns the length to move, 0
// for none.
int InRange(int address, int length) {
  const int size = Dev().RomSize;
  if (address >= size) return 0;
  return std::min(length, size - address);
}

class I2cBus final : public Bus {
 public:
  const BusInfo& Info() const override { return kI2cInfo; }
  int LedOn() const override { return 0x08; }
  int LedError() const override { return 0x18; }
  int* SettingAddressByte() override { return &deviceAddressByte; }

  bool PowerOn(int n, int power) override {
    if (IsAdapterOpen(n)) return true;
    if (!OpenAdapter(n)) return false;
    lastWriteControl[n] = 0;
    AdapterControl(n, IOCTL_ADAPTER_SET_LED, 0x09);
    AdapterControl(n, IOCTL_ADAPTER_SET_OUTPUT_ENABLE, 0);
    ResetPortBits(n);
    AdapterControl(n, IOCTL_ADAPTER_SET_BUS_MODE, 0);
    AdapterControl(n, IOCTL_ADAPTER_SET_CLOCK, I2cClockClass(Dev().MaxClock));
    SetPortBits(n, PinLines(Dev().PinMask));
    if (power != 2 && !AdapterControl(n, IOCTL_ADAPTER_SET_VOLTAGE, SupplyClass(Dev().Vcc1))) return false;
    if (Dev().ExtDevType == 1) {
      // Bus reset: both lines high, then a start and a stop made by hand.
      OrPortBits(n, 0x10);
      OrPortBits(n, 0x02);
      OrPortBits(n, 0x01);
      win32::Sleep(1);
      ClearPortBits(n, 0x02);
      win32::Sleep(0);
      OrPortBits(n, 0x02);
    }
    QueryAck(n);
    AdapterControl(n, IOCTL_ADAPTER_SET_OUTPUT_ENABLE, 1);
    return true;
  }

  void BeforePowerOff(int n) override { I2cStop(n); }

  bool PowerOff(int n) override {
    if (!OpenAdapter(n)) return false;
    AdapterControl(n, IOCTL_ADAPTER_SET_LED, 0x08);
    AdapterControl(n, IOCTL_ADAPTER_SET_OUTPUT_ENABLE, 0);
    ResetPortBits(n);
    AdapterControl(n, IOCTL_ADAPTER_SET_VOLTAGE, 0);
    CloseAdapter(n);
    return true;
  }

  int Read(int n, int address, unsigned char* buffer, int length) override {
    length = InRange(address, length);
    if (length == 0) return 0;
    std::uint8_t head[i2c::kMaxAddressBytes];
    const int k = I2cBuildAddress(Dev(), deviceAddressByte, address, head);
    I2cStart(n);
    if (!Send(n, head, k) || !QueryAck(n)) return 0;
    head[0] |= 0x01;  // read direction
    I2cStart(n);
    Send(n, head, 1);
    QueryAck(n);
    const int got = BulkRead(n, buffer, length);
    I2cStop(n);
    return got;
  }

  int Write(int n, int address, const unsigned char* data, int length) override {
    length = InRange(address, length);
    if (length == 0) return 0;
    std::uint8_t head[i2c::kMaxAddressBytes];
    const int k = I2cBuildAddress(Dev(), deviceAddressByte, address, head);
    lastWriteControl[n] = head[0];
    I2cStart(n);
    int written = 0;
    if (Send(n, head, k) && QueryAck(n)) written = BulkWrite(n, data, length);
    // A data byte the device refused (a protected page) is no write.
    if (!QueryAck(n)) written = 0;
    I2cStop(n);
    return written;
  }

  int FastWrite(int n, int address, const unsigned char* data, int length) override {
    if (WriteMode(n) != 1) {
      const int written = Write(n, address, data, length);
      if (written > 0) WaitDone(n, 20);  // nothing to wait for otherwise
      return written;
    }
    length = InRange(address, length);
    if (length == 0) return 0;
    std::uint8_t head[i2c::kMaxAddressBytes];
    const int k = I2cBuildAddress(Dev(), deviceAddressByte, address, head);
    lastWriteControl[n] = head[0];
    // The adapter frames the transfer from the flags: no start, stop or
    // acknowledge requests around the packets.
    const bool sent = SendPacketStream(head, k, data, length, {i2c::kFirstFlags, i2c::kMiddleFlags, i2c::kCloseFlags},
                                       [n](const std::uint8_t* p, int size) { return Send(n, p, size); });
    return sent ? length : 0;
  }

  // Acknowledge polling: count polls 1 ms apart, at least one.
  int WaitDone(int n, int count) override {
    const std::uint8_t pollByte = PollByte(n);
    for (int poll = 0;;) {
      I2cStart(n);
      if (Send(n, &pollByte, 1) && QueryAck(n)) {
        I2cStop(n);
        return 1;
      }
      win32::Sleep(1);
      if (++poll >= count) return 0;
    }
  }

  // The chips need no write enable and have no erase.
  int WriteControl(int /*n*/, int type) override { return type == 0 || type == 1 ? 1 : 0; }

  int SecurityControl(int n, int type, int /*value*/) override {
    if (type < 0 || type > 3) return 0;
    if (type == 0 || type == 2) return 1;
    const int mode = WriteMode(n);
    if (mode != 0) AdapterControl(n, IOCTL_ADAPTER_SET_WRITE_MODE, 0x0100);
    if (type == 3) {
      // Permanent write protection of the lower half: control code 0110.
      static constexpr std::uint8_t kProtect[] = {0x60, 0x00, 0x00};
      I2cStart(n);
      Send(n, kProtect, sizeof kProtect);
      QueryAck(n);
      I2cStop(n);
    }
    if (mode != 0) AdapterControl(n, IOCTL_ADAPTER_SET_WRITE_MODE, 0x0100 + mode);
    return 1;
  }
};

}  // namespace

Bus& ThisBus() {
  static I2cBus bus;
  return bus;
}

}  // namespace plugin
