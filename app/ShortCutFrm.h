// The shortcut editor: one grid per menu of the main menu bar, a shortcut
// per item, kept in section ShortCut of the program INI file.
#pragma once

#include <vector>

#include "vcl/Vcl.h"

class TShortCutForm : public TForm {
  VCL_CLASS(TShortCutForm)

 public:
  explicit TShortCutForm(TComponent* owner);

  // --- Components ----------------------------------------------------------------
  TLabel* Label1;
  TLabel* Label2;
  TButton* OkBtn;
  TButton* CancelBtn;
  TButton* DefaultBtn;
  TPageControl* PageControl1;
  TTabSheet* shFile;
  TTabSheet* shEdit;
  TTabSheet* shView;
  TTabSheet* shTool;
  TTabSheet* shHelp;
  TStringGrid* FileGrid;
  TStringGrid* EditGrid;
  TStringGrid* ViewGrid;
  TStringGrid* ToolGrid;
  TStringGrid* HelpGrid;

  void FormShow(TObject* Sender);
  // Fills the five grids from the menus: caption and current shortcut.
  void LoadShortCutGrids();
  void GridKeyDown(TObject* Sender, win32::WORD& Key, TShiftState Shift);
  // The shortcut cells from section DefaultShortCut.
  void RestoreDefaultShortCuts();
  void DefaultBtnClick(TObject* Sender);
  void OkBtnClick(TObject* Sender);
  // Kept from an earlier layout of the window; bound to nothing.
  void cbMenuItemChange(TObject* Sender);
  void lstMenuItemClick(TObject* Sender);

  // The menu item each row of a grid stands for, as the grids were last
  // filled (grids in the order File, Edit, View, Tool, Help). Hidden items
  // have no row: the operator cannot choose them.
  TMenuItem* RowItem(int grid, int row) const;

 private:
  TStringGrid* grids_[5];
  // Every item of a menu in menu order: its row, or -1 when it is hidden
  // and the shortcut text it stands to get then.
  struct Entry {
    TMenuItem* item;
    int row;
    AnsiString text;
  };
  std::vector<Entry> entries_[5];
  std::vector<TMenuItem*> rows_[5];
};

extern TShortCutForm* ShortCutForm;
