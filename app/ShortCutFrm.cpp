#include "app/ShortCutFrm.h"

#include <string>

#include "app/MainFrm.h"
#include "vcl/IniFiles.h"

using namespace win32;

TShortCutForm* ShortCutForm = nullptr;

namespace {

AnsiString J(const char* utf8) { return Utf8ToAnsi(utf8); }

// The five menus of the menu bar, in grid order.
void MainMenus(TMenuItem* (&menus)[5]) {
  menus[0] = MainForm->mnFile;
  menus[1] = MainForm->mnEdit;
  menus[2] = MainForm->mnView;
  menus[3] = MainForm->mnTool;
  menus[4] = MainForm->mnHelp;
}

// An item's key in the ShortCut sections: its built-in caption, so the
// stored shortcuts hold in every display language.
AnsiString KeyOf(const TMenuItem* item) {
  return item->DefaultCaption().empty() ? item->Caption() : item->DefaultCaption();
}

// The text stored for an item: under its built-in caption first, then
// under the caption shown (a file written by a translated program).
AnsiString ReadShortCutText(const TIniFile& ini, const AnsiString& section, const TMenuItem* item) {
  AnsiString text = ini.ReadString(section, KeyOf(item), "");
  if (text.empty() && item->Caption() != KeyOf(item)) text = ini.ReadString(section, item->Caption(), "");
  return text;
}

}  // namespace

TShortCutForm::TShortCutForm(TComponent* owner) : TForm(owner) {
  SetName("ShortCutForm");
  SetCaption(J("ショートカットキーの編集"));
  SetBorderStyle(bsDialog);
  SetPosition(poMainFormCenter);
  SetBounds(0, 0, 380, 380);

  Label1 = MakeControl<TLabel>(this, this, "Label1", 8, 6, 360, 14);
  Label1->SetCaption(J("※ショートカットの変更方法"));
  Label2 = MakeControl<TLabel>(this, this, "Label2", 8, 22, 360, 14);
  Label2->SetCaption(J("変更したいメニューを選択して、新しいショートカットを入力します。"));
  PageControl1 = MakeControl<TPageControl>(this, this, "PageControl1", 8, 42, 356, 262);
  TTabSheet** pages[] = {&shFile, &shEdit, &shView, &shTool, &shHelp};
  const char* pageNames[] = {"shFile", "shEdit", "shView", "shTool", "shHelp"};
  const char* pageCaptions[] = {"ファイル", "編集", "表示", "ツール", "ヘルプ"};
  TStringGrid** grids[] = {&FileGrid, &EditGrid, &ViewGrid, &ToolGrid, &HelpGrid};
  const char* gridNames[] = {"FileGrid", "EditGrid", "ViewGrid", "ToolGrid", "HelpGrid"};
  for (int i = 0; i < 5; ++i) {
    auto* sheet = new TTabSheet(this);
    sheet->SetName(pageNames[i]);
    sheet->SetPageControl(PageControl1);
    sheet->SetCaption(J(pageCaptions[i]));
    *pages[i] = sheet;
    TStringGrid* g = MakeControl<TStringGrid>(this, sheet, gridNames[i], 0, 0, 348, 234);
    g->SetAlign(alClient);
    g->SetColCount(2);
    g->SetFixedCols(0);
    g->SetFixedRows(0);
    g->SetRowCount(1);
    g->SetColWidths(0, 178);
    g->SetColWidths(1, 80);
    g->SetOptions(TGridOptions() << goFixedVertLine << goFixedHorzLine << goVertLine << goHorzLine << goRowSelect);
    g->OnKeyDown = Bind(this, &TShortCutForm::GridKeyDown);
    grids_[i] = *grids[i] = g;
  }
  PageControl1->SetActivePage(shEdit);

  OkBtn = MakeControl<TButton>(this, this, "OkBtn", 126, 316, 75, 25);
  OkBtn->SetCaption("OK");
  OkBtn->SetDefault(true);
  OkBtn->OnClick = Bind(this, &TShortCutForm::OkBtnClick);
  CancelBtn = MakeControl<TButton>(this, this, "CancelBtn", 208, 316, 75, 25);
  // No accelerator: Alt with a letter in a grid is a shortcut being typed.
  CancelBtn->SetCaption(J("キャンセル"));
  CancelBtn->SetCancel(true);
  CancelBtn->SetModalResult(mrCancel);
  DefaultBtn = MakeControl<TButton>(this, this, "DefaultBtn", 8, 316, 110, 25);
  DefaultBtn->SetCaption(J("デフォルトに戻す"));
  DefaultBtn->OnClick = Bind(this, &TShortCutForm::DefaultBtnClick);
  OnShow = Bind(this, &TShortCutForm::FormShow);
}

