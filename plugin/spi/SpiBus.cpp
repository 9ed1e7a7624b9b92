// The SPI library: serial flash and 25-series EEPROMs framed by an active-low
// chip select, in three command sets chosen by DeviceType.
#include <vector>

#include "platform/win32/win32.h"
#include "plugin/Frame.h"
#include "plugin/spi/SpiCommand.h"

namespace plugin {

namespace {

using spi::CommandBits;
using spi::SpiBuildCommand;

constexpr int kChipSelect = 0x08;

// MultiWaitDone(n, 0) has no caller's limit: it waits as long as any chip
// the device files carry may need, the chip erase of the largest flash
// (W25Q128FV, 200 s at most) twice over. A chip that never gets ready ends
// the wait there instead of hanging the caller.
constexpr long long kLongestWaitMs = 400000;
// The longest status-register write or page program of those chips (W25Q:
// 15 ms at most), with margin: how long a write waits for a busy chip.
constexpr long long kCycleWaitMs = 100;
// Status register bits that are no protection: write in progress, write enable.
constexpr int kStatusBusy = 0x01;
constexpr int kStatusVolatile = 0x03;

const BusInfo kSpiInfo{
    "Qel-20 SPI control DLL.",
    &kSpiSchema,
    AdapterAccess{true, 0xFFFF},
    WriteModeRule{2, true, false, false},
    false,
};

const stDeviceParam& Dev() { return Selected(); }
bool WordCommands() { return Dev().DeviceType == 3 || Dev().DeviceType == 4; }

int KeyInt(const char* key, int def) { return Devices().ReadDeviceInt(Dev().name, key, def); }

// The selected chip's entry keys the transfers use, read when it is selected
// rather than through the device file on every page.
struct ChipKeys {
  spi::CommandKeys command{-1, -1};
  bool lsbFirst = false;
};
ChipKeys chipKeys;
void ReadChipKeys() {
  chipKeys = {{KeyInt("A8Bit", -1), KeyInt("A0Bit", -1)}, Dev().DeviceType == 3 && KeyInt("LsbFirst", 0) != 0};
}
const spi::CommandKeys& Keys() { return chipKeys.command; }
bool LsbFirst() { return chipKeys.lsbFirst; }

// ---- bus primitives ----

bool SpiSendBits(int n, std::uint32_t value, int bits) {
  std::uint8_t bytes[4];
  const int count = spi::SpiPutBits(bytes, value, bits, Dev().DeviceType == 4);
  return count > 0 && BulkWrite(n, bytes, count) == count;
}

void SpiSelect(int n) { ClearPortBits(n, kChipSelect); }
void SpiDeselect(int n) { OrPortBits(n, kChipSelect); }

// One opcode in its own chip-select frame; command sets 3 and 4 follow it
// with a 0x00 byte.
bool SendFramedOpcode(int n, int opcode) {
  SpiSelect(n);
  bool ok = SpiSendBits(n, static_cast<std::uint32_t>(opcode), 8);
  if (WordCommands()) ok = SpiSendBits(n, 0x00, 8) && ok;
  SpiDeselect(n);
  return ok;
}

int WriteEnableOpcode() {
  switch (Dev().DeviceType) {
    case 3: return 0xA3;
    case 4: return 0xC5;
    default: return 0x06;
  }
}
int StatusWriteEnableOpcode() {
  if (WordCommands()) return WriteEnableOpcode();
  return Dev().EWSR != 0 ? Dev().EWSR : 0x06;
}
int WriteDisableOpcode() {
  switch (Dev().DeviceType) {
    case 3: return 0xA0;
    case 4: return 0x05;
    default: return 0x04;
  }
}

bool SpiWriteEnable(int n) { return SendFramedOpcode(n, WriteEnableOpcode()); }
bool SpiStatusWriteEnable(int n) { return SendFramedOpcode(n, StatusWriteEnableOpcode()); }
bool SpiWriteDisable(int n) { return SendFramedOpcode(n, WriteDisableOpcode()); }

// Status register := 0 (command 0x01 with 0x00) in its own frame.
bool ClearStatusRegister(int n) {
  SpiSelect(n);
  const bool ok = SpiSendBits(n, 0x01, 8) && SpiSendBits(n, 0x00, 8);
  SpiDeselect(n);
  return ok;
}

// The status register of command set 2; -1 when it did not arrive.
int ReadStatus(int n) {
  SpiSelect(n);
  std::uint8_t status = 0;
  const bool ok = SpiSendBits(n, 0x05, 8) && BulkRead(n, &status, 1) == 1;
  SpiDeselect(n);
  return ok ? status : -1;
}

long long Since(DWORD start) { return static_cast<long long>(win32::GetTickCount() - start); }

// From a status just read: polls until the write cycle is over, at most
// kCycleWaitMs. The last status read (busy when the chip stayed busy).
int StatusWhenReady(int n, int status) {
  const DWORD start = win32::GetTickCount();
  while (status != -1 && (status & kStatusBusy) && Since(start) <= kCycleWaitMs) {
    win32::Sleep(1);
    status = ReadStatus(n);
  }
  return status;
}
bool StillBusy(int status) { return status != -1 && (status & kStatusBusy); }

// Command (and for command set 2 the address) of a transfer at address.
bool SendCommand(int n, int address, bool isRead) {
  bool ok = SpiSendBits(n, static_cast<std::uint32_t>(SpiBuildCommand(Dev(), Keys(), address, isRead)), CommandBits(Dev()));
  if (Dev().DeviceType == 2) ok = SpiSendBits(n, static_cast<std::uint32_t>(address), Dev().AdrBitLen) && ok;
  return ok;
}

bool SendPacket(int n, const std::uint8_t* packet, int length) { return BulkWrite(n, packet, length) == length; }
template <std::size_t N>
bool SendPacket(int n, const std::uint8_t (&packet)[N]) {
  return SendPacket(n, packet, static_cast<int>(N));
}

bool OddWordAccess(int address, int length) { return Dev().DevMode == 2 && ((address | length) & 1); }

class SpiBus final : public Bus {
 public:
  const BusInfo& Info() const override { return kSpiInfo; }
  void DeviceSelected() override { ReadChipKeys(); }
  int LedOn() const override { return Dev().DeviceType == 2 ? 0x08 : 0x04; }
  int LedError() const override { return Dev().DeviceType == 2 ? 0x18 : 0x14; }

