/*
 * Builds the main window and runs its start, end and frame commands. The constructor creates every
 * menu, toolbar band, selector, the hex grid, the status bar, the timer and the file dialogs in
 * code, and binds each event to a TMainForm method. FormCreate then resets the state, restores the
 * program INI settings, sets up the grid for the data mode, loads the help library and shows the
 * chosen bars. FormDestroy undoes this: it closes help, unloads the plug-in, saves the settings
 * and clears the device selection. Dispatch sends window sizing and dropped files to their own
 * handlers, and ViewMenuClick keeps the view items of the main and popup menus in step.
 */
#include "app/MainFrm.h"

#include <QApplication>
#include <QStyle>
#include <utility>

#include "app/InfoFrm.h"
#include "app/MWriteFrm.h"
#include "app/PluginSlots.h"

using namespace win32;

// The one main window, set elsewhere; the destructor clears it only while it still points at the
// form being destroyed.
TMainForm* MainForm = nullptr;

namespace {

// Program texts are written here in UTF-8 and kept as Shift-JIS.
AnsiString J(const char* utf8) { return Utf8ToAnsi(utf8); }

// Sets the component's name and returns the same pointer with its own type, so a component can be
// created, named and stored in one expression.
template <class T>
T* Named(T* component, const char* name) {
  component->SetName(name);
  return component;
}

}  // namespace

