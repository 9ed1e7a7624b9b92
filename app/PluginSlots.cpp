/*
 * Holds the plug-in's function pointers, one global per export, and the tables that bind, check
 * and clear them. PluginSlotTable pairs each export name with an assign function and a bound
 * function, both instantiated for that very global. This makes binding, checking and clearing
 * plain loops over the table. BindPluginSlots looks every name up in the module and leaves null
 * the slots it cannot find. RequiredSlotsBound then judges the module by the first 29 entries of
 * ExportCheckTable, and ClearPluginSlots nulls every slot when the module is released.
 */
#include "app/PluginSlots.h"

#include <type_traits>

#include "platform/win32/win32.h"

// Every slot starts null, so callers' null tests see no plug-in before the first binding.
TGetDllVersion GetDllVersion = nullptr;
TGetFrmVersion GetFrmVersion = nullptr;
TWho Who = nullptr;
TInit Init = nullptr;
TGetInterface GetInterface = nullptr;
TSetInterface SetInterface = nullptr;
TGetDeviceList GetDeviceList = nullptr;
TGetDeviceParam GetDeviceParam = nullptr;
TSelectDevice SelectDevice = nullptr;
TSetting Setting = nullptr;
TGetSetting GetSetting = nullptr;
TSetSetting SetSetting = nullptr;
TSetExtParam SetExtParam = nullptr;
TSetPower SetPower = nullptr;
TIsActive IsActive = nullptr;
TWriteControl WriteControl = nullptr;
TRead Read = nullptr;
TWrite Write = nullptr;
TReadByte ReadByte = nullptr;
TWriteByte WriteByte = nullptr;
TReadWord ReadWord = nullptr;
TWriteWord WriteWord = nullptr;
TGetWriteTime GetWriteTime = nullptr;
TSetLED SetLED = nullptr;
TMultiSetPower MultiSetPower = nullptr;
TMultiRead MultiRead = nullptr;
TMultiWrite MultiWrite = nullptr;
TWaitDone WaitDone = nullptr;
TMultiWaitDone MultiWaitDone = nullptr;
TMultiWriteControl MultiWriteControl = nullptr;
TMultiChipErase MultiChipErase = nullptr;
TMultiSectorErase MultiSectorErase = nullptr;
TMultiReadId MultiReadId = nullptr;
TReadParam ReadParam = nullptr;
TInitNickName InitNickName = nullptr;
TSetNickName SetNickName = nullptr;
TGetNickName GetNickName = nullptr;
TFastWrite FastWrite = nullptr;
TQelGetLastError QelGetLastError = nullptr;
TSetWriteMode SetWriteMode = nullptr;
TMultiSecurityControl MultiSecurityControl = nullptr;

namespace {

// Slot is a reference to one of the globals above. decltype(Slot) is therefore a reference type,
// hence remove_reference, and the cast turns the untyped address into that slot's own pointer
// type. A null address leaves the slot null.
template <auto& Slot>
void Assign(win32::FARPROC address) {
  Slot = reinterpret_cast<std::remove_reference_t<decltype(Slot)>>(address);
}

template <auto& Slot>
bool Bound() {
  return Slot != nullptr;
}

// #name makes the looked-up export name the same spelling as the global, so a slot is renamed in
// one place. Each use instantiates its own Assign and Bound.
#define KLT_SLOT(name) PluginSlot{#name, &Assign<name>, &Bound<name>}

}  // namespace

