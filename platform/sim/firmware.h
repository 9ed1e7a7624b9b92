// The adapter's firmware: vendor requests on the control pipe, the bus
// stream on the bulk pipes, the packet streams of write modes 1 and 2, and
// the lines it drives to the chips of the three buses.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "platform/sim/chip.h"
#include "platform/usb/usb_host.h"

namespace sim {

// The adapter's state file: magic, the 8 nickname bytes, the firmware word.
constexpr std::size_t kStateFileSize = 32;
constexpr std::size_t kStateNickname = 8;
constexpr std::size_t kStateFirmware = 16;
extern const char kStateMagic[8];

// Faults a test has set on an adapter; they outlive the firmware.
struct AdapterFaults {
  ChipFaults chip[3];
  std::uint8_t flipMask = 0;  // XORed into the next flipCount bytes read
  int flipCount = 0;
};

class Firmware {
 public:
  // By Bus: the chip model and its mapped image (null: nothing on that
  // bus); state: the mapped state file; timing: the chips' times.
  Firmware(const std::array<const ChipModel*, 3>& models, const std::array<std::uint8_t*, 3>& images,
           std::uint8_t* state, bool externalSupply, AdapterFaults* faults, Timing timing = Timing::Typical);

  usb::Status Control(const usb::SetupPacket& setup, std::uint8_t* data, std::uint32_t* transferred);
  usb::Status BulkOut(const std::uint8_t* data, std::uint32_t length, std::uint32_t* transferred);
  usb::Status BulkIn(std::uint8_t* data, std::uint32_t length, std::uint32_t* transferred);
  usb::Status AuxIn(std::uint8_t* data, std::uint32_t length, std::uint32_t* transferred);

  // Lines again after a fault changed what a chip does on the bus.
  void ApplyLines();
  AdapterState Snapshot() const;
  Chip* chip(Bus bus) { return chips_[static_cast<int>(bus)].get(); }

 private:
  bool Powered() const { return voltage_ != 0 || externalSupply_; }
  template <class T>
  T* OnBus(Bus bus);
  std::uint8_t StatusLines();

  // The bus as the firmware drives it.
  std::uint8_t SpiShift(std::uint8_t out);
  bool SpiPin7();
  bool I2cStart();
  void I2cStop();
  bool I2cWrite(std::uint8_t b);
  std::uint8_t I2cRead(bool ack);
  void McwOut(std::uint8_t b);
  std::uint8_t McwIn();
  bool McwDataOut();

  bool WaitReady();
  bool PollAck(std::uint8_t control, bool stopAfter);

  // Packet streams.
  void Packet(const std::uint8_t* p, std::uint32_t length);
  void SpiPacket(std::uint8_t flags, const std::uint8_t* payload, std::uint32_t n);
  void AaiPacket(std::uint8_t flags, std::uint8_t command, std::uint8_t waitUs, const std::uint8_t* payload,
                 std::uint32_t n);
  void I2cPacket(std::uint8_t flags, const std::uint8_t* payload, std::uint32_t n);
  void McwPacket(std::uint8_t flags, const std::uint8_t* payload, std::uint32_t n);
  bool McwWriteWord(const std::uint8_t* data, int bytes);
  void Fail(std::uint8_t error);
  void EndPacketFrame();

  AdapterClock clock_;
  std::array<std::unique_ptr<Chip>, 3> chips_;
  std::uint8_t* state_;
  bool externalSupply_;
  AdapterFaults* faults_;

  // Registers set by vendor requests.
  Bus bus_ = Bus::I2C;
  int clockClass_ = 0;
  int voltage_ = 0;
  bool outputEnable_ = false;
  std::uint16_t port_ = 0xFFFF;  // lines released (high) at power-up
  int writeMode_ = 0;
  std::uint8_t led_ = 0;
  std::uint8_t lastError_ = 0;
  std::uint32_t readArmed_ = 0;
  std::uint16_t ack_ = 0;
  std::uint8_t interval_[4] = {0, 0, 0, 0};

  // Lines as the chips last saw them.
  bool powered_ = false;
  bool spiSelected_ = false;
  bool mcwSelected_ = false;
  bool mcwWrote_ = false;  // bits went out in this Microwire frame since the last read
  bool i2cScl_ = true, i2cSda_ = true;

  // Packet frame: the firmware holds chip select (or the I2C transfer) open
  // from the packet with the open flag to the one with the close flag.
  bool packetCs_ = false;
  bool frameOpen_ = false;
  bool frameFailed_ = false;
  std::uint8_t i2cControl_ = 0xA0;
  bool mcwEngine_ = false;  // the frame is a WRITE carried out word by word
  std::uint16_t mcwFrame_ = 0;
  std::uint16_t mcwAddressMask_ = 0;
  int mcwPerWord_ = 2;  // bytes per WRITE step, fixed when the frame opens
  std::uint8_t mcwPending_[2] = {0, 0};
  int mcwPendingCount_ = 0;  // below mcwPerWord_ between packets
};

}  // namespace sim
