// The buffer search: a byte or word pattern, as hex values or as text,
// found in the edit buffer from the grid's current cell and shown
// highlighted in the main window's grid.
#pragma once

#include "vcl/Vcl.h"

class TFindForm : public TForm {
  VCL_CLASS(TFindForm)

 public:
  explicit TFindForm(TComponent* owner);
  ~TFindForm() override;

  TLabel* Label1;
  TEdit* FText;
  TLabel* Label2;
  TLabel* Label3;
  TRadioGroup* Mode;
  TButton* FindBtn;
  TButton* CloseBtn;
  TStatusBar* StatusBar;

  void FormCreate(TObject* Sender);
  void FTextChange(TObject* Sender);
  void FTextKeyPress(TObject* Sender, char& Key);
  void ModeClick(TObject* Sender);
  void FormClose(TObject* Sender, TCloseAction& Action);
  void CloseBtnClick(TObject* Sender);
  void FindBtnClick(TObject* Sender);

  void StartSearch();
  void FindNext();
  // The chip changed: the search starts anew and its highlight goes.
  void EndSearch();

  // The pattern of FText for the unit size: its bytes, at most 256 (128
  // words in word mode); 0 when there is none, also when an item is not a
  // hex number.
  static int BuildPattern(const AnsiString& text, bool textMode, bool wordMode, unsigned char* pattern);

  static constexpr int kMaxPattern = 256;
  int Position = -1;  // byte offset of the next comparison; -1 starts anew
  unsigned char Pattern[kMaxPattern] = {};
  int PatternLength = 0;  // bytes

 private:
  void SetStatus(const AnsiString& text);
  void HighlightOff();
};

extern TFindForm* FindForm;
