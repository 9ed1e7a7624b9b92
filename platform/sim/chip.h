// Chip models behind the adapter's three buses. Each model behaves as its
// datasheet says at the level the adapter drives it: SPI byte by byte
// between chip-select edges, I2C byte by byte between start and stop,
// Microwire bit by bit. Write cycles and erases take their time on the
// adapter's clock and the chip says it is busy meanwhile.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/sim/sim.h"

namespace sim {

// The adapter's time in microseconds. It follows the process clock, and a
// wait of the firmware moves it on at once; once it is a whole millisecond
// ahead the process clock is slept to catch up, so waits shorter than the
// process clock's millisecond (an auto-increment step) still add up.
class AdapterClock {
 public:
  std::int64_t NowUs();
  void Advance(std::int64_t us);

 private:
  std::int64_t us_ = 0;
};

enum class Family {
  Eeprom25,  // 25xx SPI EEPROM
  FlashW25,  // W25Q-style SPI flash
  FlashSst,  // SST25VF-style SPI flash with auto-address-increment programming
  CmdWord3,  // SPI chip taking 16-bit command words, MSB first
  CmdWord4,  // the same command words sent LSB first
  Eeprom24,  // 24xx I2C EEPROM
  Eeprom93,  // 93xx Microwire EEPROM
};

// How long a chip is busy, in microseconds.
struct ChipTimes {
  std::uint32_t writeUs = 5000;   // page program, byte program, write cycle
  std::uint32_t statusUs = 5000;  // non-volatile status (or protect) register write
  std::uint32_t sectorUs = 0, block32Us = 0, block64Us = 0;  // erases
  std::uint32_t chipUs = 0;       // chip erase; 93xx ERAL and WRAL
};

struct ChipModel {
  const char* name;
  Bus bus;
  Family family;
  std::uint32_t size;  // bytes
  std::uint32_t page;  // write page in bytes (1 for byte-program parts)
  int addrBytes = 0;   // 25xx, 24xx, flash: address bytes after the opcode or control byte
  int a8Bit = -1;      // 25xx: opcode bit carrying address bit 8
  int blockBits = 0;   // 24xx: address bits carried in the control byte, from bit 1 up
  std::uint8_t jedec[3] = {0, 0, 0};
  int aaiStep = 0;     // SST: data bytes per auto-increment step (0xAF 1, 0xAD 2)
  bool wpen = false;   // 25xx: status bit 7 WPEN
  bool swp = false;    // 24xx: software write protect of the lower half (control code 0110)
  bool org = false;    // 93xx: organisation pin (x8 or x16)
  bool protectReg = false;  // 93xx: protect register, PRE pin
  int addrBits16 = 0;  // 93xx: address bits of the x16 organisation (x8 has one more)
  // The datasheet's typical times, and its maximum ones (what a slow part
  // takes). Where a datasheet gives only a maximum both are that figure.
  ChipTimes typical{}, max{};
  const ChipTimes& Times(Timing timing) const { return timing == Timing::Max ? max : typical; }
};

const ChipModel* FindChipModel(Bus bus, const std::string& name);
std::vector<std::string> ChipModelNames(Bus bus);

// The image file is the array followed by this trailer: magic, chip name,
// then the chip's non-volatile registers.
constexpr std::size_t kTrailerSize = 64;
constexpr std::size_t kTrailerNameOffset = 8;
constexpr std::size_t kTrailerNvOffset = 32;
constexpr std::size_t kNvSize = 32;
extern const char kImageMagic[8];
// Fills a new image: the erased array, the trailer and the chip's
// power-on non-volatile registers.
void InitImage(const ChipModel& model, std::uint8_t* file);

struct ChipFaults {
  bool absent = false;
  bool stuckBusy = false;
};

class Chip {
 public:
  Chip(const ChipModel& model, std::uint8_t* mem, std::uint8_t* nv, AdapterClock* clock, const ChipFaults* faults,
       Timing timing)
      : model_(model), times_(model.Times(timing)), mem_(mem), nv_(nv), clock_(clock), faults_(faults) {}
  virtual ~Chip() = default;
  const ChipModel& model() const { return model_; }
  // Supply switched on: volatile latches to their power-on state.
  virtual void PowerUp() = 0;
  // A chip that is absent (fault) takes no part on the bus.
  bool Absent() const { return faults_->absent; }
  // The adapter's clock never runs back: a cycle seen ended stays ended, so
  // the clock is read only while one may still run (a status poll reads
  // the chip for every byte).
  bool Busy() {
    if (faults_->stuckBusy) return true;
    if (busyUntil_ == 0) return false;
    if (clock_->NowUs() < busyUntil_) return true;
    busyUntil_ = 0;
    return false;
  }

 protected:
  void StartCycle(std::uint32_t us) { busyUntil_ = clock_->NowUs() + us; }
  const ChipModel& model_;
  const ChipTimes& times_;
  std::uint8_t* mem_;
  std::uint8_t* nv_;
  AdapterClock* clock_;
  const ChipFaults* faults_;
  std::int64_t busyUntil_ = 0;
};

class SpiChip : public Chip {
 public:
  using Chip::Chip;
  virtual void Select() = 0;
  // One byte each way: the byte the chip shifts out while mosi goes in.
  virtual std::uint8_t Exchange(std::uint8_t mosi) = 0;
  virtual void Deselect() = 0;
  // Pin 7: /HOLD, an input, on 25xx and flash parts; the ready output
  // (high = ready) on the command-word chips.
  virtual bool DrivesReadyPin() const { return false; }
  virtual bool ReadyPin() { return true; }
  void SetWriteProtectPin(bool high) { wpHigh_ = high; }

 protected:
  bool wpHigh_ = true;
};

class I2cChip : public Chip {
 public:
  using Chip::Chip;
  virtual void Start() = 0;  // start or repeated start
  virtual void Stop() = 0;
  virtual bool Write(std::uint8_t byte) = 0;       // true: acknowledged
  virtual std::uint8_t Read(bool masterAck) = 0;   // masterAck false ends a read
  // Levels of the A0, A1, A2 pins (bits 0..2).
  void SetAddressPins(unsigned pins) { pins_ = pins & 7; }

 protected:
  unsigned pins_ = 0;
};

class McwChip : public Chip {
 public:
  using Chip::Chip;
  // Chip select; the organisation pin is sampled on the rising edge.
  virtual void SetSelect(bool cs, bool orgHigh) = 0;
  // One rising clock edge with di on the data input.
  virtual void Clock(bool di) = 0;
  // The data output as the adapter samples it now (true: high or undriven).
  virtual bool DataOut() = 0;
  void SetProtectPin(bool high) { pre_ = high; }

 protected:
  bool pre_ = false;
};

// file: the mapped image (array, then trailer).
std::unique_ptr<Chip> CreateChip(const ChipModel& model, std::uint8_t* file, AdapterClock* clock,
                                 const ChipFaults* faults, Timing timing = Timing::Typical);

}  // namespace sim
