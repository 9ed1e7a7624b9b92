// The edit buffer and its hex grid: the buffers of the selected chip, the
// grid layout by data mode, the rows in view, typing and committing cells,
// painting of differences and search hits, the compare hint and the buffer
// clear command.
//
// The grid keeps only the cells that were written, and only the rows around
// the visible part are written, so a large chip costs what a small one does.
#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "app/CompFrm.h"
#include "app/FindFrm.h"
#include "app/MainFrm.h"
#include "app/ProgSetFrm.h"

using namespace win32;

namespace {

constexpr TColor kDifferenceColor = 0xB4B4FF;  // light red
constexpr TColor kHighlightColor = 0xB4FFB4;   // light green
constexpr int kCellsPerRow = 16;

// The leading hex digits of a cell's text; false when it holds none.
bool ParseCellHex(const AnsiString& text, unsigned& value) {
  size_t i = 0;
  while (i < text.size() && static_cast<unsigned char>(text[i]) <= 0x20) ++i;
  value = 0;
  bool any = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    unsigned digit;
    if (c >= '0' && c <= '9')
      digit = static_cast<unsigned>(c - '0');
    else if (c >= 'A' && c <= 'F')
      digit = static_cast<unsigned>(c - 'A' + 10);
    else if (c >= 'a' && c <= 'f')
      digit = static_cast<unsigned>(c - 'a' + 10);
    else
      break;
    value = (value << 4) | digit;
    any = true;
  }
  return any;
}

bool IsHexKey(char key) { return (key >= '0' && key <= '9') || (key >= 'A' && key <= 'F'); }

}  // namespace

// --- Buffers --------------------------------------------------------------------

void TMainForm::ClearBuffer() {
  unsigned char* const buffer = EditBuffer();
  if (buffer && DataBufSize > 0) std::fill_n(buffer, DataBufSize, static_cast<unsigned char>(0xFF));
}

unsigned char* TMainForm::EditBuffer() {
  if (CellEditPending) RefreshGrid();
  return DataBuf.get();
}

void TMainForm::ReleaseBuffers() {
  // The compare view needs both buffers; it ends with them.
  if (CompForm && CompForm->Visible()) CompForm->Close();
  // A search and its hit belong to the chip that goes.
  if (FindForm) FindForm->EndSearch();
  CompareView = false;
  ViewCompBuf = false;
  // A cell typed for the chip that goes goes with it.
  CellEditPending = false;
  DataBuf.reset();
  CompBuf.reset();
  DataBufSize = 0;
  GridFirstRow = GridLastRow = 0;
}

bool TMainForm::AllocateBuffers(int size) {
  ReleaseBuffers();
  if (size < 1 || size > kMaxBufferSize) return false;
  DataBuf.reset(new (std::nothrow) unsigned char[static_cast<size_t>(size)]);
  if (!DataBuf) return false;
  DataBufSize = size;
  ClearBuffer();
  return true;
}

bool TMainForm::AllocateCompBuf() {
  CompBuf.reset();
  if (!DataBuf || DataBufSize < 1) return false;
  CompBuf.reset(new (std::nothrow) unsigned char[static_cast<size_t>(DataBufSize)]());
  return CompBuf != nullptr;
}

bool TMainForm::RequireBuffer() {
  if (DataBuf && DataBufSize > 0) return true;
  ShowStatus(SF_DSEL_ERR, false);
  return false;
}

int TMainForm::ClampChunk(int chunk) const {
  if (DataBufSize < 1) return 1;
  return std::clamp(chunk, 1, DataBufSize);
}

int TMainForm::Checksum16(const unsigned char* buffer, int size) {
  if (!buffer || size < 1) return 0;
  // Every refresh sums the whole buffer, so this runs 16 bytes a step.
  std::uint64_t sum = 0;
  int i = 0;
#if defined(__SSE2__)
  __m128i lanes = _mm_setzero_si128();
  for (; i + 16 <= size; i += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buffer + i));
    lanes = _mm_add_epi64(lanes, _mm_sad_epu8(bytes, _mm_setzero_si128()));
  }
  sum = static_cast<std::uint64_t>(_mm_cvtsi128_si64(lanes)) +
        static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(lanes, lanes)));
