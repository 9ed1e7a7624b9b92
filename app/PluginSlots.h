// The plug-in slots: one function pointer per export of the bound protocol
// plug-in, filled when a plug-in is bound and emptied when it is released.
#pragma once

using TGetDllVersion = int (*)();
using TGetFrmVersion = int (*)();

extern TGetDllVersion GetDllVersion;
extern TGetFrmVersion GetFrmVersion;

// Empties every slot.
void ClearPluginSlots();
