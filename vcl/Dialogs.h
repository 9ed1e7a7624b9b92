// Common dialogs and the plain message, question and input boxes.
#pragma once

#include <memory>

#include "vcl/Component.h"
#include "vcl/StdCtrls.h"
#include "vcl/Types.h"

class QPrinter;

class TCommonDialog : public TComponent {
  VCL_CLASS(TCommonDialog)

 public:
  explicit TCommonDialog(TComponent* owner) : TComponent(owner) {}
  // Runs the dialog modally; true when the operator confirmed it.
  virtual bool Execute() = 0;
};

enum TOpenOption {
  ofReadOnly,
  ofOverwritePrompt,
  ofHideReadOnly,
  ofNoChangeDir,
  ofShowHelp,
  ofNoValidate,
  ofAllowMultiSelect,
  ofExtensionDifferent,
  ofPathMustExist,
  ofFileMustExist,
  ofCreatePrompt,
  ofShareAware,
  ofNoReadOnlyReturn,
  ofNoTestFileCreate,
  ofNoNetworkButton,
  ofNoLongNames,
  ofOldStyleDialog,
  ofNoDereferenceLinks,
  ofEnableIncludeNotify,
  ofEnableSizing
};
using TOpenOptions = TSet<TOpenOption>;

class TOpenDialog : public TCommonDialog {
  VCL_CLASS(TOpenDialog)

 public:
  explicit TOpenDialog(TComponent* owner);
  ~TOpenDialog() override;
  bool Execute() override;

  // Names are ANSI paths.
  const AnsiString& FileName() const { return fileName_; }
  void SetFileName(const AnsiString& name) { fileName_ = name; }
  TStrings* Files() { return files_.get(); }
  // "description|pattern[;pattern]|description|pattern..."
  const AnsiString& Filter() const { return filter_; }
  void SetFilter(const AnsiString& filter) { filter_ = filter; }
  // 1-based, as the class library counts filters.
  int FilterIndex() const { return filterIndex_; }
  void SetFilterIndex(int index) { filterIndex_ = index; }
  const AnsiString& DefaultExt() const { return defaultExt_; }
  void SetDefaultExt(const AnsiString& ext) { defaultExt_ = ext; }
  const AnsiString& InitialDir() const { return initialDir_; }
  void SetInitialDir(const AnsiString& dir) { initialDir_ = dir; }
  const AnsiString& Title() const { return title_; }
  void SetTitle(const AnsiString& title) { title_ = title; }
  TOpenOptions Options() const { return options_; }
  void SetOptions(TOpenOptions options) { options_ = options; }

 protected:
  virtual bool Saving() const { return false; }

 private:
  AnsiString fileName_;
  std::unique_ptr<TStringList> files_;
  AnsiString filter_;
  int filterIndex_ = 1;
  AnsiString defaultExt_;
  AnsiString initialDir_;
  AnsiString title_;
  TOpenOptions options_{ofHideReadOnly, ofEnableSizing};
};

class TSaveDialog : public TOpenDialog {
  VCL_CLASS(TSaveDialog)

 public:
  explicit TSaveDialog(TComponent* owner) : TOpenDialog(owner) {}

 protected:
  bool Saving() const override { return true; }
};

// The printer the print dialogs set up and printing uses.
QPrinter* SharedPrinter();

class TPrintDialog : public TCommonDialog {
  VCL_CLASS(TPrintDialog)

 public:
  explicit TPrintDialog(TComponent* owner) : TCommonDialog(owner) {}
  bool Execute() override;
  int Copies() const { return copies_; }
  void SetCopies(int n) { copies_ = n; }

 private:
  int copies_ = 1;
};

class TPrinterSetupDialog : public TCommonDialog {
  VCL_CLASS(TPrinterSetupDialog)

 public:
  explicit TPrinterSetupDialog(TComponent* owner) : TCommonDialog(owner) {}
  bool Execute() override;
};

// Chooses a font; Font is the choice in and out.
class TFontDialog : public TCommonDialog {
  VCL_CLASS(TFontDialog)

 public:
  explicit TFontDialog(TComponent* owner) : TCommonDialog(owner) {}
  bool Execute() override;
  TFont* Font() { return &font_; }
  const TFont* Font() const { return &font_; }
  void SetFont(const TFont* font) { font_.Assign(*font); }

 private:
  TFont font_;
};

// Chooses a colour; Color is the choice in and out.
class TColorDialog : public TCommonDialog {
  VCL_CLASS(TColorDialog)

 public:
  explicit TColorDialog(TComponent* owner) : TCommonDialog(owner) {}
  bool Execute() override;
  TColor Color() const { return color_; }
  void SetColor(TColor c) { color_ = c; }

 private:
  TColor color_ = clBlack;
};

// The plain message box with the application's title and an OK button.
void ShowMessage(const AnsiString& text);

enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };
enum TMsgDlgBtn { mbYes, mbNo, mbOK, mbCancel, mbAbort, mbRetry, mbIgnore, mbAll, mbNoToAll, mbYesToAll, mbHelp };
using TMsgDlgButtons = TSet<TMsgDlgBtn>;
// A message with a picture by type; returns the ModalResult of the button.
int MessageDlg(const AnsiString& text, TMsgDlgType type, TMsgDlgButtons buttons, int helpContext);

// Asks for one line of text; InputBox answers the default when cancelled.
// Masked: the field shows placeholders for the typed characters, and the
// copies this function made of the text are wiped before it returns.
bool InputQuery(const AnsiString& caption, const AnsiString& prompt, AnsiString& value, bool masked = false);
AnsiString InputBox(const AnsiString& caption, const AnsiString& prompt, const AnsiString& defaultValue,
                    bool masked = false);
// Overwrites the bytes of text with zeros, then empties it.
void WipeText(AnsiString& text);
