// The adapter simulator: simulated "Qel-20" adapters with one chip on each
// bus, served to the USB host as usb::Device objects. This header is the
// handle tests have on it.
//
// Where adapters come from. The simulator reads KltUsbSim.ini (the file
// named by env KLT_SIM_CONFIG, else the one in the program folder) the
// first time the USB host is used, unless LoadConfig ran before. Without a
// configuration nothing is simulated. A test brings its own configuration
// and image folder, most simply through TestRig:
//
//   sim::TestRig rig;                       // temporary folder, removed at the end
//   rig.Add({.id = "a", .spi = "25LC640A", .i2c = "24C02", .mcw = "93C66"});
//   ASSERT_TRUE(rig.Load());                // adapters plugged, host notified
//   ... CreateFileA("\\\\.\\KltUsb2Device0", ...) ...
//   EXPECT_EQ(sim::ReadImage("a", sim::Bus::SPI, 0, 4), (sim::Bytes{1, 2, 3, 4}));
//
// Configuration file (INI; comments on lines of their own):
//   [Simulator]
//   ; chip images and adapter state, relative to the file's folder
//   ImageFolder=SimImages
//   ; the chips' busy times: Typical (the datasheets' typical figures) or
//   ; Max (their maxima: a slow part); for every adapter without its own key
//   Timing=Typical
//   ; every section whose name begins with "Adapter" is one adapter
//   [Adapter0]
//   ; letters, digits, '-' and '_', at most 32; the default is the section name
//   Id=sim0
//   Plugged=1
//   ; initial nickname (at most 8 bytes) and firmware version word
//   Nickname=
//   Firmware=0x0300
//   ; 1: the chips have supply without a voltage request
//   ExternalSupply=0
//   ; the chip on each bus (ChipNames lists them); none when empty
//   SPI=W25Q32FV
//   I2C=24C256
//   MCW=93C66
//   ; as in [Simulator], for this adapter's chips
//   Timing=Max
// Where the file names no Timing, env KLT_SIM_TIMING (typical or max)
// chooses, else it is Typical; so a whole test run can take slow parts.
// A Firmware key, when given, is the adapter's word at every plug; without
// it the word last stored (0x0300 for a new adapter) stays.
//
// Persistence. Each chip image is a file <id>-<BUS>-<chip>.img in the image
// folder (the array, then a trailer with the chip's non-volatile registers),
// mapped shared, so two processes simulating the same adapter see one chip.
// <id>.state holds the nickname and firmware word. Files are created whole
// (written aside, then linked into place).
//
// Threads. Every function here may be called from any thread; each takes
// the adapter's lock, so it sees the adapter between two requests.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/usb/usb_host.h"