#endif
  for (; i < size; ++i) sum += buffer[i];
  return static_cast<int>(sum & 0xFFFF);
}

int TMainForm::SwapWordBytes(int value) { return ((value * 256) | (value / 256)) & 0xFFFF; }

bool TMainForm::WordMode() const { return cbDataMode->ItemIndex() == 1; }

bool TMainForm::SwapWordCells() const { return BufLEndian ? !BigEndian : BigEndian; }

int TMainForm::GridDataRows() const {
  const int cells = WordMode() ? DataBufSize / 2 : DataBufSize;
  // A partial last row is a row too.
  return std::max(1, (cells + kCellsPerRow - 1) / kCellsPerRow);
}

// --- Layout and refresh ----------------------------------------------------------

void TMainForm::cbDataModeChange(TObject*) {
  if (OperationBusy()) return;  // one operation at a time
  // Before the grid changes its rows: the selector shows the new mode
  // already, the typed cells are read in the old one.
  CommitCellEdit();
  const int index = cbDataMode->ItemIndex();
  if (index < 0) return;
  // A pattern and its position are built for one unit size.
  if (FindForm) FindForm->EndSearch();
  MacroRecord("DataMode", IntToStr(index), false);
  const int mode = index + 1;
  const AnsiString endian = LowerCase(GetDeviceIniParam("Endian"));
  if (endian == "special") ClearBuffer();
  TStatusPanel* orderPanel = StatusBar->Panels()->Items(5);
  if (mode == 2) {
    DGrid->SetColCount(17);
    if (endian == "little") {
      BigEndian = false;
      if (cbDataMode->Enabled()) orderPanel->SetText("Little Endian");
    } else {
      BigEndian = true;
      if (endian != "special" && cbDataMode->Enabled()) orderPanel->SetText("Big Endian");
    }
  } else {
    DGrid->SetColCount(18);
    DGrid->SetColWidths(17, 128);
    DGrid->SetCells(17, 0, "Dump Data");
    orderPanel->SetText("");
  }
  DGrid->SetColWidths(0, 64);
  DGrid->SetCells(0, 0, "Address");
  for (int c = 1; c <= kCellsPerRow; ++c) {
    DGrid->SetColWidths(c, 12 * mode + 12);
    DGrid->SetCells(c, 0, Format("+%02X", c - 1));
  }
  DGrid->SetEditLimit(2 * mode);
  DGrid->SetRowCount(GridDataRows() + 1);
  RefreshGrid();
}

void TMainForm::RefreshGrid() {
  // A typed cell reaches the buffer before the texts are written anew from it.
  CommitCellEdit();
  RefreshRows(true);
  // A change of the display mode changes no text but the cells' colours.
  DGrid->Invalidate();
  const unsigned char* shown = ViewCompBuf ? CompBuf.get() : DataBuf.get();
  StatusBar->Panels()->Items(4)->SetText(shown && DataBufSize > 0 ? Format("%04X", Checksum16(shown, DataBufSize))
                                                                   : AnsiString());
}

