// The script editor's colouring: token classes, the colouring passes over
// the rich edit, and the colour settings in the program INI file.
#include <algorithm>
#include <climits>
#include <cstring>

#include "app/MainFrm.h"
#include "script/ScrColorRules.h"
#include "script/ScrColorSetFrm.h"
#include "script/ScrFrm.h"
#include "vcl/Vcl.h"

namespace scrcolour {

const char* const kKeywords[kKeywordCount] = {
    "while", "else if", "else",     "if",          "switch", "case", "default",
    "break", "return",  "continue", "OnErrorCall", "call",   "for",
};

namespace {

bool IsAsciiAlpha(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsAsciiAlnum(unsigned char c) { return IsAsciiAlpha(c) || (c >= '0' && c <= '9'); }
unsigned char Lower(unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c; }

// Walks the text one editor position at a time and collects the spans.
class Colourer {
 public:
  explicit Colourer(std::string_view text) : s_(reinterpret_cast<const unsigned char*>(text.data())), n_(text.size()) {}

  std::vector<Span> Run(int from, int to) {
    // The start of the line that holds `from`.
    while (i_ < n_ && pos_ < from) Step();
    size_t lineByte = i_;
    while (lineByte > 0 && s_[lineByte - 1] != '\n' && s_[lineByte - 1] != '\r') --lineByte;
    // Everything before that line is only scanned for where comments and
    // strings run, so that a block comment open at the line start is found
    // the way the passes themselves would have found it.
    Rewind();
    while (i_ < lineByte) Pass(false);
    if (i_ > lineByte) Emit(openComment_, pos_ - openComment_, kComment);
    while (i_ < n_ && pos_ < to) Pass(true);
    return std::move(spans_);
  }

  int Count() {
    while (i_ < n_) Step();
    return pos_;
  }

 private:
  void Rewind() {
    i_ = 0;
    pos_ = 0;
    alnumBefore_ = false;
  }

  // One position on: CR LF and a double-byte character count one.
  void Step() {
    unsigned char c = s_[i_];
    if ((c == '\r' && i_ + 1 < n_ && s_[i_ + 1] == '\n') ||
        (win32::IsDBCSLeadByte(c) && i_ + 1 < n_ && win32::IsDBCSTrailByte(s_[i_ + 1]))) {
      i_ += 2;
      alnumBefore_ = false;
    } else {
      i_ += 1;
      alnumBefore_ = IsAsciiAlnum(c);
    }
    ++pos_;
  }
  // Over single-byte characters only.
  void Skip(size_t bytes) {
    i_ += bytes;
    pos_ += static_cast<int>(bytes);
    alnumBefore_ = IsAsciiAlnum(s_[i_ - 1]);
  }
  bool At(size_t i, char c) const { return i < n_ && s_[i] == static_cast<unsigned char>(c); }
  bool AtBreak() const { return s_[i_] == '\r' || s_[i_] == '\n'; }

  // One pass over a line: from here to the start of the next line, or to just
  // after a block comment that ended on a later line.
  void Pass(bool classify) {
    bool escape = false;
    bool inString = false;
    int gap = pos_;
    while (i_ < n_) {
      unsigned char c = s_[i_];
      if (c == '\r' || c == '\n') {
        Step();
        break;
      }
      if (escape) {
        escape = false;
        Step();
        continue;
      }
      if (c == '\\') {
        escape = true;
        Step();
        continue;
      }
      if (c == '"') {
        inString = !inString;
        Step();
        continue;
      }
      if (inString) {
        Step();
        continue;
      }
      int start = pos_;
      bool multiLine = false;
      // Keywords and function names hold no quote, backslash, slash or line
      // break, so leaving them out changes nothing about where comments run.
      int cls = classify ? Token(multiLine) : CommentToken(multiLine);
      if (cls == kPlain) {
        Step();
        continue;
      }
      if (classify) {
        Emit(gap, start - gap, kPlain);
        Emit(start, pos_ - start, cls);
      }
      gap = pos_;
      if (multiLine) {
        openComment_ = start;
        return;
      }
    }
    if (classify) Emit(gap, pos_ - gap, kPlain);
  }

  // The class of the token here; for a token, moves past it.
  int Token(bool& multiLine) {
    if (size_t len = KeywordLength()) {
      Skip(len);
      return kKeyword;
    }
    if (int cls = CommentToken(multiLine)) return cls;
    if (alnumBefore_) return kPlain;
    if (!IsAsciiAlpha(s_[i_])) return kPlain;
    size_t j = i_ + 1;
    while (j < n_ && IsAsciiAlnum(s_[j])) ++j;
    while (j < n_ && (s_[j] == ' ' || s_[j] == '\t')) ++j;
    if (!At(j, '(')) return kPlain;
    Skip(j - i_);
    return kFunction;
  }

  size_t KeywordLength() const {
    static const std::vector<size_t> lengths = [] {
      std::vector<size_t> v;
      for (const char* kw : kKeywords) v.push_back(std::strlen(kw));
      return v;
    }();
    for (int w = 0; w < kKeywordCount; ++w) {
      const char* kw = kKeywords[w];
      const size_t len = lengths[static_cast<size_t>(w)];
      if (i_ + len > n_) continue;
      size_t k = 0;
      while (k < len && Lower(s_[i_ + k]) == Lower(static_cast<unsigned char>(kw[k]))) ++k;
      if (k < len) continue;
      unsigned char next = i_ + len < n_ ? s_[i_ + len] : 0;
      if (next <= 0x20 || next == 0x7F || next == '(' || next == '{' || next == ';' || next == ':') return len;
    }
    return 0;
  }

  int CommentToken(bool& multiLine) {
    if (!At(i_, '/')) return kPlain;
    if (At(i_ + 1, '/')) {
      while (i_ < n_ && !AtBreak()) Step();
      return kComment;
    }
    if (!At(i_ + 1, '*')) return kPlain;
    Skip(2);
    while (i_ < n_) {
      if (At(i_, '*') && At(i_ + 1, '/')) {
        Skip(2);
        return kComment;
      }
      if (AtBreak()) multiLine = true;
      Step();
    }
    return kComment;
  }

  void Emit(int start, int length, int cls) {
    if (length <= 0) return;
    if (!spans_.empty() && spans_.back().cls == cls && spans_.back().start + spans_.back().length == start) {
      spans_.back().length += length;
      return;
    }
    spans_.push_back(Span{start, length, cls});
  }

  const unsigned char* s_;
  size_t n_;
  size_t i_ = 0;
  int pos_ = 0;
  bool alnumBefore_ = false;  // the character before this one is a letter or digit
  int openComment_ = 0;       // where the last block comment that crossed a line began
  std::vector<Span> spans_;
};

}  // namespace

std::vector<Span> ClassifyLines(std::string_view text, int from, int to) { return Colourer(text).Run(from, to); }

int PositionCount(std::string_view text) { return Colourer(text).Count(); }

}  // namespace scrcolour

// --- The script window's colouring --------------------------------------------------

namespace {

const char kSection[] = "ColorSetting";

// A colour value the editor can show: RGB, or one of the system colours the
// class library knows (the background's default is one).
bool PossibleColor(int value) {
  if (value >= 0 && value <= 0xFFFFFF) return true;
  const unsigned v = static_cast<unsigned>(value);
  return (v & 0xFFFFFF00u) == static_cast<unsigned>(clSystemColor) && (v & 0xFF) <= (clInfoBk & 0xFF);
}

// Values that cannot be meant keep the current one.
int ReadChecked(const TIniFile& ini, const AnsiString& key, int current, bool (*possible)(int)) {
  const int value = ini.ReadInteger(kSection, key, current);
  return possible(value) ? value : current;
}

bool PossibleStyle(int value) { return value >= 0 && value <= 0x0F; }
bool PossibleSize(int value) { return value >= 1 && value <= 200; }

AnsiString Key(const char* name, int number) { return name + std::to_string(number); }

// Holds painting (the rich edit then also holds selection moves back from
// the view, so nothing scrolls), keeps the selection, and marks the window
// as colouring while a pass changes the editor's formats.
class FormatScope {
 public:
  FormatScope(TRichEdit* edit, bool& busy, int& savedStart, int& savedLength)
      : edit_(edit), busy_(busy), wasBusy_(busy), savedStart_(savedStart), savedLength_(savedLength) {
    busy_ = true;
    savedStart_ = edit_->SelStart();
    savedLength_ = edit_->SelLength();
    edit_->SetRedraw(false);
  }
  ~FormatScope() {
    edit_->SetSelStart(savedStart_);
    edit_->SetSelLength(savedLength_);
    edit_->SetRedraw(true);
    busy_ = wasBusy_;
  }
  FormatScope(const FormatScope&) = delete;
  FormatScope& operator=(const FormatScope&) = delete;

