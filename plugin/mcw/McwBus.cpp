// The Microwire library: 93-series EEPROMs in x8 or x16 organisation. The
// adapter shifts the bytes of each bulk write out inside the chip-select
// frame of the port word and shows the chip's ready line in its status.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <vector>

#include "platform/win32/win32.h"
#include "plugin/Frame.h"
#include "plugin/PacketStream.h"
#include "plugin/mcw/McwCommand.h"

namespace plugin {

namespace {

using namespace mcw;

const BusInfo kMcwInfo{
    "Qel-20 MCW control DLL.",
    &kMcwSchema,
    AdapterAccess{false, 4096},
    WriteModeRule{1, false, true, true},
    true,
};

constexpr int kChipSelect = 0x08;
constexpr int kOrgLine = 0x10;
constexpr int kProtectPin = 0x04;

const stDeviceParam& Dev() { return Selected(); }

// The organisation, one for the library: adapters driven in parallel share it
// (a gang's power switch sets it while other adapters' workers read it).
std::atomic<bool> x16{true};

int F() { return McwFrameBits(Dev(), x16); }
bool LittleEndianWords() { return x16 && Dev().Endian == 0; }

bool Send(int n, const std::uint8_t* bytes, int count) { return BulkWrite(n, bytes, count) == count; }

bool McwSendFrame(int n, std::uint16_t word, int bits) {
  std::uint8_t b[2];
  return Send(n, b, McwBuildFrame(b, word, bits));
}

// bits / 8 bytes (at most two), most significant first: only the bytes
// read make up the value. -1 when they did not all arrive.
int McwReadBits(int n, int bits) {
  std::uint8_t b[2] = {};
  const int count = std::min(bits / 8, 2);
  if (BulkRead(n, b, count) != count) return -1;
  int value = 0;
  for (int i = 0; i < count; ++i) value = value << 8 | b[i];
  return value;
}

void McwSelect(int n, bool org16) {
  if (org16) OrPortBits(n, kOrgLine);
  else ClearPortBits(n, kOrgLine);
  OrPortBits(n, kChipSelect);
}
void McwDeselect(int n) { ClearPortBits(n, kChipSelect); }
void McwSecurityPin(int n, bool on) {
  if (on) OrPortBits(n, kProtectPin);
  else ClearPortBits(n, kProtectPin);
}

// The packet path selects the chip itself and takes the organisation
// line as it stands: bring it to the library's organisation first, or an
// organisation-pin chip reads x8 frames as x16 ones.
void OrgLineForPackets(int n) {
  const bool high = (PortShadow(n) & kOrgLine) != 0;
  if (high == x16) return;
  if (x16) OrPortBits(n, kOrgLine);
  else ClearPortBits(n, kOrgLine);
}

// One instruction without data: in its own chip-select frame in write mode
// 0, else as a single-frame packet.
bool McwInstruction(int n, std::uint16_t word) {
  if (WriteMode(n) == 0) {
    McwSelect(n, true);
    const bool ok = McwSendFrame(n, word, F());
    McwDeselect(n);
    return ok;
  }
  std::uint8_t packet[6] = {6, 0x03, 2, 0};
  McwBuildFrame(packet + 4, word, F());
  return Send(n, packet, sizeof packet);
}

bool McwWriteEnable(int n) { return McwInstruction(n, kEwen); }
bool McwWriteDisable(int n) { return McwInstruction(n, kEwds); }

// A frame with the protect pin raised, as the protect-register commands
// take them.
bool FramedWord(int n, std::uint16_t word) {
  McwSelect(n, true);
  const bool ok = McwSendFrame(n, word, F());
  McwDeselect(n);
  return ok;
}

bool McwEraseAll(int n) {
  if (Dev().ExtDevType & 0x02) {
    McwWriteEnable(n);
    return McwInstruction(n, kEral);
  }
  if (!(Dev().ExtDevType & 0x04)) return false;
  // Write all with 0xFFFF. The data follow the frame, so the chip must take
  // the frame in the organisation it was built for.
  McwWriteEnable(n);
  std::uint8_t bytes[4] = {0, 0, 0xFF, 0xFF};
  McwBuildFrame(bytes, kWral, F());
  if (WriteMode(n) == 0) {
    McwSelect(n, x16);
    const bool ok = Send(n, bytes, sizeof bytes);
    McwDeselect(n);
    return ok;
  }
  OrgLineForPackets(n);
  const std::uint8_t packet[8] = {8, 0x03, 4, 0, bytes[0], bytes[1], bytes[2], bytes[3]};
  return Send(n, packet, sizeof packet);
}

// Ready polling: count polls 1 ms apart within count ms, at least one. The
// chip shows ready on its data line while selected.
bool McwWaitReady(int n, int count) {
  if (count < 1) count = 1;
  AdapterControl(n, IOCTL_ADAPTER_SET_OUTPUT_ENABLE, 0);
  const std::uint16_t saved = PortShadow(n);
  const bool raised = !(saved & kChipSelect);
  if (raised) OrPortBits(n, 0x29);
  bool ready = false;
  const DWORD start = win32::GetTickCount();
  for (int polls = 0; !ready && polls < count && static_cast<long long>(win32::GetTickCount() - start) < count;
       ++polls) {
    win32::Sleep(1);
    const int status = AdapterQuery(n, IOCTL_ADAPTER_GET_STATUS, 3);
    ready = status != -1 && (status & 0x01);  // a failed request is never a ready chip
  }
  // The clock may pass the limit between two polls while the chip gets
  // ready: a last look, so a chip ready in time is never reported busy.
  if (!ready && count > 1) {
    const int status = AdapterQuery(n, IOCTL_ADAPTER_GET_STATUS, 3);
    ready = status != -1 && (status & 0x01);
  }
  if (raised) {
    SetPortShadow(n, saved);
    ClearPortBits(n, kChipSelect);
  }
  AdapterControl(n, IOCTL_ADAPTER_SET_OUTPUT_ENABLE, 1);
  return ready;
}

class McwBus final : public Bus {
 public:
  const BusInfo& Info() const override { return kMcwInfo; }
  int LedOn() const override { return Dev().SubType == 1 ? 0x04 : 0x02; }
  int LedError() const override { return Dev().SubType == 1 ? 0x14 : 0x12; }
  std::array<int, 3> IdentifyColours() const override { return {0x08, 0x04, 0x02}; }