// Every component is created with the form as owner. Event handlers of the form itself are bound
// last, after all the components they use exist.
TMainForm::TMainForm(TComponent* owner) : TForm(owner) {
  SetName("MainForm");
  SetCaption("Kaltover20");
  SetPosition(poScreenCenter);
  SetShowHint(true);

  // Menus. Shortcuts are the form's defaults; the program INI file may
  // replace them at start-up.
  MainMenu = Named(new TMainMenu(this), "MainMenu");
  // Wraps AddMenuItem with the form as owner and the caption passed through J. A null shortcut
  // gives the item no shortcut here; the INI file may still give it one.
  auto item = [this](TMenuItem* parent, const char* name, const char* caption, TNotifyEvent onClick,
                     const char* shortcut = nullptr) {
    return AddMenuItem(this, parent, name, J(caption), std::move(onClick), shortcut);
  };
  TMenuItem* root = MainMenu->Items();
  mnFile = item(root, "mnFile", "ファイル(&F)", nullptr);
  mnOpen = item(mnFile, "mnOpen", "ファイルを開く(&O)", Bind(this, &TMainForm::OpenClick));
  mnSave = item(mnFile, "mnSave", "ファイルの保存(&S)", Bind(this, &TMainForm::SaveClick));
  // A caption of "-" with no handler makes a separator. N1 to N9 are all built this way.
  N1 = item(mnFile, "N1", "-", nullptr);
  mnPreview = item(mnFile, "mnPreview", "印刷プレビュー(&P)", Bind(this, &TMainForm::PreviewClick));
  mnPrintSetting = item(mnFile, "mnPrintSetting", "印刷設定(&R)...", Bind(this, &TMainForm::PrintSettingClick));
  mnPrint = item(mnFile, "mnPrint", "印刷(&P)...", Bind(this, &TMainForm::PrintClick));
  N2 = item(mnFile, "N2", "-", nullptr);
  mnExit = item(mnFile, "mnExit", "アプリケーション終了(&X)", Bind(this, &TMainForm::ExitClick));
  mnEdit = item(root, "mnEdit", "編集(&E)", nullptr);
  mnCopy = item(mnEdit, "mnCopy", "コピー(&C)", Bind(this, &TMainForm::CopyClick), "Ctrl+C");
  mnSelectAll = item(mnEdit, "mnSelectAll", "全て選択(&A)", Bind(this, &TMainForm::SelectAllClick), "Ctrl+A");
  // Copy and Select All stay in the menu but hidden, so their Ctrl+C and Ctrl+A shortcuts keep a
  // menu item.
  mnCopy->SetVisible(false);
  mnSelectAll->SetVisible(false);
  mnSearch = item(mnEdit, "mnSearch", "検索(&S)...", Bind(this, &TMainForm::SearchClick), "Ctrl+F");
  N3 = item(mnEdit, "N3", "-", nullptr);
  mnClear = item(mnEdit, "mnClear", "バッファクリア", Bind(this, &TMainForm::ClearClick));
  mnView = item(root, "mnView", "表示(&V)", nullptr);
  // One handler serves all five view items here and in the popup; ViewMenuClick tells them apart
  // by Sender.
  const TNotifyEvent view = Bind(this, &TMainForm::ViewMenuClick);
  mnStandard = item(mnView, "mnStandard", "標準バー(&S)", view);
  mnInterface = item(mnView, "mnInterface", "インターフェース・バー(&I)", view);
  mnDevice = item(mnView, "mnDevice", "デバイス・バー(&D)", view);
  mnMacroBtn = item(mnView, "mnMacroBtn", "マクロボタン･バー(&B)", view);
  mnMacroSet = item(mnView, "mnMacroSet", "マクロ設定バー(&M)", view);
  mnTool = item(root, "mnTool", "ツール(&T)", nullptr);
  mnRead = item(mnTool, "mnRead", "デバイスからの読み込み(&R)", Bind(this, &TMainForm::ReadClick), "Ctrl+R");
  mnWrite = item(mnTool, "mnWrite", "デバイスの書込み(&W)", Bind(this, &TMainForm::WriteClick), "Ctrl+W");
  mnVerify = item(mnTool, "mnVerify", "デバイスのベリファイ(&V)", Bind(this, &TMainForm::VerifyClick));
  mnProgram = item(mnTool, "mnProgram", "プログラム(&P)", Bind(this, &TMainForm::ProgramClick), "Ctrl+P");
  mnClearDevice = item(mnTool, "mnClearDevice", "デバイスの消去(&C)", Bind(this, &TMainForm::mnClearDeviceClick));
  mnBlankCheck = item(mnTool, "mnBlankCheck", "ブランクチェック(&B)", Bind(this, &TMainForm::BlankChkBtnClick));
  N4 = item(mnTool, "N4", "-", nullptr);
  mnAreaAccess = item(mnTool, "mnAreaAccess", "領域指定アクセス(&A)", Bind(this, &TMainForm::mnAreaAccessClick));
  mnByteAccess = item(mnTool, "mnByteAccess", "Byte/Wordアクセス(&X)", Bind(this, &TMainForm::mnByteAccessClick));
  mnSecurityCtrl = item(mnTool, "mnSecurityCtrl", "セキュリティの設定", Bind(this, &TMainForm::mnSecurityCtrlClick));
  mnSecurityCtrl->SetVisible(false);
  N5 = item(mnTool, "N5", "-", nullptr);
  mnProgSetting = item(mnTool, "mnProgSetting", "プログラム設定", Bind(this, &TMainForm::mnProgSettingClick));
  mnSerialSetting = item(mnTool, "mnSerialSetting", "シリアル番号設定", Bind(this, &TMainForm::mnSerialSettingClick));
  mnNickName = item(mnTool, "mnNickName", "ニックネームの編集(&N)", Bind(this, &TMainForm::mnNickNameClick));
  mnMWrite = item(mnTool, "mnMWrite", "ギャングプログラマ(&G)", Bind(this, &TMainForm::mnMWriteClick), "Ctrl+Alt+G");
  mnShortCut = item(mnTool, "mnShortCut", "ショートカットキーの編集(&S)", Bind(this, &TMainForm::mnShortCutClick),
                    "Ctrl+S");
  N6 = item(mnTool, "N6", "-", nullptr);
  mnMRec = item(mnTool, "mnMRec", "マクロ記録(&M)", Bind(this, &TMainForm::mnMRecClick), "Ctrl+Alt+R");
  mnPlay = item(mnTool, "mnPlay", "マクロ再生(&P)", Bind(this, &TMainForm::mnPlayClick), "Ctrl+Alt+P");
  mnScrEdit = item(mnTool, "mnScrEdit", "スクリプトエディタ(&E)", Bind(this, &TMainForm::mnScrEditClick), "Ctrl+Alt+E");
  mnScrSetting = item(mnTool, "mnScrSetting", "マクロボタンの設定(&S)", Bind(this, &TMainForm::mnScrSettingClick));
  N7 = item(mnTool, "N7", "-", nullptr);
  mnDisplayLang = item(mnTool, "mnDisplayLang", "表示言語(&L)", nullptr);
  const TNotifyEvent lang = Bind(this, &TMainForm::mnLangClick);
  mnAutoLang = item(mnDisplayLang, "mnAutoLang", "自動設定(&A)", lang);
  mnJapanese = item(mnDisplayLang, "mnJapanese", "日本語(&J)", lang);
  mnEnglish = item(mnDisplayLang, "mnEnglish", "英語(&E)", lang);
  // Radio items in group 1, so checking one language unchecks the other two. Automatic is the
  // checked one until the settings say otherwise.
  for (TMenuItem* m : {mnAutoLang, mnJapanese, mnEnglish}) {
    m->SetRadioItem(true);
    m->SetGroupIndex(1);
  }
  mnAutoLang->SetChecked(true);
  mnSetting = item(mnTool, "mnSetting", "詳細設定(&S)", Bind(this, &TMainForm::SettingClick));
  mnOption = item(mnTool, "mnOption", "オプション設定(&O)", Bind(this, &TMainForm::mnOptionClick));
  mnHelp = item(root, "mnHelp", "ヘルプ(&H)", nullptr);
  mHelp = item(mnHelp, "mHelp", "Kaltover20ヘルプ(&H)", Bind(this, &TMainForm::mHelpClick));
  N8 = item(mnHelp, "N8", "-", nullptr);
  mnDeviceInfo = item(mnHelp, "mnDeviceInfo", "デバイス情報の表示(&I)", Bind(this, &TMainForm::mnDeviceInfoClick));
  mnDevList = item(mnHelp, "mnDevList", "サポートデバイス一覧(&V)", Bind(this, &TMainForm::mnDevListClick));
  N9 = item(mnHelp, "N9", "-", nullptr);
  mnCreateLangFile = item(mnHelp, "mnCreateLangFile", "言語ファイル作成(&S)", Bind(this, &TMainForm::mnCreateLangFileClick));
  mnLoadLangFile = item(mnHelp, "mnLoadLangFile", "言語ファイル読み込み(&L)", Bind(this, &TMainForm::mnLoadLangFileClick));
  mnAbout = item(mnHelp, "mnAbout", "Kaltoverの情報表示(&A)", Bind(this, &TMainForm::AboutClick));
  SetMenu(MainMenu);

  PopupMenu = Named(new TPopupMenu(this), "PopupMenu");
  TMenuItem* pop = PopupMenu->Items();
  // The popup items share the view handler, so toggling a bar from either menu flips the same
  // pair.
  pmStandard = item(pop, "pmStandard", "標準バー(&S)", view);
  pmInterface = item(pop, "pmInterface", "インターフェース・バー(&I)", view);
  pmDevice = item(pop, "pmDevice", "デバイス・バー(&D)", view);
  pmMacroBtn = item(pop, "pmMacroBtn", "マクロボタン･バー(&B)", view);
  pmMacroSet = item(pop, "pmMacroSet", "マクロ設定バー(&M)", view);
  // The macro-setting items are left out, so that bar starts unchecked and hidden until it is
  // chosen in the View menu.
  for (TMenuItem* m : {mnStandard, mnInterface, mnDevice, mnMacroBtn, pmStandard, pmInterface, pmDevice, pmMacroBtn})
    m->SetChecked(true);

  // Pictures of the tool buttons.
  ToolImages = Named(new TImageList(this), "ToolImages");
  ToolImages->SetSize(20, 20);
  QStyle* style = QApplication::style();
  // The icons take indices 0 to 13 in this order. The buttons below refer to them by number (0
  // open, 1 save, up to 13 for the script editor), so inserting or reordering an icon shifts every
  // later button's picture.
  for (QStyle::StandardPixmap p :
       {QStyle::SP_DialogOpenButton, QStyle::SP_DialogSaveButton, QStyle::SP_ArrowDown, QStyle::SP_ArrowUp,
        QStyle::SP_MediaSkipForward, QStyle::SP_FileDialogContentsView, QStyle::SP_TrashIcon,
        QStyle::SP_DialogApplyButton, QStyle::SP_DialogResetButton, QStyle::SP_FileDialogDetailedView,
        QStyle::SP_MediaPlay, QStyle::SP_DialogNoButton, QStyle::SP_FileDialogListView, QStyle::SP_FileIcon})
    ToolImages->AddIcon(style->standardIcon(p));

  CoolBar = Named(new TCoolBar(this), "CoolBar");
  CoolBar->SetParent(this);
  CoolBar->SetAutoSize(true);
  // A right-click on the bands opens the popup menu that toggles the bars.
  CoolBar->SetPopupMenu(PopupMenu);

  // Creates a captioned tool button on bar. An empty onClick leaves OnClick unassigned. An image
  // of -1 gives the button no picture.
  auto button = [this](TToolBar* bar, const char* name, const char* caption, int image, TNotifyEvent onClick) {
    auto* b = Named(new TToolButton(this), name);
    b->SetParent(bar);
    b->SetCaption(J(caption));
    b->SetImageIndex(image);
    if (onClick) b->OnClick = std::move(onClick);
    return b;
  };
  auto separator = [this](TToolBar* bar, const char* name) {
    auto* b = Named(new TToolButton(this), name);
    b->SetParent(bar);
    b->SetStyle(tbsSeparator);
    return b;
  };

  // The height of 35 matches the button height and the band's minimum height set further down.
  StandardBar = Named(new TToolBar(this), "StandardBar");
  StandardBar->SetButtonWidth(67);
  StandardBar->SetButtonHeight(35);
  StandardBar->SetHeight(35);
  StandardBar->SetShowCaptions(true);
  StandardBar->SetImages(ToolImages);
  StandardBar->SetFlat(true);
  StandardBar->SetWrapable(false);
  StandardBar->SetParent(CoolBar);
  tbOpen = button(StandardBar, "tbOpen", "  開く  ", 0, Bind(this, &TMainForm::OpenClick));
  tbSave = button(StandardBar, "tbSave", "保存", 1, Bind(this, &TMainForm::SaveClick));
  ToolButton1 = separator(StandardBar, "ToolButton1");
  tbRead = button(StandardBar, "tbRead", "読み込み", 2, Bind(this, &TMainForm::ReadClick));
  tbWrite = button(StandardBar, "tbWrite", "書き込み", 3, Bind(this, &TMainForm::WriteClick));
  tbProgram = button(StandardBar, "tbProgram", "ﾌﾟﾛｸﾞﾗﾑ", 4, Bind(this, &TMainForm::ProgramClick));
  tbComp = button(StandardBar, "tbComp", "比較", 5, Bind(this, &TMainForm::VerifyClick));
  tbChipErase = button(StandardBar, "tbChipErase", "ﾃﾞﾊﾞｲｽ消去", 6, Bind(this, &TMainForm::mnClearDeviceClick));
  BlankChkBtn = button(StandardBar, "BlankChkBtn", "ﾌﾞﾗﾝｸﾁｪｯｸ", 7, Bind(this, &TMainForm::BlankChkBtnClick));
  ToolButton2 = separator(StandardBar, "ToolButton2");
  tbClear = button(StandardBar, "tbClear", "ﾊﾞｯﾌｧｸﾘｱ", 8, Bind(this, &TMainForm::ClearClick));
  tbSetup = button(StandardBar, "tbSetup", "詳細設定", 9, Bind(this, &TMainForm::SettingClick));
  // A red bold marker, hidden here and hidden again by FormCreate.
  DebugLbl = Named(new TLabel(this), "DebugLbl");
  DebugLbl->SetParent(StandardBar);
  DebugLbl->SetCaption("DEB");
  DebugLbl->Font()->SetColor(clRed);
  DebugLbl->Font()->SetStyle(TFontStyles{fsBold});
  DebugLbl->Hide();

  auto label = [this](TWinControl* parent, const char* name, const char* caption, int left, int top) {
    auto* l = Named(new TLabel(this), name);
    l->SetParent(parent);
    l->SetCaption(J(caption));
    l->SetLeft(left);
    l->SetTop(top);
    return l;
  };
  // Every combo sits 3 pixels down with a height of 21, centred in the 27-pixel panels built by
  // bar.
  auto combo = [this](TWinControl* parent, const char* name, int left, int width, TComboBoxStyle style) {
    auto* c = Named(new TComboBox(this), name);
    c->SetParent(parent);
    c->SetStyle(style);
    c->SetBounds(left, 3, width, 21);
    return c;
  };
  // A borderless 27-pixel panel placed as a band of the cool bar; its height matches the band
  // minimum of 27 set later.
  auto bar = [this](const char* name) {
    auto* p = Named(new TPanel(this), name);
    p->SetBevelOuter(bvNone);
    p->SetHeight(27);
    p->SetParent(CoolBar);
    return p;
  };

  InterfaceBar = bar("InterfaceBar");
  Label2 = label(InterfaceBar, "Label2", "ｲﾝﾀｰﾌｪｰｽ", 4, 7);
  cbPort = combo(InterfaceBar, "cbPort", 56, 80, csDropDownList);
  cbPort->OnChange = Bind(this, &TMainForm::cbPortChange);
  Label1 = label(InterfaceBar, "Label1", "ﾀｲﾌﾟ", 142, 7);
  cbInterface = combo(InterfaceBar, "cbInterface", 170, 64, csDropDownList);
  cbInterface->OnChange = Bind(this, &TMainForm::cbInterfaceChange);
  Label3 = label(InterfaceBar, "Label3", "ﾆｯｸﾈｰﾑ", 240, 7);
  cbNickName = combo(InterfaceBar, "cbNickName", 282, 104, csDropDownList);
  cbNickName->OnChange = Bind(this, &TMainForm::cbNickNameChange);
  cbNickName->OnDropDown = Bind(this, &TMainForm::cbNickNameDropDown);
  chkBtn = Named(new TButton(this), "chkBtn");
  chkBtn->SetParent(InterfaceBar);
  chkBtn->SetBounds(390, 3, 44, 21);
  chkBtn->SetCaption(J("ﾁｪｯｸ"));
  chkBtn->SetHint(J("選択ポートのLEDを点滅させます"));
  chkBtn->OnClick = Bind(this, &TMainForm::chkBtnClick);
  ProgBar = Named(new TProgressBar(this), "ProgBar");
  ProgBar->SetParent(InterfaceBar);
  ProgBar->SetBounds(440, 6, 150, 16);
  ProgBar->SetMin(0);
  ProgBar->SetMax(100);
  // The elapsed and total time in h:mm:ss, hidden at start.
  lbElapsedTime = label(InterfaceBar, "lbElapsedTime", "0:00:00/(0:00:00)", 596, 7);
  lbElapsedTime->Hide();
  FastModeSt = Named(new TPanel(this), "FastModeSt");
  FastModeSt->SetParent(InterfaceBar);
  FastModeSt->SetBounds(706, 3, 22, 21);
  FastModeSt->SetBevelOuter(bvLowered);
  FastModeSt->SetCaption("F");
  // A double-click on the "F" panel opens the program settings, the same handler as the menu item.
  FastModeSt->OnDblClick = Bind(this, &TMainForm::mnProgSettingClick);

  DeviceBar = bar("DeviceBar");
  Label4 = label(DeviceBar, "Label4", "ﾒｰｶｰ名", 4, 7);
  cbVendor = combo(DeviceBar, "cbVendor", 48, 112, csDropDownList);
  cbVendor->OnChange = Bind(this, &TMainForm::cbVendorChange);
  cbVendor->OnDropDown = Bind(this, &TMainForm::cbVendorDropDown);
  Label5 = label(DeviceBar, "Label5", "ﾃﾞﾊﾞｲｽ", 166, 7);
  cbDevice = combo(DeviceBar, "cbDevice", 204, 144, csDropDownList);
  cbDevice->SetDropDownCount(20);
  cbDevice->OnChange = Bind(this, &TMainForm::cbDeviceChange);
  Label6 = label(DeviceBar, "Label6", "ﾃﾞｰﾀﾓｰﾄﾞ", 354, 7);
  cbDataMode = combo(DeviceBar, "cbDataMode", 406, 60, csDropDownList);
  // Item 0 is byte mode and item 1 is word mode; WordMode and cbDataModeChange depend on this
  // order.
  cbDataMode->Items()->Add(J("ﾊﾞｲﾄ"));
  cbDataMode->Items()->Add(J("ﾜｰﾄﾞ"));
  cbDataMode->SetItemIndex(0);
  cbDataMode->OnChange = Bind(this, &TMainForm::cbDataModeChange);
  // An owner-drawn list, so cbVoltageDrawItem paints each entry. The index order 1.8, 2.5, 3.3,
  // 5.0 V is the one MainPowerWord maps to 180, 250, 330 and 500.
  cbVoltage = combo(DeviceBar, "cbVoltage", 472, 60, csOwnerDrawFixed);
  for (const char* v : {"1.8V", "2.5V", "3.3V", "5.0V"}) cbVoltage->Items()->Add(v);
  cbVoltage->OnDrawItem = Bind(this, &TMainForm::cbVoltageDrawItem);
  cbVoltage->OnChange = Bind(this, &TMainForm::cbVoltageChange);
  chExtPower = Named(new TCheckBox(this), "chExtPower");
  chExtPower->SetParent(DeviceBar);
  chExtPower->SetBounds(540, 5, 150, 17);
  chExtPower->SetCaption(J("外部電源を使用する"));
  chExtPower->OnClick = Bind(this, &TMainForm::chExtPowerClick);

  MacroBtnBar = Named(new TToolBar(this), "MacroBtnBar");
  MacroBtnBar->SetButtonWidth(40);
  MacroBtnBar->SetButtonHeight(22);
  MacroBtnBar->SetHeight(22);
  MacroBtnBar->SetShowCaptions(true);
  MacroBtnBar->SetFlat(true);
  MacroBtnBar->SetWrapable(false);
  MacroBtnBar->SetParentFont(false);
  MacroBtnBar->Font()->SetName("Arial");
  MacroBtnBar->Font()->SetStyle(TFontStyles{fsBold});
  MacroBtnBar->SetShowHint(true);
  MacroBtnBar->Hide();
  MacroBtnBar->SetParent(CoolBar);
  // Pointers to the eight member fields let one loop fill MBtn1 to MBtn8.
  TToolButton** macroButtons[] = {&MBtn1, &MBtn2, &MBtn3, &MBtn4, &MBtn5, &MBtn6, &MBtn7, &MBtn8};
  // For i = 2 the loop makes the button "MBtn3" with caption "M3". Each button starts disabled and
  // without a picture. The strings stay alive until button() returns.
  for (int i = 0; i < 8; ++i) {
    const std::string name = "MBtn" + std::to_string(i + 1);
    const std::string caption = "M" + std::to_string(i + 1);
    *macroButtons[i] = button(MacroBtnBar, name.c_str(), caption.c_str(), -1, Bind(this, &TMainForm::MBtnClick));
    (*macroButtons[i])->SetEnabled(false);
  }

  MacroSetBar = Named(new TToolBar(this), "MacroSetBar");
  MacroSetBar->SetButtonWidth(23);
  MacroSetBar->SetButtonHeight(22);
  MacroSetBar->SetHeight(22);
  MacroSetBar->SetImages(ToolImages);
  MacroSetBar->SetFlat(true);
  MacroSetBar->SetParent(CoolBar);
  // These four buttons show icons 10 to 13 with no caption, so their hints are their only text.
  MacPlayBtn = button(MacroSetBar, "MacPlayBtn", "", 10, Bind(this, &TMainForm::mnPlayClick));
  MacRecBtn = button(MacroSetBar, "MacRecBtn", "", 11, Bind(this, &TMainForm::mnMRecClick));
  MacSetBtn = button(MacroSetBar, "MacSetBtn", "", 12, Bind(this, &TMainForm::mnScrSettingClick));
  MacEditBtn = button(MacroSetBar, "MacEditBtn", "", 13, Bind(this, &TMainForm::mnScrEditClick));
  MacPlayBtn->SetHint("MacroPlay");
  MacRecBtn->SetHint("MacroRecord");
  MacSetBtn->SetHint("MacroSetting");
  MacEditBtn->SetHint("ScriptEditor");
  // Each band's minimum height equals its control's height: 27 for the panels, 35 for the standard
  // bar and 22 for both macro bars.
  for (TPanel* p : {InterfaceBar, DeviceBar}) CoolBar->BandOf(p)->SetMinHeight(27);
  CoolBar->BandOf(StandardBar)->SetMinHeight(35);
  CoolBar->BandOf(MacroBtnBar)->SetMinHeight(22);
  // Room for eight 40-pixel macro buttons plus 16: 8 * 40 + 16 = 336 pixels.
  CoolBar->BandOf(MacroBtnBar)->SetWidth(8 * 40 + 16);
  CoolBar->BandOf(MacroSetBar)->SetMinHeight(22);

  // 18 columns: fixed column 0 (64 pixels wide), 16 columns of 24 pixels, and a 128-pixel column
  // 17. Row 0 is fixed, and the data rows are set later by the data mode.
  DGrid = Named(new TStringGrid(this), "DGrid");
  DGrid->SetParent(this);
  DGrid->SetAlign(alClient);
  DGrid->SetColCount(18);
  DGrid->SetRowCount(2);
  DGrid->SetFixedCols(1);
  DGrid->SetFixedRows(1);
  DGrid->SetDefaultRowHeight(18);
  DGrid->SetDefaultColWidth(24);
  DGrid->SetColWidths(0, 64);
  DGrid->SetColWidths(17, 128);
  // Editing and thumb tracking are added to the grid's existing options rather than replacing
  // them.
  DGrid->SetOptions(DGrid->Options() << goEditing << goThumbTracking);
  // CellEditable reads this tag as the grid's permission to edit.
  DGrid->SetTag(1);
  DGrid->OnKeyPress = Bind(this, &TMainForm::DGridKeyPress);
  DGrid->OnSelectCell = Bind(this, &TMainForm::DGridSelectCell);
  DGrid->OnClick = Bind(this, &TMainForm::DGridClick);
  DGrid->OnExit = Bind(this, &TMainForm::DGridExit);
  DGrid->OnSetEditText = Bind(this, &TMainForm::DGridSetEditText);
  DGrid->OnCanEdit = Bind(this, &TMainForm::DGridCanEdit);
  // A cell takes at most two typed characters.
  DGrid->SetEditLimit(2);
  DGrid->OnDrawCell = Bind(this, &TMainForm::DGridDrawCell);
  DGrid->OnMouseMove = Bind(this, &TMainForm::DGridMouseMove);
  DGrid->OnTopLeftChanged = Bind(this, &TMainForm::DGridTopLeftChanged);

  StatusBar = Named(new TStatusBar(this), "StatusBar");
  StatusBar->SetParent(this);
  // Six panels, 0 to 5. Panel 2 (240 pixels) is the status text that ShowStatus writes, and panel
  // 3 is painted by StatusBarDrawPanel.
  for (int w : {150, 170, 240, 44, 60, 50}) StatusBar->Panels()->Add()->SetWidth(w);
  StatusBar->Panels()->Items(3)->SetStyle(psOwnerDraw);
  StatusBar->OnDrawPanel = Bind(this, &TMainForm::StatusBarDrawPanel);

  Timer1 = Named(new TTimer(this), "Timer1");
  Timer1->SetEnabled(false);
  // Disabled at start; when enabled it ticks every 100 ms into Timer1Timer.
  Timer1->SetInterval(100);
  Timer1->OnTimer = Bind(this, &TMainForm::Timer1Timer);

  // Description and pattern pairs separated by "|". Save adds a text entry after these four and
  // defaults to the HEX extension.
  const AnsiString dataFilter = J(
      "インテルHEXファイル(*.HEX)|*.HEX|モトローラSファイル|*.MOT;*.S|バイナリファイル(*.BIN,*.DAT)|*.BIN;*.DAT|"
      "全てのファイル(*.*)|*.*");
  OpenDlg = Named(new TOpenDialog(this), "OpenDlg");
  OpenDlg->SetFilter(dataFilter);
  SaveDlg = Named(new TSaveDialog(this), "SaveDlg");
  SaveDlg->SetFilter(dataFilter + J("|テキストファイル(*.TXT)|*.TXT"));
  SaveDlg->SetDefaultExt("HEX");
  PrinterSetupDlg = Named(new TPrinterSetupDialog(this), "PrinterSetupDlg");
  PrintDlg = Named(new TPrintDialog(this), "PrintDlg");
  const AnsiString langFilter = J("言語ファイル(*.lng)|*.lng");
  SaveLangDlg = Named(new TSaveDialog(this), "SaveLangDlg");
  SaveLangDlg->SetTitle(J("言語ファイルの保存"));
  SaveLangDlg->SetFilter(langFilter);
  SaveLangDlg->SetDefaultExt("lng");
  SaveLangDlg->SetFileName("default.lng");
  OpenLangDlg = Named(new TOpenDialog(this), "OpenLangDlg");
  OpenLangDlg->SetFilter(langFilter);
  OpenLangDlg->SetDefaultExt("lng");
  OpenLangDlg->SetFileName("default.lng");

  // The width of 756 is also the largest width WMGetMinMaxInfo allows.
  SetBounds(0, 0, 756, 566);
  OnCreate = Bind(this, &TMainForm::FormCreate);
  OnDestroy = Bind(this, &TMainForm::FormDestroy);
  OnCloseQuery = Bind(this, &TMainForm::FormCloseQuery);
  OnPaint = Bind(this, &TMainForm::FormPaint);
}

