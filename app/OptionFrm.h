// The operator options: which commands the main window shows, and the
// password that guards this window. Created once at start-up, shown modally.
#pragma once

#include "vcl/Vcl.h"

// The password's stored form is an Argon2id digest string with its salt
// ("$argon2id$..."); a non-empty value without that marker is a clear
// password of an older INI file.
constexpr const char kPasswordMarker[] = "$argon2id$";

// The stored form of a new password (fresh salt); "" when it could not be
// made.
AnsiString MakePasswordDigest(const AnsiString& entered);
// True when entered is the password stored. A clear older value that
// matches is replaced in stored by its digest.
bool MatchPassword(AnsiString& stored, const AnsiString& entered);
// Overwrites an entered text with zeros and empties it.
void WipePassword(AnsiString& text);

class TOptionForm : public TForm {
  VCL_CLASS(TOptionForm)

 public:
  explicit TOptionForm(TComponent* owner);

  TGroupBox* ButtonGroup;
  TCheckBox* chFileOpen;
  TCheckBox* chFileSave;
  TCheckBox* chRead;
  TCheckBox* chWrite;
  TCheckBox* chProgram;
  TCheckBox* chCompare;
  TCheckBox* chErase;
  TCheckBox* chBlankCheck;
  TCheckBox* chClear;
  TCheckBox* chSetting;
  TGroupBox* MacroGroup;
  TCheckBox* chMacroButton;
  TCheckBox* chScript;
  TGroupBox* OtherGroup;
  TCheckBox* chProgramSetting;
  TCheckBox* chAreaAccess;
  TCheckBox* chSecurity;
  TCheckBox* chSerialNumber;
  TCheckBox* chNickName;
  TCheckBox* chGangProgram;
  TCheckBox* chShortCut;
  TGroupBox* PassWordGroup;
  TButton* PasswordBtn;
  TButton* ClearPasswordBtn;
  TButton* btnOK;
  TButton* btnCancel;

  // The stored password while the window is open; handed back only on OK.
  AnsiString WorkPassword;

  void FormShow(TObject* Sender);
  void PasswordBtnClick(TObject* Sender);
  void ClearPasswordBtnClick(TObject* Sender);
  void btnOKClick(TObject* Sender);
  void btnCancelClick(TObject* Sender);
};

extern TOptionForm* OptionForm;
