/*
 * Searches the edit buffer for a byte or word pattern, typed as comma-separated hex values or as
 * text. It marks the hit through MainForm's HighlightOn, HighlightStart and HighlightLength, then
 * repaints its grid. Position is the shared state: -1 makes the next Find click build the pattern
 * with BuildPattern and start from the grid's current cell, and any other value continues after
 * the previous hit. Editing the text, switching the mode, closing the window or EndSearch set it
 * back to -1; the unit is a byte or a word, as MainForm->WordMode reports.
 */
#include "app/FindFrm.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "app/MainFrm.h"

TFindForm* FindForm = nullptr;

namespace {

bool HexDigit(unsigned char c, unsigned& value) {
  if (c >= '0' && c <= '9') value = c - '0';
  else if (c >= 'A' && c <= 'F') value = c - 'A' + 10;
  else if (c >= 'a' && c <= 'f') value = c - 'a' + 10;
  else return false;
  return true;
}

}  // namespace

TFindForm::TFindForm(TComponent* owner) : TForm(owner) {
  SetName("FindForm");
  SetCaption(win32::Utf8ToAnsi("検索"));
  SetBorderStyle(bsDialog);
  SetFormStyle(fsStayOnTop);
  SetPosition(poMainFormCenter);
  SetBounds(0, 0, 470, 200);
  auto label = [this](const char* name, const char* text, int x, int y) {
    auto* l = new TLabel(this);
    l->SetName(name);
    l->SetParent(this);
    l->SetBounds(x, y, 450, 14);
    l->SetCaption(win32::Utf8ToAnsi(text));
    return l;
  };
  Label1 = label("Label1", "検索データ", 8, 10);
  FText = new TEdit(this);
  FText->SetName("FText");
  FText->SetParent(this);
  FText->SetBounds(8, 26, 360, 21);
  FText->SetText("");
  Label2 = label("Label2", "※バイナリ検索での複数データの指定は、カンマで区切ってください。", 8, 104);
  Label3 = label("Label3", "例）33,55,AA", 20, 120);
  Mode = new TRadioGroup(this);
  Mode->SetName("Mode");
  Mode->SetParent(this);
  Mode->SetBounds(8, 54, 250, 42);
  Mode->SetCaption(win32::Utf8ToAnsi("検索モード"));
  Mode->SetColumns(2);
  Mode->Items()->Add(win32::Utf8ToAnsi("バイナリ"));
  Mode->Items()->Add(win32::Utf8ToAnsi("テキスト"));
  Mode->SetItemIndex(0);
  FindBtn = new TButton(this);
  FindBtn->SetName("FindBtn");
  FindBtn->SetParent(this);
  FindBtn->SetBounds(378, 24, 80, 25);
  FindBtn->SetCaption(win32::Utf8ToAnsi("次を検索"));
  CloseBtn = new TButton(this);
  CloseBtn->SetName("CloseBtn");
  CloseBtn->SetParent(this);
  CloseBtn->SetBounds(378, 56, 80, 25);
  CloseBtn->SetCaption(win32::Utf8ToAnsi("終了"));
  StatusBar = new TStatusBar(this);
  StatusBar->SetName("StatusBar");
  StatusBar->SetParent(this);
  StatusBar->SetAlign(alBottom);
  StatusBar->SetSimplePanel(true);
  FText->OnChange = Bind(this, &TFindForm::FTextChange);
  FText->OnKeyPress = Bind(this, &TFindForm::FTextKeyPress);
  Mode->OnClick = Bind(this, &TFindForm::ModeClick);
  FindBtn->OnClick = Bind(this, &TFindForm::FindBtnClick);
  CloseBtn->OnClick = Bind(this, &TFindForm::CloseBtnClick);
  OnCreate = Bind(this, &TFindForm::FormCreate);
  OnClose = Bind(this, &TFindForm::FormClose);
}

TFindForm::~TFindForm() {
  // The global is cleared only while it still points here, so later callers find null rather than
  // a freed form.
  if (FindForm == this) FindForm = nullptr;
}

void TFindForm::SetStatus(const AnsiString& text) { StatusBar->SetSimpleText(text); }

void TFindForm::HighlightOff() {
  if (!MainForm) return;
  MainForm->HighlightOn = false;
  MainForm->DGrid->Invalidate();
}

void TFindForm::FormCreate(TObject*) { Position = -1; }

void TFindForm::FTextChange(TObject*) { Position = -1; }

void TFindForm::FTextKeyPress(TObject*, char& Key) {
  // Only binary mode is filtered: letters are upper-cased, control keys such as Backspace pass,
  // and any other character outside 0-9, A-F and the comma becomes 0 so it is discarded.
  if (Mode->ItemIndex() != 0) return;
  unsigned char c = static_cast<unsigned char>(Key);
  if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 'a' + 'A');
  if (c >= 32 && !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || c == ',')) c = 0;
  Key = static_cast<char>(c);
}

void TFindForm::ModeClick(TObject*) {
  FText->SetText("");
  HighlightOff();
  Position = -1;
}

void TFindForm::FormClose(TObject*, TCloseAction&) {
  HighlightOff();
  Position = -1;
  SetStatus("");
}

void TFindForm::CloseBtnClick(TObject*) {
  Position = -1;
  Close();
}