TMainForm::~TMainForm() {
  if (MainForm == this) MainForm = nullptr;
}

// The extension is removed only when its dot comes after the last slash or backslash. For
// "d.v/app.exe" the result is "d.v/app.ini"; for "d.v/app" the dot is in the folder, nothing is
// removed, and the result is "d.v/app.ini".
AnsiString TMainForm::ProgramIniPath() {
  AnsiString path = ProgramPath();
  const size_t slash = path.find_last_of("/\\");
  const size_t dot = path.rfind('.');
  if (dot != AnsiString::npos && (slash == AnsiString::npos || dot > slash)) path.erase(dot);
  return path + ".ini";
}

// The steps run in order: empty buffers and no device before the settings are restored, and the
// grid and bars set up only after the settings are known.
void TMainForm::FormCreate(TObject*) {
  // 1. Member defaults.
  hDll = nullptr;
  CellEntered = true;
  CompareView = false;
  HighlightOn = false;
  Recording = false;
  ShowMacroLabel = false;
  DeviceIniPath = "";
  ViewCompBuf = false;
  // 2. Files may be dropped on the window.
  DragAcceptFiles(Handle(), TRUE);
  // 3. No buffers yet.
  DataBufSize = 0;
  // DeviceIndex -1 and DataBufSize 0 are the empty selection, which LoadMainSettings starts from.
  DataBuf.reset();
  CompBuf.reset();
  DeviceIndex = -1;
  // 4. The settings; a failing restore leaves an empty selection and the
  // start goes on.
  try {
    // Any exception from the restore is caught here and replaced by the empty device selection, so
    // a damaged INI file does not stop the start.
    LoadMainSettings();
  } catch (...) {
    ResetDeviceState();
  }
  // 5.
  DebugLbl->Hide();
  // The language-file items are hidden on every start, after the settings have been applied.
  mnCreateLangFile->SetVisible(false);
  mnLoadLangFile->SetVisible(false);
  // 6. The grid for the current data mode.
  cbDataModeChange(nullptr);
  // 7. Help; a missing library or function stays silent here.
  HelpLibrary = LoadLibraryA("hhctrl.ocx");
  // Null when the library or its function is missing; every use of HtmlHelpProc must check it, as
  // FormDestroy does.
  HtmlHelpProc = HelpLibrary ? reinterpret_cast<HtmlHelpFunc>(GetProcAddress(HelpLibrary, "HtmlHelpA")) : nullptr;
  // 8.
  ApplyToolBars();
}

