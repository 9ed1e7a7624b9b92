// The device INI file: one chip maker's database, one section per chip type.
// Each library reads it into its own selected-device record and hands chip
// types to the host as the fixed 84-byte stDeviceList.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "plugin/DeviceRecord.h"

namespace win32 {
class ProfileView;
}

namespace plugin {

// The selected-device record. One layout serves the three libraries; each
// library's schema says which keys it loads, so fields outside it keep their
// zero default and are never used by that library.
struct stDeviceParam {
  int index = 0;
  std::string name;
  std::string MakerName;
  int RomSize = 0;
  int PageSize = 0;
  int ReadSize = 0;
  int DevMode = 0;
  int WriteTime = 0;
  int AdrBitLen = 0;
  int AdrMask = 0;
  int A0Bit = 0;
  int A1Bit = 0;
  int A2Bit = 0;
  int PinMask = 0;
  int ExtDevType = 0;
  int DeviceType = 0;
  int SubType = 0;  // Microwire
  int Vcc1 = 0;
  int Vcc2 = 0;
  int SecurityType = 0;
  int MaxClock = 0;
  int ChipErase = 0;
  int SectorErase = 0;
  int ReadId = 0;
  int IdLen = 0;
  // SPI tail
  int AAICommand = 0;
  int AAIPageSize = 0;
  int AAIWriteTime = 0;
  int StatusRegType = 0;
  int EWSR = 0;
  // I2C tail
  int WriteCommand = 0;
  int SegmentReg = 0;
  int ConfigReg = 0;
  // Microwire tail: 1 big-endian words, 0 little-endian
  int Endian = 0;
};

// The chip record that crosses to the host (plugin/DeviceRecord.h).
using ::stDeviceList;

// How one key of a section turns into a field.
enum class KeyKind {
  Text,      // MakerName: cleaned text
  Size,      // a number with optional "0x" and unit (ParseSizeValue)
  PlainInt,  // an integer as the INI class reads it, without cleaning
  Endian,    // "little" or not, never inherited
};

struct DeviceKey {
  const char* key;
  int stDeviceParam::*field;  // null for MakerName
  int defaultValue;
  KeyKind kind;
};

// What one library loads from a section.
struct DeviceSchema {
  std::span<const DeviceKey> keys;  // in read order
  // false: the SPI reader (a caller default only where a section has no
  // parent); true: the I2C/Microwire reader (the caller default is the INI
  // default of the key itself).
  bool iniDefaultFirst;
  // Refuses values the library's bus code cannot work with.
  bool (*usable)(const stDeviceParam&);
};

extern const DeviceSchema kSpiSchema;
extern const DeviceSchema kI2cSchema;
extern const DeviceSchema kMcwSchema;

// Checks shared by every library: sizes not negative, at most 32 address bits.
bool CommonValuesUsable(const stDeviceParam& d);

// Text before the first ";", trimmed of blanks and control characters.
std::string CleanIniValue(std::string_view text);
// Decimal or "0x" hex with an optional unit (k, m, bit, byte); 0 when it is no
// number or the result does not fit an int.
int ParseSizeValue(std::string_view text);
// A decimal integer (optional sign, nothing else); false when it is none.
bool ParseDecimal(std::string_view text, int* value);

stDeviceList PackDeviceRecord(const stDeviceParam& d);

// The device INI file of one library: its path, its section names, and the
// readers. Each call of a reader takes the file as it is then, once, and
// reads every key it needs (the parents' too) from that one state, so a
// device list costs one check of the file a chip, not one a key, and a file
// changed on disk is seen by the next call. Readers keep no state, so they
// may run on several threads at once.
class DeviceIni {
 public:
  static constexpr int kMaxDepth = 20;
  static constexpr std::size_t kMaxPath = 259;

  explicit DeviceIni(const DeviceSchema& schema) : schema_(schema) {}

  // Remembers the path and reads the section names (a missing file gives no
  // names). False when the path is too long.
  bool Init(const char* path);
  const std::string& Path() const { return path_; }
  const std::vector<std::string>& Names() const { return names_; }
  // Position of a section in Names(), names compared without ASCII case;
  // -1 when it is none.
  int IndexOf(std::string_view section) const;

  std::string ReadDeviceString(const std::string& section, const char* key, const std::string& def,
                               int depth = 0) const;
  int ReadDeviceInt(const std::string& section, const char* key, int def) const;
  // Loads a section with its parent chain into record. False for an unknown
  // section, a missing parent, a chain deeper than kMaxDepth or values the
  // library cannot use.
  bool LoadDeviceParam(const std::string& section, stDeviceParam& record) const;
  void ApplyDefaults(stDeviceParam& record) const;

 private:
  std::string ReadString(const win32::ProfileView& file, const std::string& section, const char* key,
                         const std::string& def, int depth) const;
  bool LoadLevel(const win32::ProfileView& file, const std::string& section, stDeviceParam& record, int depth) const;

  const DeviceSchema& schema_;
  std::string path_;
  std::vector<std::string> names_;
  std::unordered_map<std::string, int> indexOf_;  // ASCII lower case -> first position
};

}  // namespace plugin
