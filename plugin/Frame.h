// The plug-in frame shared by the three bus libraries: module state and the
// bus each library plugs in. The exports (Exports.cpp) are written once
// against this interface; each library supplies its bus with ThisBus() and
// its export list in its link map.
#pragma once

#include <array>

#include "plugin/Adapter.h"
#include "plugin/Cldevname.h"
#include "plugin/DeviceIni.h"

namespace plugin {

// How SetWriteMode treats a bus.
struct WriteModeRule {
  int maxMode;             // modes 0..maxMode exist
  bool needsDeviceType2;   // acts only for command set 2 (SPI)
  bool rememberOnFailure;  // the mode is taken even when the request fails
  bool checkModeFirst;     // an unknown mode fails before the firmware is asked
};

// What tells one library from the others, as data.
struct BusInfo {
  const char* who;              // identity text of Who
  const DeviceSchema* schema;   // device record
  AdapterAccess access;         // open flags and bulk form
  WriteModeRule writeMode;
  bool activeNeedsFirmware;     // IsActive also asks the firmware word
};

// The bus side of the exports. Adapter indexes and negative addresses and
// lengths are checked by the frame before these are called.
class Bus {
 public:
  virtual ~Bus() = default;
  virtual const BusInfo& Info() const = 0;

  // LED values of modes 1 (on) and 3 (error), and the identify colours.
  virtual int LedOn() const = 0;
  virtual int LedError() const = 0;
  virtual std::array<int, 3> IdentifyColours() const { return {0x02, 0x04, 0x08}; }

  // The power word as this bus reads it (Microwire takes its organisation
  // from the high half); returns the plain power word.
  virtual int TakePowerWord(int word) { return word; }
  virtual bool PowerOn(int n, int power) = 0;
  virtual void AfterPowerOn(int /*n*/) {}
  virtual void BeforePowerOff(int /*n*/) {}
  virtual bool PowerOff(int n) = 0;
  // The single-adapter SetPower export.
  virtual int SetPower(int n, int power);

  virtual int Read(int n, int address, unsigned char* buffer, int length) = 0;
  virtual int Write(int n, int address, const unsigned char* data, int length) = 0;
  virtual int FastWrite(int n, int address, const unsigned char* data, int length) = 0;
  virtual int WaitDone(int n, int timeout) = 0;
  virtual int WriteControl(int n, int type) = 0;
  virtual bool ChipErase(int /*n*/) { return false; }
  virtual bool SectorErase(int /*n*/, int /*address*/) { return false; }
  virtual bool ReadId(int /*n*/, unsigned char* /*buffer*/) { return false; }
  virtual int SecurityControl(int /*n*/, int /*type*/, int /*value*/) { return 0; }

  // I2C keeps its device address byte as a fourth settings field.
  virtual int* SettingAddressByte() { return nullptr; }

  // The settings window's SPI part, on a powered adapter. The status
  // register (-1 when it did not arrive) and its write; count ID bytes read
  // one at a time (the number that arrived); 1 ready, 0 busy, -1 no answer.
  virtual bool HasStatusRegister() const { return false; }
  virtual int ReadStatusRegister(int /*n*/) { return -1; }
  virtual bool WriteStatusRegister(int /*n*/, int /*value*/) { return false; }
  virtual int ReadIdBytes(int /*n*/, unsigned char* /*buffer*/, int /*count*/) { return 0; }
  virtual int ChipReady(int /*n*/) { return -1; }

  // A chip was selected (or reloaded from the device file): what the bus
  // reads of its entry beyond the record it takes here, once.
  virtual void DeviceSelected() {}
};

// Defined once by each library.
Bus& ThisBus();

// Module state that is not per adapter.
DeviceIni& Devices();
stDeviceParam& Selected();
// Makes device the selected chip and tells the bus.
void SelectDeviceParam(stDeviceParam device);
clDevName& DevNames();
int WriteMode(int n);
void SetWriteModeSlot(int n, int mode);
constexpr int kCurrentAdapter = 0;

// Frame operations that bus code shares.
int MultiGetFrmVersion(int n);
int SetWriteModeFor(int n, int mode);
// The power word of MultiSetPower: 0 off, 1 on at Vcc1, 2 on without a supply
// request, 3..509 a supply voltage stored as a class into Vcc1.
int MultiSetPowerFor(int n, int word);
// Power-on through the bus; an adapter whose power-on failed is closed again.
bool PowerOnOrClose(int n, int power);

}  // namespace plugin