void TMainForm::RefreshRows(bool writeEdited) {
  const int first = std::max(0, DGrid->TopRow() - 2);
  int last = first + DGrid->VisibleRowCount() + 2;
  const unsigned char* shown = ViewCompBuf ? CompBuf.get() : DataBuf.get();
  const int size = DataBufSize;
  const bool word = WordMode();
  const int columns = word ? 17 : 18;
  if (!shown || size < 1) {
    // Nothing to show: no stale texts of an earlier chip either.
    for (int r = first; r < std::min(last, DGrid->RowCount() - 1); ++r)
      for (int c = 0; c < columns; ++c) DGrid->SetCells(c, r + 1, "");
    GridFirstRow = GridLastRow = 0;
    return;
  }
  const int cells = word ? size / 2 : size;
  last = std::min(last, GridDataRows());
  // A repaint or a scroll leaves the cell open in the editor and the typed
  // cell alone: what was typed stays, and Escape still brings back the
  // text from before.
  auto kept = [&](int col, int gridRow) {
    if (writeEdited) return false;
    return (col == DGrid->EditCol() && gridRow == DGrid->EditRow()) ||
           (CellEditPending && col == EditedCol && gridRow == EditedRow);
  };
  // Rows that left the view give their texts up, so the grid holds only
  // about one view's cells however far the operator scrolls.
  for (int r = GridFirstRow; r < GridLastRow; ++r)
    if (r < first || r >= last)
      for (int c = 0; c < columns; ++c)
        if (!kept(c, r + 1)) DGrid->SetCells(c, r + 1, "");
  int digits = 0;
  for (unsigned v = static_cast<unsigned>(cells - 1); v != 0; v >>= 4) ++digits;
  digits = std::max(4, digits);
  const bool swap = SwapWordCells();
  char text[16];
  for (int r = first; r < last; ++r) {
    const int base = kCellsPerRow * r;
    std::snprintf(text, sizeof text, "%0*X", digits, base);
    DGrid->SetCells(0, r + 1, text);
    char dump[kCellsPerRow + 2];
    int d = 0;
    for (int c = 0; c < kCellsPerRow; ++c) {
      const int u = base + c;
      if (!word) {
        if (u < size) {
          const unsigned char b = shown[u];
          std::snprintf(text, sizeof text, "%02X", b);
          dump[d++] = b >= 0x20 && b <= 0x7F ? static_cast<char>(b) : '.';
        } else {
          text[0] = '\0';
          dump[d++] = ' ';
        }
        if (c == 7) dump[d++] = '-';
      } else if (u < cells) {
        const unsigned char lo = shown[2 * u], hi = shown[2 * u + 1];
        if (swap)
          std::snprintf(text, sizeof text, "%02X%02X", lo, hi);
        else
          std::snprintf(text, sizeof text, "%04X", lo | (hi << 8));
      } else {
        text[0] = '\0';
      }
      if (!kept(c + 1, r + 1)) DGrid->SetCells(c + 1, r + 1, text);
    }
    if (!word) DGrid->SetCells(17, r + 1, AnsiString(dump, static_cast<size_t>(d)));
  }
  GridFirstRow = first;
  GridLastRow = std::max(first, last);
  GridWordCells = word;
  GridSwapCells = swap;
}

void TMainForm::CommitCellEdit() {
  if (!CellEditPending) return;
  CellEditPending = false;
  // Only the edit buffer takes typed cells; the device data is never edited.
  if (!DataBuf || DataBufSize < 1 || ViewCompBuf) return;
  const int c = EditedCol - 1, r = EditedRow - 1;
  if (c < 0 || c >= kCellsPerRow || r < 0) return;
  const bool word = GridWordCells;
  const std::int64_t u = std::int64_t{kCellsPerRow} * r + c;
  if (u >= (word ? DataBufSize / 2 : DataBufSize)) return;
  unsigned value;
  if (!ParseCellHex(DGrid->Cells(EditedCol, EditedRow), value)) return;  // an emptied cell keeps its value
  if (!word) {
    DataBuf[u] = static_cast<unsigned char>(value & 0xFF);
  } else {
    int w = static_cast<int>(value & 0xFFFF);
    if (GridSwapCells) w = SwapWordBytes(w);
    DataBuf[2 * u] = static_cast<unsigned char>(w & 0xFF);
    DataBuf[2 * u + 1] = static_cast<unsigned char>(w >> 8);
  }
}

bool TMainForm::CellEditable(int col, int row) const {
  if (DGrid->Tag() == 0 || !EditEnable || !DataBuf || DataBufSize < 1) return false;
  if (col < 1 || col > kCellsPerRow || row < 1) return false;  // the address and the dump columns take none
  const std::int64_t unit = WordMode() ? 2 : 1;
  return (std::int64_t{kCellsPerRow} * (row - 1) + col - 1) * unit < DataBufSize;
}

void TMainForm::EndCellEdit() {
  DGrid->SetEditorMode(false);
  if (CellEditPending) RefreshGrid();
}

// --- Grid handlers -------------------------------------------------------------------

