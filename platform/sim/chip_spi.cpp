// SPI chips: 25xx EEPROMs, W25Q and SST25VF serial flash, and the chips of
// the 16-bit command words. A command is decoded as its bytes arrive and
// takes effect when chip select goes high, as the datasheets require
// ("CS must be driven high after the last bit of the instruction").
#include <algorithm>
#include <cstring>

#include "platform/sim/chip.h"

namespace sim {
namespace {

std::uint8_t Reverse(std::uint8_t b) {
  b = static_cast<std::uint8_t>((b & 0xF0) >> 4 | (b & 0x0F) << 4);
  b = static_cast<std::uint8_t>((b & 0xCC) >> 2 | (b & 0x33) << 2);
  b = static_cast<std::uint8_t>((b & 0xAA) >> 1 | (b & 0x55) << 1);
  return b;
}

// A page buffer: the bytes received for one page, wrapping at its end.
class PageBuffer {
 public:
  void Begin(std::uint32_t address, std::uint32_t page) {
    page_ = page;
    base_ = address - address % page;
    offset_ = address % page;
    count_ = 0;
    data_.assign(page, 0);
    touched_.assign(page, false);
  }
  void Put(std::uint8_t b) {
    data_[offset_] = b;
    touched_[offset_] = true;
    offset_ = (offset_ + 1) % page_;
    ++count_;
  }
  std::uint32_t count() const { return count_; }
  std::uint32_t base() const { return base_; }
  // Program: flash can only clear bits, an EEPROM cell takes the new value.
  void Commit(std::uint8_t* mem, bool andBits) const {
    for (std::uint32_t i = 0; i < page_; ++i)
      if (touched_[i]) mem[base_ + i] = andBits ? static_cast<std::uint8_t>(mem[base_ + i] & data_[i]) : data_[i];
  }

 private:
  std::uint32_t page_ = 1, base_ = 0, offset_ = 0, count_ = 0;
  std::vector<std::uint8_t> data_;
  std::vector<bool> touched_;
};

// ---- 25xx EEPROM ------------------------------------------------------------

class Eeprom25 : public SpiChip {
 public:
  using SpiChip::SpiChip;
  void PowerUp() override {
    wel_ = false;
    state_ = State::Idle;
    busyUntil_ = 0;
  }
  void Select() override {
    state_ = State::Opcode;
    op_ = 0;
  }
  std::uint8_t Exchange(std::uint8_t b) override {
    switch (state_) {
      case State::Opcode:
        return Opcode(b);
      case State::Address:
        address_ = address_ << 8 | b;
        if (++addressGot_ == model_.addrBytes) {
          address_ &= model_.size - 1;
          if (op_ == 0x02) {
            page_.Begin(address_, model_.page);
            state_ = State::Write;
          } else {
            state_ = State::Read;
          }
        }
        return 0xFF;
      case State::Read: {
        std::uint8_t v = mem_[address_];
        address_ = (address_ + 1) & (model_.size - 1);  // the counter rolls over at the top
        return v;
      }
      case State::Write:
        page_.Put(b);
        return 0xFF;
      case State::Status:
        return StatusByte();
      case State::WriteStatus:
        if (!statusGot_) statusValue_ = b;
        statusGot_ = true;
        return 0xFF;
      default:
        return 0xFF;
    }
  }
  void Deselect() override {
    if (op_ == 0x06) wel_ = true;
    if (op_ == 0x04) wel_ = false;
    if (state_ == State::WriteStatus && statusGot_ && wel_) {
      // WPEN with /WP low locks the status register.
      const bool locked = model_.wpen && (nv_[0] & 0x80) && !wpHigh_;
      if (!locked) {
        nv_[0] = static_cast<std::uint8_t>(statusValue_ & (model_.wpen ? 0x8C : 0x0C));
        StartCycle(times_.statusUs);
      }
      wel_ = false;
    }
    if (state_ == State::Write && page_.count() > 0 && wel_) {
      // A write into a protected block does not start a write cycle.
      if (!Protected(page_.base())) {
        page_.Commit(mem_, false);
        StartCycle(times_.writeUs);
      }
      wel_ = false;
    }
    if (op_ == 0xC7 && state_ == State::Ignore && times_.chipUs && wel_) {
      // CHIP ERASE is ignored while any block is protected.
      if (((nv_[0] >> 2) & 3) == 0) {
        std::fill(mem_, mem_ + model_.size, std::uint8_t{0xFF});
        StartCycle(times_.chipUs);
      }
      wel_ = false;
    }
    state_ = State::Idle;
  }