// Help windows are closed while the help library is still loaded, before it is freed. The plug-in
// is unloaded before the settings are saved and the selection reset.
void TMainForm::FormDestroy(TObject*) {
  // Only the window's own state is used: every other window is gone.
  Recording = false;
  mnMRec->SetChecked(false);
  // A non-null return from the close call shows the help message text.
  if (HtmlHelpProc && HtmlHelpProc(nullptr, nullptr, HH_CLOSE_ALL, 0) != nullptr) ShowMessage(MF_shm_HelpFileNotSht);
  Sleep(100);
  if (HelpLibrary) {
    FreeLibrary(HelpLibrary);
    HelpLibrary = nullptr;
    HtmlHelpProc = nullptr;
  }
  UnloadPlugin();
  SaveMainSettings();
  ResetDeviceState();
}

// These two messages are handled here and not passed to TForm::Dispatch; all other messages go to
// the base class.
void TMainForm::Dispatch(TMessage& message) {
  switch (message.Msg) {
    case WM_GETMINMAXINFO:
      WMGetMinMaxInfo(*reinterpret_cast<MINMAXINFO*>(message.LParam));
      break;
    case WM_DROPFILES:
      WMDropFiles(reinterpret_cast<HDROP>(message.WParam));
      break;
    default:
      TForm::Dispatch(message);
  }
}

