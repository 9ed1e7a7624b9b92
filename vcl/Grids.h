// Grids. The string grid keeps only the cells that were written and draws
// only the cells in view, so a grid of a million rows costs what a small one
// does.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "vcl/Controls.h"

class QLineEdit;

enum TGridOption {
  goFixedVertLine,
  goFixedHorzLine,
  goVertLine,
  goHorzLine,
  goRangeSelect,
  goDrawFocusSelected,
  goRowSizing,
  goColSizing,
  goRowMoving,
  goColMoving,
  goEditing,
  goTabs,
  goRowSelect,
  goAlwaysShowEditor,
  goThumbTracking
};
using TGridOptions = TSet<TGridOption>;

enum TGridDrawStateItem { gdSelected, gdFocused, gdFixed };
using TGridDrawState = TSet<TGridDrawStateItem>;

using TDrawCellEvent = std::function<void(TObject* Sender, int ACol, int ARow, TRect Rect, TGridDrawState State)>;
using TSelectCellEvent = std::function<void(TObject* Sender, int ACol, int ARow, bool& CanSelect)>;
using TSetEditEvent = std::function<void(TObject* Sender, int ACol, int ARow, const AnsiString& Value)>;
using TCanEditEvent = std::function<void(TObject* Sender, int ACol, int ARow, bool& CanEdit)>;

namespace vcl {
class GridView;
class GridEditor;
}

class TCustomGrid : public TCustomControl {
  VCL_CLASS(TCustomGrid)

 public:
  explicit TCustomGrid(TComponent* owner);
  ~TCustomGrid() override;

  int ColCount() const { return colCount_; }
  void SetColCount(int n);
  int RowCount() const { return rowCount_; }
  void SetRowCount(int n);
  int FixedCols() const { return fixedCols_; }
  void SetFixedCols(int n);
  int FixedRows() const { return fixedRows_; }
  void SetFixedRows(int n);
  int DefaultColWidth() const { return defaultColWidth_; }
  void SetDefaultColWidth(int w);
  int DefaultRowHeight() const { return defaultRowHeight_; }
  void SetDefaultRowHeight(int h);
  int ColWidths(int col) const;
  void SetColWidths(int col, int width);
  int RowHeights(int row) const;
  void SetRowHeights(int row, int height);
  int GridLineWidth() const { return gridLineWidth_; }
  void SetGridLineWidth(int w);
  TGridOptions Options() const { return options_; }
  void SetOptions(TGridOptions options);
  TColor FixedColor() const { return fixedColor_; }
  void SetFixedColor(TColor c);
  bool DefaultDrawing() const { return defaultDrawing_; }
  void SetDefaultDrawing(bool v) { defaultDrawing_ = v; }

  // The current cell. Moving it asks OnSelectCell first.
  int Col() const { return col_; }
  void SetCol(int col) { FocusCell(col, row_); }
  int Row() const { return row_; }
  void SetRow(int row) { FocusCell(col_, row); }
  // First scrolled row and column in view.
  int TopRow() const { return topRow_; }
  void SetTopRow(int row);
  int LeftCol() const { return leftCol_; }
  void SetLeftCol(int col);
  // Scrolled rows and columns fully in view.
  int VisibleRowCount() const;
  int VisibleColCount() const;
  TRect CellRect(int col, int row) const;
  void MouseToCell(int x, int y, int& col, int& row) const;

  bool EditorMode() const;
  void SetEditorMode(bool v);
  // The in-place editor (shown while a cell is edited).
  QLineEdit* Editor() const;
  // The cell the editor is open on; -1 when none is.
  int EditCol() const { return editCol_; }
  int EditRow() const { return editRow_; }
  // Caret and selection in the open editor (0 without one): the selection's
  // start, or the caret when nothing is selected, and its length.
  int EditSelStart() const;
  int EditSelLength() const;
  // Most characters a cell's editor holds; 0 for no limit. A key into a
  // full cell takes the place of the character after the caret.
  int EditLimit() const { return editLimit_; }
  void SetEditLimit(int n) { editLimit_ = n > 0 ? n : 0; }

  int ClientWidth() const override;
  int ClientHeight() const override;
  QWidget* ClientWidget() const override;

