// The chip models the simulator knows, with sizes, pages, ids and times
// from the makers' datasheets: the typical times, and the maximum ones for
// a slow part (Timing=Max).
#include <algorithm>
#include <cstring>

#include "platform/sim/chip.h"
#include "platform/win32/clock.h"

namespace sim {

const char kImageMagic[8] = {'K', 'L', 'T', 'S', 'I', 'M', 'G', '1'};

namespace {

// Microchip 25LC: the write cycle (page and status register) is given as a
// maximum only, 5 ms (6 ms for the 25LC1024).
ChipModel Eeprom25(const char* name, std::uint32_t size, std::uint32_t page, int addrBytes, int a8Bit, bool wpen,
                   std::uint32_t writeUs = 5000) {
  ChipModel m{name, Bus::SPI, Family::Eeprom25, size, page};
  m.addrBytes = addrBytes;
  m.a8Bit = a8Bit;
  m.wpen = wpen;
  m.typical.writeUs = m.typical.statusUs = writeUs;
  m.max = m.typical;
  return m;
}

// The larger 25LC parts also take CHIP ERASE (0xC7), 10 ms at most.
ChipModel WithChipErase(ChipModel m) {
  m.typical.chipUs = m.max.chipUs = 10000;
  return m;
}

// Winbond W25Q: page program 0.7 ms (3 ms at most), status register write
// 10 ms (15), 4 KB sector erase 45 ms (400), 32 KB and 64 KB block erase
// 120 and 150 ms (1.6 and 2 s; the W25Q80DV 0.8 and 1 s), chip erase by size.
ChipModel FlashW25(const char* name, std::uint8_t id2, std::uint32_t size, std::uint32_t chipMs, std::uint32_t chipMaxMs,
                   std::uint32_t block32MaxMs = 1600, std::uint32_t block64MaxMs = 2000) {
  ChipModel m{name, Bus::SPI, Family::FlashW25, size, 256};
  m.addrBytes = 3;
  m.jedec[0] = 0xEF;
  m.jedec[1] = 0x40;
  m.jedec[2] = id2;
  m.typical = {.writeUs = 700, .statusUs = 10000, .sectorUs = 45000, .block32Us = 120000, .block64Us = 150000,
               .chipUs = chipMs * 1000};
  m.max = {.writeUs = 3000, .statusUs = 15000, .sectorUs = 400000, .block32Us = block32MaxMs * 1000,
           .block64Us = block64MaxMs * 1000, .chipUs = chipMaxMs * 1000};
  return m;
}

// SST25VF: byte (or AAI step) program, sector and block erase 18 ms (25 at
// most), chip erase; the status register is volatile.
ChipModel FlashSst(const char* name, std::uint8_t id1, std::uint8_t id2, std::uint32_t size, int aaiStep,
                   std::uint32_t programUs, std::uint32_t programMaxUs, std::uint32_t chipMs, std::uint32_t chipMaxMs) {
  ChipModel m{name, Bus::SPI, Family::FlashSst, size, 1};
  m.addrBytes = 3;
  m.jedec[0] = 0xBF;
  m.jedec[1] = id1;
  m.jedec[2] = id2;
  m.aaiStep = aaiStep;
  m.typical = {.writeUs = programUs, .statusUs = 0, .sectorUs = 18000, .block32Us = 18000, .block64Us = 18000,
               .chipUs = chipMs * 1000};
  m.max = {.writeUs = programMaxUs, .statusUs = 0, .sectorUs = 25000, .block32Us = 25000, .block64Us = 25000,
           .chipUs = chipMaxMs * 1000};
  return m;
}

ChipModel CmdWord(const char* name, Family family, std::uint32_t size) {
  ChipModel m{name, Bus::SPI, family, size, 16};
  return m;
}

// 24xx: the write cycle is given as a maximum only, 5 ms.
ChipModel Eeprom24(const char* name, std::uint32_t size, std::uint32_t page, int addrBytes, int blockBits,
                   bool swp = false) {
  ChipModel m{name, Bus::I2C, Family::Eeprom24, size, page};
  m.addrBytes = addrBytes;
  m.blockBits = blockBits;
  m.swp = swp;
  return m;
}

// 93xx: a word write takes 5 ms, at most 6 ms (93LC) or 10 ms (NM93CS);
// ERAL and WRAL (chipUs) as the slower of the two, WRAL's 15 ms (93LC) or
// 10 ms (NM93CS). The protect register programs in a write cycle.
ChipModel Eeprom93(const char* name, std::uint32_t size, int addrBits16, bool org, bool protectReg) {
  ChipModel m{name, Bus::MCW, Family::Eeprom93, size, 2};
  m.addrBits16 = addrBits16;
  m.org = org;
  m.protectReg = protectReg;
  m.typical = {.writeUs = 5000, .statusUs = 5000, .chipUs = protectReg ? 10000u : 15000u};
  m.max = {.writeUs = protectReg ? 10000u : 6000u, .statusUs = protectReg ? 10000u : 6000u,
           .chipUs = protectReg ? 10000u : 15000u};
  return m;
}

const std::vector<ChipModel>& Catalog() {
  static const std::vector<ChipModel> models = {
      // Microchip 25AA/25LC (Atmel AT25 alike): status WIP, WEL, BP0, BP1 (, WPEN)
      Eeprom25("25LC010A", 128, 16, 1, -1, false),
      Eeprom25("25LC020A", 256, 16, 1, -1, false),
      Eeprom25("25LC040A", 512, 16, 1, 3, false),
      Eeprom25("25LC080C", 1024, 16, 2, -1, true),
      Eeprom25("25LC160C", 2048, 16, 2, -1, true),
      Eeprom25("25LC320A", 4096, 32, 2, -1, true),
      Eeprom25("25LC640A", 8192, 32, 2, -1, true),
      Eeprom25("25LC128", 16384, 64, 2, -1, true),
      Eeprom25("25LC256", 32768, 64, 2, -1, true),
      WithChipErase(Eeprom25("25LC512", 65536, 128, 2, -1, true)),
      WithChipErase(Eeprom25("25LC1024", 131072, 256, 3, -1, true, 6000)),
      // Winbond W25Q: 256-byte pages, 4 KiB sectors, JEDEC EF 40 xx
      FlashW25("W25Q80DV", 0x14, 1u << 20, 2500, 6000, 800, 1000),
      FlashW25("W25Q16JV", 0x15, 2u << 20, 5000, 25000),
      FlashW25("W25Q32FV", 0x16, 4u << 20, 10000, 50000),
      FlashW25("W25Q64FV", 0x17, 8u << 20, 20000, 100000),
      FlashW25("W25Q128FV", 0x18, 16u << 20, 40000, 200000),
      // SST25VF: byte program, auto-address-increment programming (0xAF byte, 0xAD word)
      // (010A: byte program 14 us, 20 at most, chip erase 70 ms, 100; the B
      // parts: 7 us, 10, and 35 ms, 50)
      FlashSst("SST25VF010A", 0x49, 0x00, 128u << 10, 1, 14, 20, 70, 100),
      FlashSst("SST25VF040B", 0x25, 0x8D, 512u << 10, 2, 7, 10, 35, 50),
      FlashSst("SST25VF080B", 0x25, 0x8E, 1u << 20, 2, 7, 10, 35, 50),
      FlashSst("SST25VF016B", 0x25, 0x41, 2u << 20, 2, 7, 10, 35, 50),
      FlashSst("SST25VF032B", 0x25, 0x4A, 4u << 20, 2, 7, 10, 35, 50),
      // 16-bit command-word chips: command set 3 (MSB first) and 4 (LSB first)
      CmdWord("SPI3-256", Family::CmdWord3, 256),
      CmdWord("SPI3-1024", Family::CmdWord3, 1024),
      CmdWord("SPI4-256", Family::CmdWord4, 256),
      CmdWord("SPI4-1024", Family::CmdWord4, 1024),
      CmdWord("SPI4-2048", Family::CmdWord4, 2048),
      // 24xx: 24C04..16 carry A8.. in the control byte, 24C1024 carries A16
      Eeprom24("24C01", 128, 8, 1, 0),
      Eeprom24("24C02", 256, 8, 1, 0),
      Eeprom24("24C04", 512, 16, 1, 1),
      Eeprom24("24C08", 1024, 16, 1, 2),
      Eeprom24("24C16", 2048, 16, 1, 3),
      Eeprom24("24C32", 4096, 32, 2, 0),
      Eeprom24("24C64", 8192, 32, 2, 0),
      Eeprom24("24C128", 16384, 64, 2, 0),
      Eeprom24("24C256", 32768, 64, 2, 0),
      Eeprom24("24C512", 65536, 128, 2, 0),
      Eeprom24("24C1024", 131072, 256, 2, 1),
      Eeprom24("34C02", 256, 16, 1, 0, true),
      // 93xx with organisation pin; 93CS with protect register (x16 only)
      Eeprom93("93C46", 128, 6, true, false),
      Eeprom93("93C56", 256, 8, true, false),
      Eeprom93("93C66", 512, 8, true, false),
      Eeprom93("93C76", 1024, 10, true, false),
      Eeprom93("93C86", 2048, 10, true, false),
      Eeprom93("93CS46", 128, 6, false, true),
      Eeprom93("93CS56", 256, 8, false, true),
      Eeprom93("93CS66", 512, 8, false, true),
  };
  return models;
}

bool SameName(const char* a, const std::string& b) {
  if (std::strlen(a) != b.size()) return false;
  for (std::size_t i = 0; i < b.size(); ++i) {
    char c = b[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    if (c != a[i]) return false;
  }
  return true;
}

}  // namespace

const ChipModel* FindChipModel(Bus bus, const std::string& name) {
  for (const ChipModel& m : Catalog())
    if (m.bus == bus && SameName(m.name, name)) return &m;
  return nullptr;
}

std::vector<std::string> ChipModelNames(Bus bus) {
  std::vector<std::string> names;
  for (const ChipModel& m : Catalog())
    if (m.bus == bus) names.emplace_back(m.name);
  return names;
}

std::vector<std::string> ChipNames(Bus bus) { return ChipModelNames(bus); }

void InitImage(const ChipModel& model, std::uint8_t* file) {
  std::memset(file, 0xFF, model.size);
  std::uint8_t* trailer = file + model.size;
  std::memset(trailer, 0, kTrailerSize);
  std::memcpy(trailer, kImageMagic, sizeof kImageMagic);
  std::strncpy(reinterpret_cast<char*>(trailer + kTrailerNameOffset), model.name,
               kTrailerNvOffset - kTrailerNameOffset - 1);
  std::uint8_t* nv = trailer + kTrailerNvOffset;
  if (model.family == Family::Eeprom93 && model.protectReg) {
    // Protect register cleared: all ones, nothing protected.
    nv[1] = 0xFF;
    nv[2] = 0xFF;
  }
}

std::int64_t AdapterClock::NowUs() {
  const std::int64_t process = win32::clock::NowMs() * 1000;
  if (process > us_) us_ = process;
  return us_;
}

void AdapterClock::Advance(std::int64_t us) {
  if (us <= 0) return;
  const std::int64_t process = win32::clock::NowMs() * 1000;  // one reading serves both steps
  us_ = std::max(us_, process) + us;
  const std::int64_t ahead = us_ - process;
  if (ahead >= 1000) win32::clock::SleepMs(ahead / 1000);
}

}  // namespace sim

namespace sim {

std::unique_ptr<Chip> CreateSpiChip(const ChipModel&, std::uint8_t*, std::uint8_t*, AdapterClock*, const ChipFaults*,
                                    Timing);
std::unique_ptr<Chip> CreateI2cChip(const ChipModel&, std::uint8_t*, std::uint8_t*, AdapterClock*, const ChipFaults*,
                                    Timing);
std::unique_ptr<Chip> CreateMcwChip(const ChipModel&, std::uint8_t*, std::uint8_t*, AdapterClock*, const ChipFaults*,
                                    Timing);

std::unique_ptr<Chip> CreateChip(const ChipModel& model, std::uint8_t* file, AdapterClock* clock,
                                 const ChipFaults* faults, Timing timing) {
  std::uint8_t* nv = file + model.size + kTrailerNvOffset;
  switch (model.bus) {
    case Bus::SPI:
      return CreateSpiChip(model, file, nv, clock, faults, timing);
    case Bus::I2C:
      return CreateI2cChip(model, file, nv, clock, faults, timing);
    case Bus::MCW:
      return CreateMcwChip(model, file, nv, clock, faults, timing);
  }
  return nullptr;
}

}  // namespace sim