// Width is fixed at most 756, both maximised and when dragged. Height is at most the screen height
// minus 32, maximised at the top. The smallest drag size is 470 by 180.
void TMainForm::WMGetMinMaxInfo(MINMAXINFO& info) {
  info.ptMaxSize.x = 756;
  info.ptMaxSize.y = GetSystemMetrics(SM_CYSCREEN) - 32;
  info.ptMaxPosition.x = Left();
  info.ptMaxPosition.y = 0;
  info.ptMinTrackSize.x = 470;
  info.ptMinTrackSize.y = 180;
  info.ptMaxTrackSize.x = 756;
}

// Finish calls DragFinish on every return path, so the drop handle is released whether the file is
// taken or refused.
void TMainForm::WMDropFiles(HDROP drop) {
  // Only the first file counts. A name longer than the window takes is
  // refused whole: a cut name would be another file.
  struct Finish {
    HDROP drop;
    ~Finish() { DragFinish(drop); }
  } finish{drop};
  // An index of 0xFFFFFFFF asks for the number of dropped files; zero means there is nothing to
  // load.
  if (DragQueryFileA(drop, 0xFFFFFFFFu, nullptr, 0) < 1) return;
  // Asked with no buffer, the call gives the name's length without the terminator. A 255-character
  // name passes and fits the 256-byte buffer; a 256-character name is refused.
  if (DragQueryFileA(drop, 0, nullptr, 0) > static_cast<UINT>(kMaxDropPath)) return;
  char name[kMaxDropPath + 1];
  DragQueryFileA(drop, 0, name, sizeof name);
  const AnsiString file(name);
  // A load refused by a running operation is not recorded either.
  if (OperationBusy()) return;
  MacroRecord("Load", file, true);
  LoadDataFile(file);
}

