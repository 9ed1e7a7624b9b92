#include "app/AreaFrm.h"

#include <initializer_list>

#include "app/HexEdit.h"
#include "app/MainFrm.h"

TAreaForm* AreaForm = nullptr;

namespace {

AnsiString J(const char* utf8) { return win32::Utf8ToAnsi(utf8); }

int HexDigits(std::int64_t value) {
  int n = 1;
  while (value >= 16) {
    value /= 16;
    ++n;
  }
  return n;
}

int ChipSize() { return MainForm ? MainForm->DataBufSize : 0; }

}  // namespace

TAreaForm::TAreaForm(TComponent* owner) : TForm(owner) {
  SetName("AreaForm");
  SetCaption(J("領域を指定したアクセス"));
  SetBorderStyle(bsDialog);
  SetPosition(poMainFormCenter);
  SetBounds(0, 0, 400, 236);

  Label1 = MakeControl<TLabel>(this, this, "Label1", 12, 12, 110, 13);
  Label1->SetCaption(J("開始アドレス(hex)"));
  StartAdr = MakeControl<TEdit>(this, this, "StartAdr", 128, 8, 80, 21);
  StartAdr->SetText("000");
  Label2 = MakeControl<TLabel>(this, this, "Label2", 12, 38, 110, 13);
  Label2->SetCaption(J("終了アドレス(hex)"));
  EndAdr = MakeControl<TEdit>(this, this, "EndAdr", 128, 34, 80, 21);
  EndAdr->SetText("0FF");
  Label3 = MakeControl<TLabel>(this, this, "Label3", 12, 64, 110, 13);
  Label3->SetCaption(J("長さ(hex)"));
  AdrLength = MakeControl<TEdit>(this, this, "AdrLength", 128, 60, 80, 21);
  AdrLength->SetText("100");
  AdrLength->SetEnabled(false);

  AdrMode = MakeControl<TRadioGroup>(this, this, "AdrMode", 8, 88, 290, 66);
  AdrMode->SetCaption(J("アドレス指定方法"));
  AdrMode->Items()->Add(J("開始アドレスから終了アドレスまで"));
  AdrMode->Items()->Add(J("開始アドレスから長さで指定されたバイト数"));
  AdrMode->SetItemIndex(0);

  ReadBtn = MakeControl<TButton>(this, this, "ReadBtn", 308, 8, 84, 25);
  ReadBtn->SetCaption(J("読み出し(&R)"));
  WriteBtn = MakeControl<TButton>(this, this, "WriteBtn", 308, 38, 84, 25);
  WriteBtn->SetCaption(J("書き込み(&W)"));
  CmpBtn = MakeControl<TButton>(this, this, "CmpBtn", 308, 68, 84, 25);
  CmpBtn->SetCaption(J("比較(&C)"));
  CloseBtn = MakeControl<TButton>(this, this, "CloseBtn", 308, 129, 84, 25);
  CloseBtn->SetCaption(J("閉じる(&C)"));

  StatusBar = MakeControl<TStatusBar>(this, this, "StatusBar", 0, 190, 400, 19);
  StatusBar->SetAlign(alBottom);
  StatusBar->SetSimplePanel(true);

  OnShow = Bind(this, &TAreaForm::FormShow);
  OnCloseQuery = Bind(this, &TAreaForm::FormCloseQuery);
  AdrMode->OnClick = Bind(this, &TAreaForm::AdrModeClick);
  for (TEdit* e : {StartAdr, EndAdr, AdrLength}) e->OnKeyPress = Bind(this, &TAreaForm::AdrKeyPress);
  StartAdr->OnExit = Bind(this, &TAreaForm::EndAdrExit);
  EndAdr->OnExit = Bind(this, &TAreaForm::EndAdrExit);
  AdrLength->OnExit = Bind(this, &TAreaForm::AdrLengthExit);
  ReadBtn->OnClick = Bind(this, &TAreaForm::ReadBtnClick);
  WriteBtn->OnClick = Bind(this, &TAreaForm::WriteBtnClick);
  CmpBtn->OnClick = Bind(this, &TAreaForm::CmpBtnClick);
  CloseBtn->OnClick = Bind(this, &TAreaForm::CloseBtnClick);
}

void TMainForm::mnAreaAccessClick(TObject*) {
  if (OperationBusy()) return;  // one operation at a time
  if (AreaForm) AreaForm->ShowModal();
}