 private:
  enum class State { Idle, Opcode, Address, Read, Write, Status, WriteStatus, Ignore };

  std::uint8_t StatusByte() {
    // During a write cycle WIP and WEL read 1.
    std::uint8_t s = static_cast<std::uint8_t>(nv_[0] & 0x8C);
    if (Busy()) return static_cast<std::uint8_t>(s | 0x03);
    return static_cast<std::uint8_t>(s | (wel_ ? 0x02 : 0));
  }
  bool Protected(std::uint32_t a) const {
    switch ((nv_[0] >> 2) & 3) {
      case 1: return a >= model_.size / 4 * 3;
      case 2: return a >= model_.size / 2;
      case 3: return true;
      default: return false;
    }
  }
  std::uint8_t Opcode(std::uint8_t b) {
    state_ = State::Ignore;
    if (Busy()) {
      // Only the status can be read during a write cycle.
      if (b == 0x05) state_ = State::Status;
      return 0xFF;
    }
    std::uint32_t a8 = 0;
    std::uint8_t base = b;
    if (model_.a8Bit >= 0) {
      const std::uint8_t bit = static_cast<std::uint8_t>(1u << model_.a8Bit);
      if ((b & ~bit) == 0x02 || (b & ~bit) == 0x03) {
        a8 = (b & bit) ? 1 : 0;
        base = static_cast<std::uint8_t>(b & ~bit);
      }
    }
    op_ = base;
    switch (base) {
      case 0x03:
      case 0x02:
        if (base == 0x02 && !wel_) break;
        address_ = a8;
        addressGot_ = 0;
        state_ = State::Address;
        break;
      case 0x05:
        state_ = State::Status;
        break;
      case 0x01:
        statusGot_ = false;
        state_ = State::WriteStatus;
        break;
      default:
        break;  // 0x06 and 0x04 act on deselect
    }
    return 0xFF;
  }