void TMainForm::DGridKeyPress(TObject*, char& Key) {
  if (DGrid->Tag() == 0) {
    Key = 0;
    return;
  }
  if (!EditEnable) {
    ShowStatus(Utf8ToAnsi("*編集不可*"), false);
    Key = 0;
    return;
  }
  if (!RequireBuffer() || !CellEditable(DGrid->Col(), DGrid->Row())) {
    Key = 0;
    return;
  }
  const bool word = WordMode();
  const std::int64_t unit = word ? 2 : 1;
  const std::int64_t cell = std::int64_t{kCellsPerRow} * (DGrid->Row() - 1) + DGrid->Col() - 1;
  if (Key >= 'a' && Key <= 'z') Key = static_cast<char>(Key - 'a' + 'A');
  const bool printable = static_cast<unsigned char>(Key) > 0x1F;
  if (printable && !IsHexKey(Key)) {
    Key = 0;
    return;
  }
  const size_t length = DGrid->Cells(DGrid->Col(), DGrid->Row()).size();
  const bool full = length >= (word ? 4u : 2u);
  // Where the key lands: in the open editor at its caret, so only a caret
  // at the end with nothing selected leaves no room; a key that merely
  // ends the editor (Enter) moves on only from a cell typed into. Without
  // an editor the first key after entering a cell replaces its text.
  const bool open = DGrid->EditCol() == DGrid->Col() && DGrid->EditRow() == DGrid->Row();
  const bool atEnd = open ? DGrid->EditSelLength() == 0 && DGrid->EditSelStart() >= static_cast<int>(length) &&
                                (printable || !CellEntered)
                          : !CellEntered;
  // Escape puts the cell's text back, so it stays in the cell.
  if (full && Key != '\b' && Key != 0x1B && atEnd) {
    // The input moves on to the next cell of the buffer before the key lands.
    const std::int64_t next = cell + 1;
    if (next * unit >= DataBufSize) {
      Key = 0;
      CellEntered = false;
      return;
    }
    if (DGrid->Col() < kCellsPerRow) {
      DGrid->SetCol(DGrid->Col() + 1);
    } else {
      DGrid->SetCol(1);
      DGrid->SetRow(DGrid->Row() + 1);
    }
    CellEntered = true;
  } else if (printable) {
    CellEntered = false;
  }
}

void TMainForm::DGridSelectCell(TObject*, int, int, bool&) {
  if (DGrid->Tag() == 1) RefreshGrid();
  CellEntered = true;
}

// A click enters the cell it hits, the current one too, so its first key
// replaces the text instead of moving on from a cell typed full.
void TMainForm::DGridClick(TObject*) { CellEntered = true; }

void TMainForm::DGridExit(TObject*) {
  // Coming back, the first key starts the cell afresh instead of moving on
  // from a cell that was already typed full.
  CellEntered = true;
  if (DGrid->Tag() == 1) RefreshGrid();
}

void TMainForm::DGridSetEditText(TObject*, int ACol, int ARow, const AnsiString&) {
  // A cell that may not be edited is never stored: the next refresh
  // writes its text back from the buffer.
  if (!CellEditable(ACol, ARow)) return;
  // One typed cell waits for its commit at a time.
  if (CellEditPending && (ACol != EditedCol || ARow != EditedRow)) CommitCellEdit();
  CellEditPending = true;
  EditedCol = ACol;
  EditedRow = ARow;
}

void TMainForm::DGridCanEdit(TObject*, int ACol, int ARow, bool& CanEdit) { CanEdit = CellEditable(ACol, ARow); }

void TMainForm::DGridDrawCell(TObject*, int ACol, int ARow, TRect Rect, TGridDrawState) {
  if (!CompareView && !HighlightOn) return;
  if (ARow == 0 || ACol == 0 || ACol == 17) return;
  const bool word = WordMode();
  const std::int64_t u = std::int64_t{kCellsPerRow} * (ARow - 1) + ACol - 1;
  const std::int64_t cells = word ? DataBufSize / 2 : DataBufSize;
  if (u >= cells) return;
  bool paint;
  TColor color;
  if (CompareView) {
    // No compare buffer means no difference.
    if (!DataBuf || !CompBuf) return;
    const std::int64_t unit = word ? 2 : 1;
    paint = std::memcmp(DataBuf.get() + u * unit, CompBuf.get() + u * unit, static_cast<size_t>(unit)) != 0;
    color = kDifferenceColor;
  } else {
    paint = u >= HighlightStart && u < std::int64_t{HighlightStart} + HighlightLength;
    color = kHighlightColor;
  }
  if (!paint) return;
  TCanvas* canvas = DGrid->Canvas();
  canvas->Brush()->SetColor(color);
  canvas->FillRect(Rect);
  const TRect inner(Rect.Left + 2, Rect.Top + 1, Rect.Right - 2, Rect.Bottom - 1);
  canvas->TextRect(inner, inner.Left, inner.Top, DGrid->Cells(ACol, ARow));
}

