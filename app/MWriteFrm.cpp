// The mass-production window: the slots, their displays, the binding of
// adapters to slots (by nickname on a "Qel-20") and its storage.
#include "app/MWriteFrm.h"

#include <cstring>

#include "app/MainFrm.h"
#include "app/PluginSlots.h"

using namespace win32;

TMWriteForm* MWriteForm = nullptr;
// Per-slot run state: -1 for a slot with no active adapter, 0 for an active one. FormClose powers
// off every slot above 0.
int slotState[TMWriteForm::kSlots] = {};
// Nonzero after a slot's last run failed; CheckBtnClick then blinks the supply instead of lighting
// the LED.
int slotError[TMWriteForm::kSlots] = {};
// Set by SetSlotResult for red and yellow results.
bool AnyFailed = false;

namespace {

constexpr const char* kSection = "DeviceName";
// The on and off pause of the identify blink; three cycles make it about 1.8 seconds.
constexpr int kIdentifyPauseMs = 300;

AnsiString J(const char* utf8) { return Utf8ToAnsi(utf8); }

// The slot whose control sent an event, -1 for any other sender.
template <class T>
int SlotOf(TObject* sender, T* const* controls) {
  for (int i = 0; i < TMWriteForm::kSlots; ++i)
    if (sender != nullptr && sender == controls[i]) return i;
  return -1;
}

bool ValidSlot(int slot) { return slot >= 0 && slot < TMWriteForm::kSlots; }

// The nickname the plug-in holds for adapter, "" when it has none (or no
// way to tell).
AnsiString NickNameOf(int adapter) {
  // An adapter gets no nickname when the plug-in has no such function or is not bound.
  if (GetNickName == nullptr || MainForm == nullptr || !MainForm->PluginBound()) return "";
  char name[16] = {};
  if (GetNickName(adapter, name) == 0) return "";
  // The last byte is forced to zero, so a full 16-byte name is cut to 15 characters.
  name[sizeof name - 1] = '\0';
  return AnsiString(name);
}

}  // namespace