  State state_ = State::Idle;
  std::uint8_t op_ = 0;
  std::uint32_t address_ = 0;
  int addressGot_ = 0;
  bool wel_ = false;
  bool statusGot_ = false;
  std::uint8_t statusValue_ = 0;
  PageBuffer page_;
};

// ---- serial flash (W25Q and SST25VF) ------------------------------------------

class Flash : public SpiChip {
 public:
  using SpiChip::SpiChip;
  void PowerUp() override {
    wel_ = false;
    aai_ = false;
    state_ = State::Idle;
    busyUntil_ = 0;
    statusWriteArmed_ = false;
    if (Sst()) {
      // The SST block-protect bits come up set: the whole array is protected.
      sr1_ = model_.aaiStep == 1 ? 0x0C : 0x1C;
      sr2_ = 0;
    } else {
      sr1_ = static_cast<std::uint8_t>(nv_[0] & 0xFC);
      sr2_ = nv_[1];
    }
  }
  void Select() override {
    state_ = State::Opcode;
    op_ = 0;
    count_ = 0;
  }
  std::uint8_t Exchange(std::uint8_t b) override {
    ++count_;
    switch (state_) {
      case State::Opcode:
        return Opcode(b);
      case State::Address:
        address_ = address_ << 8 | b;
        if (++addressGot_ == model_.addrBytes) AddressDone();
        return 0xFF;
      case State::Dummy:
        state_ = State::Read;
        return 0xFF;
      case State::Read: {
        std::uint8_t v = mem_[address_];
        address_ = (address_ + 1) % model_.size;
        return v;
      }
      case State::Program:
        if (Sst()) {
          if (data_.size() < static_cast<std::size_t>(op_ == 0x02 ? 1 : model_.aaiStep)) data_.push_back(b);
        } else {
          page_.Put(b);
        }
        return 0xFF;
      case State::Status:
        return StatusByte();
      case State::Status2:
        return sr2_;
      case State::WriteStatus:
        data_.push_back(b);
        return 0xFF;
      case State::Jedec: {
        std::uint8_t v = idIndex_ < 3 ? model_.jedec[idIndex_] : 0xFF;
        ++idIndex_;
        return v;
      }
      case State::DeviceId:
        return DeviceId();
      case State::Id: {
        // Maker and device id alternate; address bit 0 set starts with the device.
        std::uint8_t v = (idIndex_++ + (address_ & 1)) % 2 == 0 ? model_.jedec[0] : DeviceId();
        return v;
      }
      default:
        return 0xFF;
    }
  }
  void Deselect() override {
    const bool armed = statusWriteArmed_;
    statusWriteArmed_ = false;
    switch (op_) {
      case 0x06:
        if (count_ == 1) wel_ = true;
        break;
      case 0x04:
        wel_ = false;
        aai_ = false;  // write disable ends auto-address-increment programming
        break;
      case 0x50:
        // SST: enable the next status write; W25Q: make it a volatile one.
        if (count_ == 1) statusWriteArmed_ = true;
        break;
      case 0x01:
      case 0x31:
        if (state_ == State::WriteStatus) WriteStatus(armed);
        break;
      default:
        if (state_ == State::Program) Program();
        if (state_ == State::Erase) Erase();
        break;
    }
    state_ = State::Idle;
  }

 private:
  enum class State {
    Idle, Opcode, Address, Dummy, Read, Program, Status, Status2, WriteStatus, Erase, Jedec, Id, DeviceId, Ignore
  };

  bool Sst() const { return model_.family == Family::FlashSst; }
  std::uint8_t DeviceId() const {
    if (Sst()) return model_.jedec[2] ? model_.jedec[2] : model_.jedec[1];
    return static_cast<std::uint8_t>(model_.jedec[2] - 1);
  }
  std::uint8_t StatusByte() {
    std::uint8_t s = static_cast<std::uint8_t>(sr1_ & 0xFC);
    if (Sst()) s = static_cast<std::uint8_t>((s & ~0x40) | (aai_ ? 0x40 : 0));
    // WEL stays set until the program or erase it enabled has ended.
    if (wel_ || Busy()) s |= 0x02;
    if (Busy()) s |= 0x01;
    return s;
  }

  // The protected range [lo, hi) of the block-protect bits.
  void ProtectedRange(std::uint32_t* lo, std::uint32_t* hi, bool* complement) const {
    const std::uint32_t size = model_.size;
    std::uint32_t len = 0;
    *complement = false;
    if (Sst()) {
      const unsigned bits = model_.aaiStep == 1 ? 2 : 3;
      const unsigned bp = (sr1_ >> 2) & ((1u << bits) - 1);
      const unsigned top = bits == 2 ? 3 : 6;
      len = bp == 0 ? 0 : bp >= top ? size : size >> (top - bp);
      *lo = size - len;
      *hi = size;
      return;
    }
    // W25Q: BP counts blocks of 1/64 of the array, but never less than a
    // 64 KB block, so the smaller parts reach the whole array in fewer
    // steps (W25Q80DV: 1/16 .. 1/2, then all). With SEC the steps are 4 KB
    // sectors up to 32 KB; BP 6 with SEC protects all where BP 6 alone would.
    const unsigned bp = (sr1_ >> 2) & 7;
    const bool tb = sr1_ & 0x20, sec = sr1_ & 0x40;
    const std::uint32_t unit = std::max<std::uint32_t>(size / 64, 65536);
    if (bp == 0)
      len = 0;
    else if (bp == 7 || ((!sec || bp == 6) && (unit << (bp - 1)) >= size))
      len = size;
    else if (sec)
      len = std::min<std::uint32_t>(4096u << (bp - 1), 32768u);
    else
      len = unit << (bp - 1);
    *lo = tb ? 0 : size - len;
    *hi = tb ? len : size;
    *complement = (sr2_ & 0x40) != 0;
  }
  // True when any byte of [a, a + n) is protected.
  bool Protected(std::uint32_t a, std::uint32_t n) const {
    std::uint32_t lo, hi;
    bool complement;
    ProtectedRange(&lo, &hi, &complement);
    const bool overlaps = a < hi && a + n > lo;
    if (!complement) return lo < hi && overlaps;
    const bool inside = a >= lo && a + n <= hi;
    return !inside;
  }