// kCheckedSlots refers to positions in this table: index 7 is GetDeviceParam and index 40 is
// MultiSecurityControl, the two left out. Inserting or moving a row here therefore changes which
// exports are checked and which are required.
const PluginSlot PluginSlotTable[kPluginSlotCount] = {
    KLT_SLOT(GetDllVersion),     KLT_SLOT(GetFrmVersion),    KLT_SLOT(Who),
    KLT_SLOT(Init),              KLT_SLOT(GetInterface),     KLT_SLOT(SetInterface),
    KLT_SLOT(GetDeviceList),     KLT_SLOT(GetDeviceParam),   KLT_SLOT(SelectDevice),
    KLT_SLOT(Setting),           KLT_SLOT(GetSetting),       KLT_SLOT(SetSetting),
    KLT_SLOT(SetExtParam),       KLT_SLOT(SetPower),         KLT_SLOT(IsActive),
    KLT_SLOT(WriteControl),      KLT_SLOT(Read),             KLT_SLOT(Write),
    KLT_SLOT(ReadByte),          KLT_SLOT(WriteByte),        KLT_SLOT(ReadWord),
    KLT_SLOT(WriteWord),         KLT_SLOT(GetWriteTime),     KLT_SLOT(SetLED),
    KLT_SLOT(MultiSetPower),     KLT_SLOT(MultiRead),        KLT_SLOT(MultiWrite),
    KLT_SLOT(WaitDone),          KLT_SLOT(MultiWaitDone),    KLT_SLOT(MultiWriteControl),
    KLT_SLOT(MultiChipErase),    KLT_SLOT(MultiSectorErase), KLT_SLOT(MultiReadId),
    KLT_SLOT(ReadParam),         KLT_SLOT(InitNickName),     KLT_SLOT(SetNickName),
    KLT_SLOT(GetNickName),       KLT_SLOT(FastWrite),        KLT_SLOT(QelGetLastError),
    KLT_SLOT(SetWriteMode),      KLT_SLOT(MultiSecurityControl),
};

#undef KLT_SLOT

namespace {

// Slots 1-7 and 9-40 of the binding order.
constexpr int kCheckedSlots[kExportCheckCount] = {0,  1,  2,  3,  4,  5,  6,  8,  9,  10, 11, 12, 13,
                                                  14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26,
                                                  27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39};

}  // namespace

// Entry k points at slot kCheckedSlots[k]. For k up to 6 that is the same index, and from 7 on it
// is one more. So entry 28, the last required one, is slot 29, MultiWriteControl, and entries 29
// to 38 (MultiChipErase to SetWriteMode) are listed but not required.
const PluginSlot* const ExportCheckTable[kExportCheckCount] = {
#define KLT_CHECK(i) &PluginSlotTable[kCheckedSlots[i]]
    KLT_CHECK(0),  KLT_CHECK(1),  KLT_CHECK(2),  KLT_CHECK(3),  KLT_CHECK(4),  KLT_CHECK(5),  KLT_CHECK(6),
    KLT_CHECK(7),  KLT_CHECK(8),  KLT_CHECK(9),  KLT_CHECK(10), KLT_CHECK(11), KLT_CHECK(12), KLT_CHECK(13),
    KLT_CHECK(14), KLT_CHECK(15), KLT_CHECK(16), KLT_CHECK(17), KLT_CHECK(18), KLT_CHECK(19), KLT_CHECK(20),
    KLT_CHECK(21), KLT_CHECK(22), KLT_CHECK(23), KLT_CHECK(24), KLT_CHECK(25), KLT_CHECK(26), KLT_CHECK(27),
    KLT_CHECK(28), KLT_CHECK(29), KLT_CHECK(30), KLT_CHECK(31), KLT_CHECK(32), KLT_CHECK(33), KLT_CHECK(34),
    KLT_CHECK(35), KLT_CHECK(36), KLT_CHECK(37), KLT_CHECK(38),
#undef KLT_CHECK
};

// A missing export gives a null address and therefore a null slot, so binding itself never fails.
// Every slot is overwritten, so no pointer from an earlier module remains.
void BindPluginSlots(win32::HMODULE module) {
  for (const PluginSlot& slot : PluginSlotTable) slot.assign(win32::GetProcAddress(module, slot.name));
}

// Only the first kRequiredSlotCount entries are tested; the optional slots may stay null.
bool RequiredSlotsBound() {
  for (int i = 0; i < kRequiredSlotCount; ++i)
    if (!ExportCheckTable[i]->bound()) return false;
  return true;
}

// Afterwards every slot tests null again, as it did before the first binding.
void ClearPluginSlots() {
  for (const PluginSlot& slot : PluginSlotTable) slot.assign(nullptr);
}
