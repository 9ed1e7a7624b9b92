// The adapter firmware. What the host relies on, and what this firmware
// does where the host leaves it open:
//
// Lines. One port word drives the lines of the selected bus. SPI: 0x08
// chip select (active low), 0x04 /WP, 0x10 pin 7 (/HOLD of 25xx and flash
// parts, driven high; left undriven for the command-word chips, whose ready
// output sits there). Microwire: 0x08 chip select (active high), 0x10 ORG,
// 0x04 the protect pin (PRE of a protect-register chip). I2C: 0x08, 0x20,
// 0x04 the A0, A1, A2 pins; 0x01 and 0x02 SCL and SDA as the bus reset
// toggles them (SDA falling while SCL is high is a start, rising a stop).
// Undriven lines read high: a missing chip reads 0xFF, never acknowledges,
// and its ready lines read high.
//
// Power. A chip has supply while the voltage class is not 0, or always on
// an adapter set up for external supply. Switching it on resets the chips'
// volatile latches (write enable, EWEN, AAI mode). Output enable 0 releases
// the data output only: bits shifted out then arrive as ones, and no I2C
// start or stop can be made; chip select and the inputs still work, so the
// Microwire ready poll runs with outputs off.
//
// Time. Every request takes a USB frame (1 ms) of the adapter's time, as a
// full-speed adapter answers at most one request per frame. The host's
// back-to-back requests therefore see chips finish as on hardware: a
// status-register write the power-on sequence starts (10 ms on a W25Q)
// outlasts the next nine requests, and meanwhile the chip answers status
// reads only, so a host that goes on at once has to wait for it.
//
// Order. Requests on the control and bulk pipes are carried out in the
// order they arrive (the device serialises them). A chip-select frame
// spans as many bulk transfers as the host likes; a command takes effect
// when its frame ends, as in the chip.
//
// Reading. Read length arms n bytes; each bulk IN gets min(asked, left)
// bytes clocked in from the selected bus; with nothing armed it completes
// at once with 0 bytes. I2C: the adapter acknowledges every byte read but
// the last one armed. Microwire: the first read after bits were sent in a
// frame gives one extra clock for the chip's dummy bit, so the stream holds
// data only; x16 words come MSB first.
//
// Acknowledge word: the device's answer to the last I2C byte written
// (non-zero = acknowledged). Outside I2C mode no byte has been answered and
// the word is the neutral 1.
//
// Write modes: 0x0100 + mode (0..2), or a plain 0 for mode 0. In mode 0 the
// bulk bytes go out on the bus as they are. In modes 1 and 2 each bulk
// transfer is one packet [length][flags][count or command][0 or step wait]
// + payload of at most 60 bytes. A packet whose length byte is not the
// transfer's length, that is shorter than 4 or longer than 64 bytes, whose
// payload count is wrong (mode 1) or whose steps do not fit (mode 2) is
// dropped whole: nothing goes on the bus, the frame it belonged to is
// closed and the last-error byte is set. Mode 2 (auto-increment steps) is
// SPI only; elsewhere it counts as malformed.
//
// Last error: 0 none, then the kErr... codes of sim.h. It is set by the
// packet streams only (malformed packets, bytes not acknowledged, ready
// time-outs, a continuation with no frame open) and cleared when read.
// Once a frame has failed, its further packets are dropped until the next
// packet with the open flag.
#include "platform/sim/firmware.h"

#include <algorithm>
#include <cstring>