TMWriteForm::TMWriteForm(TComponent* owner) : TForm(owner) {
  SetName("MWriteForm");
  SetCaption(J("ギャングプログラマ"));
  SetBorderStyle(bsDialog);
  SetBorderIcons(TBorderIcons{});
  SetPosition(poMainFormCenter);
  SetBounds(0, 0, 640, 500);

  PopupMenu = new TPopupMenu(this);
  PopupMenu->SetName("PopupMenu");
  for (int i = 0; i < kSlots; ++i) {
    // Menu item i starts bound to adapter i (see MenuAdapters below); FormShow replaces its
    // caption with the nickname.
    pMenu[i] = AddMenuItem(this, PopupMenu->Items(), Format("pMenu%d", i + 1).c_str(), Format("Qel-20-%d", i),
                           Bind(this, &TMWriteForm::pMenuClick));
  }

  for (int i = 0; i < kSlots; ++i) {
    // Slots 0 to 4 fill the left column and the rest the right one, 72 pixels apart. For example,
    // slot 6 sits at left 320, top 80.
    const int left = i < 5 ? 8 : 320;
    const int top = 8 + (i % 5) * 72;
    TGroupBox* box = MakeControl<TGroupBox>(this, this, Format("GroupBox%d", i + 1), left, top, 304, 66);
    box->SetCaption(Format("Device%d", i + 1));
    box->OnContextPopup = Bind(this, &TMWriteForm::GroupBoxContextPopup);
    GroupBox[i] = box;
    CheckBox[i] = MakeControl<TCheckBox>(this, box, Format("CheckBox%d", i + 1), 10, 26, 18, 17);
    CheckBox[i]->SetCaption("");
    CheckBox[i]->OnClick = Bind(this, &TMWriteForm::CheckBoxClick);
    Button[i] = MakeControl<TButton>(this, box, Format("Button%d", i + 1), 32, 22, 48, 25);
    Button[i]->SetCaption(J("ﾁｪｯｸ"));
    Button[i]->OnClick = Bind(this, &TMWriteForm::CheckBtnClick);
    Panel[i] = MakeControl<TPanel>(this, box, Format("Panel%d", i + 1), 88, 20, 206, 30);
    Panel[i]->SetBevelOuter(bvLowered);
    Panel[i]->SetCaption("");
    ProgressBar[i] = MakeControl<TProgressBar>(this, Panel[i], Format("ProgressBar%d", i + 1), 1, 1, 204, 28);
    ProgressBar[i]->SetAlign(alClient);
    ProgressBar[i]->SetMin(0);
    ProgressBar[i]->SetMax(100);
  }
  // This is the starting popup; FormShow sets each slot's popup again on every show.
  GroupBox[0]->SetPopupMenu(PopupMenu);

  GroupBox11 = MakeControl<TGroupBox>(this, this, "GroupBox11", 8, 372, 304, 56);
  GroupBox11->SetCaption(J("デバイス操作"));
  auto opButton = [this](const char* name, const char* caption, int left) {
    auto* b = MakeControl<TButton>(this, GroupBox11, name, left, 20, 68, 26);
    b->SetCaption(J(caption));
    return b;
  };
  EraseBtn = opButton("EraseBtn", "消去", 8);
  VerifyBtn = opButton("VerifyBtn", "比較", 80);
  WriteBtn = opButton("WriteBtn", "書き込み", 152);
  ProgBtn = opButton("ProgBtn", "ﾌﾟﾛｸﾞﾗﾑ", 224);
  EraseBtn->OnClick = Bind(this, &TMWriteForm::ControlClick);
  VerifyBtn->OnClick = Bind(this, &TMWriteForm::ControlClick);
  WriteBtn->OnClick = Bind(this, &TMWriteForm::ControlClick);
  ProgBtn->OnClick = Bind(this, &TMWriteForm::ProgBtnClick);

  gpSave = MakeControl<TGroupBox>(this, this, "gpSave", 320, 372, 208, 56);
  gpSave->SetCaption(J("設定保存"));
  btnSave = MakeControl<TButton>(this, gpSave, "btnSave", 8, 16, 48, 22);
  btnSave->SetCaption(J("保存"));
  btnSave->OnClick = Bind(this, &TMWriteForm::btnSaveClick);
  btnLoad = MakeControl<TButton>(this, gpSave, "btnLoad", 60, 16, 48, 22);
  btnLoad->SetCaption(J("読込"));
  btnLoad->OnClick = Bind(this, &TMWriteForm::btnLoadClick);
  chLoad = MakeControl<TCheckBox>(this, gpSave, "chLoad", 8, 38, 196, 16);
  chLoad->SetCaption(J("起動時に設定を読み込む"));

  OkBtn = MakeControl<TBitBtn>(this, this, "OkBtn", 540, 390, 84, 30);
  OkBtn->SetKind(bkOK);
  // mrNone keeps the button from closing the form by itself; OkBtnClick decides and hides it.
  OkBtn->SetModalResult(mrNone);
  OkBtn->OnClick = Bind(this, &TMWriteForm::OkBtnClick);

  StatusBar = MakeControl<TStatusBar>(this, this, "StatusBar", 0, 440, 640, 20);
  StatusBar->SetAlign(alBottom);
  // Panel 0 shows the device, panel 1 the buffer size, panel 2 the checksum, and panel 3 messages
  // such as a duplicate binding.
  for (int width : {80, 80, 80, 50}) StatusBar->Panels()->Add()->SetWidth(width);

  for (int i = 0; i < kSlots; ++i) {
    // The binding starts as identity, with each slot driving the adapter of the same number.
    slotAdapter[i] = i;
    MenuAdapters[i] = i;
  }
  OnCreate = Bind(this, &TMWriteForm::FormCreate);
  OnShow = Bind(this, &TMWriteForm::FormShow);
  OnCloseQuery = Bind(this, &TMWriteForm::FormCloseQuery);
  OnClose = Bind(this, &TMWriteForm::FormClose);
}

TMWriteForm::~TMWriteForm() {
  OpenLog(false);
  // The global is cleared only when it still points to this form.
  if (MWriteForm == this) MWriteForm = nullptr;
}