 private:
  TRichEdit* edit_;
  bool& busy_;
  bool wasBusy_;
  int& savedStart_;
  int& savedLength_;
};

}  // namespace

void TScrForm::ColorizeText(TRichEdit* edit, const TTokenColor* colors, bool whole) {
  if (!edit || !colors) return;
  FormatScope scope(edit, Colorizing, SavedSelStart, SavedSelLength);
  const AnsiString text = edit->Text();
  int from = 0;
  int to = INT_MAX;
  if (!whole) {
    // The visible lines: from the first one down to the line at the bottom
    // edge (10 pixels more, for a line cut in half), whole.
    from = std::max(0, edit->LineIndex(edit->FirstVisibleLine()));
    const int bottom = edit->CharFromPos(0, edit->ClientHeight() + 10);
    const int next = edit->LineIndex(edit->LineFromChar(bottom) + 1);
    to = next > from ? next : INT_MAX;
  }
  for (const scrcolour::Span& span : scrcolour::ClassifyLines(text, from, to)) {
    edit->SetSelStart(span.start);
    edit->SetSelLength(span.length);
    edit->SelAttributes()->SetColorAndStyle(colors[span.cls].Color, TokenStyles(colors[span.cls].Style));
  }
}

void TScrForm::LoadColorSetting() {
  const TIniFile ini(TMainForm::ProgramIniPath());
  for (int i = 0; i < 4; ++i) {
    TokenColors[i].Color = ReadChecked(ini, Key("Color", i + 1), TokenColors[i].Color, PossibleColor);
    TokenColors[i].Style = ReadChecked(ini, Key("Attrib", i + 1), TokenColors[i].Style, PossibleStyle);
  }
  if (!Scr) return;
  const TColor back = ReadChecked(ini, "BackColor", Scr->Color(), PossibleColor);
  Scr->SetColor(back);
  SavedEditorColor = back;
  const AnsiString name = ini.ReadString(kSection, "FontName", Scr->Font()->Name());
  if (!name.empty()) Scr->Font()->SetName(name);
  Scr->Font()->SetSize(ReadChecked(ini, "FontSize", Scr->Font()->Size(), PossibleSize));
  // A font the operator chose is the editor's own, also where it equals the
  // window's: a language file's window font then passes it by.
  if (ini.ValueExists(kSection, "FontName") || ini.ValueExists(kSection, "FontSize")) Scr->SetParentFont(false);
  ApplyEditorFont(Scr, Scr->Font());
  ColorizeText(Scr, TokenColors, true);
}

void TScrForm::SaveColorSetting() {
  try {
    TIniFile ini(TMainForm::ProgramIniPath());
    for (int i = 0; i < 4; ++i) {
      ini.WriteInteger(kSection, Key("Color", i + 1), TokenColors[i].Color);
      ini.WriteInteger(kSection, Key("Attrib", i + 1), TokenColors[i].Style);
    }
    if (!Scr) return;
    ini.WriteInteger(kSection, "BackColor", Scr->Color());
    ini.WriteString(kSection, "FontName", Scr->Font()->Name());
    ini.WriteInteger(kSection, "FontSize", Scr->Font()->Size());
  } catch (const std::exception&) {
    // Settings that cannot be kept are not worth an error at this point.
  }
}

void TScrForm::ApplyEditorFont(TRichEdit* edit, TFont* font) {
  if (!edit || !font) return;
  // The control's font also serves text typed into an empty editor later.
  if (font != edit->Font()) edit->Font()->Assign(*font);
  if (edit->Lines()->Count() < 1) return;
  int start = 0, length = 0;
  bool busy = false;
  FormatScope scope(edit, busy, start, length);
  edit->SelectAll();
  edit->SelAttributes()->SetSize(font->Size());
  edit->SelAttributes()->SetName(font->Name());
}