// The new state is the opposite of the clicked item's check, written to both the menu and popup
// item of that bar. A Sender outside the five pairs changes nothing.
void TMainForm::ViewMenuClick(TObject* Sender) {
  const std::pair<TMenuItem*, TMenuItem*> pairs[] = {{mnStandard, pmStandard},
                                                     {mnInterface, pmInterface},
                                                     {mnDevice, pmDevice},
                                                     {mnMacroBtn, pmMacroBtn},
                                                     {mnMacroSet, pmMacroSet}};
  for (const auto& [menu, popup] : pairs) {
    if (Sender != menu && Sender != popup) continue;
    const bool checked = !static_cast<TMenuItem*>(Sender)->Checked();
    menu->SetChecked(checked);
    popup->SetChecked(checked);
    ApplyToolBars();
    return;
  }
}

// A checked macro item does not guarantee its bar is shown: the macro bars also need their option
// enabled, and the button bar also needs HasMacros.
void TMainForm::ApplyToolBars() {
  StandardBar->SetVisible(mnStandard->Checked());
  InterfaceBar->SetVisible(mnInterface->Checked());
  DeviceBar->SetVisible(mnDevice->Checked());
  MacroSetBar->SetVisible(mnMacroSet->Checked() && Options.ScriptEnable);
  MacroBtnBar->SetVisible(mnMacroBtn->Checked() && HasMacros && Options.MacroButtonEnable);
}

