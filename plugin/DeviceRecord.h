// The chip record that crosses between a plug-in and its host (GetDeviceList,
// GetDeviceParam): 84 bytes, little-endian, packed. Name and MakerName hold
// at most 19 characters and a terminator.
#pragma once

#include <cstdint>

#pragma pack(push, 1)
struct stDeviceList {
  std::int32_t index;
  char name[20];
  char MakerName[20];
  std::int32_t RomSize;
  std::int32_t PageSize;
  std::int32_t ReadSize;
  std::int32_t DevMode;
  std::int32_t WriteTime;
  std::int32_t DeviceType;
  std::int32_t Vcc1;
  std::int32_t Vcc2;
  std::int32_t SecurityType;
  std::int32_t MaxClock;
};
#pragma pack(pop)
static_assert(sizeof(stDeviceList) == 84);