  bool PowerOn(int n, int power) override {
    if (IsAdapterOpen(n)) return true;
    if (!OpenAdapter(n)) return false;
    AdapterControl(n, IOCTL_ADAPTER_SET_LED, WordCommands() ? 0x05 : 0x09);
    AdapterControl(n, IOCTL_ADAPTER_SET_OUTPUT_ENABLE, 0);
    ResetPortBits(n);
    AdapterControl(n, IOCTL_ADAPTER_SET_BUS_MODE, 1);
    AdapterControl(n, IOCTL_ADAPTER_SET_CLOCK, FastBusClockClass(Dev().MaxClock));
    SetPortBits(n, WordCommands() ? 0x0D : 0x1D);
    if (power != 2 && !AdapterControl(n, IOCTL_ADAPTER_SET_VOLTAGE, SupplyClass(Dev().Vcc1))) return false;
    AdapterControl(n, IOCTL_ADAPTER_SET_OUTPUT_ENABLE, 1);
    return true;
  }

  void AfterPowerOn(int n) override {
    SpiStatusWriteEnable(n);
    ClearStatusRegister(n);
    SpiWriteDisable(n);
    SpiWriteEnable(n);
  }

  void BeforePowerOff(int n) override {
    SpiDeselect(n);
    SpiWriteDisable(n);
  }

  bool PowerOff(int n) override {
    if (!OpenAdapter(n)) return false;
    AdapterControl(n, IOCTL_ADAPTER_SET_LED, WordCommands() ? 0x04 : 0x08);
    AdapterControl(n, IOCTL_ADAPTER_SET_OUTPUT_ENABLE, 0);
    ResetPortBits(n);
    AdapterControl(n, IOCTL_ADAPTER_SET_VOLTAGE, 0);
    CloseAdapter(n);
    return true;
  }

  // The single-adapter power switch skips the status steps.
  int SetPower(int n, int power) override {
    if (power != 0) return PowerOnOrClose(n, power) ? 1 : 0;
    return PowerOff(n) ? 1 : 0;
  }

  int Read(int n, int address, unsigned char* buffer, int length) override {
    if (OddWordAccess(address, length)) return 0;
    const bool lsb = LsbFirst();
    SpiSelect(n);
    int got = 0;
    if (SendCommand(n, address, true)) got = BulkRead(n, buffer, length);
    spi::FixUpData(Dev(), lsb, buffer, got);
    SpiDeselect(n);
    return got;
  }

  int Write(int n, int address, const unsigned char* data, int length) override {
    if (OddWordAccess(address, length)) return 0;
    std::vector<std::uint8_t> copy(data, data + length);
    const bool lsb = LsbFirst();
    if (Dev().DeviceType == 2) {
      if (!UnprotectForWrite(n)) return 0;
    } else {
      ClearStatusAndWait(n);
    }
    SpiWriteEnable(n);
    SpiSelect(n);
    int written = 0;
    if (SendCommand(n, address, false)) {
      spi::FixUpData(Dev(), lsb, copy.data(), length);
      written = BulkWrite(n, copy.data(), length);
      win32::Sleep(10);
    }
    SpiDeselect(n);
    SpiWriteDisable(n);
    return written;
  }

