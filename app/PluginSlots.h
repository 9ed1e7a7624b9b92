// The plug-in slots: one function pointer per export of the bound protocol
// plug-in, named after the export, filled when a plug-in is bound and
// emptied when it is released. A slot is empty (null) while nothing is
// bound; the optional ones may also be empty while a plug-in is bound, so
// every caller tests the slot it calls.
#pragma once

#include "platform/win32/types.h"

using TGetDllVersion = int (*)();
using TGetFrmVersion = int (*)();
using TWho = int (*)(char* buffer, int size);
using TInit = int (*)(const char* deviceIniPath);
using TGetInterface = int (*)(int index, char* buffer, int size);
using TSetInterface = int (*)(int index);
using TGetDeviceList = int (*)(int index, void* record, int size);
using TGetDeviceParam = int (*)(void* record, int size);
using TSelectDevice = int (*)(const char* name);
using TSetting = int (*)(void* owner);  // the main window's handle
using TGetSetting = int (*)(char* buffer, int size);
using TSetSetting = int (*)(const char* text);
using TSetExtParam = int (*)(int, int, int);
using TSetPower = int (*)(int power);
using TIsActive = int (*)(int adapter);
using TWriteControl = int (*)(int type);
using TRead = int (*)(int address, void* buffer, int length);
using TWrite = int (*)(int address, const void* buffer, int length);
using TReadByte = int (*)(int address);
using TWriteByte = int (*)(int address, int value);
using TReadWord = int (*)(int address);
using TWriteWord = int (*)(int address, int value);
using TGetWriteTime = int (*)();
using TSetLED = void (*)(int adapter, int mode);
using TMultiSetPower = int (*)(int adapter, int power);
using TMultiRead = int (*)(int adapter, int address, unsigned char* buffer, int length);
using TMultiWrite = int (*)(int adapter, int address, const unsigned char* buffer, int length);
using TWaitDone = int (*)(int timeout);
using TMultiWaitDone = int (*)(int adapter, int timeout);
using TMultiWriteControl = int (*)(int adapter, int type);
using TMultiChipErase = int (*)(int adapter);
using TMultiSectorErase = int (*)(int adapter, int address);
using TMultiReadId = int (*)(int adapter, unsigned char* buffer);
using TReadParam = const char* (*)(const char* key);
using TInitNickName = int (*)();
using TSetNickName = int (*)(int adapter, const char* name);
using TGetNickName = int (*)(int adapter, char* buffer);  // buffer of 9 bytes or more
using TFastWrite = int (*)(int adapter, int address, const unsigned char* buffer, int length);
using TQelGetLastError = int (*)(int adapter);
using TSetWriteMode = int (*)(int adapter, int mode);
using TMultiSecurityControl = int (*)(int adapter, int type, int value);

// The 41 slots in binding order.
extern TGetDllVersion GetDllVersion;
extern TGetFrmVersion GetFrmVersion;
extern TWho Who;
extern TInit Init;
extern TGetInterface GetInterface;
extern TSetInterface SetInterface;
extern TGetDeviceList GetDeviceList;
extern TGetDeviceParam GetDeviceParam;
extern TSelectDevice SelectDevice;
extern TSetting Setting;
extern TGetSetting GetSetting;
extern TSetSetting SetSetting;
extern TSetExtParam SetExtParam;
extern TSetPower SetPower;
extern TIsActive IsActive;
extern TWriteControl WriteControl;
extern TRead Read;
extern TWrite Write;
extern TReadByte ReadByte;
extern TWriteByte WriteByte;
extern TReadWord ReadWord;
extern TWriteWord WriteWord;
extern TGetWriteTime GetWriteTime;
extern TSetLED SetLED;
extern TMultiSetPower MultiSetPower;
extern TMultiRead MultiRead;
extern TMultiWrite MultiWrite;
extern TWaitDone WaitDone;
extern TMultiWaitDone MultiWaitDone;
extern TMultiWriteControl MultiWriteControl;
extern TMultiChipErase MultiChipErase;
extern TMultiSectorErase MultiSectorErase;
extern TMultiReadId MultiReadId;
extern TReadParam ReadParam;
extern TInitNickName InitNickName;
extern TSetNickName SetNickName;
extern TGetNickName GetNickName;
extern TFastWrite FastWrite;
extern TQelGetLastError QelGetLastError;
extern TSetWriteMode SetWriteMode;
extern TMultiSecurityControl MultiSecurityControl;

// One slot as the binder sees it: its export name, how to fill it from an
// address, and whether it holds one.
struct PluginSlot {
  const char* name;
  void (*assign)(win32::FARPROC address);
  bool (*bound)();
};

constexpr int kPluginSlotCount = 41;
// Every slot, in binding order (the order the names are looked up).
extern const PluginSlot PluginSlotTable[kPluginSlotCount];

// The slots whose presence is checked, in binding order: every slot except
// GetDeviceParam and MultiSecurityControl. The first kRequiredSlotCount are
// required; a library lacking one of them is no plug-in.
constexpr int kExportCheckCount = 39;
constexpr int kRequiredSlotCount = 29;
extern const PluginSlot* const ExportCheckTable[kExportCheckCount];

// Fills every slot from module (an address or empty for each name).
void BindPluginSlots(win32::HMODULE module);
// True when every required slot is filled.
bool RequiredSlotsBound();
// Empties every slot.
void ClearPluginSlots();