namespace sim {

using Bytes = std::vector<std::uint8_t>;

// The value is the bus-mode word of the adapter.
enum class Bus { I2C = 0, SPI = 1, MCW = 2 };

// USB ids of a simulated adapter (configurable in [Simulator]).
constexpr std::uint16_t kDefaultVendorId = 0x1209;
constexpr std::uint16_t kDefaultProductId = 0x0001;
constexpr std::uint16_t kDefaultFirmware = 0x0300;

// Last-error byte codes of the packet streams (write modes 1 and 2).
constexpr std::uint8_t kErrMalformed = 0x01;     // bad length, payload count or step layout
constexpr std::uint8_t kErrNoAck = 0x02;         // I2C: a byte was not acknowledged
constexpr std::uint8_t kErrReadyTimeout = 0x03;  // the chip did not become ready
constexpr std::uint8_t kErrNoFrame = 0x04;       // a continuation packet with no frame open

// ---- configuration -------------------------------------------------------

// Which of the datasheet times the chip models take.
enum class Timing { Typical, Max };

struct AdapterConfig {
  std::string id;
  bool plugged = true;
  std::string nickname;  // Shift-JIS bytes, at most 8
  int firmware = -1;     // -1: as stored (0x0300 for a new adapter)
  bool externalSupply = false;
  std::string chip[3];   // by Bus; empty: nothing on that bus
  Timing timing = Timing::Typical;
};

struct Config {
  std::string path;         // the file read
  std::string imageFolder;  // absolute
  std::uint16_t vendorId = kDefaultVendorId;
  std::uint16_t productId = kDefaultProductId;
  std::vector<AdapterConfig> adapters;
};

// Reads and checks a configuration file without acting on it. A missing
// file is an empty configuration. false, with a message naming the file,
// the section and the key, for anything that cannot be simulated safely.
bool ParseConfig(const std::string& path, Config* config, std::string* error);

// Replaces every simulated adapter with those of the file: the old ones are
// unplugged, the new ones with Plugged=1 plugged. A refused configuration
// leaves nothing simulated. The message also goes to stderr and ConfigError.
bool LoadConfig(const std::string& path, std::string* error = nullptr);
// Unplugs and forgets every adapter (nothing simulated).
void Reset();
// $KLT_SIM_CONFIG, else KltUsbSim.ini in the program folder.
std::string DefaultConfigPath();
// The message of the last configuration or plug that was refused, or "".
std::string ConfigError();

// Names of the chip models, by bus.
std::vector<std::string> ChipNames(Bus bus);

// ---- adapters --------------------------------------------------------------

std::vector<std::string> AdapterIds();  // configured, in file order
bool IsPlugged(const std::string& id);
// Plugging creates the adapter afresh (power-on state; images and nickname
// from the files) and reports the arrival to the USB host before returning;
// unplugging reports the removal before returning.
bool Plug(const std::string& id);
bool Unplug(const std::string& id);
// The plugged adapter as a USB device (for tests that talk USB directly),
// null when unplugged. Its Id() is "sim:" + id.
usb::DevicePtr Device(const std::string& id);

// Firmware registers, as the last requests left them.
struct AdapterState {
  bool plugged = false;
  bool configured = false;  // USB configuration 1 set
  int busMode = 0;          // 0 I2C, 1 SPI, 2 MCW
  int clockClass = 0;
  int voltageClass = 0;
  bool outputEnable = false;
  bool powered = false;     // chips have supply
  std::uint16_t port = 0xFFFF;
  int writeMode = 0;
  std::uint8_t led = 0;
  std::uint8_t lastError = 0;
  std::uint32_t readArmed = 0;  // bytes still to come from bulk IN
  std::uint16_t firmware = kDefaultFirmware;
  Bytes nickname;  // the 8 stored bytes
  std::uint64_t requests = 0;  // control requests and transfers received since the id was configured
};
bool GetState(const std::string& id, AdapterState* state);
// Changes the firmware word the adapter reports (kept in its state file).
bool SetFirmware(const std::string& id, std::uint16_t word);

// ---- chip images -------------------------------------------------------------
// The chip's array in address order. Microwire chips keep each 16-bit word
// high byte first (the order it goes on the wire); the x8 byte at address a
// is image byte a. SPI command-word chips keep the bytes of the host buffer
// (the order before the host's pair swap or bit reversal).
// These work whether or not the adapter is plugged.

std::string ChipName(const std::string& id, Bus bus);  // "" when none
std::size_t ImageSize(const std::string& id, Bus bus);
// Up to length bytes from offset (fewer at the end of the array).
Bytes ReadImage(const std::string& id, Bus bus, std::size_t offset = 0, std::size_t length = SIZE_MAX);
// Writes bytes as they are (no programming rules, no write cycle).
bool PokeImage(const std::string& id, Bus bus, std::size_t offset, const Bytes& bytes);
bool FillImage(const std::string& id, Bus bus, std::uint8_t value);
// The non-volatile registers of the chip, in a chip-specific layout: 25xx
// [status NV bits]; W25Q [SR1, SR2]; 34C02 [protected flag]; 93CS [set flag,
// register high byte, register low byte, locked flag].
Bytes ReadRegisters(const std::string& id, Bus bus);
bool PokeRegisters(const std::string& id, Bus bus, const Bytes& bytes);

// ---- request log ---------------------------------------------------------------
// What the adapter received, in order: control requests with their data
// stage, bulk and auxiliary transfers with their bytes. Off until enabled;
// kept across unplug and plug of the same id.

struct LogEntry {
  enum class Kind { Control, BulkOut, BulkIn, AuxIn };
  Kind kind = Kind::Control;
  usb::SetupPacket setup;         // Control
  std::uint8_t endpoint = 0;      // transfers
  std::uint32_t requested = 0;    // transfers: length asked
  Bytes data;                     // OUT: bytes sent; IN: bytes answered
  usb::Status status = usb::Status::Ok;

