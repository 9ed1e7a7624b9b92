#include "plugin/Settingfrm.h"

#include <QApplication>
#include <algorithm>
#include <cstdio>
#include <memory>

#include "platform/win32/win32.h"
#include "plugin/Frame.h"

namespace plugin {

namespace {

constexpr int kAdapter = kCurrentAdapter;  // the export has no adapter argument
// A chip whose device file names no erase time gets this long (seconds).
constexpr int kDefaultChipEraseSeconds = 10;
// A status-register write is bounded by the device's WriteTime, but never
// cut below the longest such write of the chips carried (W25Q: 15 ms).
constexpr int kMinStatusWriteMs = 100;
constexpr int kPollMs = 50;

bool PowerOn() { return ThisBus().SetPower(kAdapter, 1) != 0; }
void PowerOff() { ThisBus().SetPower(kAdapter, 0); }

long long Since(win32::DWORD start) { return static_cast<long long>(win32::GetTickCount() - start); }

// Polls until the chip is ready or limitMs ran out, letting window messages
// through between polls when pump is set. True when it became ready.
bool WaitReady(long long limitMs, bool pump) {
  const win32::DWORD start = win32::GetTickCount();
  for (;;) {
    const int ready = ThisBus().ChipReady(kAdapter);
    if (ready == 1) return true;
    if (ready < 0 || Since(start) > limitMs) return false;
    if (pump && Application) Application->ProcessMessages();
    win32::Sleep(kPollMs);
  }
}

}  // namespace

TSettingForm::TSettingForm(TComponent* owner, SettingBus bus) : TForm(owner), bus_(bus) {
  SetName("SettingForm");
  SetCaption("Setting");
  SetBorderStyle(bsDialog);
  SetPosition(poScreenCenter);
  const bool spi = bus == SettingBus::Spi;
  const bool i2c = bus == SettingBus::I2c;
  SetBounds(0, 0, spi ? 536 : 260, spi ? 232 : i2c ? 290 : 220);

  GrpParam = MakeControl<TGroupBox>(this, this, "GrpParam", 8, 8, 236, 130);
  GrpParam->SetCaption("Device Parameter");
  const char* unit = i2c ? "Bytes" : "Words";
  struct Row {
    TLabel** label;
    TEdit** edit;
    TLabel** unitLabel;
    const char* labelName;
    const char* editName;
    const char* unitName;
    const char* caption;
    const char* unit;
    int maxLength;
  };
  const Row rows[] = {
      {&Label1, &PageSize, &Label2, "Label1", "PageSize", "Label2", "PageSize", unit, 4},
      {&Label3, &ReadSize, &Label4, "Label3", "ReadSize", "Label4", "ReadSize", unit, 4},
      {&Label5, &WriteTime, &Label6, "Label5", "WriteTime", "Label6", "WriteTime", "ms", 3},
      {&Label7, &edMaxClock, &Label8, "Label7", "edMaxClock", "Label8", "MaxClock", "KHz", spi ? 0 : 3},
  };
  int top = 20;
  for (const Row& r : rows) {
    *r.label = MakeControl<TLabel>(this, GrpParam, r.labelName, 10, top + 4, 70, 13);
    (*r.label)->SetCaption(r.caption);
    *r.edit = MakeControl<TEdit>(this, GrpParam, r.editName, 86, top, 90, 21);
    if (r.maxLength > 0) (*r.edit)->SetMaxLength(r.maxLength);
    // SPI takes its clock as free text.
    if (r.maxLength > 0) (*r.edit)->OnKeyPress = Bind(this, &TSettingForm::FKeyPress);
    *r.unitLabel = MakeControl<TLabel>(this, GrpParam, r.unitName, 182, top + 4, 44, 13);
    (*r.unitLabel)->SetCaption(r.unit);
    top += 26;
  }

  const int buttonsTop = spi ? 146 : i2c ? 220 : 146;
  OkBtn = MakeControl<TButton>(this, this, "OkBtn", 8, buttonsTop, 74, 25);
  OkBtn->SetCaption("&OK");
  OkBtn->SetDefault(true);
  CancelBtn = MakeControl<TButton>(this, this, "CancelBtn", 88, buttonsTop, 74, 25);
  CancelBtn->SetCaption("&Cancel");
  CancelBtn->SetCancel(true);
  DefaultBtn = MakeControl<TButton>(this, this, "DefaultBtn", 168, buttonsTop, 74, 25);
  DefaultBtn->SetCaption("&Default");

  if (spi) {
    GrpStatus = MakeControl<TGroupBox>(this, this, "GrpStatus", 252, 8, 276, 130);
    GrpStatus->SetCaption("Status");
    MsbLbl = MakeControl<TLabel>(this, GrpStatus, "Label9", 8, 18, 30, 13);
    MsbLbl->SetCaption("MSB");
    LsbLbl = MakeControl<TLabel>(this, GrpStatus, "Label10", 240, 18, 30, 13);
    LsbLbl->SetCaption("LSB");
    for (int i = 7; i >= 0; --i) {
      const int left = 10 + (7 - i) * 32;
      char name[16];
      std::snprintf(name, sizeof name, "BitName%d", i);
      BitName[i] = MakeControl<TPanel>(this, GrpStatus, name, left, 34, 32, 36);
      BitName[i]->SetCaption("");
      std::snprintf(name, sizeof name, "Bit%d", i);
      Bit[i] = MakeControl<TPanel>(this, GrpStatus, name, left, 72, 32, 22);
      Bit[i]->SetCaption("-");
      Bit[i]->SetTag(i);
      Bit[i]->OnClick = Bind(this, &TSettingForm::BitClick);
    }
    StReadBtn = MakeControl<TButton>(this, GrpStatus, "StReadBtn", 10, 100, 80, 23);
    StReadBtn->SetCaption("&Read");
    StReadBtn->SetEnabled(false);
    StWriteBtn = MakeControl<TButton>(this, GrpStatus, "StWriteBtn", 96, 100, 80, 23);
    StWriteBtn->SetCaption("&Write");
    StWriteBtn->SetEnabled(false);
    ChipEraseBtn = MakeControl<TButton>(this, this, "ChipEraseBtn", 356, 146, 84, 25);
    ChipEraseBtn->SetCaption("ChipErase");
    ChipEraseBtn->SetEnabled(false);
    ReadIdBtn = MakeControl<TButton>(this, this, "ReadIdBtn", 444, 146, 84, 25);
    ReadIdBtn->SetCaption("Read ID");
    ReadIdBtn->SetEnabled(false);
    StatusBar = MakeControl<TStatusBar>(this, this, "StatusBar", 0, 180, 536, 19);
    StatusBar->SetAlign(alBottom);
    StatusBar->SetSimplePanel(true);
    StReadBtn->OnClick = Bind(this, &TSettingForm::StReadBtnClick);
    StWriteBtn->OnClick = Bind(this, &TSettingForm::StWriteBtnClick);
    ChipEraseBtn->OnClick = Bind(this, &TSettingForm::ChipEraseBtnClick);
    ReadIdBtn->OnClick = Bind(this, &TSettingForm::ReadIdBtnClick);
  }
  if (i2c) {
    GrpAddress = MakeControl<TGroupBox>(this, this, "GrpAddress", 8, 144, 236, 70);
    GrpAddress->SetCaption("DeviceAddress");
    DevTypeLbl = MakeControl<TLabel>(this, GrpAddress, "Label9", 10, 20, 80, 13);
    DevTypeLbl->SetCaption("DeviceType");
    DevType = MakeControl<TComboBox>(this, GrpAddress, "DevType", 10, 38, 100, 21);
    DevType->SetStyle(csDropDownList);
    for (int v = 0; v < 16; ++v) {
      char bits[5];
      for (int b = 0; b < 4; ++b) bits[b] = (v >> (3 - b)) & 1 ? '1' : '0';
      bits[4] = '\0';
      DevType->Items()->Add(bits);
    }
    BankSelLbl = MakeControl<TLabel>(this, GrpAddress, "Label10", 124, 20, 80, 13);
    BankSelLbl->SetCaption("BankSelect");
    BankSel = MakeControl<TComboBox>(this, GrpAddress, "BankSel", 124, 38, 100, 21);
    BankSel->SetStyle(csDropDownList);
    for (int v = 0; v < 8; ++v) {
      char bits[4];
      for (int b = 0; b < 3; ++b) bits[b] = (v >> (2 - b)) & 1 ? '1' : '0';
      bits[3] = '\0';
      BankSel->Items()->Add(bits);
    }
  }

  OkBtn->OnClick = Bind(this, &TSettingForm::OkBtnClick);
  CancelBtn->OnClick = Bind(this, &TSettingForm::CancelBtnClick);
  DefaultBtn->OnClick = Bind(this, &TSettingForm::DefaultBtnClick);
}

void TSettingForm::FillEdits() {
  const stDeviceParam& d = Selected();
  PageSize->SetText(IntToStr(d.PageSize));
  ReadSize->SetText(IntToStr(d.ReadSize));
  WriteTime->SetText(IntToStr(d.WriteTime));
  edMaxClock->SetText(IntToStr(d.MaxClock));
}

void TSettingForm::FormCreate(TObject*) {
  FillEdits();
  const stDeviceParam& d = Selected();
  if (bus_ == SettingBus::Spi) {
    StatusValue = 0xFFFF;
    WritableMask = 0;
    ChipEraseBtn->SetEnabled(d.ChipErase != 0);
    ReadIdBtn->SetEnabled(d.ReadId != 0);
    StReadBtnClick(nullptr);
  } else if (bus_ == SettingBus::I2c) {
    const int address = *ThisBus().SettingAddressByte();
    DevType->SetItemIndex((address >> 4) & 0x0F);
    BankSel->SetItemIndex((address >> 1) & 7);
  }
}

void TSettingForm::FKeyPress(TObject*, char& Key) {
  const unsigned char c = static_cast<unsigned char>(Key);
  if (c >= 32 && (c < '0' || c > '9')) Key = 0;
}

void TSettingForm::OkBtnClick(TObject*) {
  stDeviceParam& d = Selected();
  // A page of less than one byte would be no chunk at all.
  d.PageSize = std::max(1, StrToIntDef(PageSize->Text(), 1));
  d.WriteTime = StrToIntDef(WriteTime->Text(), 20);
  d.ReadSize = std::max(0, StrToIntDef(ReadSize->Text(), 0));
  d.MaxClock = StrToIntDef(edMaxClock->Text(), bus_ == SettingBus::Spi ? 700 : 750);
  if (bus_ == SettingBus::I2c)
    *ThisBus().SettingAddressByte() = std::max(0, DevType->ItemIndex()) * 16 + std::max(0, BankSel->ItemIndex()) * 2;
  SetModalResult(1);
}

void TSettingForm::CancelBtnClick(TObject*) { SetModalResult(2); }

void TSettingForm::DefaultBtnClick(TObject*) {
  stDeviceParam reloaded;
  if (Devices().LoadDeviceParam(Selected().name, reloaded)) SelectDeviceParam(std::move(reloaded));
  FillEdits();
  if (bus_ == SettingBus::I2c) {
    DevType->SetItemIndex(DevType->Items()->IndexOf("1010"));
    BankSel->SetItemIndex(BankSel->Items()->IndexOf("000"));
  }
}

void TSettingForm::SetupStatusBits(const std::string& names, int mask) {
  if (!GrpStatus) return;
  if (names.empty()) {
    GrpStatus->SetVisible(false);
    return;
  }
  StReadBtn->SetEnabled(true);
  WritableMask = mask;
  StWriteBtn->SetEnabled(mask != 0);
  GrpStatus->SetVisible(true);
  std::size_t start = 0;
  for (int i = 0; i < 8 && start <= names.size(); ++i) {
    std::size_t comma = names.find(',', start);
    if (comma == std::string::npos) comma = names.size();
    BitName[i]->SetCaption(names.substr(start, comma - start));
    start = comma + 1;
  }
  for (int i = 0; i < 8; ++i)
    if (mask & (1 << i)) Bit[i]->SetColor(clWhite);
}

void TSettingForm::StReadBtnClick(TObject*) {
  if (!PowerOn()) return;
  const int status = ThisBus().ReadStatusRegister(kAdapter);
  PowerOff();
  if (status >= 0) StatusValue = (StatusValue & ~0xFF) | (status & 0xFF);
  ShowStatusBits();
}

void TSettingForm::BitClick(TObject* Sender) {
  auto* panel = dynamic_cast<TPanel*>(Sender);
  if (!panel) return;
  StatusValue ^= 1 << panel->Tag();
  ShowStatusBits();
}

void TSettingForm::ShowStatusBits() {
  if (!GrpStatus) return;
  for (int i = 0; i < 8; ++i) Bit[i]->SetCaption(StatusValue & (1 << i) ? "1" : "0");
}

void TSettingForm::StWriteBtnClick(TObject*) {
  if (!PowerOn()) return;
  // The power stays until the register's write cycle is over.
  if (ThisBus().WriteStatusRegister(kAdapter, StatusValue & 0xFF))
    WaitReady(std::max(Selected().WriteTime, kMinStatusWriteMs), false);
  PowerOff();
}

void TSettingForm::ReadIdBtnClick(TObject*) {
  const stDeviceParam& d = Selected();
  if (d.IdLen < 0) return;
  if (!PowerOn()) return;
  unsigned char id[4] = {};
  const int got = ThisBus().ReadIdBytes(kAdapter, id, std::min(d.IdLen, 4));
  PowerOff();
  AnsiString text = "ID:";
  for (int i = 0; i < got; ++i) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%02X", id[i]);
    if (i > 0) text += ",";
    text += hex;
  }
  ShowMessage(text);
}