void TMainForm::DGridMouseMove(TObject*, TShiftState, int X, int Y) {
  DGrid->SetShowHint(false);
  if (!CompForm || !CompForm->Visible()) return;
  const int rowHeight = DGrid->DefaultRowHeight();
  if (X <= DGrid->ColWidths(0) + 1 || Y <= rowHeight) return;
  const int row = Y / (rowHeight + 1) + DGrid->TopRow() - 2;
  const int col = (X - DGrid->ColWidths(0) - 1) / (DGrid->ColWidths(1) + 1) + DGrid->LeftCol() - 1;
  if (row < 0 || col < 0 || col >= kCellsPerRow) return;
  if (!DataBuf || !CompBuf) return;
  const bool word = WordMode();
  const std::int64_t u = std::int64_t{kCellsPerRow} * row + col;
  const std::int64_t cells = word ? DataBufSize / 2 : DataBufSize;
  if (u >= cells) return;
  const unsigned char* other = ViewCompBuf ? DataBuf.get() : CompBuf.get();
  AnsiString text;
  bool differs;
  if (!word) {
    text = Format("%02X", other[u]);
    differs = DataBuf[u] != CompBuf[u];
  } else {
    const unsigned char lo = other[2 * u], hi = other[2 * u + 1];
    text = SwapWordCells() ? Format("%02X%02X", lo, hi) : Format("%04X", lo | (hi << 8));
    differs = DataBuf[2 * u] != CompBuf[2 * u] || DataBuf[2 * u + 1] != CompBuf[2 * u + 1];
  }
  if (!differs) return;
  DGrid->SetHint(text);
  DGrid->SetShowHint(true);
}

void TMainForm::DGridTopLeftChanged(TObject*) { RefreshRows(); }

void TMainForm::FormPaint(TObject*) { RefreshRows(); }

// --- Buffer clear and the compare window ------------------------------------------------

void TMainForm::ClearClick(TObject*) {
  if (OperationBusy()) return;  // one operation at a time
  if (!RequireBuffer()) return;
  if (ProgSetForm && ProgSetForm->chBuffClear->Checked() &&
      Application->MessageBox(MF_shm_BuffClear, "Buffer Clear", MB_OKCANCEL) != IDOK)
    return;
  ClearBuffer();
  MacroRecord("MemClear", "", false);
  RefreshGrid();
  StatusBar->Panels()->Items(0)->SetText("");
}

int TMainForm::FirstDifference() const {
  if (!DataBuf || !CompBuf || DataBufSize < 1) return -1;
  const unsigned char* a = DataBuf.get();
  const auto hit = std::mismatch(a, a + DataBufSize, CompBuf.get());
  return hit.first == a + DataBufSize ? -1 : static_cast<int>(hit.first - a);
}

void TMainForm::ScrollToByte(int index) {
  if (index < 0) return;
  // Rows hold 16 cells of the mode, so 32 bytes in word mode.
  const int bytesPerRow = kCellsPerRow * (WordMode() ? 2 : 1);
  const int row = std::clamp(index / bytesPerRow + 1, 1, std::max(1, DGrid->RowCount() - 1));
  if (row < DGrid->TopRow() || row >= DGrid->TopRow() + DGrid->VisibleRowCount()) DGrid->SetTopRow(row);
}

bool TMainForm::OpenCompareWindow(int code, bool scrollToDifference) {
  // Only a full verify leaves the whole chip in the compare buffer.
  if (code != 7 || !CompForm || !CompBuf || !DataBuf) return false;
  if (ProgSetForm && ProgSetForm->chVerifyStop->Checked()) return false;
  EnableMainUI(false);
  if (scrollToDifference) ScrollToByte(FirstDifference());
  CompForm->Show();
  return true;
}