// --- Slot displays --------------------------------------------------------------

void TMWriteForm::ResetSlotDisplays() {
  for (int i = 0; i < kSlots; ++i) {
    ProgressBar[i]->SetPosition(0);
    ProgressBar[i]->SetVisible(true);
    Panel[i]->SetColor(clBtnFace);
    Panel[i]->SetCaption("");
  }
}

// kind 1 turns the panel red and sets the adapter's LED to 3; kind 2 turns it yellow with black
// text. Both set AnyFailed, and every other kind turns it green. The progress bar is hidden so the
// coloured panel shows.
void TMWriteForm::SetSlotResult(int slot, const AnsiString& text, int kind) {
  if (!ValidSlot(slot)) return;
  ProgressBar[slot]->SetVisible(false);
  ProgressBar[slot]->SetPosition(0);
  Panel[slot]->Font()->SetColor(clWhite);
  if (kind == 1) {
    Panel[slot]->SetColor(clRed);
    if (MainForm && MainForm->PluginBound() && SetLED) SetLED(slotAdapter[slot], 3);
    AnyFailed = true;
  } else if (kind == 2) {
    Panel[slot]->SetColor(clYellow);
    Panel[slot]->Font()->SetColor(clBlack);
    AnyFailed = true;
  } else {
    Panel[slot]->SetColor(clGreen);
  }
  Panel[slot]->SetCaption(text);
}

void TMWriteForm::SetSlotCaption(int slot, const AnsiString& step) {
  if (!ValidSlot(slot)) return;
  // The nickname comes from the slot's bound adapter, not from the slot number.
  const AnsiString name = NickNameOf(slotAdapter[slot]);
  AnsiString caption;
  if (!name.empty()) {
    caption = name;
    // For example, nickname A1 with step Erase gives A1(Erase). Without a nickname, slot 2 shows
    // Device3 and the step is dropped.
    if (!step.empty()) caption += "(" + step + ")";
  } else {
    caption = Format("Device%d", slot + 1);
  }
  // The caption is set only when it differs.
  if (GroupBox[slot]->Caption() != caption) GroupBox[slot]->SetCaption(caption);
}

int TMWriteForm::GetSupplyVoltage() {
  TMainForm* form = MainForm;
  // 1 is returned with no main window, with a plug-in older than 0x200, or with a voltage index
  // outside 0 to 3. External power gives 2, checked before the plug-in.
  if (form == nullptr) return 1;
  if (form->chExtPower->Checked()) return 2;
  if (!form->PluginBound() || GetDllVersion == nullptr || GetDllVersion() < 0x200) return 1;
  static constexpr int kVoltages[4] = {180, 250, 330, 500};
  const int item = form->cbVoltage->ItemIndex();
  // For example, item 2 gives 330 from the table.
  return item >= 0 && item < 4 ? kVoltages[item] : 1;
}

void TMWriteForm::AssignAdapter(int slot, int adapter) {
  // An adapter number outside 0 to kSlots-1 or an invalid slot, such as PopupSlot -1, leaves
  // everything unchanged.
  if (slot < 0 || adapter < 0 || !ValidSlot(slot) || adapter >= kSlots) return;
  slotAdapter[slot] = adapter;
  GroupBox[slot]->SetCaption(AdapterNames[adapter]);
  const AnsiString duplicate = DuplicateBinding();
  StatusBar->Panels()->Items(3)->SetText(duplicate);
  // While any two slots share an adapter, the device-operation buttons are disabled and the clash
  // is shown in status panel 3.
  GroupBox11->SetEnabled(duplicate.empty());
}

AnsiString TMWriteForm::DuplicateBinding() const {
  for (int i = 0; i < kSlots - 1; ++i) {
    for (int j = i + 1; j < kSlots; ++j) {
      // Only the first clashing pair is reported, numbered from 1. Slots 0 and 3 on the same
      // adapter are reported as 1 and 4.
      if (slotAdapter[i] == slotAdapter[j]) return Format(J("%d番目と%d番目が重複しています。").c_str(), i + 1, j + 1);
    }
  }
  return "";
}