int TAreaForm::AddressDigits() const { return HexDigits(ChipSize() > 0 ? ChipSize() - 1 : 0); }

AnsiString TAreaForm::AddressFormat() const { return Format("%%0%dX", AddressDigits()); }

AnsiString TAreaForm::FieldText(std::int64_t value) const {
  // A range typed backwards has no length: it shows as 0, which the
  // actions refuse.
  if (value < 0) value = 0;
  return Format(Format("%%0%dllX", AddressDigits()).c_str(), static_cast<long long>(value));
}

void TAreaForm::InitAreaFields() {
  const int size = ChipSize();
  const int n = AddressDigits();
  StartAdr->SetMaxLength(n);
  EndAdr->SetMaxLength(n);
  // The whole chip's length needs one digit more when the size is a power
  // of 16 (256 bytes: 100).
  AdrLength->SetMaxLength(HexDigits(size));
  StartAdr->SetText(FieldText(0));
  EndAdr->SetText(FieldText(size - 1));
  AdrLength->SetText(FieldText(size));
}

void TAreaForm::FormShow(TObject*) { InitAreaFields(); }

void TAreaForm::AdrModeClick(TObject*) {
  const bool byEnd = AdrMode->ItemIndex() == 0;
  EndAdr->SetEnabled(byEnd);
  AdrLength->SetEnabled(!byEnd);
}

void TAreaForm::AdrKeyPress(TObject*, char& Key) {
  if (Key != ' ') HexKeyFilter(Key);  // the space passes here
}

void TAreaForm::EndAdrExit(TObject*) {
  AdrLength->SetText(FieldText(HexFieldValue(EndAdr) - HexFieldValue(StartAdr) + 1));
}

void TAreaForm::AdrLengthExit(TObject*) {
  EndAdr->SetText(FieldText(HexFieldValue(StartAdr) + HexFieldValue(AdrLength) - 1));
}

bool TAreaForm::CheckArea(std::int64_t start, std::int64_t length) {
  StatusBar->SetSimpleText("");
  const std::int64_t size = ChipSize();
  if (start < 0 || length < 1 || start >= size || start + length > size) {
    StatusBar->SetSimpleText(J("※アドレス範囲エラーです"));
    return false;
  }
  if (MainForm && MainForm->WordMode() && ((start | length) & 1) != 0) {
    StatusBar->SetSimpleText(J("※アドレスのアラインエラーです"));
    return false;
  }
  return true;
}

void TAreaForm::RunArea(int action) {
  if (!MainForm || MainForm->OperationBusy() || running_) return;  // one operation at a time
  const std::int64_t start = HexFieldValue(StartAdr);
  const std::int64_t length = HexFieldValue(AdrLength);
  if (!CheckArea(start, length)) return;
  static const char* const kMacro[3] = {"Read", "Write", "Verify"};
  const int s = static_cast<int>(start), n = static_cast<int>(length);
  MainForm->MacroRecord(kMacro[action], Format("0x%x,0x%x", s, n), false);

  // The operation pumps messages while it runs: a second click must not
  // start another one over it.
  TButton* const buttons[4] = {ReadBtn, WriteBtn, CmpBtn, CloseBtn};
  bool enabled[4];
  for (int i = 0; i < 4; ++i) {
    enabled[i] = buttons[i]->Enabled();
    buttons[i]->SetEnabled(false);
  }
  running_ = true;
  int code = 0;
  switch (action) {
    case 0: code = MainForm->DeviceRead(0, s, n); break;
    case 1: code = MainForm->DeviceWrite(0, s, n); break;
    default: code = MainForm->DeviceRead(1, s, n); break;
  }
  running_ = false;
  for (int i = 0; i < 4; ++i) buttons[i]->SetEnabled(enabled[i]);

  static const char* const kFailure[3] = {"※読み出しエラーが発生しました", "※書き込みエラーが発生しました",
                                          "※比較エラーが発生しました"};
  StatusBar->SetSimpleText(J(code == 0 || code == 9 ? "成功！" : kFailure[action]));
}

void TAreaForm::ReadBtnClick(TObject*) { RunArea(0); }

void TAreaForm::WriteBtnClick(TObject*) { RunArea(1); }

void TAreaForm::CmpBtnClick(TObject*) { RunArea(2); }

void TAreaForm::CloseBtnClick(TObject*) { Close(); }

void TAreaForm::FormCloseQuery(TObject*, bool& CanClose) {
  // A close asked for while the action runs waits for its end.
  if (running_) CanClose = false;
}