  std::uint8_t Opcode(std::uint8_t b) {
    state_ = State::Ignore;
    if (Busy()) {
      // Only the status registers answer during a program or erase.
      if (b == 0x05) state_ = State::Status;
      if (b == 0x35 && !Sst()) state_ = State::Status2;
      return 0xFF;
    }
    const std::uint8_t aaiOp = model_.aaiStep == 1 ? 0xAF : 0xAD;
    if (aai_ && b != aaiOp && b != 0x04 && b != 0x05) return 0xFF;  // AAI takes nothing else
    op_ = b;
    address_ = 0;
    addressGot_ = 0;
    data_.clear();
    switch (b) {
      case 0x03:
      case 0x0B:
      case 0x90:
      case 0xAB:
        state_ = State::Address;
        break;
      case 0x02:
        if (wel_) state_ = State::Address;
        break;
      case 0x20:
      case 0x52:
      case 0xD8:
        if (wel_) state_ = State::Address;
        break;
      case 0x60:
      case 0xC7:
        if (wel_) state_ = State::Erase;
        break;
      case 0x05:
        state_ = State::Status;
        break;
      case 0x35:
        if (!Sst()) state_ = State::Status2;
        break;
      case 0x01:
      case 0x31:
        if (b == 0x01 || !Sst()) state_ = State::WriteStatus;
        break;
      case 0x9F:
        if (model_.jedec[2] != 0) {
          state_ = State::Jedec;
          idIndex_ = 0;
        }
        break;
      default:
        if (b == aaiOp && Sst()) {
          if (aai_) {
            state_ = State::Program;
            address_ = aaiAddress_;
          } else if (wel_) {
            state_ = State::Address;
          }
        }
        break;
    }
    return 0xFF;
  }
  void AddressDone() {
    address_ %= model_.size;
    switch (op_) {
      case 0x03:
        state_ = State::Read;
        break;
      case 0x0B:
        state_ = State::Dummy;
        break;
      case 0x90:
      case 0xAB:
        idIndex_ = 0;
        // W25Q 0xAB answers the device id alone.
        state_ = op_ == 0xAB && !Sst() ? State::DeviceId : State::Id;
        break;
      case 0x20:
      case 0x52:
      case 0xD8:
        state_ = State::Erase;
        break;
      default:
        state_ = State::Program;
        if (!Sst()) page_.Begin(address_, model_.page);
        if (Sst() && op_ != 0x02 && model_.aaiStep == 2) address_ &= ~1u;
        break;
    }
  }
  void Program() {
    if (Sst()) {
      const std::size_t want = op_ == 0x02 ? 1 : static_cast<std::size_t>(model_.aaiStep);
      if (data_.size() != want) return;  // a step frame must carry exactly its bytes
      if (op_ == 0x02 && !wel_) return;
      if (address_ + want <= model_.size && !Protected(address_, static_cast<std::uint32_t>(want)))
        for (std::size_t i = 0; i < want; ++i) mem_[address_ + i] &= data_[i];
      StartCycle(times_.writeUs);
      if (op_ == 0x02) {
        wel_ = false;
      } else {
        aai_ = true;
        aaiAddress_ = address_ + static_cast<std::uint32_t>(want);
        if (aaiAddress_ >= model_.size) aai_ = false, wel_ = false;
      }
      return;
    }
    if (page_.count() == 0) return;
    if (!Protected(page_.base(), model_.page)) {
      page_.Commit(mem_, true);
      StartCycle(times_.writeUs);
    }
    wel_ = false;
  }
  void Erase() {
    std::uint32_t base = 0, len = model_.size, us = times_.chipUs;
    if (op_ == 0x60 || op_ == 0xC7) {
      if (count_ != 1) return;
    } else {
      // The frame must end right after the last address byte.
      if (count_ != 1u + static_cast<unsigned>(model_.addrBytes)) return;
      len = op_ == 0x20 ? 4096u : op_ == 0x52 ? 32768u : 65536u;
      len = std::min(len, model_.size);
      us = op_ == 0x20 ? times_.sectorUs : op_ == 0x52 ? times_.block32Us : times_.block64Us;
      base = address_ - address_ % len;
    }
    // Chip erase is refused while any block is protected; a block erase
    // while its block is.
    if (!Protected(base, len)) {
      std::memset(mem_ + base, 0xFF, len);
      StartCycle(us);
    }
    wel_ = false;
  }
  void WriteStatus(bool armed) {
    if (data_.empty()) return;
    if (Sst()) {
      if (!wel_ && !armed) return;
      // BPL with WP# low locks the bits.
      if ((sr1_ & 0x80) && !wpHigh_) return;
      const std::uint8_t mask = model_.aaiStep == 1 ? 0x8C : 0xBC;
      sr1_ = static_cast<std::uint8_t>((sr1_ & ~mask) | (data_[0] & mask));
      wel_ = false;
      return;
    }
    // W25Q: after 0x50 the write goes to the volatile copy only.
    const bool isVolatile = armed;
    if (!wel_ && !isVolatile) return;
    // SRP0 with /WP low protects the status register.
    if ((sr1_ & 0x80) && !wpHigh_) {
      wel_ = false;
      return;
    }
    std::size_t i = 0;
    if (op_ == 0x01) sr1_ = static_cast<std::uint8_t>(data_[i++] & 0xFC);
    if (i < data_.size()) {
      const std::uint8_t v = data_[i];
      // The security-register lock bits are one-time: set, never cleared.
      sr2_ = static_cast<std::uint8_t>((sr2_ & 0x38) | (v & 0x38) | (v & 0x43));
    }
    if (!isVolatile) {
      nv_[0] = sr1_;
      nv_[1] = sr2_;
      StartCycle(times_.statusUs);
      wel_ = false;
    }
  }