bool TMWriteForm::RefuseDuplicateBinding() {
  // Leaves the message in LastErrorText, or empties it when the binding is clean.
  LastErrorText = DuplicateBinding();
  return !LastErrorText.empty();
}

void TMWriteForm::LoadAutoLoad() {
  try {
    TIniFile ini(TMainForm::ProgramIniPath());
    chLoad->SetChecked(ini.ReadBool(kSection, "AutoLoad", false));
  } catch (...) {
  }
}

void TMWriteForm::SaveAutoLoad() {
  try {
    TIniFile ini(TMainForm::ProgramIniPath());
    ini.WriteBool(kSection, "AutoLoad", chLoad->Checked());
  } catch (...) {
  }
}

// --- Handlers ---------------------------------------------------------------------

void TMWriteForm::FormCreate(TObject*) {}

void TMWriteForm::FormShow(TObject*) {
  // Every show restarts the session: bindings go back to identity, errors are cleared, and names
  // are read again from the plug-in.
  IsIdle = true;
  TMainForm* form = MainForm;
  const bool bound = form && form->PluginBound();
  if (form) {
    StatusBar->Panels()->Items(0)->SetText(form->cbDevice->Text());
    StatusBar->Panels()->Items(1)->SetText(Format("%dBytes", form->DataBufSize));
    StatusBar->Panels()->Items(2)->SetText(
        Format("sum=%04X", TMainForm::Checksum16(form->EditBuffer(), form->DataBuf ? form->DataBufSize : 0)));
  }
  LoadAutoLoad();
  // Only the port model named in this comparison supports nicknames, so saving, loading and the
  // rebinding popup are enabled only for it.
  IsNickModel = form && form->cbPort->Text() == "Qel-20";
  gpSave->SetEnabled(IsNickModel);
  btnLoad->SetEnabled(IsNickModel);
  btnSave->SetEnabled(IsNickModel);
  chLoad->SetEnabled(IsNickModel);
  if (bound && InitNickName) InitNickName();
  for (int i = 0; i < kSlots; ++i) {
    // A slot is active only when the plug-in is bound and reports that adapter as active. An
    // inactive slot gets state -1 and disabled controls.
    const bool active = bound && IsActive && IsActive(i) != 0;
    slotError[i] = 0;
    ProgressBar[i]->SetPosition(0);
    CheckBox[i]->SetChecked(active);
    CheckBox[i]->SetEnabled(active);
    Button[i]->SetEnabled(active);
    slotAdapter[i] = i;
    if (active) {
      slotState[i] = 0;
      if (SetLED) SetLED(i, 1);
    } else {
      slotState[i] = -1;
    }
    const AnsiString name = bound ? NickNameOf(i) : AnsiString();
    if (!name.empty()) {
      AdapterNames[i] = name;
      MenuAdapters[i] = i;
      GroupBox[i]->SetCaption(name);
      pMenu[i]->SetCaption(name);
      pMenu[i]->SetVisible(true);
      // The rebinding popup is attached only to named slots, and only on the nickname model.
      GroupBox[i]->SetPopupMenu(IsNickModel ? PopupMenu : nullptr);
    } else {
      AdapterNames[i] = "";
      GroupBox[i]->SetCaption("");
      pMenu[i]->SetVisible(false);
      GroupBox[i]->SetPopupMenu(nullptr);
    }
  }
  ResetSlotDisplays();
  StatusBar->Panels()->Items(3)->SetText("");
  GroupBox11->SetEnabled(true);
  // Auto-load runs last, so the stored bindings override the identity binding set above.
  if (IsNickModel && chLoad->Checked()) btnLoadClick(nullptr);
}

void TMWriteForm::CheckBtnClick(TObject* Sender) {
  const int slot = SlotOf(Sender, Button);
  if (slot < 0 || MainForm == nullptr || !MainForm->PluginBound()) return;
  if (MainForm->OperationBusy()) return;
  const int adapter = slotAdapter[slot];
  // After a clean run the LED is set to 2. Otherwise the supply is switched on and off three
  // times, because the LED shows the error.
  if (slotError[slot] == 0) {
    if (SetLED) SetLED(adapter, 2);
    return;
  }
  // The LED shows the error of the last run: the supply blinks instead.
  const int power = GetSupplyVoltage();
  for (int i = 0; i < 3; ++i) {
    MainForm->SetAdapterPower(adapter, power, false);
    // Sleep blocks the message loop for the whole blink.
    Sleep(kIdentifyPauseMs);
    MainForm->SetAdapterPower(adapter, 0, false);
    Sleep(kIdentifyPauseMs);
  }
}

