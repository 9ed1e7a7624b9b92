// The macro recorder, the macro buttons and the main window's side of the
// script window.
#include <algorithm>

#include "app/MSettingFrm.h"
#include "app/MainFrm.h"
#include "app/ProgSetFrm.h"
#include "script/Equation.h"
#include "script/ExtFunc.h"
#include "script/ScrFrm.h"

namespace {

// What the script window says when a device operation holds the chip.
const char kOperationBusy[] = "デバイス操作の実行中です。";

// Single bytes a script literal carries unchanged: printable ASCII and
// half-width katakana, but not the quote that would end it nor the braces
// that the statement cutter counts even inside quotes.
bool LiteralSafe(unsigned char c) {
  if (c == '"' || c == '{' || c == '}') return false;
  return (c >= 0x20 && c < 0x7F) || (c >= 0xA1 && c <= 0xDF);
}

// Brackets are counted even inside quotes: a literal may hold them only
// when they pair up in order.
bool BracketsPair(const AnsiString& text) {
  int depth = 0;
  for (std::size_t i = 0; i < text.size(); i += sjis::CharLen(text, i)) {
    if (text[i] == '(') ++depth;
    if (text[i] == ')' && --depth < 0) return false;
  }
  return depth == 0;
}

// text as a script expression that evaluates to exactly its bytes: one
// literal when it can stand in one, else literals and Chr calls joined with
// "+". A double-byte character stays whole in its literal (the editor keeps
// only whole characters); "//" and "/*" would open a comment even inside
// quotes, so their "/" goes by Chr.
AnsiString ScriptText(const AnsiString& text) {
  const bool brackets = BracketsPair(text);
  AnsiString out;
  AnsiString run;
  bool split = false;
  auto flush = [&] {
    if (run.empty()) return;
    if (!out.empty()) out += "+";
    out += "\"" + run + "\"";
    run.clear();
  };
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t len = sjis::CharLen(text, i);
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const bool comment = c == '/' && i + 1 < text.size() && (text[i + 1] == '/' || text[i + 1] == '*');
    const bool bracket = (c == '(' || c == ')') && !brackets;
    if (len == 2 || (LiteralSafe(c) && !comment && !bracket)) {
      run.append(text, i, len);
      i += len;
      continue;
    }
    flush();
    if (!out.empty()) out += "+";
    out += "Chr(" + IntToStr(c) + ")";
    split = true;
    ++i;
  }
  if (!split) return "\"" + text + "\"";
  flush();
  return out;
}

// The statement for name with text as its quoted argument. The joined value
// of an expression is cut again at its commas by the quote count, so a
// value whose quotes would misplace that cut is handed over in a variable,
// which the function reads whole.
AnsiString QuotedStatement(const AnsiString& name, const AnsiString& text) {
  const AnsiString expr = ScriptText(text);
  const AnsiString value = "\"" + text + "\"";
  if (expr == value || cExtFunc::GetArgText(value, 0) == value) return name + "(" + expr + ");";
  return "MacroArg=" + expr + ";" + name + "(MacroArg);";
}

// The file name part of a path; "/" separates folders as well.
AnsiString FileNamePart(const AnsiString& path) {
  const std::size_t cut = path.find_last_of("\\:/");
  return cut == AnsiString::npos ? path : path.substr(cut + 1);
}

}  // namespace

void TMainForm::MacroRecord(const AnsiString& name, const AnsiString& arg, bool quote) {
  if (OnMacroRecord) OnMacroRecord(name, arg, quote);
  if (!Recording || name.empty()) return;
  if (!ScrForm) return;
  // A line offered while a script runs is refused there and lost.
  ScrForm->AddScriptLine(quote ? QuotedStatement(name, arg) : name + "(" + arg + ");");
}