  bool IsVendorOut(std::uint8_t request) const {
    return kind == Kind::Control && setup.bmRequestType == 0x40 && setup.bRequest == request;
  }
  bool IsVendorIn(std::uint8_t request) const {
    return kind == Kind::Control && setup.bmRequestType == 0xC0 && setup.bRequest == request;
  }
  // "40 C5 0015 0000", "C0 BD 0000 0000 [2] -> 00 03", "OUT 01 06 03 02 00 01 00",
  // "IN 82 [16] -> FF FF"; a failed request ends in " !Stall" and so on.
  std::string ToString() const;
};

void EnableLog(const std::string& id, bool on = true);
std::vector<LogEntry> Log(const std::string& id);
void ClearLog(const std::string& id);
// One line per entry (LogEntry::ToString).
std::string FormatLog(const std::vector<LogEntry>& entries);
// The bytes of every bulk OUT transfer of the log, joined.
Bytes BulkOutBytes(const std::vector<LogEntry>& entries);

// ---- faults ----------------------------------------------------------------------
// Faults belong to the adapter id and outlast unplug and plug until cleared.

// The adapter drops off the bus at the (n+1)-th request from now (0: the
// next one): that request fails with NoDevice and the removal is reported
// to the host from another thread.
void UnplugAfter(const std::string& id, int requests);
// The next count requests that match (bRequest for control requests,
// endpoint for transfers; -1 matches any) fail with status, unprocessed.
void FailRequests(const std::string& id, int count, usb::Status status = usb::Status::Stall,
                  int bRequest = -1, int endpoint = -1);
// The (n+1)-th request from now (0: the next one) that another thread than
// the caller's makes, on that endpoint (0: control requests; -1: any),
// waits before the adapter sees it until ReleaseHold, an unplug or
// ClearFaults: an operation's worker kept in the middle while a test acts.
// The caller's own requests pass and are not counted. Held: one waits now.
// A held request waits at most bound of wall time, whatever the clock's
// scale: it waits for another thread, not for the adapter. Then it goes on
// and the hold is kept among the run-out holds, for the test that forgot to
// release it to fail.
inline constexpr std::chrono::milliseconds kHoldBound = std::chrono::seconds(60);
void HoldAfter(const std::string& id, int requests, int endpoint = -1, std::chrono::milliseconds bound = kHoldBound);
bool Held(const std::string& id);
// With holdAgainAfter >= 0, holds again in the same step, as
// HoldAfter(id, holdAgainAfter) would: the released request's next ones
// cannot slip past before the new hold is armed.
void ReleaseHold(const std::string& id, int holdAgainAfter = -1);
// The adapter ids of the holds that ran out since the last call, one entry
// for each.
std::vector<std::string> TakeRunOutHolds();
// The chip stops answering: no acknowledge, undriven data lines.
void SetChipAbsent(const std::string& id, Bus bus, bool absent);
// The chip reports busy for ever and ignores everything else.
void SetChipStuckBusy(const std::string& id, Bus bus, bool stuck);
// The next count bytes read from any bus come back XOR mask.
void FlipReadBits(const std::string& id, std::uint8_t mask, int count);
void ClearFaults(const std::string& id);

// ---- test rig ------------------------------------------------------------------------

struct AdapterSpec {
  std::string id = "sim0";
  std::string spi = {}, i2c = {}, mcw = {};  // chip names, "" for none
  std::string nickname = {};
  int firmware = kDefaultFirmware;
  bool externalSupply = false;
  bool plugged = true;
  std::string timing = {};  // the Timing key ("Typical", "Max"), none when empty
};

// A temporary folder holding a configuration and its image folder. Load()
// writes the file and loads it; the destructor unplugs everything (Reset)
// and removes the folder.
class TestRig {
 public:
  TestRig();
  ~TestRig();
  TestRig(const TestRig&) = delete;
  TestRig& operator=(const TestRig&) = delete;

  TestRig& Add(const AdapterSpec& spec);
  // Writes the configuration file (without loading it).
  bool Write();
  bool Load(std::string* error = nullptr);
  const std::string& Folder() const { return folder_; }
  std::string ConfigPath() const { return folder_ + "/KltUsbSim.ini"; }
  std::string ImageFolder() const { return folder_ + "/images"; }

 private:
  std::string folder_;
  std::vector<AdapterSpec> specs_;
};

}  // namespace sim