  int FastWrite(int n, int address, const unsigned char* data, int length) override {
    const int mode = WriteMode(n);
    if (mode == 0) {
      const int written = Write(n, address, data, length);
      if (written != 0) WaitDone(n, 50);  // a refused write touches nothing
      return written;
    }
    if (Dev().DeviceType == 2 && Dev().ExtDevType == 3 && mode == 2) return AaiWrite(n, address, data, length);
    if (OddWordAccess(address, length)) return 0;
    std::vector<std::uint8_t> copy(data, data + length);
    spi::FixUpData(Dev(), LsbFirst(), copy.data(), length);
    static constexpr std::uint8_t kStatusClear[] = {0x06, 0x03, 0x02, 0x00, 0x01, 0x00};
    static constexpr std::uint8_t kWriteDisable[] = {0x05, 0x03, 0x01, 0x00, 0x04};
    // The write disable after the status write, with the adapter's wait for
    // ready (0x04): the write cycle may outlast the 10 ms pause, and a write
    // enable sent into it would be lost with the page.
    static constexpr std::uint8_t kWriteDisableWait[] = {0x05, 0x07, 0x01, 0x00, 0x04};
    static constexpr std::uint8_t kWriteEnable[] = {0x05, 0x03, 0x01, 0x00, 0x06};
    bool ok = true;
    bool clear = Dev().StatusRegType != 1;
    if (clear && Dev().DeviceType == 2) {
      const int protects = ProtectsInPacketMode(n, mode);
      if (protects < 0) return 0;
      clear = protects != 0;
    }
    if (clear) {
      ok = SendPacket(n, kStatusClear);
      ok = SendPacket(n, kWriteDisableWait) && ok;
      win32::Sleep(10);
    }
    ok = SendPacket(n, kWriteEnable) && ok;
    const int command = SpiBuildCommand(Dev(), Keys(), address, false);
    ok = ok && spi::FastWritePackets(Dev(), command, address, copy.data(), length,
                                     [n](const std::uint8_t* p, int size) { return SendPacket(n, p, size); });
    SendPacket(n, kWriteDisable);
    return ok ? length : 0;
  }

  int WaitDone(int n, int timeout) override {
    const long long limit = timeout != 0 ? timeout : kLongestWaitMs;
    if (WordCommands()) {
      const DWORD start = win32::GetTickCount();
      for (;;) {
        const DWORD asked = win32::GetTickCount();
        const int status = AdapterQuery(n, IOCTL_ADAPTER_GET_STATUS, 3);
        if (status == -1) return 0;  // a failed request is never a ready chip
        if (status & 0x04) return 1;
        if (Since(start) > limit) return 0;
        // An answer within the same tick came from an adapter that does not
        // pace its requests: asked without pause, it would take the CPU.
        if (win32::GetTickCount() == asked) win32::Sleep(1);
      }
    }
    // Every 50 ms, and once more when the limit has passed: a chip that got
    // ready during the last pause is ready, not timed out.
    for (long long waited = 0;; waited += 50) {
      const int status = ReadStatus(n);
      if (status == -1) return 0;
      if (!(status & kStatusBusy)) return 1;
      if (waited >= limit) return 0;
      win32::Sleep(50);
    }
  }

  int WriteControl(int n, int type) override {
    switch (type) {
      case 0: return SpiWriteDisable(n) ? 1 : 0;
      case 1: return SpiWriteEnable(n) ? 1 : 0;
      case 2: {
        const int previous = WriteMode(n);
        if (!SetWriteModeFor(n, 0)) return 0;
        const bool erased = ChipErase(n);
        const bool restored = SetWriteModeFor(n, previous) != 0;
        return erased && restored ? 1 : 0;
      }
      default: return 0;
    }
  }

  // Every transfer up to the erase opcode counts: an erase whose unprotect
  // or enable was lost would not happen.
  bool ChipErase(int n) override {
    if (Dev().ChipErase == 0) return false;
    bool ok = SpiWriteEnable(n);
    ok = ClearStatusRegister(n) && ok;
    ok = SpiWriteDisable(n) && ok;
    win32::Sleep(100);
    SpiSelect(n);
    ok = SpiSendBits(n, 0x06, 8) && ok;
    SpiDeselect(n);
    SpiSelect(n);
    ok = SpiSendBits(n, static_cast<std::uint32_t>(Dev().ChipErase), 8) && ok;
    SpiDeselect(n);
    SpiWriteDisable(n);
    return ok;
  }