void TMainForm::mnMRecClick(TObject*) {
  TStatusPanel* mark = StatusBar->Panels()->Items(3);
  if (mnMRec->Checked()) {
    Recording = false;
    mnMRec->SetChecked(false);
    mark->SetStyle(psText);
    ShowStatus(MF_stm_MacRecEnd, false);
    if (ScrForm) {
      mnScrEdit->SetChecked(true);
      ScrForm->Show();
      ScrForm->BringToFront();
    }
    return;
  }
  if (!ScrForm || !ScrForm->ClearScript()) {
    ShowStatus(MF_stm_ExecScrp, false);
    return;
  }
  Recording = true;
  mnMRec->SetChecked(true);
  mark->SetStyle(psOwnerDraw);
  StatusBar->Invalidate();
  ShowStatus(MF_stm_MacRecBgn, false);
  // The header restores the selection the recording starts from.
  MacroRecord("SelectDLL", CurType, true);
  MacroRecord("SelectInterface", cbPort->Text(), true);
  MacroRecord("SelectMaker", CurVendor, true);
  MacroRecord("SelectDevice", CurDevice, true);
  MacroRecord("DataMode", IntToStr(cbDataMode->ItemIndex()), false);
  MacroRecord("MemClear", "", false);
  MacroRecord("ProgramSetting", ProgSetForm ? ProgSetForm->GetStepsText() : AnsiString(), false);
}

void TMainForm::mnPlayClick(TObject*) {
  if (!ScrForm) return;
  // A script started from a running operation's message pump would drive
  // the chip under the operation.
  if (OperationBusy()) {
    ShowStatus(win32::Utf8ToAnsi(kOperationBusy), false);
    return;
  }
  ScrForm->RunScript();
}

void TMainForm::mnScrEditClick(TObject*) {
  if (!ScrForm) return;
  if (!mnScrEdit->Checked()) {
    mnScrEdit->SetChecked(true);
    ScrForm->Show();
  } else {
    mnScrEdit->SetChecked(false);
    ScrForm->Hide();
  }
}

void TMainForm::mnScrSettingClick(TObject*) {
  if (MSettingForm) MSettingForm->ShowModal();
}

void TMainForm::MBtnClick(TObject* Sender) {
  TToolButton* const buttons[] = {MBtn1, MBtn2, MBtn3, MBtn4, MBtn5, MBtn6, MBtn7, MBtn8};
  const auto* it = std::find(std::begin(buttons), std::end(buttons), Sender);
  if (it == std::end(buttons)) return;
  const int index = static_cast<int>(it - std::begin(buttons));
  if (OperationBusy()) {
    ShowStatus(win32::Utf8ToAnsi(kOperationBusy), false);
    return;
  }
  if (!ScrForm) return;
  ShowStatus("Running:" + FileNamePart(MacroFiles[index]), false);
  MacroBtnBar->SetEnabled(false);
  AnsiString result;
  try {
    result = ScrForm->RunScriptFile(MacroFiles[index]);
  } catch (...) {
    MacroBtnBar->SetEnabled(true);
    throw;
  }
  MacroBtnBar->SetEnabled(true);
  ShowStatus(result.empty() ? AnsiString("Script end.") : result, false);
}

void TMainForm::SetMacroButton(int index, const AnsiString& name, const AnsiString& file, bool showLabel) {
  if (index < 0 || index > 7) return;
  TToolButton* const buttons[] = {MBtn1, MBtn2, MBtn3, MBtn4, MBtn5, MBtn6, MBtn7, MBtn8};
  TToolButton* button = buttons[index];
  MacroNames[index] = name;
  MacroFiles[index] = file;
  const AnsiString number = "M" + IntToStr(index + 1);
  if (!file.empty()) {
    button->SetHint(name);
    button->SetCaption(!name.empty() && showLabel ? name : number);
    button->SetEnabled(true);
    button->SetVisible(true);
  } else {
    button->SetHint("");
    button->SetCaption(number);
    button->SetEnabled(false);
    button->SetVisible(!ShowMacroLabel);
  }
  // A named button is as wide as its name: the band makes room for all.
  CoolBar->BandOf(MacroBtnBar)->SetWidth(std::max(8 * 40, MacroBtnBar->ContentWidth()) + 16);
}
