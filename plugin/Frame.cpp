/*
 * Keeps the module state the exports share: the selected chip record, the device names, one write
 * mode per adapter and the device INI built on first use. It also carries out the frame steps
 * every bus shares: the firmware version query, write-mode selection and power switching. Each of
 * these checks the adapter index first and then leaves the bus-specific steps to ThisBus().
 */
#include "plugin/Frame.h"

#include "platform/win32/win32.h"

namespace plugin {

namespace {

stDeviceParam selected;
clDevName devNames;
int writeModes[kAdapterCount];

}  // namespace

DeviceIni& Devices() {
  // Built on the first call with the schema of this library's bus, so ThisBus() must be usable by
  // then.
  static DeviceIni ini(*ThisBus().Info().schema);
  return ini;
}
stDeviceParam& Selected() { return selected; }
void SelectDeviceParam(stDeviceParam device) {
  // The record is stored before the bus is told, so DeviceSelected sees the new chip.
  selected = std::move(device);
  ThisBus().DeviceSelected();
}
clDevName& DevNames() { return devNames; }

// An invalid index reads as mode 0, and a mode set for it is dropped.
int WriteMode(int n) { return ValidAdapter(n) ? writeModes[n] : 0; }
void SetWriteModeSlot(int n, int mode) {
  if (ValidAdapter(n)) writeModes[n] = mode;
}

int MultiGetFrmVersion(int n) {
  if (!ValidAdapter(n)) return -1;
  if (IsAdapterOpen(n)) return AdapterQuery(n, IOCTL_ADAPTER_GET_FIRMWARE_VERSION, 2);
  if (!OpenAdapter(n)) return -1;
  const int version = FirmwareVersion(n);  // read by the open
  CloseAdapter(n);
  return version;
}

int SetWriteModeFor(int n, int mode) {
  if (!ValidAdapter(n)) return 0;
  const WriteModeRule& rule = ThisBus().Info().writeMode;
  const bool known = mode >= 0 && mode <= rule.maxMode;
  if (rule.checkModeFirst && !known) return 0;
  // A stored firmware version of 0 means not yet asked, so it is fetched once and cached.
  if (FirmwareVersion(n) == 0) SetFirmwareVersion(n, MultiGetFrmVersion(n));
  const bool capable = FirmwareVersion(n) >= 0x300 && (!rule.needsDeviceType2 || Selected().DeviceType == 2);
  // Firmware below 0x300, or an SPI chip whose DeviceType is not 2, can only stay in mode 0. That
  // reports success without any request.
  if (!capable) return mode == 0 ? 1 : 0;
  if (!known) return 0;
  // Mode 1 is sent as 0x0101.
  const bool sent = AdapterControl(n, IOCTL_ADAPTER_SET_WRITE_MODE, 0x0100 + mode);
  if (!sent && !rule.rememberOnFailure) return 0;
  SetWriteModeSlot(n, mode);
  return 1;
}

bool PowerOnOrClose(int n, int power) {
  if (ThisBus().PowerOn(n, power)) return true;
  // A half-done power-on must not leave the adapter open: the next power-on
  // would take it as already powered.
  CloseAdapter(n);
  return false;
}

int Bus::SetPower(int n, int power) { return MultiSetPowerFor(n, power); }

int MultiSetPowerFor(int n, int power) {
  if (!ValidAdapter(n)) return 0;
  Bus& bus = ThisBus();
  power = bus.TakePowerWord(power);
  if (power == 0) {
    bus.BeforePowerOff(n);
    return bus.PowerOff(n) ? 1 : 0;
  }
  if (power < 0 || power >= 510) return 0;
  if (power >= 3) {
    int vcc = 500;
    // The voltage word becomes a class: 200 gives 180, 300 gives 250, 400 gives 330, 480 gives
    // 500. Words 1 and 2 leave Vcc1 as it is.
    if (power < 240) vcc = 180;
    else if (power < 310) vcc = 250;
    else if (power < 450) vcc = 330;
    Selected().Vcc1 = vcc;
  }
  if (!PowerOnOrClose(n, power)) return 0;
  // Runs only after a power-on that succeeded.
  bus.AfterPowerOn(n);
  return 1;
}

}  // namespace plugin
