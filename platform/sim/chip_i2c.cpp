// 24xx I2C EEPROMs: control byte 1010 with the A2..A0 pins or the block
// bits of the address, one or two address bytes, page write with wrap,
// sequential read, no acknowledge while a write cycle runs (acknowledge
// polling), and on the 34C02 the software write protect of the lower half
// (control code 0110), which is permanent.
#include "platform/sim/chip.h"

namespace sim {
namespace {

class Eeprom24 : public I2cChip {
 public:
  using I2cChip::I2cChip;
  void PowerUp() override {
    state_ = State::Idle;
    address_ = 0;
    busyUntil_ = 0;
    pending_.clear();
  }
  void Start() override {
    // A start in place of the stop drops the bytes of an unfinished write.
    pending_.clear();
    state_ = State::Control;
  }
  void Stop() override {
    if (state_ == State::Data && !pending_.empty()) {
      for (auto& [pos, v] : pending_) mem_[pos] = v;
      StartCycle(times_.writeUs);
    }
    if (state_ == State::Protect && protectGot_ >= 2) {
      nv_[0] = 1;
      StartCycle(times_.writeUs);
    }
    pending_.clear();
    state_ = State::Idle;
  }
  bool Write(std::uint8_t b) override {
    switch (state_) {
      case State::Control:
        return Control(b);
      case State::Address:
        address_ = address_ << 8 | b;
        if (++got_ == model_.addrBytes) {
          address_ &= model_.size - 1;
          pageBase_ = address_ - address_ % model_.page;
          index_ = 0;
          state_ = State::Data;
        }
        return true;
      case State::Data: {
        // Bytes past the page end wrap to its start.
        const std::uint32_t pos = pageBase_ + (address_ - pageBase_ + index_) % model_.page;
        if (Protected(pos)) return false;  // data for a protected page are refused
        pending_.emplace_back(pos, b);
        ++index_;
        return true;
      }
      case State::Protect:
        ++protectGot_;  // word address and data byte, both don't care
        return true;
      default:
        return false;
    }
  }
  std::uint8_t Read(bool masterAck) override {
    if (state_ != State::Read) return 0xFF;
    std::uint8_t v = mem_[address_];
    address_ = (address_ + 1) % model_.size;  // sequential read rolls over at the top
    if (!masterAck) state_ = State::Idle;
    return v;
  }

 private:
  enum class State { Idle, Control, Address, Data, Read, Protect };

  bool Protected(std::uint32_t pos) const { return model_.swp && nv_[0] && pos < model_.size / 2; }

  bool Control(std::uint8_t b) {
    state_ = State::Idle;
    if (Busy()) return false;  // no acknowledge during the write cycle
    const unsigned code = b >> 4, bits = (b >> 1) & 7;
    const bool read = b & 1;
    if (code == 0xA) {
      // Control bits above the block bits must match the address pins.
      const unsigned blockMask = (1u << model_.blockBits) - 1;
      if ((bits & ~blockMask) != (pins_ & ~blockMask)) return false;
      const unsigned block = bits & blockMask;
      const unsigned shift = 8u * static_cast<unsigned>(model_.addrBytes);
      if (read) {
        // The block bits of the read control byte select the block.
        const std::uint32_t low = address_ & ((1u << shift) - 1);
        address_ = (low | block << shift) & (model_.size - 1);
        state_ = State::Read;
      } else {
        address_ = block;
        got_ = 0;
        pending_.clear();
        state_ = State::Address;
      }
      return true;
    }
    if (code == 0x6 && model_.swp && !read) {
      if (bits != pins_ || nv_[0]) return false;  // already protected: no acknowledge
      protectGot_ = 0;
      state_ = State::Protect;
      return true;
    }
    return false;
  }

  State state_ = State::Idle;
  std::uint32_t address_ = 0;
  std::uint32_t pageBase_ = 0;
  std::uint32_t index_ = 0;
  int got_ = 0;
  int protectGot_ = 0;
  std::vector<std::pair<std::uint32_t, std::uint8_t>> pending_;
};

}  // namespace

std::unique_ptr<Chip> CreateI2cChip(const ChipModel& model, std::uint8_t* mem, std::uint8_t* nv, AdapterClock* clock,
                                    const ChipFaults* faults, Timing timing) {
  return std::make_unique<Eeprom24>(model, mem, nv, clock, faults, timing);
}

}  // namespace sim