  int TakePowerWord(int word) override {
    x16 = (static_cast<unsigned>(word) >> 16) != 1;
    return word & 0xFFFF;
  }

  bool PowerOn(int n, int power) override {
    if (IsAdapterOpen(n)) return true;
    if (!OpenAdapter(n)) return false;
    AdapterControl(n, IOCTL_ADAPTER_SET_LED, Dev().SubType == 1 ? 0x05 : 0x03);
    AdapterControl(n, IOCTL_ADAPTER_SET_OUTPUT_ENABLE, 0);
    ResetPortBits(n);
    AdapterControl(n, IOCTL_ADAPTER_SET_BUS_MODE, 2);
    AdapterControl(n, IOCTL_ADAPTER_SET_CLOCK, FastBusClockClass(Dev().MaxClock));
    SetPortBits(n, (Dev().DevMode == 1 ? 0x00 : kOrgLine) | (Dev().SecurityType == 2 ? kProtectPin : 0x00));
    if (power != 2 && !AdapterControl(n, IOCTL_ADAPTER_SET_VOLTAGE, SupplyClass(Dev().Vcc1))) return false;
    AdapterQuery(n, IOCTL_ADAPTER_GET_ACK, 2);
    AdapterControl(n, IOCTL_ADAPTER_SET_OUTPUT_ENABLE, 1);
    return true;
  }

  void BeforePowerOff(int n) override { McwDeselect(n); }

  bool PowerOff(int n) override {
    if (!OpenAdapter(n)) return false;
    AdapterControl(n, IOCTL_ADAPTER_SET_LED, Dev().SubType == 1 ? 0x04 : 0x02);
    AdapterControl(n, IOCTL_ADAPTER_SET_OUTPUT_ENABLE, 0);
    AdapterControl(n, IOCTL_ADAPTER_SET_WRITE_MODE, 0);
    SetWriteModeSlot(n, 0);  // as the adapter now is
    AdapterControl(n, IOCTL_ADAPTER_SET_VOLTAGE, 0);
    AdapterControl(n, IOCTL_ADAPTER_SET_PORT, 0xFFFF);  // the shadow keeps its word
    CloseAdapter(n);
    return true;
  }

