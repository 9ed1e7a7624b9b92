// The simulated adapter's firmware and chip models, driven straight (no
// USB host, no driver): any vendor or other control request with any data
// stage, bulk OUT streams and packets in every write mode and bus, bulk and
// auxiliary reads of any length, chip faults, at typical or maximum chip
// times. Every call must end and report no more bytes than it was given
// room for, and nothing outside the caller's buffers, the chip images and
// the adapter state may change.
//
// Input: [SPI chip][I2C chip][MCW chip][flags: 1 external supply, 2 max
// times], then operations, each an opcode byte and its arguments.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz/common/FuzzInput.h"
#include "platform/sim/firmware.h"
#include "platform/win32/clock.h"

namespace {

constexpr std::size_t kGuard = 32;
constexpr std::uint8_t kFill = 0xA5;
// Chips up to this size; the larger ones differ only in their arithmetic,
// and a fresh image per input must stay cheap.
constexpr std::uint32_t kMaxChip = 2u << 20;

// A buffer with guard bytes on both sides that must stay untouched.
struct Guarded {
  explicit Guarded(std::size_t n) : bytes(n + 2 * kGuard, kFill), length(n) {}
  std::uint8_t* Data() { return bytes.data() + kGuard; }
  void CheckGuards(const char* what) const {
    for (std::size_t i = 0; i < kGuard; ++i)
      Check(bytes[i] == kFill && bytes[kGuard + length + i] == kFill, what);
  }
  Bytes bytes;
  std::size_t length;
};

std::vector<const sim::ChipModel*> Models(sim::Bus bus) {
  std::vector<const sim::ChipModel*> models;
  for (const std::string& name : sim::ChipModelNames(bus))
    if (const sim::ChipModel* m = sim::FindChipModel(bus, name); m && m->size <= kMaxChip) models.push_back(m);
  return models;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool once = [] {
    win32::clock::SetScale(0);  // waits jump the clock
    return true;
  }();
  (void)once;
  static const std::array<std::vector<const sim::ChipModel*>, 3> kModels = {Models(sim::Bus::I2C),
                                                                             Models(sim::Bus::SPI),
                                                                             Models(sim::Bus::MCW)};
  Input in{data, size};
  const std::uint8_t pick[3] = {in.U8(), in.U8(), in.U8()};  // SPI, I2C, MCW
  const std::uint8_t flags = in.U8();

  // By bus (I2C, SPI, MCW): a model or none, and a fresh image in guards.
  std::array<const sim::ChipModel*, 3> models{};
  std::array<std::unique_ptr<Guarded>, 3> files;
  std::array<std::uint8_t*, 3> images{};
  const int order[3] = {1, 0, 2};
  for (int k = 0; k < 3; ++k) {
    const int bus = order[k];
    const auto& list = kModels[bus];
    const unsigned choice = pick[k] % (list.size() + 1);
    if (choice == list.size()) continue;  // nothing on this bus
    models[bus] = list[choice];
    files[bus] = std::make_unique<Guarded>(models[bus]->size + sim::kTrailerSize);
    sim::InitImage(*models[bus], files[bus]->Data());
    images[bus] = files[bus]->Data();
  }
  Guarded state(sim::kStateFileSize);
  std::memset(state.Data(), 0, sim::kStateFileSize);
  sim::AdapterFaults faults;
  auto firmware = std::make_unique<sim::Firmware>(models, images, state.Data(), flags & 1, &faults,
                                                  (flags & 2) ? sim::Timing::Max : sim::Timing::Typical);

  int ops = 0;
  while (!in.Empty() && ++ops <= 96) {
    const std::uint8_t op = in.U8();
    switch (op % 8) {
      case 0:
      case 1: {  // a control request: vendor OUT, vendor IN, or any type
        const std::uint8_t type = op % 8 == 0 ? ((op & 0x80) ? 0xC0 : 0x40) : in.U8();
        usb::SetupPacket setup{type, in.U8(), in.U16(), in.U16(), static_cast<std::uint16_t>(in.U8() % 24)};
        const bool noData = (op & 0x40) && setup.wLength;
        Guarded buffer(setup.wLength);
        const Bytes fill = in.Take(setup.wLength);
        if (!fill.empty()) std::memcpy(buffer.Data(), fill.data(), fill.size());
        std::uint32_t n = 0xFFFFFFFF;
        firmware->Control(setup, noData ? nullptr : buffer.Data(), &n);
        Check(n <= setup.wLength, "control: more bytes than the data stage");
        buffer.CheckGuards("control: wrote outside the data stage");
        break;
      }
      case 2:
      case 3: {  // bulk OUT: raw bytes, or a packet with its length byte right
        const bool packet = op % 8 == 3;
        const std::size_t n = packet ? 4 + in.U8() % 61 : in.U8() % 80;
        Guarded buffer(n);
        const Bytes fill = in.Take(n);
        if (!fill.empty()) std::memcpy(buffer.Data(), fill.data(), fill.size());
        if (packet) {
          buffer.Data()[0] = static_cast<std::uint8_t>(n);
          if (!(op & 0x80)) buffer.Data()[2] = static_cast<std::uint8_t>(n - 4);  // mode 1 payload count
        }
        std::uint32_t done = 0xFFFFFFFF;
        firmware->BulkOut(buffer.Data(), static_cast<std::uint32_t>(n), &done);
        Check(done == n, "bulk OUT: not every byte taken");
        buffer.CheckGuards("bulk OUT: wrote outside the buffer");
        break;
      }
      case 4:
      case 5: {  // bulk IN or the auxiliary pipe, any length
        const bool aux = op % 8 == 5;
        const std::size_t n = aux ? in.U8() % 5 : in.U16() % 5000;
        const std::uint32_t armed = firmware->Snapshot().readArmed;
        Guarded buffer(n);
        std::uint32_t done = 0xFFFFFFFF;
        if (aux)
          firmware->AuxIn(buffer.Data(), static_cast<std::uint32_t>(n), &done);
        else
          firmware->BulkIn(buffer.Data(), static_cast<std::uint32_t>(n), &done);
        Check(done <= n, "IN: more bytes than asked");
        if (!aux) Check(done <= armed && firmware->Snapshot().readArmed == armed - done, "bulk IN: read length");
        buffer.CheckGuards("IN: wrote outside the buffer");
        break;
      }
      case 6: {  // a chip fault appears or goes
        const std::uint8_t f = in.U8();
        sim::ChipFaults& chip = faults.chip[f % 3];
        if (f & 0x10) chip.absent = !chip.absent;
        if (f & 0x20) chip.stuckBusy = !chip.stuckBusy;
        if (f & 0x40) {
          faults.flipMask = in.U8();
          faults.flipCount = in.U8() % 8;
        }
        firmware->ApplyLines();
        break;
      }
      case 7:  // time passes
        win32::clock::SleepMs(in.U16() % 3000);
        break;
    }
    const sim::AdapterState s = firmware->Snapshot();
    Check(s.busMode >= 0 && s.busMode <= 2 && s.writeMode >= 0 && s.writeMode <= 2, "registers in range");
    Check(s.lastError <= sim::kErrNoFrame, "a known last-error code");
  }
  firmware.reset();
  for (const auto& f : files)
    if (f) f->CheckGuards("a chip wrote outside its image");
  state.CheckGuards("the firmware wrote outside its state");
  return 0;
}