namespace sim {

const char kStateMagic[8] = {'K', 'L', 'T', 'S', 'T', 'A', 'T', '1'};

namespace {

// Ready waits of the packet stream: the firmware polls the chip every
// kPollUs and gives up after kReadyTimeoutUs, which is above every write
// cycle and page program of the chips it serves.
constexpr std::int64_t kPollUs = 100;
constexpr std::int64_t kReadyTimeoutUs = 100000;

constexpr std::uint8_t kOpen = 0x01, kClose = 0x02, kWait = 0x04, kPoll = 0x08;

// What the adapter's USB side costs on the adapter's clock. It is a
// full-speed device (12 Mbit/s in 1 ms frames): a control transfer, with its
// setup, data and status stages, takes about one frame on a real host, and
// so does a poll of the interrupt endpoint (interval 1). Bulk packets of 64
// bytes share the frames' spare bandwidth, up to 19 in a frame (USB 2.0,
// 5.8.4), so a bulk transfer costs its packets' share of a frame.
constexpr std::int64_t kFrameUs = 1000;
constexpr std::int64_t kControlUs = kFrameUs;
constexpr std::int64_t kInterruptUs = kFrameUs;
constexpr std::uint32_t kBulkPacket = 64;
constexpr std::int64_t kBulkPacketsPerFrame = 19;
std::int64_t BulkUs(std::uint32_t length) {
  const std::int64_t packets = std::max<std::int64_t>(1, (length + kBulkPacket - 1) / kBulkPacket);
  return (packets * kFrameUs + kBulkPacketsPerFrame - 1) / kBulkPacketsPerFrame;
}

}  // namespace

Firmware::Firmware(const std::array<const ChipModel*, 3>& models, const std::array<std::uint8_t*, 3>& images,
                   std::uint8_t* state, bool externalSupply, AdapterFaults* faults, Timing timing)
    : state_(state), externalSupply_(externalSupply), faults_(faults) {
  for (int bus = 0; bus < 3; ++bus)
    if (models[bus] && images[bus])
      chips_[bus] = CreateChip(*models[bus], images[bus], &clock_, &faults->chip[bus], timing);
  ApplyLines();
}

template <class T>
T* Firmware::OnBus(Bus bus) {
  if (bus_ != bus || !powered_) return nullptr;
  Chip* c = chips_[static_cast<int>(bus)].get();
  if (!c || c->Absent()) return nullptr;
  return static_cast<T*>(c);
}

void Firmware::ApplyLines() {
  const bool powered = Powered();
  if (powered != powered_) {
    powered_ = powered;
    spiSelected_ = false;
    mcwSelected_ = false;
    if (powered)
      for (auto& c : chips_)
        if (c) c->PowerUp();
  }
  if (auto* s = static_cast<SpiChip*>(chip(Bus::SPI))) {
    s->SetWriteProtectPin(bus_ != Bus::SPI || (port_ & 0x04));
    const bool want = OnBus<SpiChip>(Bus::SPI) && (!(port_ & 0x08) || packetCs_);
    if (want != spiSelected_) {
      spiSelected_ = want;
      if (want)
        s->Select();
      else
        s->Deselect();
    }
  }
  if (auto* m = static_cast<McwChip*>(chip(Bus::MCW))) {
    m->SetProtectPin(bus_ == Bus::MCW && (port_ & 0x04));
    const bool want = OnBus<McwChip>(Bus::MCW) && ((port_ & 0x08) || packetCs_);
    if (want != mcwSelected_) {
      mcwSelected_ = want;
      mcwWrote_ = false;
      m->SetSelect(want, port_ & 0x10);
    }
  }
  auto* i = static_cast<I2cChip*>(chip(Bus::I2C));
  const bool scl = bus_ != Bus::I2C || (port_ & 0x01), sda = bus_ != Bus::I2C || (port_ & 0x02);
  if (i) {
    const bool on = bus_ == Bus::I2C;
    i->SetAddressPins(on ? ((port_ & 0x08) ? 1u : 0u) | ((port_ & 0x20) ? 2u : 0u) | ((port_ & 0x04) ? 4u : 0u) : 0u);
    if (auto* c = OnBus<I2cChip>(Bus::I2C); c && scl && i2cScl_ && sda != i2cSda_) {
      if (sda)
        c->Stop();
      else
        c->Start();
    }
  }
  i2cScl_ = scl;
  i2cSda_ = sda;
}

// ---- bus primitives ------------------------------------------------------------

std::uint8_t Firmware::SpiShift(std::uint8_t out) {
  if (!spiSelected_) return 0xFF;
  return static_cast<SpiChip*>(chip(Bus::SPI))->Exchange(outputEnable_ ? out : 0xFF);
}

bool Firmware::SpiPin7() {
  if (bus_ != Bus::SPI || (port_ & 0x10)) return true;
  auto* s = OnBus<SpiChip>(Bus::SPI);
  return s && s->DrivesReadyPin() ? s->ReadyPin() : true;
}

bool Firmware::I2cStart() {
  auto* c = OnBus<I2cChip>(Bus::I2C);
  if (!c || !outputEnable_) return false;
  c->Start();
  return true;
}

void Firmware::I2cStop() {
  if (auto* c = OnBus<I2cChip>(Bus::I2C); c && outputEnable_) c->Stop();
}

bool Firmware::I2cWrite(std::uint8_t b) {
  auto* c = OnBus<I2cChip>(Bus::I2C);
  return c && c->Write(outputEnable_ ? b : 0xFF);
}

std::uint8_t Firmware::I2cRead(bool ack) {
  auto* c = OnBus<I2cChip>(Bus::I2C);
  return c ? c->Read(ack) : 0xFF;
}

void Firmware::McwOut(std::uint8_t b) {
  if (!mcwSelected_) return;
  auto* m = static_cast<McwChip*>(chip(Bus::MCW));
  for (int bit = 7; bit >= 0; --bit) m->Clock(outputEnable_ ? ((b >> bit) & 1) : true);
  mcwWrote_ = true;
}

std::uint8_t Firmware::McwIn() {
  if (!mcwSelected_) return 0xFF;
  auto* m = static_cast<McwChip*>(chip(Bus::MCW));
  if (mcwWrote_) {
    m->Clock(false);  // past the dummy bit
    mcwWrote_ = false;
  }
  std::uint8_t v = 0;
  for (int bit = 0; bit < 8; ++bit) {
    v = static_cast<std::uint8_t>(v << 1 | (m->DataOut() ? 1 : 0));
    m->Clock(false);
  }
  return v;
}

bool Firmware::McwDataOut() {
  if (!mcwSelected_) return true;
  return static_cast<McwChip*>(chip(Bus::MCW))->DataOut();
}

std::uint8_t Firmware::StatusLines() {
  // Bit 0x01 the Microwire data line, 0x04 SPI pin 7; other lines read high.
  std::uint8_t s = 0xFF;
  if (bus_ == Bus::MCW && !McwDataOut()) s &= static_cast<std::uint8_t>(~0x01);
  if (!SpiPin7()) s &= static_cast<std::uint8_t>(~0x04);
  return s;
}

// ---- ready waits -------------------------------------------------------------------

bool Firmware::WaitReady() {
  const std::int64_t deadline = clock_.NowUs() + kReadyTimeoutUs;
  for (;;) {
    bool ready = true;
    if (bus_ == Bus::SPI) {
      if (port_ & 0x10) {
        // A chip with a status register: read it, WIP is bit 0.
        packetCs_ = true;
        ApplyLines();
        SpiShift(0x05);
        ready = !(SpiShift(0xFF) & 0x01);
        packetCs_ = false;
        ApplyLines();
      } else {
        ready = SpiPin7();
      }
    } else if (bus_ == Bus::MCW) {
      // Chip select raised: the data line shows ready.
      packetCs_ = true;
      ApplyLines();
      ready = McwDataOut();
      packetCs_ = false;
      ApplyLines();
    }
    if (ready) return true;
    if (clock_.NowUs() >= deadline) return false;
    clock_.Advance(kPollUs);
  }
}

bool Firmware::PollAck(std::uint8_t control, bool stopAfter) {
  const std::int64_t deadline = clock_.NowUs() + kReadyTimeoutUs;
  for (;;) {
    I2cStart();
    if (I2cWrite(control)) {
      if (stopAfter) I2cStop();
      return true;
    }
    I2cStop();
    if (clock_.NowUs() >= deadline) return false;
    clock_.Advance(kPollUs);
  }
}

// ---- control requests ----------------------------------------------------------------

usb::Status Firmware::Control(const usb::SetupPacket& s, std::uint8_t* data, std::uint32_t* transferred) {
  *transferred = 0;
  clock_.Advance(kControlUs);
  const bool in = s.bmRequestType == 0xC0;
  if (!in && s.bmRequestType != 0x40) return usb::Status::Stall;  // vendor requests to the device only
  auto answer = [&](const void* p, std::uint32_t n) {
    const std::uint32_t k = std::min<std::uint32_t>(n, s.wLength);
    if (k && data) std::memcpy(data, p, k);
    *transferred = data ? k : 0;
    return usb::Status::Ok;
  };
  auto word = [&](unsigned w) {
    const std::uint8_t b[2] = {static_cast<std::uint8_t>(w), static_cast<std::uint8_t>(w >> 8)};
    return answer(b, 2);
  };
  auto outOnly = [&] { return !in; };
  const unsigned value = s.wValue;

  switch (s.bRequest) {
    case 0xB0: case 0xB1: case 0xB7: case 0xBB: case 0xBE: case 0xBF:
      // Requests nobody sends: taken without effect.
      return outOnly() ? usb::Status::Ok : usb::Status::Stall;
    case 0xB2: case 0xB3: case 0xBC: case 0xC0: case 0xC1:
      return in ? word(0) : usb::Status::Stall;
    case 0xC7: {
      if (!in) return usb::Status::Stall;
      const std::uint8_t zero[4] = {0, 0, 0, 0};
      return answer(zero, 4);
    }
    case 0xB4:  // bus mode
      if (!outOnly() || value > 2) return usb::Status::Stall;
      if (static_cast<Bus>(value) != bus_) {
        EndPacketFrame();
        bus_ = static_cast<Bus>(value);
        ApplyLines();
      }
      return usb::Status::Ok;
    case 0xB5:  // clock class
      if (!outOnly() || value > 2) return usb::Status::Stall;
      clockClass_ = static_cast<int>(value);
      return usb::Status::Ok;
    case 0xB6:  // read length (index 0); index 1 is taken without effect
      if (!outOnly()) return usb::Status::Stall;
      if (s.wIndex == 0) readArmed_ = value;
      return usb::Status::Ok;
    case 0xB8:
      if (!outOnly()) return usb::Status::Stall;
      I2cStart();
      return usb::Status::Ok;
    case 0xB9:
      if (!outOnly()) return usb::Status::Stall;
      I2cStop();
      return usb::Status::Ok;
    case 0xBA:
      return in ? word(bus_ == Bus::I2C ? ack_ : 1) : usb::Status::Stall;
    case 0xBD:
      return in ? word(static_cast<unsigned>(state_[kStateFirmware] | state_[kStateFirmware + 1] << 8))
                : usb::Status::Stall;
    case 0x00:  // write interval: kept, not used
      if (in) return answer(interval_, 4);
      if (s.wLength < 4 || !data) return usb::Status::Stall;
      std::memcpy(interval_, data, 4);
      *transferred = 4;
      return usb::Status::Ok;
    case 0xC2:  // supply class
      if (!outOnly() || value > 4) return usb::Status::Stall;
      voltage_ = static_cast<int>(value);
      if (!Powered()) EndPacketFrame();
      ApplyLines();
      return usb::Status::Ok;
    case 0xC3:
      if (!outOnly()) return usb::Status::Stall;
      outputEnable_ = value != 0;
      return usb::Status::Ok;
    case 0xC4: {
      if (!outOnly()) return usb::Status::Stall;
      int mode;
      if (value == 0)
        mode = 0;
      else if (value >= 0x100 && value <= 0x102)
        mode = static_cast<int>(value - 0x100);
      else
        return usb::Status::Stall;
      if (mode != writeMode_) EndPacketFrame();
      writeMode_ = mode;
      return usb::Status::Ok;
    }
    case 0xC5:
      if (!outOnly()) return usb::Status::Stall;
      port_ = static_cast<std::uint16_t>(value);
      ApplyLines();
      return usb::Status::Ok;
    case 0xC6: {
      if (!in) return usb::Status::Stall;
      const std::uint8_t st[3] = {StatusLines(), 0, 0};
      return answer(st, 3);
    }
    case 0xC8: {
      if (!in) return usb::Status::Stall;
      const std::uint8_t e = lastError_;
      usb::Status r = answer(&e, 1);
      if (*transferred) lastError_ = 0;  // read means taken
      return r;
    }
    case 0xC9:
      if (!outOnly()) return usb::Status::Stall;
      led_ = static_cast<std::uint8_t>(value);
      return usb::Status::Ok;
    case 0xCA:
      if (!outOnly() || s.wLength < 8 || !data) return usb::Status::Stall;
      std::memcpy(state_ + kStateNickname, data, 8);
      *transferred = 8;
      return usb::Status::Ok;
    case 0xCB:
      return in ? answer(state_ + kStateNickname, 8) : usb::Status::Stall;
    default:
      return usb::Status::Stall;
  }
}

// ---- bulk pipes ---------------------------------------------------------------------------

usb::Status Firmware::BulkOut(const std::uint8_t* data, std::uint32_t length, std::uint32_t* transferred) {
  *transferred = length;
  clock_.Advance(BulkUs(length));
  if (length == 0) return usb::Status::Ok;
  if (writeMode_ != 0) {
    Packet(data, length);
    return usb::Status::Ok;
  }
  switch (bus_) {
    case Bus::SPI:
      for (std::uint32_t i = 0; i < length; ++i) SpiShift(data[i]);
      break;
    case Bus::I2C:
      // The adapter shifts every byte; the word reports the last answer.
      for (std::uint32_t i = 0; i < length; ++i) ack_ = I2cWrite(data[i]) ? 1 : 0;
      break;
    case Bus::MCW:
      for (std::uint32_t i = 0; i < length; ++i) McwOut(data[i]);
      break;
  }
  return usb::Status::Ok;
}

usb::Status Firmware::BulkIn(std::uint8_t* data, std::uint32_t length, std::uint32_t* transferred) {
  const std::uint32_t n = std::min(length, readArmed_);
  clock_.Advance(BulkUs(n));  // a short packet ends the transfer
  for (std::uint32_t i = 0; i < n; ++i) {
    std::uint8_t v;
    switch (bus_) {
      case Bus::SPI:
        v = SpiShift(0xFF);
        break;
      case Bus::I2C:
        v = I2cRead(readArmed_ - i > 1);
        break;
      default:
        v = McwIn();
        break;
    }
    if (faults_->flipCount > 0) {
      v ^= faults_->flipMask;
      --faults_->flipCount;
    }
    data[i] = v;
  }
  readArmed_ -= n;
  *transferred = n;
  return usb::Status::Ok;
}

usb::Status Firmware::AuxIn(std::uint8_t* data, std::uint32_t length, std::uint32_t* transferred) {
  clock_.Advance(kInterruptUs);
  // The auxiliary pipe reports the first two status bytes.
  const std::uint8_t st[2] = {StatusLines(), 0};
  const std::uint32_t k = std::min<std::uint32_t>(length, 2);
  std::memcpy(data, st, k);
  *transferred = k;
  return usb::Status::Ok;
}

// ---- packet streams ------------------------------------------------------------------------

void Firmware::EndPacketFrame() {
  if (frameOpen_ && bus_ == Bus::I2C) I2cStop();
  frameOpen_ = false;
  frameFailed_ = false;
  mcwEngine_ = false;
  if (packetCs_) {
    packetCs_ = false;
    ApplyLines();
  }
}

void Firmware::Fail(std::uint8_t error) {
  const bool inFrame = frameOpen_;
  lastError_ = error;
  EndPacketFrame();
  frameFailed_ = inFrame;
}

void Firmware::Packet(const std::uint8_t* p, std::uint32_t length) {
  if (length < 4 || length > 64 || p[0] != length) return Fail(kErrMalformed);
  const std::uint32_t n = length - 4;
  if (writeMode_ == 2) {
    if (bus_ != Bus::SPI) return Fail(kErrMalformed);
    return AaiPacket(p[1], p[2], p[3], p + 4, n);
  }
  if (p[2] != n) return Fail(kErrMalformed);
  const std::uint8_t flags = p[1];
  if (!(flags & kOpen) && !frameOpen_) {
    // A continuation of a failed frame is dropped quietly; one with no
    // frame at all is an error of its own.
    if (!frameFailed_) Fail(kErrNoFrame);
    return;
  }
  switch (bus_) {
    case Bus::SPI:
      return SpiPacket(flags, p + 4, n);
    case Bus::I2C:
      return I2cPacket(flags, p + 4, n);
    case Bus::MCW:
      return McwPacket(flags, p + 4, n);
  }
}

// SPI mode 1: 0x01 selects before the payload, 0x02 deselects after it,
// 0x04 (with 0x02) then waits until the chip is ready: by its status
// register when pin 7 is driven (25xx, flash), else by the ready pin.
void Firmware::SpiPacket(std::uint8_t flags, const std::uint8_t* payload, std::uint32_t n) {
  if (flags & kOpen) {
    EndPacketFrame();
    frameOpen_ = true;
    packetCs_ = true;
    ApplyLines();
  }
  for (std::uint32_t i = 0; i < n; ++i) SpiShift(payload[i]);
  if (flags & kClose) {
    EndPacketFrame();
    if ((flags & kWait) && !WaitReady()) Fail(kErrReadyTimeout);
  }
}

// SPI mode 2, auto-address-increment steps: flags high nibble = bytes per
// step, low nibble = bytes of a leading frame; each frame (leading, then one
// per step) is [command byte unless 0] + its bytes between its own chip
// select edges, followed by the step wait in microseconds. A last step may
// be short; bytes left over with a step size of 0 make the packet malformed.
void Firmware::AaiPacket(std::uint8_t flags, std::uint8_t command, std::uint8_t waitUs,
                         const std::uint8_t* payload, std::uint32_t n) {
  const std::uint32_t step = flags >> 4, lead = flags & 0x0F;
  if (lead > n || (step == 0 && n > lead)) return Fail(kErrMalformed);
  EndPacketFrame();
  auto frame = [&](const std::uint8_t* bytes, std::uint32_t k) {
    packetCs_ = true;
    ApplyLines();
    if (command) SpiShift(command);
    for (std::uint32_t i = 0; i < k; ++i) SpiShift(bytes[i]);
    packetCs_ = false;
    ApplyLines();
    clock_.Advance(waitUs);
  };
  std::uint32_t pos = 0;
  if (lead) {
    frame(payload, lead);
    pos = lead;
  }
  while (pos < n) {
    const std::uint32_t k = std::min(step, n - pos);
    frame(payload + pos, k);
    pos += k;
  }
}

// I2C mode 1: 0x01 start, then the payload; with 0x08 the start is an
// acknowledge poll: start and control byte again until the chip answers
// (it is busy with the previous write). 0x04 (or 0x02) stop after the
// payload; with 0x08 the firmware then polls until the write cycle is over.
// A byte not acknowledged ends the frame with a stop.
void Firmware::I2cPacket(std::uint8_t flags, const std::uint8_t* payload, std::uint32_t n) {
  std::uint32_t i = 0;
  if (flags & kOpen) {
    EndPacketFrame();
    frameOpen_ = true;
    if (n == 0) {
      I2cStart();
    } else {
      i2cControl_ = payload[0];
      i = 1;
      if (flags & kPoll) {
        if (!PollAck(i2cControl_, false)) return Fail(kErrReadyTimeout);
      } else {
        I2cStart();
        if (!I2cWrite(i2cControl_)) return Fail(kErrNoAck);
      }
    }
  }
  for (; i < n; ++i)
    if (!I2cWrite(payload[i])) return Fail(kErrNoAck);
  if (flags & (kWait | kClose)) {
    I2cStop();
    frameOpen_ = false;
    if ((flags & kPoll) && !PollAck(static_cast<std::uint8_t>(i2cControl_ & 0xFE), true))
      Fail(kErrReadyTimeout);
  }
}

// Microwire mode 1. The first two payload bytes of a frame are its
// instruction (leading zeros, start bit, opcode, address, ending in the
// last bit). A WRITE is carried out word by word, as the chips have no page
// write: one WRITE frame per word (x8 with flag 0x08: per byte), the
// address counted up, each followed by a ready wait. The step is the one
// of the packet that opened the frame; a later packet of the frame that
// asks for the other step is malformed (the bytes held for half a word
// belong to the old one). Any other instruction goes out as it stands
// between the open and close flags, then 0x04 waits for the ready line.
void Firmware::McwPacket(std::uint8_t flags, const std::uint8_t* payload, std::uint32_t n) {
  std::uint32_t i = 0;
  const int perWord = (flags & kPoll) ? 1 : 2;
  if (flags & kOpen) {
    EndPacketFrame();
    frameOpen_ = true;
    if (n < 2) return Fail(kErrMalformed);
    const std::uint16_t frame = static_cast<std::uint16_t>(payload[0] << 8 | payload[1]);
    int start = 15;
    while (start >= 0 && !(frame & (1u << start))) --start;
    const int addressBits = start - 2;
    mcwPendingCount_ = 0;
    if (addressBits >= 1 && ((frame >> addressBits) & 3) == 1) {
      mcwEngine_ = true;
      mcwFrame_ = frame;
      mcwAddressMask_ = static_cast<std::uint16_t>((1u << addressBits) - 1);
      mcwPerWord_ = perWord;
      i = 2;
    } else {
      mcwEngine_ = false;
      packetCs_ = true;
      ApplyLines();
    }
  }
  if (mcwEngine_) {
    if (perWord != mcwPerWord_) return Fail(kErrMalformed);
    for (; i < n; ++i) {
      mcwPending_[mcwPendingCount_++] = payload[i];
      if (mcwPendingCount_ == mcwPerWord_) {
        mcwPendingCount_ = 0;
        if (!McwWriteWord(mcwPending_, mcwPerWord_)) return Fail(kErrReadyTimeout);
      }
    }
    if (flags & kClose) {
      const bool leftover = mcwPendingCount_ != 0;
      EndPacketFrame();
      if (leftover) Fail(kErrMalformed);  // half a word
    }
    return;
  }
  for (; i < n; ++i) McwOut(payload[i]);
  if (flags & kClose) {
    EndPacketFrame();
    if ((flags & kWait) && !WaitReady()) Fail(kErrReadyTimeout);
  }
}

bool Firmware::McwWriteWord(const std::uint8_t* data, int bytes) {
  packetCs_ = true;
  ApplyLines();
  McwOut(static_cast<std::uint8_t>(mcwFrame_ >> 8));
  McwOut(static_cast<std::uint8_t>(mcwFrame_));
  for (int k = 0; k < bytes; ++k) McwOut(data[k]);
  packetCs_ = false;
  ApplyLines();  // chip select falls: the write cycle starts
  const std::uint16_t address = static_cast<std::uint16_t>(((mcwFrame_ & mcwAddressMask_) + 1) & mcwAddressMask_);
  mcwFrame_ = static_cast<std::uint16_t>((mcwFrame_ & ~mcwAddressMask_) | address);
  return WaitReady();
}

AdapterState Firmware::Snapshot() const {
  AdapterState st;
  st.busMode = static_cast<int>(bus_);
  st.clockClass = clockClass_;
  st.voltageClass = voltage_;
  st.outputEnable = outputEnable_;
  st.powered = powered_;
  st.port = port_;
  st.writeMode = writeMode_;
  st.led = led_;
  st.lastError = lastError_;
  st.readArmed = readArmed_;
  st.firmware = static_cast<std::uint16_t>(state_[kStateFirmware] | state_[kStateFirmware + 1] << 8);
  st.nickname.assign(state_ + kStateNickname, state_ + kStateNickname + 8);
  return st;
}

}  // namespace sim
