#include "app/PluginSlots.h"

TGetDllVersion GetDllVersion = nullptr;
TGetFrmVersion GetFrmVersion = nullptr;

void ClearPluginSlots() {
  GetDllVersion = nullptr;
  GetFrmVersion = nullptr;
}
