// 93xx Microwire EEPROMs. An instruction is a start bit (leading zeros are
// ignored), two opcode bits and the address; x8 or x16 comes from the ORG
// pin at chip select. READ answers a dummy 0 and then data, MSB first, and
// goes on with the next word while clocks come. Programming starts when
// chip select falls; with chip select raised again the data output shows
// busy (low) or ready (high). Inputs are ignored while busy.
//
// 93CS parts have a protect register (NM93CS style), reached with the PRE
// pin high: PRREAD, PREN (must follow EWEN), then PRWRITE, PRCLEAR or the
// one-time PRDS, each right after PREN. Words at and above the register's
// address are write-protected, and ERAL and WRAL are refused while it is set.
#include "platform/sim/chip.h"

namespace sim {
namespace {

class Eeprom93 : public McwChip {
 public:
  using McwChip::McwChip;
  void PowerUp() override {
    ewen_ = false;
    prEnabled_ = false;
    state_ = State::Idle;
    pending_ = Op::None;
    busyUntil_ = 0;
    cs_ = false;
  }
  void SetSelect(bool cs, bool orgHigh) override {
    if (cs && !cs_) {
      x16_ = !model_.org || orgHigh;
      state_ = State::WaitStart;
      showStatus_ = true;
    } else if (!cs && cs_) {
      EndFrame();
      state_ = State::Idle;
    }
    cs_ = cs;
  }
  void Clock(bool di) override {
    if (!cs_) return;
    switch (state_) {
      case State::WaitStart:
        if (di && !Busy()) {
          state_ = State::Command;
          command_ = 0;
          got_ = 0;
          showStatus_ = false;
        }
        break;
      case State::Command:
        command_ = command_ << 1 | (di ? 1u : 0u);
        if (++got_ == 2 + AddressBits()) Decode();
        break;
      case State::DataIn:
        data_ = data_ << 1 | (di ? 1u : 0u);
        if (++got_ == DataBits()) {
          pending_ = pendingData_;
          state_ = State::Done;
        }
        break;
      case State::Read:
        if (++outPos_ == DataBits()) {
          outPos_ = 0;
          readAddress_ = (readAddress_ + 1) % Words();
        }
        break;
      case State::RegisterRead:
        ++outPos_;
        break;
      default:
        break;  // clocks after a complete instruction are ignored
    }
  }
  bool DataOut() override {
    if (!cs_) return true;
    if (state_ == State::Read) return outPos_ < 0 ? false : (Word(readAddress_) >> (DataBits() - 1 - outPos_)) & 1;
    if (state_ == State::RegisterRead) {
      if (outPos_ < 0) return false;
      if (outPos_ >= AddressBits()) return true;
      return (Register() >> (AddressBits() - 1 - outPos_)) & 1;
    }
    if (state_ == State::WaitStart && showStatus_) return !Busy();
    return true;
  }

 private:
  enum class State { Idle, WaitStart, Command, DataIn, Read, RegisterRead, Done };
  enum class Op { None, Write, Erase, EraseAll, WriteAll, RegWrite, RegClear, RegLock };

  int AddressBits() const { return x16_ ? model_.addrBits16 : model_.addrBits16 + 1; }
  int DataBits() const { return x16_ ? 16 : 8; }
  std::uint32_t Words() const { return x16_ ? model_.size / 2 : model_.size; }
  unsigned Word(std::uint32_t a) const {
    return x16_ ? static_cast<unsigned>(mem_[2 * a]) << 8 | mem_[2 * a + 1] : mem_[a];
  }
  void SetWord(std::uint32_t a, unsigned v) {
    if (x16_) {
      mem_[2 * a] = static_cast<std::uint8_t>(v >> 8);
      mem_[2 * a + 1] = static_cast<std::uint8_t>(v);
    } else {
      mem_[a] = static_cast<std::uint8_t>(v);
    }
  }
  // Protect register: nv [set flag, value high, value low, locked flag].
  bool RegisterSet() const { return model_.protectReg && nv_[0]; }
  unsigned Register() const {
    return (static_cast<unsigned>(nv_[1]) << 8 | nv_[2]) & ((1u << AddressBits()) - 1);
  }
  bool Protected(std::uint32_t word) const { return RegisterSet() && word >= Register(); }