  TDrawCellEvent OnDrawCell;
  TSelectCellEvent OnSelectCell;
  TNotifyEvent OnTopLeftChanged;
  TSetEditEvent OnSetEditText;
  // Asked before the editor opens on a cell and before anything changes
  // its text; a cell that may not change gets no editor.
  TCanEditEvent OnCanEdit;

  // Key handling of the grid: navigation and editing after the events.
  void DoKeyDown(win32::WORD& key, TShiftState shift) override;
  void DoKeyPress(char& key) override;
  void DoExit() override;

 protected:
  virtual AnsiString GetEditText(int col, int row) const;
  virtual void SetEditText(int col, int row, const AnsiString& text);
  virtual AnsiString CellText(int col, int row) const;
  virtual void SizeChanged(int oldColCount, int oldRowCount);
  virtual bool SelectCell(int col, int row);
  // The program wrote a cell's text. The cell being edited shows it in its
  // editor, and Escape puts back this text, not the one before it.
  void CellWritten(int col, int row, const AnsiString& text);
  void FocusCell(int col, int row);
  void DoMouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
  void DoDblClick() override;
  void FontChanged() override;
  void ColorChanged() override;
  void BoundsChanged() override;
  bool ClickOnMouseUp() const override { return false; }

 private:
  friend class vcl::GridView;
  friend class vcl::GridEditor;
  void PaintCells(QPainter* painter);
  void DrawCell(QPainter* p, int col, int row, const TRect& r, TGridDrawState state);
  int MaxTopRow() const;
  int MaxLeftCol() const;
  void UpdateScrollBars();
  void ScrollIntoView();
  void ShowEditor(const AnsiString& text, bool selectAll);
  void HideEditor();
  void PlaceEditor();
  void EditorChanged();
  bool CanEditCell(int col, int row) const;
  // The editor may show this text that the operator made, in the cell it
  // is open on.
  bool EditorMayTake(const AnsiString& text) const;
  // Text that comes in whole (a paste, a drop, an input method) is typed
  // character by character, each through the grid's key handling.
  void TypeText(const AnsiString& text);
  // A character that passed the key handling goes into the open editor at
  // its caret, within the limit.
  void InsertEditChar(char key);
  // The editor's cell is brought back into view for a key.
  void RevealEditor();
  void Scrolled(bool vertical, int value);
  void TopLeftMoved();

  vcl::GridView* view_;
  vcl::GridEditor* editor_;
  int colCount_ = 5;
  int rowCount_ = 5;
  int fixedCols_ = 1;
  int fixedRows_ = 1;
  int defaultColWidth_ = 64;
  int defaultRowHeight_ = 24;
  int gridLineWidth_ = 1;
  std::vector<int> colWidths_;
  std::unordered_map<int, int> rowHeights_;
  TGridOptions options_;
  TColor fixedColor_ = clBtnFace;
  bool defaultDrawing_ = true;
  int col_ = 1;
  int row_ = 1;
  int topRow_ = 1;
  int leftCol_ = 1;
  int editCol_ = -1;
  int editRow_ = -1;
  int editLimit_ = 0;
  AnsiString editOriginal_;
  bool syncing_ = false;
  bool dblClickOnCell_ = false;
};

class TDrawGrid : public TCustomGrid {
  VCL_CLASS(TDrawGrid)

 public:
  explicit TDrawGrid(TComponent* owner) : TCustomGrid(owner) {}
};

class TStringGrid : public TDrawGrid {
  VCL_CLASS(TStringGrid)

 public:
  explicit TStringGrid(TComponent* owner) : TDrawGrid(owner) {}
  // Only written cells take memory; an unwritten cell reads as empty.
  AnsiString Cells(int col, int row) const;
  void SetCells(int col, int row, const AnsiString& text);
  // Number of cells that hold text.
  size_t StoredCellCount() const { return cells_.size(); }

 protected:
  AnsiString GetEditText(int col, int row) const override { return Cells(col, row); }
  void SetEditText(int col, int row, const AnsiString& text) override;
  AnsiString CellText(int col, int row) const override { return Cells(col, row); }
  void SizeChanged(int oldColCount, int oldRowCount) override;

 private:
  static std::uint64_t Key(int col, int row) {
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(row)) << 32) | static_cast<std::uint32_t>(col);
  }
  std::unordered_map<std::uint64_t, AnsiString> cells_;
};