  State state_ = State::Idle;
  std::uint8_t op_ = 0;
  unsigned count_ = 0;  // bytes of the frame, opcode included
  std::uint32_t address_ = 0;
  int addressGot_ = 0;
  unsigned idIndex_ = 0;
  bool wel_ = false;
  bool aai_ = false;
  std::uint32_t aaiAddress_ = 0;
  bool statusWriteArmed_ = false;
  std::uint8_t sr1_ = 0, sr2_ = 0;
  std::vector<std::uint8_t> data_;
  PageBuffer page_;
};

// ---- 16-bit command-word chips -------------------------------------------------
// Command word: the code 1010, a 2-bit opcode (10 read, 01 write, 00 with
// the next two bits 11 write enable / 00 write disable) and the address.
// Set 3 sends the word MSB first with a 10-bit byte address in its low
// bits, and its data as 16-bit words high byte first. Set 4 sends every
// bit LSB first: code and opcode in the low byte, the word address in the
// top bits. Write enable lasts until write disable or power-off; the chip
// drives its ready output on pin 7.

class CmdWordChip : public SpiChip {
 public:
  using SpiChip::SpiChip;
  void PowerUp() override {
    ewen_ = false;
    state_ = State::Idle;
    busyUntil_ = 0;
  }
  bool DrivesReadyPin() const override { return true; }
  bool ReadyPin() override { return !Busy(); }
  void Select() override {
    state_ = State::Command;
    got_ = 0;
  }
  std::uint8_t Exchange(std::uint8_t b) override {
    const bool lsbFirst = model_.family == Family::CmdWord4;
    switch (state_) {
      case State::Command:
        bytes_[got_++] = b;
        if (got_ == 2) Decode();
        return 0xFF;
      case State::Read: {
        std::uint8_t v = mem_[Position()];
        ++index_;
        return lsbFirst ? Reverse(v) : v;
      }
      case State::Write:
        pending_.emplace_back(Position(), lsbFirst ? Reverse(b) : b);
        ++index_;
        return 0xFF;
      default:
        return 0xFF;
    }
  }
  void Deselect() override {
    if (state_ == State::Write && !pending_.empty()) {
      for (auto& [pos, v] : pending_) mem_[pos] = v;
      StartCycle(times_.writeUs);
    }
    pending_.clear();
    state_ = State::Idle;
  }