  int Read(int n, int address, unsigned char* buffer, int length) override {
    length = McwRange(Dev(), x16, address, length);
    if (length == 0) return 0;
    McwSelect(n, x16);
    int got = 0;
    if (McwSendFrame(n, McwCommandWord(kRead, x16 ? address / 2 : address, F()), F()))
      got = BulkRead(n, buffer, length);
    if (LittleEndianWords()) SwapPairs(buffer, got);
    McwDeselect(n);
    return got;
  }

  // One WRITE frame programs one word: more data in the same frame would be
  // dropped by the chip, so a write moves one word of the organisation.
  int Write(int n, int address, const unsigned char* data, int length) override {
    length = std::min(McwRange(Dev(), x16, address, length), x16 ? 2 : 1);
    if (length == 0) return 0;
    std::uint8_t copy[2] = {data[0], length > 1 ? data[1] : std::uint8_t{0}};
    McwSelect(n, x16);
    int written = 0;
    if (McwSendFrame(n, McwCommandWord(kWrite, x16 ? address / 2 : address, F()), F())) {
      if (LittleEndianWords()) SwapPairs(copy, length);
      written = BulkWrite(n, copy, length);
    }
    McwDeselect(n);
    return written;
  }

  int FastWrite(int n, int address, const unsigned char* data, int length) override {
    if (WriteMode(n) == 0) {
      const int written = Write(n, address, data, length);
      if (written > 0) WaitDone(n, 20);  // nothing to wait for otherwise
      return written;
    }
    length = McwRange(Dev(), x16, address, length);
    if (length == 0) return 0;
    std::vector<std::uint8_t> copy(data, data + length);
    if (LittleEndianWords()) SwapPairs(copy.data(), length);
    std::uint8_t lead[2];
    McwBuildFrame(lead, McwCommandWord(kWrite, x16 ? address / 2 : address, F()), F());
    OrgLineForPackets(n);
    // The adapter programs word by word from the one WRITE frame.
    const PacketFlags flags = x16 ? PacketFlags{0x01, 0x00, 0x06} : PacketFlags{0x09, 0x08, 0x06};
    const bool sent = SendPacketStream(lead, 2, copy.data(), length, flags,
                                       [n](const std::uint8_t* p, int size) { return Send(n, p, size); });
    return sent ? length : 0;
  }

  int WaitDone(int n, int timeout) override { return McwWaitReady(n, timeout) ? 1 : 0; }

  int WriteControl(int n, int type) override {
    switch (type) {
      case 0:
        McwWriteDisable(n);
        return 1;
      case 1:
        McwWriteEnable(n);
        return 1;
      case 2:
        return McwEraseAll(n) ? 1 : 0;
      default:
        return 0;
    }
  }

  bool ChipErase(int n) override { return McwEraseAll(n); }

  int SecurityControl(int n, int type, int value) override {
    const int f = F();
    switch (type) {
      case 0: {
        McwSecurityPin(n, true);
        McwSelect(n, true);
        int result = -1;
        if (McwSendFrame(n, McwCommandWord(kRead, 0, f), f)) {
          result = McwReadBits(n, McwRegisterBytes(f) * 8);
          if (result != -1) result >>= McwRegisterShift(f);
        }
        McwDeselect(n);
        McwSecurityPin(n, false);
        return result;
      }
      case 1:
      case 2:
      case 3: {
        // With the protect pin raised, EWEN is the register enable and the
        // next frame acts on the register: clear, write, or lock for ever.
        std::uint16_t word = kEwds;
        if (type == 1) word = kPrClear;
        if (type == 2) word = McwCommandWord(kWrite, value, f);
        McwWriteEnable(n);
        McwSecurityPin(n, true);
        FramedWord(n, kEwen);
        FramedWord(n, word);
        McwSecurityPin(n, false);
        McwWriteDisable(n);
        return 0;
      }
      default:
        return -1;
    }
  }
};

}  // namespace

Bus& ThisBus() {
  static McwBus bus;
  return bus;
}

}  // namespace plugin