// Returns an empty string when the call fails; the zeroed buffer keeps the result terminated.
AnsiString TMainForm::GetLocaleLanguage() {
  char buffer[256] = {};
  if (GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SISO639LANGNAME, buffer, sizeof buffer) <= 0) return AnsiString();
  return AnsiString(buffer);
}

void TMainForm::ShowAbout() {
  // -1 when no plug-in is bound or it gives no version function; that value prints as "---".
  const int dll = hDll && GetDllVersion ? GetDllVersion() : -1;
  const int frm = hDll && GetFrmVersion ? GetFrmVersion() : -1;
  // The high byte is written in hex, then the low byte as two hex digits: 0x0203 gives "2.03" and
  // 0x1A05 gives "1A.05".
  auto version = [](int v) { return v < 0 ? AnsiString("---") : Format("%X.%02X", v >> 8, v & 0xFF); };
  InfoForm->AppVersion->SetCaption(AnsiString("3.14") + "-" + "000");
  InfoForm->DllVersion->SetCaption(version(dll));
  InfoForm->FrmVersion->SetCaption(version(frm));
  InfoForm->DisplayLanguage->SetCaption(mnAutoLang->Checked() ? "AUTO" : mnJapanese->Checked() ? "Japanese" : "English");
  InfoForm->ShowModal();
}