TMenuItem* TShortCutForm::RowItem(int grid, int row) const {
  if (grid < 0 || grid >= 5 || row < 0 || row >= static_cast<int>(rows_[grid].size())) return nullptr;
  return rows_[grid][static_cast<std::size_t>(row)];
}

void TShortCutForm::FormShow(TObject*) { LoadShortCutGrids(); }

void TShortCutForm::LoadShortCutGrids() {
  if (!MainForm) return;
  TMenuItem* menus[5];
  MainMenus(menus);
  for (int g = 0; g < 5; ++g) {
    TStringGrid* grid = grids_[g];
    entries_[g].clear();
    rows_[g].clear();
    for (int j = 0; j < menus[g]->Count(); ++j) {
      TMenuItem* item = menus[g]->Items(j);
      const bool shown = item->Visible();
      entries_[g].push_back({item, shown ? static_cast<int>(rows_[g].size()) : -1,
                             shown ? AnsiString() : ShortCutToText(item->ShortCut())});
      if (shown) rows_[g].push_back(item);
    }
    const int count = static_cast<int>(rows_[g].size());
    grid->SetRowCount(count);
    for (int j = 0; j < count; ++j) {
      const TMenuItem* item = rows_[g][static_cast<std::size_t>(j)];
      grid->SetCells(0, j, item->IsLine() ? AnsiString(20, '-') : vcl::StripAccel(item->Caption()));
      grid->SetCells(1, j, ShortCutToText(item->ShortCut()));
    }
  }
}

void TShortCutForm::GridKeyDown(TObject* Sender, WORD& Key, TShiftState Shift) {
  auto* grid = dynamic_cast<TStringGrid*>(Sender);
  if (!grid) return;
  const int row = grid->Row();
  if (row < 0 || row >= grid->RowCount()) return;
  if (Key == VK_DELETE) {
    grid->SetCells(1, row, "");
    return;
  }
  // Space and below (Enter, Tab, Esc, Backspace, the modifiers) set
  // nothing; plain keys neither, so typing never takes a letter alone.
  if (Key <= VK_SPACE) return;
  const bool function = Key >= VK_F1 && Key <= VK_F12;
  if (function || Shift.Contains(ssCtrl) || Shift.Contains(ssAlt))
    grid->SetCells(1, row, ShortCutToText(ShortCut(Key, Shift)));
}

void TShortCutForm::RestoreDefaultShortCuts() {
  try {
    const TIniFile ini(TMainForm::ProgramIniPath());
    for (int g = 0; g < 5; ++g) {
      for (Entry& e : entries_[g]) {
        if (!e.item->Caption().empty() && e.item->Caption()[0] == '-') continue;
        const AnsiString text = ReadShortCutText(ini, "DefaultShortCut", e.item);
        if (e.row >= 0)
          grids_[g]->SetCells(1, e.row, text);
        else
          e.text = text;
      }
    }
  } catch (...) {
    // What was read stays; the rest keeps its cells.
  }
}

void TShortCutForm::DefaultBtnClick(TObject*) { RestoreDefaultShortCuts(); }

void TShortCutForm::OkBtnClick(TObject*) {
  try {
    TIniFile ini(TMainForm::ProgramIniPath());
    ini.EraseSection("ShortCut");
    for (int g = 0; g < 5; ++g) {
      for (const Entry& e : entries_[g]) {
        const AnsiString text = e.row >= 0 ? grids_[g]->Cells(1, e.row) : e.text;
        if (e.item->Caption().empty() || e.item->Caption()[0] == '-' || text.empty()) continue;
        ini.WriteString("ShortCut", KeyOf(e.item), text);
      }
    }
  } catch (...) {
    // What was written before the error stays.
  }
  if (MainForm) MainForm->LoadShortCuts();
  SetModalResult(mrOk);
}

void TShortCutForm::cbMenuItemChange(TObject*) {}
void TShortCutForm::lstMenuItemClick(TObject*) {}

// --- The main window's side ------------------------------------------------------

void TMainForm::LoadShortCuts() {
  try {
    const TIniFile ini(ProgramIniPath());
    for (TMenuItem* menu : {mnFile, mnEdit, mnView, mnTool, mnHelp})
      for (int j = 0; j < menu->Count(); ++j) {
        TMenuItem* item = menu->Items(j);
        // An item without a key loses the shortcut of the form's design.
        item->SetShortCut(TextToShortCut(ReadShortCutText(ini, "ShortCut", item)));
      }
  } catch (...) {
    // The items done so far keep what they got.
  }
}

void TMainForm::mnShortCutClick(TObject*) {
  if (ShortCutForm) ShortCutForm->ShowModal();
}
