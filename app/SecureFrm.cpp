/*
 * Edits a chip's protect register and locks chips, through the plug-in's MultiSecurityControl
 * entry on the main window's current adapter. The menu handler calls Prepare with the bus, whether
 * the entry exists and the menu item's tag, then shows the window modally. Each action button
 * powers the adapter on through PowerOn, makes its calls, then powers off. The calls use type 0 to
 * read, 1 to clear, 2 to write or to protect a block range, and 3 to protect the whole chip.
 * ProtectKind, set by Prepare, picks between the two protect forms.
 */
#include "app/SecureFrm.h"

#include "app/MainFrm.h"
#include "app/PluginSlots.h"

TSecureForm* SecureForm = nullptr;

namespace {

// Converts a UTF-8 literal to the ANSI code page for captions and messages.
AnsiString J(const char* utf8) { return win32::Utf8ToAnsi(utf8); }

// A hex field: 0 when empty or not hex.
int HexField(const TEdit* edit) { return static_cast<int>(StrToInt64Def("$" + edit->Text(), 0) & 0x7FFFFFFF); }

// Uppercase only: the key handler has already folded lowercase letters to uppercase.
bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

}  // namespace

TSecureForm::TSecureForm(TComponent* owner) : TForm(owner) {
  SetName("SecureForm");
  SetCaption(J("プロテクトレジスタの編集"));
  SetBorderStyle(bsDialog);
  SetPosition(poMainFormCenter);
  SetBounds(0, 0, 330, 230);

  // OK only closes the dialog with mrOk; each action takes effect at its own button.
  OkBtn = MakeControl<TButton>(this, this, "OkBtn", 236, 12, 80, 25);
  OkBtn->SetCaption("&OK");
  OkBtn->SetDefault(true);
  OkBtn->SetModalResult(mrOk);

  GroupBox1 = MakeControl<TGroupBox>(this, this, "GroupBox1", 8, 4, 220, 84);
  GroupBox1->SetCaption(J("プロテクトレジスタ"));
  pnlProtectReg = MakeControl<TPanel>(this, GroupBox1, "pnlProtectReg", 12, 20, 60, 22);
  pnlProtectReg->SetBevelOuter(bvLowered);
  // Three hex digits, the width that the key handler allows and AdrEditExit produces.
  pnlProtectReg->SetCaption("000");
  AdrEdit = MakeControl<TEdit>(this, GroupBox1, "AdrEdit", 12, 50, 60, 21);
  AdrEdit->SetText("000");
  ReadBtn = MakeControl<TButton>(this, GroupBox1, "ReadBtn", 96, 18, 112, 25);
  ReadBtn->SetCaption(J("読み込み(&R)"));
  WriteBtn = MakeControl<TButton>(this, GroupBox1, "WriteBtn", 96, 48, 112, 25);
  WriteBtn->SetCaption(J("書き込み(&W)"));

  GroupBox2 = MakeControl<TGroupBox>(this, this, "GroupBox2", 8, 94, 220, 84);
  GroupBox2->SetCaption(J("プロテクトブロック(HEX)"));
  Label1 = MakeControl<TLabel>(this, GroupBox2, "Label1", 12, 24, 40, 13);
  Label1->SetCaption(J("開始"));
  edStartBlock = MakeControl<TEdit>(this, GroupBox2, "edStartBlock", 70, 20, 30, 21);
  // Two hex digits each, because ProtectBtnClick packs the block values one per byte.
  edStartBlock->SetMaxLength(2);
  edStartBlock->SetText("00");
  Label2 = MakeControl<TLabel>(this, GroupBox2, "Label2", 12, 54, 56, 13);
  Label2->SetCaption(J("ブロック数"));
  edBlockCount = MakeControl<TEdit>(this, GroupBox2, "edBlockCount", 70, 50, 30, 21);
  edBlockCount->SetMaxLength(2);
  edBlockCount->SetText("00");
  ClearBtn = MakeControl<TButton>(this, GroupBox2, "ClearBtn", 112, 18, 96, 25);
  ClearBtn->SetCaption(J("クリア(&C)"));
  ProtectBtn = MakeControl<TButton>(this, GroupBox2, "ProtectBtn", 112, 48, 96, 25);
  ProtectBtn->SetCaption(J("プロテクト(&P)"));

  StatusBar = MakeControl<TStatusBar>(this, this, "StatusBar", 0, 184, 330, 19);
  StatusBar->SetAlign(alBottom);
  StatusBar->SetSimplePanel(true);

  // One key handler filters all three fields to hex digits.
  for (TEdit* e : {AdrEdit, edStartBlock, edBlockCount}) e->OnKeyPress = Bind(this, &TSecureForm::AdrEditKeyPress);
  AdrEdit->OnExit = Bind(this, &TSecureForm::AdrEditExit);
  ReadBtn->OnClick = Bind(this, &TSecureForm::ReadBtnClick);
  WriteBtn->OnClick = Bind(this, &TSecureForm::WriteBtnClick);
  ClearBtn->OnClick = Bind(this, &TSecureForm::ClearBtnClick);
  ProtectBtn->OnClick = Bind(this, &TSecureForm::ProtectBtnClick);
}

// Microwire with the entry enables every action; SPI with the entry leaves only the protect
// button; without the entry no action is enabled.
void TSecureForm::Prepare(bool microwire, bool hasEntry, int kind) {
  // The register itself is reached on Microwire chips only; without the
  // plug-in's entry (the SPI library has none) nothing here can work.
  const bool registerAccess = microwire && hasEntry;
  for (TControl* c : std::initializer_list<TControl*>{pnlProtectReg, AdrEdit, ReadBtn, WriteBtn, ClearBtn})
    c->SetEnabled(registerAccess);
  ProtectBtn->SetEnabled(hasEntry);
  ProtectKind = kind;
  edStartBlock->SetEnabled(kind == 2);
  edBlockCount->SetEnabled(kind == 2);
}