void TMWriteForm::CheckBoxClick(TObject* Sender) {
  const int slot = SlotOf(Sender, CheckBox);
  if (slot < 0 || MainForm == nullptr || !MainForm->PluginBound() || SetLED == nullptr) return;
  if (MainForm->OperationBusy()) return;
  SetLED(slotAdapter[slot], CheckBox[slot]->Checked() ? 1 : 0);
}

void TMWriteForm::GroupBoxContextPopup(TObject* Sender, TPoint, bool&) {
  // Remembers which slot's box opened the popup for pMenuClick; a popup from any other sender
  // stores -1.
  PopupSlot = SlotOf(Sender, GroupBox);
}

void TMWriteForm::pMenuClick(TObject* Sender) {
  if (MainForm && MainForm->OperationBusy()) return;
  for (int i = 0; i < kSlots; ++i) {
    if (Sender == pMenu[i]) {
      // The menu item's adapter is bound to the slot that opened the popup.
      AssignAdapter(PopupSlot, MenuAdapters[i]);
      return;
    }
  }
}

void TMWriteForm::btnSaveClick(TObject*) {
  try {
    TIniFile ini(TMainForm::ProgramIniPath());
    // Keys run Device0 to Device(kSlots-1), numbered from 0, and take each slot's current box
    // caption.
    for (int i = 0; i < kSlots; ++i) ini.WriteString(kSection, Format("Device%d", i), GroupBox[i]->Caption());
    StatusBar->Panels()->Items(3)->SetText(J("※設定を保存しました"));
  } catch (...) {
  }
}

void TMWriteForm::btnLoadClick(TObject*) {
  if (MainForm && MainForm->OperationBusy()) return;
  try {
    TIniFile ini(TMainForm::ProgramIniPath());
    for (int i = 0; i < kSlots; ++i) {
      // Disabled, that is inactive, slots keep their binding, and a missing entry is skipped.
      if (!CheckBox[i]->Enabled()) continue;
      const AnsiString name = ini.ReadString(kSection, Format("Device%d", i), "");
      if (name.empty()) continue;
      for (int a = 0; a < kSlots; ++a) {
        // The first adapter whose nickname equals the stored text is bound. An empty AdapterNames
        // entry never matches, because empty names were skipped above.
        if (AdapterNames[a] == name) {
          AssignAdapter(i, a);
          break;
        }
      }
    }
  } catch (...) {
  }
}

void TMWriteForm::OkBtnClick(TObject*) {
  // The LEDs belong to the adapters a running operation drives.
  if (!IsIdle || (MainForm && MainForm->OperationBusy())) return;
  TMainForm* form = MainForm;
  if (form && form->PluginBound() && SetLED) {
    for (int i = 0; i < kSlots; ++i)
      if (slotState[i] >= 0) SetLED(slotAdapter[i], 0);
    SetLED(form->CurAdapter, 1);
  }
  SaveAutoLoad();
  StatusBar->Panels()->Items(3)->SetText("");
  // Hide rather than Close, so FormClose and its power-off do not run on OK.
  Hide();
}

void TMWriteForm::FormCloseQuery(TObject*, bool& CanClose) {
  // Closing is refused while a run is in progress.
  CanClose = IsIdle && !(MainForm && MainForm->OperationBusy());
}

void TMWriteForm::FormClose(TObject*, TCloseAction&) {
  for (int i = 0; i < kSlots; ++i) {
    // Only slots with a state above 0 are powered off, and every slot is then marked inactive.
    if (slotState[i] > 0 && MainForm) MainForm->SetAdapterPower(slotAdapter[i], 0, false);
    slotState[i] = -1;
  }
}