  bool SectorErase(int n, int address) override {
    if (Dev().SectorErase == 0) return false;
    SpiSelect(n);
    bool ok = SpiSendBits(n, 0x06, 8);
    SpiDeselect(n);
    SpiSelect(n);
    ok = SpiSendBits(n, static_cast<std::uint32_t>(Dev().SectorErase), 8) &&
         SpiSendBits(n, static_cast<std::uint32_t>(address), Dev().AdrBitLen) && ok;
    SpiDeselect(n);
    return ok;
  }

  bool ReadId(int n, unsigned char* buffer) override {
    if (Dev().ReadId == 0) return false;
    SpiSelect(n);
    bool ok = SpiSendBits(n, static_cast<std::uint32_t>(Dev().ReadId), 8);
    ok = ok && BulkRead(n, buffer, Dev().IdLen) == Dev().IdLen;
    SpiDeselect(n);
    return ok;
  }

  bool HasStatusRegister() const override { return true; }
  int ReadStatusRegister(int n) override { return ReadStatus(n); }

  bool WriteStatusRegister(int n, int value) override {
    bool ok = SpiWriteEnable(n);
    SpiSelect(n);
    ok = SpiSendBits(n, 0x01, 8) && SpiSendBits(n, static_cast<std::uint32_t>(value & 0xFF), 8) && ok;
    SpiDeselect(n);
    return ok;
  }

  int ReadIdBytes(int n, unsigned char* buffer, int count) override {
    SpiSelect(n);
    int got = 0;
    if (SpiSendBits(n, static_cast<std::uint32_t>(Dev().ReadId), 8))
      while (got < count && BulkRead(n, buffer + got, 1) == 1) ++got;
    SpiDeselect(n);
    return got;
  }

  int ChipReady(int n) override {
    if (WordCommands()) {
      const int status = AdapterQuery(n, IOCTL_ADAPTER_GET_STATUS, 3);
      return status == -1 ? -1 : (status & 0x04) ? 1 : 0;
    }
    const int status = ReadStatus(n);
    return status == -1 ? -1 : (status & kStatusBusy) ? 0 : 1;
  }

 private:
  // Status register := 0, then the write cycle that starts.
  void ClearStatusAndWait(int n) {
    SpiStatusWriteEnable(n);
    ClearStatusRegister(n);
    SpiWriteDisable(n);
    win32::Sleep(10);
  }

  // Command set 2 before a page: the status register is written only when a
  // protection bit is set (each write is a non-volatile cycle of up to 15 ms
  // and wears the register), and the page waits until the chip is ready.
  // False when it stayed busy: the page would be lost.
  bool UnprotectForWrite(int n) {
    const int status = StatusWhenReady(n, ReadStatus(n));
    if (StillBusy(status)) return false;
    if (status != -1 && (status & ~kStatusVolatile) == 0) return true;
    ClearStatusAndWait(n);
    return !StillBusy(StatusWhenReady(n, ReadStatus(n)));
  }

  // Command set 2 before a fast page: 1 when a protection bit is set, so
  // the clear must go out; 0 when not (each clear is a non-volatile write
  // that wears the register); -1 when a transfer failed, which fails the
  // page. Packets cannot read, so the register is read in write mode 0.
  int ProtectsInPacketMode(int n, int mode) {
    if (!AdapterControl(n, IOCTL_ADAPTER_SET_WRITE_MODE, 0x0100)) return -1;
    const int status = ReadStatus(n);
    if (!AdapterControl(n, IOCTL_ADAPTER_SET_WRITE_MODE, 0x0100 + mode) || status == -1) return -1;
    return (status & ~kStatusVolatile) != 0 ? 1 : 0;
  }

  int AaiWrite(int n, int address, const unsigned char* data, int length) {
    if (Dev().AAIPageSize == 0 || Dev().AAICommand == 0) return 0;
    const std::uint8_t ewsr = static_cast<std::uint8_t>(Dev().EWSR != 0 ? Dev().EWSR : 0x06);
    const std::uint8_t statusClear[] = {0x07, 0x21, 0x00, 0x00, ewsr, 0x01, 0x00};
    static constexpr std::uint8_t kDisableEnable[] = {0x06, 0x11, 0x00, 0x00, 0x04, 0x06};
    static constexpr std::uint8_t kWriteDisable[] = {0x05, 0x01, 0x00, 0x00, 0x04};
    bool ok = SendPacket(n, statusClear);
    ok = SendPacket(n, kDisableEnable) && ok;
    ok = ok && spi::AaiPackets(Dev(), address, data, length,
                               [n](const std::uint8_t* p, int size) { return SendPacket(n, p, size); });
    SendPacket(n, kWriteDisable);
    return ok ? length : 0;
  }
};

}  // namespace

Bus& ThisBus() {
  static SpiBus bus;
  return bus;
}

}  // namespace plugin
