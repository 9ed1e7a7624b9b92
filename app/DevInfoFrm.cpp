/*
 * Shows the record of the selected chip as thirteen pairs of a label and a value panel, all built
 * in code by the constructor. Each time the window is shown, FillDeviceInfo copies
 * MainForm->SelDevice and turns its codes and numbers into captions through the small formatting
 * helpers. Captions are written in UTF-8 and converted to ANSI by J. OK only hides the window, so
 * DevInfoForm stays valid for the main menu's Device Information item, which only shows it.
 */
#include "app/DevInfoFrm.h"

#include <cstring>
#include <string>

#include "app/MainFrm.h"

using namespace win32;

TDevInfoForm* DevInfoForm = nullptr;

namespace {

AnsiString J(const char* utf8) { return Utf8ToAnsi(utf8); }

// The record's text fields are 20 chars and need no terminating NUL; strnlen stops at the field's
// end, so a full field gives all 20 characters.
AnsiString Field(const char (&field)[20]) { return AnsiString(field, strnlen(field, sizeof field)); }

AnsiString TypeText(int type) {
  switch (type) {
    case 0: return "MCW";
    case 1: return "I2C";
    case 2: return "SPI";
    case 3: return "SCI";
    default: return "Unknown";
  }
}

AnsiString ModeText(int mode) {
  switch (mode) {
    case 0: return "BYTE/WORD";
    case 1: return "BYTE";
    case 2: return "WORD";
    default: return "Unknown";
  }
}

// Word chips count in words, the others in bytes.
AnsiString SizeText(int devMode, int romSize) {
  // Example: DevMode 2 with RomSize 131072 is 65536 words, below 0x100000, so 64KWord; a byte chip
  // of 524288 gives 512KB.
  if (devMode == 2) {
    const int words = romSize / 2;
    if (words < 1024) return Format("%dWords", words);
    if (words < 0x100000) return Format("%dKWord", words / 1024);
    return Format("%dMWord", words / 1048576);
  }
  if (romSize < 1024) return Format("%dBytes", romSize);
  if (romSize < 0x100000) return Format("%dKB", romSize / 1024);
  return Format("%dMB", romSize / 1048576);
}

// vcc is in hundredths of a volt: 330 gives 3.30V, 50 gives 0.50V.
AnsiString VoltText(int vcc) { return Format("%d.%02dV", vcc / 100, vcc % 100); }

// clock is in kHz: 800 gives 800KHz, and 20000 gives " 20.00MHz", padded to a width of seven.
AnsiString ClockText(int clock) {
  if (clock < 1000) return Format("%dKHz", clock);
  return Format("%7.2lfMHz", clock * 0.001);
}

}  // namespace

TDevInfoForm::TDevInfoForm(TComponent* owner) : TForm(owner) {
  SetName("DevInfoForm");
  SetCaption(J("デバイス情報"));
  SetBorderStyle(bsDialog);
  SetPosition(poMainFormCenter);
  SetBounds(0, 0, 422, 238);

  struct Row {
    TPanel** panel;
    const char* name;
    TLabel** label;
    const char* text;
  };
  const Row rows[] = {
      {&ListNo, "ListNo", &Label1, "番号"},
      {&MakerName, "MakerName", &Label2, "メーカー名"},
      {&DeviceName, "DeviceName", &Label3, "デバイス名"},
      {&DeviceType, "DeviceType", &Label4, "デバイス種別"},
      {&DevMode, "DevMode", &Label5, "アクセスタイプ"},
      {&RomSize, "RomSize", &Label6, "サイズ"},
      {&PageSize, "PageSize", &Label7, "ページﾞサイズ"},
      {&ReadSize, "ReadSize", &Label8, "リードサイズ"},
      {&Vcc1, "Vcc1", &Label9, "VCC1"},
      {&Vcc2, "Vcc2", &Label10, "VCC2"},
      {&WriteTime, "WriteTime", &Label11, "書込時間"},
      {&MaxClock, "MaxClock", &Label12, "周波数"},
      {&SecurityType, "SecurityType", &Label13, "セキュリティタイプ"},
  };
  // Two columns: seven rows on the left, six on the right.
  for (int i = 0; i < 13; ++i) {
    // Example: i = 9 lands in the right column at x 212, in row 9 % 7 = 2, so top is 8 + 48 = 56;
    // the label sits 3 px lower to line up with the 21 px panel.
    const int left = i < 7 ? 8 : 212;
    const int top = 8 + (i % 7) * 24;
    auto* label = new TLabel(this);
    // Label names follow the row index, matching the Label1 to Label13 fields.
    label->SetName(("Label" + std::to_string(i + 1)).c_str());
    label->SetParent(this);
    label->SetBounds(left, top + 3, 92, 14);
    label->SetCaption(J(rows[i].text));
    *rows[i].label = label;
    auto* panel = new TPanel(this);
    panel->SetName(rows[i].name);
    panel->SetParent(this);
    panel->SetBounds(left + 94, top, 100, 21);
    panel->SetBevelOuter(bvLowered);
    panel->SetAlignment(taLeftJustify);
    panel->SetCaption("");
    *rows[i].panel = panel;
  }
  OkBtn = new TButton(this);
  OkBtn->SetName("OkBtn");
  OkBtn->SetParent(this);
  OkBtn->SetBounds(316, 160, 88, 25);
  OkBtn->SetCaption("&OK");
  OkBtn->SetDefault(true);
  OkBtn->OnClick = Bind(this, &TDevInfoForm::OkBtnClick);
  // Filling on every show keeps the panels in step with any chip selected since the last time.
  OnShow = Bind(this, &TDevInfoForm::FormShow);
}

void TDevInfoForm::FillDeviceInfo() {
  // No chip: the all-zero record of an empty selection.
  const stDeviceList d = MainForm ? MainForm->SelDevice : stDeviceList{};
  // With no MainForm every field reads zero: index 0, empty names, MCW, BYTE/WORD, 0Bytes and
  // 0.00V.
  ListNo->SetCaption(Format("%d", d.index));
  MakerName->SetCaption(Field(d.MakerName));
  DeviceName->SetCaption(Field(d.name));
  DeviceType->SetCaption(TypeText(d.DeviceType));
  DevMode->SetCaption(ModeText(d.DevMode));
  RomSize->SetCaption(SizeText(d.DevMode, d.RomSize));
  PageSize->SetCaption(Format("%d", d.PageSize));
  ReadSize->SetCaption(Format("%d", d.ReadSize));
  Vcc1->SetCaption(VoltText(d.Vcc1));
  Vcc2->SetCaption(VoltText(d.Vcc2));
  WriteTime->SetCaption(Format("%dms", d.WriteTime));
  MaxClock->SetCaption(ClockText(d.MaxClock));
  SecurityType->SetCaption(Format("%d", d.SecurityType));
}

void TDevInfoForm::FormShow(TObject*) { FillDeviceInfo(); }

void TDevInfoForm::OkBtnClick(TObject*) { Hide(); }

void TMainForm::mnDeviceInfoClick(TObject*) {
  if (DevInfoForm) DevInfoForm->Show();
}