void TSettingForm::ChipEraseBtnClick(TObject*) {
  SetEnabled(false);
  StatusBar->SetSimpleText("ChipErasing...");
  if (!PowerOn()) {
    SetEnabled(true);
    StatusBar->SetSimpleText("");
    return;
  }
  bool erased = ThisBus().ChipErase(kAdapter);
  if (erased) {
    // The erase runs in the chip: the power stays until it is over or the
    // chip's own bound has passed.
    int seconds = Devices().ReadDeviceInt(Selected().name, "ChipEraseTime", kDefaultChipEraseSeconds);
    if (seconds <= 0) seconds = kDefaultChipEraseSeconds;
    erased = WaitReady(static_cast<long long>(seconds) * 1000, true);
  }
  PowerOff();
  StatusBar->SetSimpleText(erased ? "Chip Erased." : "ChipErase Failed.");
  SetEnabled(true);
}

int ShowSettingForm() {
  if (!Application || !QApplication::instance()) return 2;
  Bus& bus = ThisBus();
  const SettingBus kind =
      bus.HasStatusRegister() ? SettingBus::Spi : bus.SettingAddressByte() ? SettingBus::I2c : SettingBus::Mcw;
  std::string names;
  int mask = 0;
  if (kind == SettingBus::Spi) {
    names = Devices().ReadDeviceString(Selected().name, "StatusBitName", "WIP,WEL,BP0,BP1,,,,WPEN");
    mask = Devices().ReadDeviceInt(Selected().name, "StatusBitMask", 12);
  }
  std::unique_ptr<TSettingForm> form(new TSettingForm(Application, kind));
  form->FormCreate(form.get());
  if (kind == SettingBus::Spi) form->SetupStatusBits(names, mask);
  const int result = form->ShowModal();
  return result == 1 ? 1 : 2;
}

}  // namespace plugin