void TMainForm::AboutClick(TObject*) { ShowAbout(); }

void TMainForm::ExitClick(TObject*) { Close(); }

// Closing is refused only while a gang window exists and is not idle.
void TMainForm::FormCloseQuery(TObject*, bool& CanClose) { CanClose = !(MWriteForm && !MWriteForm->IsIdle); }

// Hidden items kept for their shortcuts' captions; they do nothing.
void TMainForm::CopyClick(TObject*) {}
void TMainForm::SelectAllClick(TObject*) {}

// The macro statement is written before the load, so a load that fails is still recorded.
void TMainForm::OpenClick(TObject*) {
  if (OperationBusy()) return;  // one operation at a time
  if (!OpenDlg->Execute()) return;
  MacroRecord("Load", OpenDlg->FileName(), true);
  LoadDataFile(OpenDlg->FileName());
}

// As with Open, the busy check comes before the dialog, and the save is recorded before it runs.
void TMainForm::SaveClick(TObject*) {
  if (OperationBusy()) return;  // one operation at a time
  if (!SaveDlg->Execute()) return;
  MacroRecord("Save", SaveDlg->FileName(), true);
  SaveDataFile(SaveDlg->FileName());
}

// A cancelled dialog writes no file.
void TMainForm::mnCreateLangFileClick(TObject*) {
  if (SaveLangDlg->Execute()) WriteLanguageFile(SaveLangDlg->FileName());
}

void TMainForm::mnLoadLangFileClick(TObject*) {
  if (OpenLangDlg->Execute()) LoadLanguageFile(OpenLangDlg->FileName());
}

// Writes status panel 2, the third panel; with box set, the same text is also shown in a message
// box.
void TMainForm::ShowStatus(const AnsiString& text, bool box) {
  StatusBar->Panels()->Items(2)->SetText(text);
  if (box) ShowMessage(text);
}

// hDll is nulled and the slots cleared even when nothing was bound, so calling this twice is
// harmless, and PluginBound reports false afterwards.
void TMainForm::UnloadPlugin() {
  if (hDll) FreeLibrary(hDll);
  hDll = nullptr;
  ClearPluginSlots();
}
