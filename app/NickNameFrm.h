// The adapter nicknames: which adapters are plugged, their LED for telling
// them apart, and the names stored in them. The window talks to the driver
// itself, one short-lived handle per action, and knows nothing of the main
// window: the nickname tool runs it on its own.
#pragma once

#include <functional>

#include "platform/win32/win32.h"
#include "vcl/Vcl.h"

class TNickNameForm : public TForm {
  VCL_CLASS(TNickNameForm)

 public:
  static constexpr int kRows = 10;
  // The adapter stores 8 bytes of Shift-JIS.
  static constexpr int kNameBytes = 8;

  explicit TNickNameForm(TComponent* owner);

  TGroupBox* GroupBox1;
  TGroupBox* GroupBox2;
  TGroupBox* GroupBox3;
  TGroupBox* GroupBox4;
  TGroupBox* GroupBox5;
  TGroupBox* GroupBox6;
  TGroupBox* GroupBox7;
  TGroupBox* GroupBox8;
  TGroupBox* GroupBox9;
  TGroupBox* GroupBox10;
  TCheckBox* CheckBox1;
  TCheckBox* CheckBox2;
  TCheckBox* CheckBox3;
  TCheckBox* CheckBox4;
  TCheckBox* CheckBox5;
  TCheckBox* CheckBox6;
  TCheckBox* CheckBox7;
  TCheckBox* CheckBox8;
  TCheckBox* CheckBox9;
  TCheckBox* CheckBox10;
  TEdit* Edit1;
  TEdit* Edit2;
  TEdit* Edit3;
  TEdit* Edit4;
  TEdit* Edit5;
  TEdit* Edit6;
  TEdit* Edit7;
  TEdit* Edit8;
  TEdit* Edit9;
  TEdit* Edit10;
  TButton* Button1;
  TButton* Button2;
  TButton* Button3;
  TButton* Button4;
  TButton* Button5;
  TButton* Button6;
  TButton* Button7;
  TButton* Button8;
  TButton* Button9;
  TButton* Button10;
  TGroupBox* GroupBox11;
  TButton* RefreshBtn;
  TButton* WriteBtn;
  TBitBtn* OkBtn;

  // The host program's word on an operation running on the adapters: while
  // it holds, the window leaves them alone. Nomivex has none.
  std::function<bool()> Busy;

  // Row i (0..9) belongs to adapter index i.
  TCheckBox* RowCheck(int i) const { return checks_[i]; }
  TEdit* RowEdit(int i) const { return edits_[i]; }
  TButton* RowButton(int i) const { return buttons_[i]; }

  // Device access, each call with its own handle.
  static win32::HANDLE OpenAdapterDevice(int i);
  static bool AdapterExists(int i);
  static AnsiString QueryNickName(win32::HANDLE h);
  // The leading whole characters of text that fit the adapter's 8 bytes,
  // zero-filled; false when the request failed.
  static bool StoreNickName(win32::HANDLE h, const AnsiString& text);
  static AnsiString ReadAdapterNickName(int i);
  // false when the adapter cannot be opened or refused the name.
  static bool WriteAdapterNickName(int i, const AnsiString& text);
  static bool SendLedPattern(win32::HANDLE h, int value);
  // Runs the LED through its three colours four times, 100 ms each, then off.
  static void IdentifyAdapter(int i);
  // The leading whole Shift-JIS characters of text within kNameBytes bytes.
  static AnsiString FitNickName(const AnsiString& text);
  // An edit's text that grew from before to now beyond kNameBytes: before
  // with the whole characters of the change that fit; cursor gets the
  // character position after them.
  static AnsiString FitEditText(const AnsiString& before, const AnsiString& now, int* cursor);

  void FormActivate(TObject* Sender);
  void RefreshBtnClick(TObject* Sender);
  void EditKeyPress(TObject* Sender, char& Key);
  void EditChange(TObject* Sender);
  void WriteBtnClick(TObject* Sender);
  void CheckClick(TObject* Sender);
  void OkBtnClick(TObject* Sender);

 private:
  int RowOf(const TObject* control) const;

  TCheckBox* checks_[kRows];
  TEdit* edits_[kRows];
  TButton* buttons_[kRows];
  // The last text of each edit that fitted the adapter.
  AnsiString accepted_[kRows];
  // The window's own message box took the focus: its return does not
  // refresh.
  bool reporting_ = false;
};

extern TNickNameForm* NickNameForm;