void TMainForm::mnSecurityCtrlClick(TObject*) {
  if (OperationBusy()) return;  // one operation at a time
  if (!SecureForm) return;
  // The interface combo's text picks the bus, and the menu item's Tag carries the protect kind.
  SecureForm->Prepare(ComboSelectedText(cbInterface) == "MCW", PluginBound() && MultiSecurityControl != nullptr,
                      mnSecurityCtrl->Tag());
  SecureForm->ShowModal();
}

void TSecureForm::AdrEditKeyPress(TObject* Sender, char& Key) {
  // Folds a to z onto A to Z by subtracting 32, so 'f' (0x66) becomes 'F' (0x46).
  if (Key >= 'a' && Key <= 'z') Key = static_cast<char>(Key - 32);
  const unsigned char c = static_cast<unsigned char>(Key);
  if (c < 0x20) return;  // backspace and the other control keys always pass
  // Setting Key to 0 drops the keystroke; bytes of 0x80 and above are not filtered here.
  if (c < 0x80 && !IsHexDigit(Key)) {
    Key = 0;
    return;
  }
  const auto* edit = dynamic_cast<TEdit*>(static_cast<TComponent*>(Sender));
  // A field that already holds three characters takes no more keys unless a selection is there to
  // be replaced; the two-digit fields stop earlier at their MaxLength.
  if (edit && edit->Text().size() >= 3 && edit->SelLength() == 0) Key = 0;
}

// Normalises the field to three uppercase digits: 1A becomes 01A and an empty field 000. The
// dollar prefix in HexField marks the text as hex.
void TSecureForm::AdrEditExit(TObject*) { AdrEdit->SetText(Format("%03X", HexField(AdrEdit))); }

void TSecureForm::SetStatus(const AnsiString& text) { StatusBar->SetSimpleText(text); }

bool TSecureForm::PowerOn() {
  // Refuses while another operation runs or when the plug-in entry is missing, before any power is
  // applied.
  if (!MainForm || MainForm->OperationBusy() || !MainForm->PluginBound() || !MultiSecurityControl) return false;
  if (MainForm->DevicePowerOn()) return true;
  SetStatus(J("エラーが発生しました。"));
  return false;
}

// Relies on MainForm, which PowerOn has checked before any caller gets here.
void TSecureForm::PowerOff() { MainForm->DevicePowerOff(); }

void TSecureForm::ReadBtnClick(TObject*) {
  if (!PowerOn()) return;
  // Type 0 reads. Power goes off before the result is checked, so an error does not leave the
  // adapter powered.
  const int value = MultiSecurityControl(MainForm->CurAdapter, 0, 0);
  PowerOff();
  // A negative answer is no register value.
  if (value < 0) {
    SetStatus(J("エラーが発生しました。"));
    return;
  }
  // Shown as three hex digits: 0x1F appears as 01F.
  pnlProtectReg->SetCaption(Format("%03X", value));
  SetStatus(J("読み出し成功!"));
}

// The plug-in does not report whether a register write or clear took (a
// locked register, or no chip, ignores it): the register read back says.
// It took when it now holds what was asked, or at least changed (a register
// narrower than the value keeps only its low bits).
bool TSecureForm::ChangeRegister(int type, int value, bool (*holds)(int now, int value)) {
  // Reads, changes, then reads again. Clearing a register that read 0x000 and now reads 0xFFF
  // took, since the value changed. Writing 0x123 to a register already at 0x123 took, since it
  // holds the value. A negative read on either side never counts.
  const int adapter = MainForm->CurAdapter;
  const int before = MultiSecurityControl(adapter, 0, 0);
  MultiSecurityControl(adapter, type, value);
  const int after = MultiSecurityControl(adapter, 0, 0);
  PowerOff();
  const bool took = before >= 0 && after >= 0 && (after != before || holds(after, value));
  if (!took) SetStatus(J("エラーが発生しました。"));
  return took;
}

void TSecureForm::WriteBtnClick(TObject*) {
  if (!PowerOn()) return;
  const auto same = [](int now, int value) { return now == value; };
  // Only the low 16 bits of the field are written.
  if (ChangeRegister(2, HexField(AdrEdit) & 0xFFFF, same)) SetStatus(J("書き込み成功!"));
}

void TSecureForm::ClearBtnClick(TObject*) {
  if (!PowerOn()) return;
  // A cleared register reads all ones: it protects nothing.
  const auto cleared = [](int now, int) { return now > 0 && (now & (now + 1)) == 0; };
  if (ChangeRegister(1, 0, cleared)) SetStatus(J("プロテクトのクリアを行いました。"));
}

void TSecureForm::ProtectBtnClick(TObject*) {
  const AnsiString question = J(
      "プロテクトを行うと、デバイスは書込み禁止になり、デバイスによっては解除できません。よろしいですか？");
  // Asks before powering on, so Cancel leaves the chip untouched.
  if (Application->MessageBox(question, "", win32::MB_OKCANCEL) != win32::IDOK) return;
  if (!PowerOn()) return;
  // The count goes in the high byte and the start in the low byte: start 10 and count 04 give
  // 0x0410.
  if (ProtectKind == 2)
    MultiSecurityControl(MainForm->CurAdapter, 2, HexField(edBlockCount) * 256 + HexField(edStartBlock));
  else
    MultiSecurityControl(MainForm->CurAdapter, 3, 0);
  PowerOff();
  SetStatus(J("プロテクトを行いました。"));
}