 private:
  enum class State { Idle, Command, Read, Write, Ignore };

  // Set 3 words go high byte first: wire byte i of a word is image byte i ^ 1.
  std::uint32_t Position() const {
    std::uint32_t pos;
    if (state_ == State::Write) {
      const std::uint32_t page = model_.page;
      const std::uint32_t base = address_ - address_ % page;
      pos = base + (address_ % page + index_) % page;
    } else {
      pos = (address_ + index_) % model_.size;
    }
    return model_.family == Family::CmdWord3 ? pos ^ 1u : pos;
  }
  void Decode() {
    state_ = State::Ignore;
    if (Busy()) return;
    unsigned op, sub;
    std::uint32_t address;
    if (model_.family == Family::CmdWord3) {
      const unsigned w = static_cast<unsigned>(bytes_[0]) << 8 | bytes_[1];
      if ((w >> 12) != 0xA) return;
      op = (w >> 10) & 3;
      sub = (w >> 8) & 3;
      address = (w & 0x3FF) & ~1u;
    } else {
      const unsigned w = Reverse(bytes_[0]) | static_cast<unsigned>(Reverse(bytes_[1])) << 8;
      if ((w & 0xF) != 0x5) return;
      // Sent LSB first, the bit that comes first is the opcode's high bit.
      op = ((w >> 4) & 1) << 1 | ((w >> 5) & 1);
      sub = ((w >> 6) & 1) << 1 | ((w >> 7) & 1);
      unsigned bits = 0;
      for (std::uint32_t n = model_.size / 4; n; n >>= 1) ++bits;
      bits = std::max(bits, 8u);
      address = (w >> (16 - bits)) * 2;
    }
    address_ = address % model_.size;
    index_ = 0;
    if (op == 2) {
      state_ = State::Read;
    } else if (op == 1) {
      if (ewen_) state_ = State::Write;
    } else if (op == 0) {
      if (sub == 3) ewen_ = true;
      if (sub == 0) ewen_ = false;
    }
  }

  State state_ = State::Idle;
  std::uint8_t bytes_[2] = {0, 0};
  int got_ = 0;
  std::uint32_t address_ = 0;
  std::uint32_t index_ = 0;
  bool ewen_ = false;
  std::vector<std::pair<std::uint32_t, std::uint8_t>> pending_;
};

}  // namespace

std::unique_ptr<Chip> CreateSpiChip(const ChipModel& model, std::uint8_t* mem, std::uint8_t* nv, AdapterClock* clock,
                                    const ChipFaults* faults, Timing timing) {
  switch (model.family) {
    case Family::Eeprom25:
      return std::make_unique<Eeprom25>(model, mem, nv, clock, faults, timing);
    case Family::FlashW25:
    case Family::FlashSst:
      return std::make_unique<Flash>(model, mem, nv, clock, faults, timing);
    case Family::CmdWord3:
    case Family::CmdWord4:
      return std::make_unique<CmdWordChip>(model, mem, nv, clock, faults, timing);
    default:
      return nullptr;
  }
}

}  // namespace sim