void TFindForm::EndSearch() {
  Position = -1;
  if (MainForm) MainForm->HighlightOn = false;
  SetStatus("");
}

void TFindForm::FindBtnClick(TObject*) {
  // The grid and the buffer belong to a running operation.
  if (!MainForm || MainForm->OperationBusy()) return;
  // A cleared Position means the text, the mode or the last result changed, so the pattern and
  // start are built again.
  if (Position == -1)
    StartSearch();
  else
    FindNext();
}

int TFindForm::BuildPattern(const AnsiString& text, bool textMode, bool wordMode, unsigned char* pattern) {
  // A word pattern holds as many bytes as a byte pattern: 128 words.
  const int maxUnits = wordMode ? kMaxPattern / 2 : kMaxPattern;
  int units = 0;
  auto put = [&](unsigned value) {
    // Values past the limit are dropped without notice, so a longer text is cut to its first 256
    // bytes.
    if (units >= maxUnits) return;
    if (wordMode) {
      // Word values are stored low byte first.
      pattern[2 * units] = static_cast<unsigned char>(value & 0xFF);
      pattern[2 * units + 1] = static_cast<unsigned char>((value >> 8) & 0xFF);
    } else {
      pattern[units] = static_cast<unsigned char>(value & 0xFF);
    }
    ++units;
  };
  if (textMode) {
    // In word mode each character is a word, sign-extended.
    for (char ch : text) put(static_cast<unsigned>(static_cast<int>(static_cast<signed char>(ch))));
  } else {
    std::size_t i = 0;
    while (i <= text.size()) {
      std::size_t end = text.find(',', i);
      if (end == AnsiString::npos) end = text.size();
      std::size_t a = i, b = end;
      while (a < b && static_cast<unsigned char>(text[a]) <= ' ') ++a;
      while (b > a && static_cast<unsigned char>(text[b - 1]) <= ' ') --b;
      if (a < b) {  // an empty item adds nothing
        // put keeps only the low byte, or low word, of the value: "1FF" gives FF in byte mode and
        // 01FF in word mode.
        unsigned value = 0;
        for (std::size_t k = a; k < b; ++k) {
          unsigned digit;
          if (!HexDigit(static_cast<unsigned char>(text[k]), digit)) return 0;  // pasted text that is no number
          value = (value << 4) | digit;
        }
        put(value);
      }
      // After the last item end is size, so i becomes size + 1 and the loop ends; a trailing comma
      // adds one empty item.
      i = end + 1;
    }
  }
  return wordMode ? 2 * units : units;
}

void TFindForm::StartSearch() {
  const bool word = MainForm->WordMode();
  PatternLength = BuildPattern(FText->Text(), Mode->ItemIndex() == 1, word, Pattern);
  if (PatternLength == 0) {
    SetStatus(FF_stm_NoReData);
    return;
  }
  TStringGrid* grid = MainForm->DGrid;
  // The grid's first row and column are subtracted, and each row holds 16 cells: column 3, row 2
  // gives cell 18, which is byte offset 36 in word mode.
  const int cell = std::max(grid->Col() - 1, 0) + std::max(grid->Row() - 1, 0) * 16;
  Position = word ? 2 * cell : cell;
  FindNext();
}

void TFindForm::FindNext() {
  SetStatus(FF_stm_Retri);
  const int step = MainForm->WordMode() ? 2 : 1;
  const unsigned char* buf = MainForm->EditBuffer();
  const int size = buf ? MainForm->DataBufSize : 0;
  int hit = -1;
  if (PatternLength > 0 && Position >= 0) {
    // Boyer-Moore keeps a near miss (a long run that differs only at one
    // end) from costing the pattern's length at every offset.
    const std::boyer_moore_searcher<const unsigned char*> searcher(Pattern, Pattern + PatternLength);
    // An odd Position in word mode moves up one: 5 becomes 6.
    int p = Position + (Position % step);  // words start at even offsets
    while (p >= 0 && static_cast<long long>(p) + PatternLength <= size) {
      const unsigned char* found = searcher(buf + p, buf + size).first;
      // The searcher returns its end when no match is left.
      if (found == buf + size) break;
      const int q = static_cast<int>(found - buf);
      if (q % step == 0) {
        hit = q;
        break;
      }
      p = q + 1;  // an odd hit in word mode: on to the next even offset
    }
  }
  TStringGrid* grid = MainForm->DGrid;
  // On a miss Position is -1 again, so the next click starts over from the current cell.
  if (hit < 0) {
    MainForm->HighlightOn = false;
    Position = -1;
    SetStatus(FF_stm_NotFond);
    grid->Invalidate();
    return;
  }
  const int unit = hit / step;
  MainForm->HighlightOn = true;
  MainForm->HighlightStart = unit;
  // Start and length are in units, the same units the grid's cells count.
  MainForm->HighlightLength = PatternLength / step;
  // The next search starts one unit past the start of this hit, so overlapping matches are found
  // too.
  Position = hit + step;
  SetStatus(FormatMessageInt(MWF_pfm_AgAdd, unit));
  const int line = unit / 16;
  const int top = grid->TopRow();
  if (!(line > top && line < top + grid->VisibleRowCount())) grid->SetTopRow(std::max(line - 4, 0));
  grid->Invalidate();
}

void TMainForm::SearchClick(TObject*) {
  if (FindForm) FindForm->Show();
}