  void Decode() {
    const int n = AddressBits();
    const unsigned op = command_ >> n;
    const unsigned address = command_ & ((1u << n) - 1);
    const unsigned top = (address >> (n - 2)) & 3;
    const std::uint32_t word = address % Words();
    state_ = State::Done;
    const bool prEnabled = prEnabled_;
    prEnabled_ = false;  // PREN counts for the very next instruction only
    if (model_.protectReg && pre_) {
      const bool locked = nv_[3] != 0;
      if (op == 2) {
        state_ = State::RegisterRead;
        outPos_ = -1;
      } else if (op == 0 && top == 3) {
        prEnabled_ = ewen_;
      } else if (prEnabled && !locked) {
        if (op == 1) pending_ = Op::RegWrite, pendingAddress_ = address;
        if (op == 3) pending_ = Op::RegClear;
        if (op == 0 && top == 0) pending_ = Op::RegLock;
      }
      return;
    }
    switch (op) {
      case 2:
        state_ = State::Read;
        readAddress_ = word;
        outPos_ = -1;  // the dummy bit
        break;
      case 1:
        BeginData(Op::Write, word);
        break;
      case 3:
        pending_ = Op::Erase;
        pendingAddress_ = word;
        break;
      default:
        if (top == 3) ewen_ = true;
        if (top == 0) ewen_ = false;
        if (top == 2) pending_ = Op::EraseAll;
        if (top == 1) BeginData(Op::WriteAll, 0);
        break;
    }
  }
  void BeginData(Op op, std::uint32_t word) {
    state_ = State::DataIn;
    pendingData_ = op;
    pendingAddress_ = word;
    data_ = 0;
    got_ = 0;
  }
  void EndFrame() {
    const Op op = pending_;
    pending_ = Op::None;
    if (op == Op::None || Busy()) return;
    switch (op) {
      case Op::Write:
      case Op::Erase:
        if (!ewen_ || Protected(pendingAddress_)) return;
        SetWord(pendingAddress_, op == Op::Write ? data_ : 0xFFFF);
        StartCycle(times_.writeUs);
        break;
      case Op::EraseAll:
      case Op::WriteAll:
        if (!ewen_ || RegisterSet()) return;
        for (std::uint32_t a = 0; a < Words(); ++a) SetWord(a, op == Op::WriteAll ? data_ : 0xFFFF);
        StartCycle(times_.chipUs);
        break;
      case Op::RegWrite:
        nv_[0] = 1;
        nv_[1] = static_cast<std::uint8_t>(pendingAddress_ >> 8);
        nv_[2] = static_cast<std::uint8_t>(pendingAddress_);
        StartCycle(times_.writeUs);
        break;
      case Op::RegClear:
        nv_[0] = 0;
        nv_[1] = 0xFF;
        nv_[2] = 0xFF;
        StartCycle(times_.writeUs);
        break;
      case Op::RegLock:
        nv_[3] = 1;
        StartCycle(times_.writeUs);
        break;
      default:
        break;
    }
  }

  State state_ = State::Idle;
  bool cs_ = false;
  bool x16_ = true;
  bool showStatus_ = false;
  bool ewen_ = false;
  bool prEnabled_ = false;
  unsigned command_ = 0;
  int got_ = 0;
  unsigned data_ = 0;
  int outPos_ = 0;
  std::uint32_t readAddress_ = 0;
  Op pending_ = Op::None;
  Op pendingData_ = Op::None;
  std::uint32_t pendingAddress_ = 0;
};

}  // namespace

std::unique_ptr<Chip> CreateMcwChip(const ChipModel& model, std::uint8_t* mem, std::uint8_t* nv, AdapterClock* clock,
                                    const ChipFaults* faults, Timing timing) {
  return std::make_unique<Eeprom93>(model, mem, nv, clock, faults, timing);
}

}  // namespace sim
