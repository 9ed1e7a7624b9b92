// The main window of Kaltover20: its components, its state and its
// commands. The work behind most commands lives in the units named after
// their subject (MainFrmDataFile.cpp, ...); this unit is the frame.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/win32/win32.h"
#include "plugin/DeviceRecord.h"
#include "vcl/Vcl.h"

// The operator options: the password in its stored form and the enable
// flags, all set by default.
struct stOption {
  AnsiString Password;
  bool FileOpenEnable = true;
  bool FileSaveEnable = true;
  bool ReadEnable = true;
  bool WriteEnable = true;
  bool ProgramEnable = true;
  bool CompareEnable = true;
  bool DeviceEraseEnable = true;
  bool BlankCheckEnable = true;
  bool BufferClearEnable = true;
  bool SetupEnable = true;
  bool MacroButtonEnable = true;
  bool ScriptEnable = true;
  bool ProgramSettingEnable = true;
  bool AreaAccessEnable = true;
  bool SecurityCtrlEnable = true;
  bool SerialSettingEnable = true;
  bool NickNameEnable = true;
  bool MWriteEnable = true;
  bool ShortCutEnable = true;
};

// The help function of the help library.
using HtmlHelpFunc = win32::HWND (*)(win32::HWND caller, win32::LPCSTR file, win32::UINT command,
                                     std::uintptr_t data);
constexpr win32::UINT HH_DISPLAY_TOPIC = 0x0000;
constexpr win32::UINT HH_CLOSE_ALL = 0x0012;

// Longest dropped file name the window takes (longer names are refused).
constexpr int kMaxDropPath = 255;

class TMainForm : public TForm {
  VCL_CLASS(TMainForm)

 public:
  explicit TMainForm(TComponent* owner);
  ~TMainForm() override;

  // --- Components, in the order of the form resource ------------------------
  TMainMenu* MainMenu;
  TMenuItem* mnFile;
  TMenuItem* mnOpen;
  TMenuItem* mnSave;
  TMenuItem* N1;
  TMenuItem* mnPreview;
  TMenuItem* mnPrintSetting;
  TMenuItem* mnPrint;
  TMenuItem* N2;
  TMenuItem* mnExit;
  TMenuItem* mnEdit;
  TMenuItem* mnCopy;
  TMenuItem* mnSelectAll;
  TMenuItem* mnSearch;
  TMenuItem* N3;
  TMenuItem* mnClear;
  TMenuItem* mnView;
  TMenuItem* mnStandard;
  TMenuItem* mnInterface;
  TMenuItem* mnDevice;
  TMenuItem* mnMacroBtn;
  TMenuItem* mnMacroSet;
  TMenuItem* mnTool;
  TMenuItem* mnRead;
  TMenuItem* mnWrite;
  TMenuItem* mnVerify;
  TMenuItem* mnProgram;
  TMenuItem* mnClearDevice;
  TMenuItem* mnBlankCheck;
  TMenuItem* N4;
  TMenuItem* mnAreaAccess;
  TMenuItem* mnByteAccess;
  TMenuItem* mnSecurityCtrl;
  TMenuItem* N5;
  TMenuItem* mnProgSetting;
  TMenuItem* mnSerialSetting;
  TMenuItem* mnNickName;
  TMenuItem* mnMWrite;
  TMenuItem* mnShortCut;
  TMenuItem* N6;
  TMenuItem* mnMRec;
  TMenuItem* mnPlay;
  TMenuItem* mnScrEdit;
  TMenuItem* mnScrSetting;
  TMenuItem* N7;
  TMenuItem* mnDisplayLang;
  TMenuItem* mnAutoLang;
  TMenuItem* mnJapanese;
  TMenuItem* mnEnglish;
  TMenuItem* mnSetting;
  TMenuItem* mnOption;
  TMenuItem* mnHelp;
  TMenuItem* mHelp;
  TMenuItem* N8;
  TMenuItem* mnDeviceInfo;
  TMenuItem* mnDevList;
  TMenuItem* N9;
  TMenuItem* mnCreateLangFile;
  TMenuItem* mnLoadLangFile;
  TMenuItem* mnAbout;
  TPopupMenu* PopupMenu;
  TMenuItem* pmStandard;
  TMenuItem* pmInterface;
  TMenuItem* pmDevice;
  TMenuItem* pmMacroBtn;
  TMenuItem* pmMacroSet;
  TImageList* ToolImages;
  TCoolBar* CoolBar;
  TToolBar* StandardBar;
  TToolButton* tbOpen;
  TToolButton* tbSave;
  TToolButton* ToolButton1;
  TToolButton* tbRead;
  TToolButton* tbWrite;
  TToolButton* tbProgram;
  TToolButton* tbComp;
  TToolButton* tbChipErase;
  TToolButton* BlankChkBtn;
  TToolButton* ToolButton2;
  TToolButton* tbClear;
  TToolButton* tbSetup;
  TLabel* DebugLbl;
  TPanel* InterfaceBar;
  TLabel* Label2;
  TComboBox* cbPort;
  TLabel* Label1;
  TComboBox* cbInterface;
  TLabel* Label3;
  TComboBox* cbNickName;
  TButton* chkBtn;
  TProgressBar* ProgBar;
  TLabel* lbElapsedTime;
  TPanel* FastModeSt;
  TPanel* DeviceBar;
  TLabel* Label4;
  TComboBox* cbVendor;
  TLabel* Label5;
  TComboBox* cbDevice;
  TLabel* Label6;
  TComboBox* cbDataMode;
  TComboBox* cbVoltage;
  TCheckBox* chExtPower;
  TToolBar* MacroBtnBar;
  TToolButton* MBtn1;
  TToolButton* MBtn2;
  TToolButton* MBtn3;
  TToolButton* MBtn4;
  TToolButton* MBtn5;
  TToolButton* MBtn6;
  TToolButton* MBtn7;
  TToolButton* MBtn8;
  TToolBar* MacroSetBar;
  TToolButton* MacPlayBtn;
  TToolButton* MacRecBtn;
  TToolButton* MacSetBtn;
  TToolButton* MacEditBtn;
  TStringGrid* DGrid;
  TStatusBar* StatusBar;
  TTimer* Timer1;
  TOpenDialog* OpenDlg;
  TSaveDialog* SaveDlg;
  TPrinterSetupDialog* PrinterSetupDlg;
  TPrintDialog* PrintDlg;
  TSaveDialog* SaveLangDlg;
  TOpenDialog* OpenLangDlg;

  // --- State ------------------------------------------------------------------
  win32::HMODULE hDll = nullptr;  // bound protocol plug-in
  // The edit buffer. Code outside the grid reaches it through EditBuffer(),
  // which first stores a cell still being typed into.
  std::unique_ptr<unsigned char[]> DataBuf;
  std::unique_ptr<unsigned char[]> CompBuf;
  int DataBufSize = 0;
  std::vector<stDeviceList> DeviceList;
  int DeviceIndex = -1;
  stDeviceList SelDevice{};
  AnsiString CurType, CurVendor, CurDevice;
  AnsiString PluginPath, PluginIniPath, DeviceIniPath;
  int CurAdapter = 0;
  int AdapterCount = 0;
  int AdapterIds[10] = {};
  AnsiString NickNames[10];
  int WriteModes[10] = {};
  // The adapter's mode could not be confirmed (it did not take the switch
  // back to normal, or went away): the next request is sent whatever it is.
  bool WriteModeUnsure[10] = {};
  int VoltageIndex = 0;
  bool BigEndian = false;
  bool BufLEndian = false;
  bool ViewCompBuf = false;
  bool CompareView = false;
  bool HighlightOn = false;
  int HighlightStart = 0;
  int HighlightLength = 0;
  bool CellEntered = true;
  // A cell's text was typed and has not reached the buffer yet: the grid
  // cell EditedCol, EditedRow.
  bool CellEditPending = false;
  int EditedCol = 0;
  int EditedRow = 0;
  bool EditEnable = true;
  bool Recording = false;
  bool ShowMacroLabel = false;
  bool HasMacros = false;
  AnsiString MacroNames[8];
  AnsiString MacroFiles[8];
  stOption Options;
  win32::HMODULE HelpLibrary = nullptr;
  HtmlHelpFunc HtmlHelpProc = nullptr;
  AnsiString LangFilePath;
  int DlgModes[6] = {};
  int StartTime = 0;
  int ElapsedSeconds = 0;
  bool LogOutput = false;

  // Told of every macro statement the commands record (name, argument,
  // quoted), before the recorder writes it.
  std::function<void(const AnsiString& name, const AnsiString& arg, bool quote)> OnMacroRecord;

  // --- The frame -------------------------------------------------------------
  void FormCreate(TObject* Sender);
  void FormDestroy(TObject* Sender);
  // Refuses while a gang operation runs: its workers use the plug-in.
  void FormCloseQuery(TObject* Sender, bool& CanClose);
  void Dispatch(TMessage& message) override;
  void WMGetMinMaxInfo(win32::MINMAXINFO& info);
  void WMDropFiles(win32::HDROP drop);
  void ViewMenuClick(TObject* Sender);
  void ApplyToolBars();
  void ShowAbout();
  // ISO 639 name of the user's default locale ("ja").
  static AnsiString GetLocaleLanguage();

  // --- Commands ----------------------------------------------------------------
  void OpenClick(TObject* Sender);
  void SaveClick(TObject* Sender);
  void PreviewClick(TObject* Sender);
  void PrintSettingClick(TObject* Sender);
  void PrintClick(TObject* Sender);
  // Printing (Preview.cpp): the printer-setup dialog; the buffer dump
  // printed through the preview window's print dialog.
  void ShowPrintSetup();
  void PrintBuffer();
  void ExitClick(TObject* Sender);
  void CopyClick(TObject* Sender);
  void SelectAllClick(TObject* Sender);
  void SearchClick(TObject* Sender);
  void ClearClick(TObject* Sender);
  void ReadClick(TObject* Sender);
  void WriteClick(TObject* Sender);
  void VerifyClick(TObject* Sender);
  void ProgramClick(TObject* Sender);
  void mnClearDeviceClick(TObject* Sender);
  void BlankChkBtnClick(TObject* Sender);
  void mnAreaAccessClick(TObject* Sender);
  void mnByteAccessClick(TObject* Sender);
  void mnSecurityCtrlClick(TObject* Sender);
  void mnProgSettingClick(TObject* Sender);
  void mnSerialSettingClick(TObject* Sender);
  void mnNickNameClick(TObject* Sender);
  void mnMWriteClick(TObject* Sender);
  void mnShortCutClick(TObject* Sender);
  void mnMRecClick(TObject* Sender);
  void mnPlayClick(TObject* Sender);
  void mnScrEditClick(TObject* Sender);
  void mnScrSettingClick(TObject* Sender);
  void MBtnClick(TObject* Sender);
  void mnLangClick(TObject* Sender);
  void SettingClick(TObject* Sender);
  void mnOptionClick(TObject* Sender);
  void mnCreateLangFileClick(TObject* Sender);
  void mnLoadLangFileClick(TObject* Sender);
  void mHelpClick(TObject* Sender);
  void mnDeviceInfoClick(TObject* Sender);
  void mnDevListClick(TObject* Sender);
  void AboutClick(TObject* Sender);

  // --- Handlers of the selectors, the grid and the bars ------------------------
  void cbPortChange(TObject* Sender);
  void cbInterfaceChange(TObject* Sender);
  void cbNickNameChange(TObject* Sender);
  void chkBtnClick(TObject* Sender);
  void cbVendorChange(TObject* Sender);
  void cbVendorDropDown(TObject* Sender);
  void cbDeviceChange(TObject* Sender);
  void cbDataModeChange(TObject* Sender);
  void cbVoltageChange(TObject* Sender);
  void cbVoltageDrawItem(TWinControl* Control, int Index, TRect Rect, TOwnerDrawState State);
  void chExtPowerClick(TObject* Sender);
  void DGridKeyPress(TObject* Sender, char& Key);
  void DGridSelectCell(TObject* Sender, int ACol, int ARow, bool& CanSelect);
  void DGridClick(TObject* Sender);
  void DGridExit(TObject* Sender);
  void DGridSetEditText(TObject* Sender, int ACol, int ARow, const AnsiString& Value);
  void DGridCanEdit(TObject* Sender, int ACol, int ARow, bool& CanEdit);
  void DGridDrawCell(TObject* Sender, int ACol, int ARow, TRect Rect, TGridDrawState State);
  void DGridMouseMove(TObject* Sender, TShiftState Shift, int X, int Y);
  void DGridTopLeftChanged(TObject* Sender);
  void FormPaint(TObject* Sender);
  void StatusBarDrawPanel(TStatusBar* Bar, TStatusPanel* Panel, const TRect& Rect);
  void Timer1Timer(TObject* Sender);

  // --- Work of the other units -----------------------------------------------------
  // Macro recording (MainFrmMacro.cpp): name + "(" + argument + ");" into
  // the script editor while recording. A quoted argument is written so that
  // the replayed statement hands the function exactly these bytes.
  void MacroRecord(const AnsiString& name, const AnsiString& arg, bool quote);
  // Data files.
  bool LoadDataFile(const AnsiString& path);
  // What the last load left in status panel 2 (its error, or the bytes it
  // dropped): the next load replaces it.
  AnsiString LoadStatusText;
  bool SaveDataFile(const AnsiString& path);
  // Settings of the program INI file.
  void LoadMainSettings();
  void SaveMainSettings();
  // The empty device selection.
  void ResetDeviceState();
  // The plug-in.
  void UnloadPlugin();
  // Edit buffer and grid.
  void ClearBuffer();
  void RefreshGrid();
  // Status panel 2, also in a plain message box when box is set.
  void ShowStatus(const AnsiString& text, bool box);
  // Language files.
  void InitLanguage();
  void WriteLanguageFile(const AnsiString& path);
  void LoadLanguageFile(const AnsiString& path);

  // --- Edit buffer and grid (MainFrmGrid.cpp) ---------------------------------
  // Largest chip the edit buffer takes.
  static constexpr int kMaxBufferSize = 256 * 1024 * 1024;
  // Releases both buffers and allocates an edit buffer of size bytes filled
  // with 0xFF (no compare buffer). A size outside 1 .. kMaxBufferSize is
  // refused: false, and no buffer at all.
  bool AllocateBuffers(int size);
  // No buffers any more (DataBufSize 0); ends the compare view.
  void ReleaseBuffers();
  // CompBuf allocated anew with DataBufSize bytes; false without an edit buffer.
  bool AllocateCompBuf();
  // True when a chip is selected and its buffer exists; otherwise status
  // panel 2 says that no chip is selected.
  bool RequireBuffer();
  // A transfer chunk kept within 1 .. DataBufSize (1 without a buffer).
  int ClampChunk(int chunk) const;
  // Sum of size bytes modulo 65536; 0 for size < 1.
  static int Checksum16(const unsigned char* buffer, int size);
  static int SwapWordBytes(int value);
  // cbDataMode shows word cells.
  bool WordMode() const;
  // Word cells show their first byte first.
  bool SwapWordCells() const;
  // Data rows of the grid for the buffer and the mode: a partial last row
  // counts, at least one row.
  int GridDataRows() const;
  // When a cell was typed into: reads that cell back into the edit
  // buffer, in the layout the last refresh wrote it in. No other cell is
  // read, so nothing the operator did not type reaches the buffer.
  void CommitCellEdit();
  // The grid cell takes an edit: editing allowed by the grid's tag and the
  // option, a chip selected, a data cell within the buffer.
  bool CellEditable(int col, int row) const;
  // The typed cell stored and its editor closed.
  void EndCellEdit();
  // The edit buffer as the operator sees it: typed cells are stored first,
  // and the grid redrawn from the buffer then. Every command that reads,
  // writes or replaces the buffer takes it from here, so none of them
  // works on an older buffer than the grid shows.
  unsigned char* EditBuffer();
  // First byte index where DataBuf and CompBuf differ, -1 when none.
  int FirstDifference() const;
  // Scrolls the grid so that the row holding byte index is in view.
  void ScrollToByte(int index);
  // After a verify or program result: for a verify error (7) of a full
  // verify, locks the main window, optionally scrolls to the first
  // difference and shows the compare window. True when it opened.
  bool OpenCompareWindow(int code, bool scrollToDifference);
  // The rows around the visible part, without the checksum. Scrolling and
  // painting (writeEdited false) store nothing and leave the cell open in
  // the editor and the typed cell as they are; a refresh after a commit
  // writes them too.
  void RefreshRows(bool writeEdited = false);
  // Rows written by the last refresh (data rows first .. last - 1), and
  // how they were written: word cells, swapped word cells.
  int GridFirstRow = 0;
  int GridLastRow = 0;
  bool GridWordCells = false;
  bool GridSwapCells = false;

  // --- Result reporting (MainFrmReport.cpp) --------------------------------------
  // Frames every command: false before it (window locked, cancel window
  // shown), true after it.
  void SetIdle(bool idle);
  // Reports an operation's result code; kind 0 none, 1 read, 2 write,
  // 3 program, 4 compare, 5 erase, 6 blank check.
  void ReportResult(int code, bool box, int kind);
  void EnableMainUI(bool enable);
  void SetProgressColor(bool error);
  // Phase 0 start, 1 tick, 2 end.
  void UpdateElapsedTime(int phase);
  void BeepOK();
  void BeepNG();
  // The shown-seconds mark of the elapsed-time label.
  unsigned ElapsedShownMark = 2;

  // --- Plug-in binding (MainFrmPlugin.cpp) -------------------------------------
  // Binds the library and fills the maker list from the plug-in INI file's
  // section IniFiles. False when no plug-in is bound afterwards, or when the
  // maker list could not be read (the library then stays bound).
  bool LoadPlugin(const AnsiString& libraryPath, const AnsiString& pluginIniPath);
  // A plug-in is bound: every required slot is filled.
  bool PluginBound() const { return hDll != nullptr; }

  // --- Device selection chain (MainFrmSelect.cpp) ------------------------------
  void FillDeviceList();
  // The chip last chosen for a type and maker (program INI [type] maker).
  void SaveLastSelection(const AnsiString& type, const AnsiString& maker, const AnsiString& chip);
  void RestoreLastSelection(const AnsiString& type, const AnsiString& maker);
  // Selects the item equal to text, item 0 when text is not there (none in
  // an empty list).
  static void ComboSelectText(TComboBox* combo, const AnsiString& text);
  // The selected item's text, "" when none.
  static AnsiString ComboSelectedText(const TComboBox* combo);
  // No chip selected: no buffers, no record, no chip in cbDevice and none
  // in status panel 1. A chip change that does not end with a chip ends here.
  void ClearChipSelection();
  // Model of the last model change, "" at start.
  AnsiString LastModel;
  // cbInterface index and name of the last type change (-1, "" at start).
  int LastTypeIndex = -1;
  AnsiString LastTypeName;

  // --- Device INI lookup (MainFrmDeviceIni.cpp) ----------------------------------
  // Value of key in section of the maker's device INI file, the Default
  // parents followed up to 20 levels; "" when missing.
  AnsiString ReadDeviceIniValue(const AnsiString& section, const AnsiString& key, int depth);
  // Value of key in the selected chip's section (the cbDevice text).
  AnsiString GetDeviceIniParam(const AnsiString& key);
  // The key read as a whole decimal integer; def when it is none.
  int GetDeviceIniInt(const AnsiString& key, int def);
  // Hex after the first "0x", else decimal; 0 for no number; saturates.
  static int ParseIniNumber(const AnsiString& text);
  // Leading hex digits ("0x" prefix allowed); 0 for none; saturates.
  static int ParseIniHex(const AnsiString& text);

  // --- Adapters, supply voltage and write mode (MainFrmAdapter.cpp) -------------
  void RefreshAdapters();
  void cbNickNameDropDown(TObject* Sender);
  // The power word of the main window: 2 with external power, else 1 or the
  // chosen voltage (180, 250, 330, 500) for a plug-in of version 0x200 on.
  int MainPowerWord();
  // The only caller of MultiSetPower; adds the Microwire organisation in the
  // high half for the type "MCW". 0 when nothing is bound or it failed.
  int SetAdapterPower(int adapter, int power, bool forErase);
  bool DevicePowerOn();
  int DevicePowerOff();
  // Sets and returns the adapter's write mode (0 normal, 1 fast, 2 auto
  // address increment); a mode outside 0..2 only asks.
  int ApplyWriteMode(int adapter, int mode);
  // The firmware note of the selected chip in status panel 2.
  void CheckFirmwareVersion();
  void UpdateFastModeIndicator(bool fast);
  // Whether cbVoltage may be used after a type change or a start-up.
  bool VoltageSelectable();

  // --- Program INI file: a type's maker (MainFrmSettings.cpp) --------------------
  void SaveVendorForInterface(const AnsiString& type);
  void RestoreVendorForInterface(const AnsiString& type);
  // The macro buttons from sections Setting and Macros (ini open).
  void RestoreMacroButtons(const TIniFile& ini);

  // --- Seams to later units (empty bodies in MainFrmPending.cpp) -----------------
  // Menu shortcuts from section ShortCut.
  void LoadShortCuts();
  // Shows and hides commands by the operator options.
  void ApplyOptions();
  // The protect-register item shows exactly when its option is on and the
  // chip has a protect register (the item's Tag, set by the chip change).
  void UpdateSecurityMenu();
  // One macro button's name, file and look (MainFrmMacro.cpp).
  void SetMacroButton(int index, const AnsiString& name, const AnsiString& file, bool showLabel);

  // --- Device operations (MainFrmOperations.cpp) ------------------------------
  // Each returns a result code. Modes of DeviceRead: 0 read into the
  // buffer, 1 compare, 2 blank check; of DeviceWrite: 0 write, 1 skip
  // blank chunks, 2 erase by writing. Size 0 is the whole chip; a range
  // outside the buffer fails with the operation's error code, touching
  // nothing.
  int DeviceRead(int mode, int start, int size);
  int DeviceWrite(int mode, int start, int size);
  int DeviceVerify();
  int DeviceEraseByWrite();
  int DeviceErase(int adapter);
  int DeviceProgram();
  // Exchanges the bytes of each pair 0-1, 2-3, ... of buffer; a trailing
  // odd byte stays. The workers apply it in word mode with BufLEndian.
  static void SwapBufferBytes(unsigned char* buffer, int length);
  // One operation at a time. While a device or gang operation waits (for
  // its worker, the chip or its report) it lets window messages through;
  // then this is true, and every entry that would start an operation,
  // change the selection or the buffer, or switch the plug-in does nothing.
  bool OperationBusy() const { return OperationPumpDepth > 0; }
  // The message pump of a running operation: pending window messages are
  // handled with OperationBusy set.
  void OperationPump();
  // Holds OperationBusy for a wait inside an operation that runs its own
  // message loop (a modal window).
  class OperationWait {
   public:
    explicit OperationWait(TMainForm* form) : form_(form) { ++form_->OperationPumpDepth; }
    ~OperationWait() { --form_->OperationPumpDepth; }
    OperationWait(const OperationWait&) = delete;
    OperationWait& operator=(const OperationWait&) = delete;

   private:
    TMainForm* form_;
  };
  int OperationPumpDepth = 0;

  // --- Single accesses of the byte/word window (BWAccessFrm.cpp) ---------------
  // On: the current adapter powered with the main window's power word, true
  // when that worked. Off: powered off, always true.
  bool AccessPower(bool on);
  // The byte (or the word, low byte first) at a byte address of the chip on
  // the current adapter; -1 when the access would leave the chip or failed.
  int AccessRead(int address, bool word);
  // Writes the low byte (or word, low byte first); false when the access
  // would leave the chip or the write failed.
  bool AccessWrite(int address, int data, bool word);

  // The program INI file: the program's path with the extension ".ini".
  static AnsiString ProgramIniPath();
  // Where the selection chain finds the files the INI files name: a
  // plug-in INI file beside the program, a device INI file beside the
  // plug-in INI file naming it.
  static AnsiString PluginIniFileOf(const AnsiString& value);
  static AnsiString DeviceIniFileOf(const AnsiString& pluginIni, const AnsiString& value);
};

extern TMainForm* MainForm;

// --- Message texts --------------------------------------------------------------
// The texts the program shows at run time. They are set to their built-in
// defaults before any window exists and replaced key by key by a language
// file; readers take the current text each time.
constexpr int kMessageTextCount = 82;

struct MessageTextEntry {
  const char* key;
  AnsiString* text;
  const char* defaultUtf8;
};
// The 82 texts in the order of a language file's section Messages.
extern const MessageTextEntry MessageTextTable[kMessageTextCount];

extern AnsiString MF_stm_FileSaveErr, MF_stm_MacRecEnd, MF_stm_ExecScrp, MF_stm_MacRecBgn;
extern AnsiString SF_stm_ScrHasExec, SF_stm_ScrFilInv, SF_stm_DvcRead, SF_stm_DvcWrite, SF_stm_DvcVerfy,
    SF_stm_DvcPrgm, SF_stm_ScrEnd, SF_stm_NoSrc, SF_stm_ErrOcc, SF_stm_Break;
extern AnsiString FF_stm_NoReData, FF_stm_Retri, FF_stm_NotFond;
extern AnsiString SF_pfm_Break, SF_pfm_FindErr, MWF_pfm_Err, MWF_pfm_Comp, MWF_pfm_AgAdd;
extern AnsiString MF_shm_HelpFileNotSht, MF_shm_HelpFileNotOpn, MF_shm_HelpFienNotSrt, MF_shm_BuffClear;
extern AnsiString WMF_shm_Completion, WMF_shm_Cancell, WMF_shm_Deletionerror, WMF_shm_Writingerror, WMF_shm_Error,
    WMF_shm_PSError;
extern AnsiString MF_ErrMsgBody;
// Names of the result codes 0 .. 11 (MF_ERR_NONE .. MF_BRANKCHK_ERR).
extern AnsiString ErrorNameTable[12];
// Status texts by read mode (0 read, 1 compare, 2 blank check).
extern AnsiString ReadStatusTexts[3];
// Status texts by write mode.
extern AnsiString WriteStatusTexts[3];
extern AnsiString MWF_PWE_ON, MWF_SNO_WRITE, MWF_DEVICE_DEL, MWF_BRK_CHK, MWF_DATA_WRITE, MWF_HI_SPEED, MWF_VERIFY,
    MWF_PROTECT, MWF_PWE_OFF;
extern AnsiString SF_NO_ERR, SF_STATE_ERR, SF_FILELOAD_ERR, SF_FILESAVE_ERR, SF_DLLLOAD_ERR, SF_DLLSEL_ERR,
    SF_INTER_ERR, SF_DSEL_ERR, SF_DSET_ERR, SF_PWON_ERR, SF_PWOFF_ERR, SF_DRED_ERR, SF_DWRT_ERR, SF_VER_ERR,
    SF_PGM_ERR, SF_BRED_ERR, SF_BWRT_ERR, SF_WRED_ERR, SF_WWRT_ERR, SF_PLAY_ERR, SF_UNKWON_ERR;
extern AnsiString PF_msg_Print;

// Sets every text to its default (storage order: MF_ErrMsgBody, the three
// tables, then the single texts); runs at static initialisation.
void InitMessageTexts();
// Releases every text, in the reverse order.
void FreeMessageTexts();

// The report of a failed operation: MF_ErrMsgBody + "(" + name + ")"; codes
// 0 and 9 give the name alone. A code outside 0 .. 11 is named as code 4.
AnsiString ResultReportText(int code);
// A format text with one integer (MWF_pfm_Err, MWF_pfm_Comp, MWF_pfm_AgAdd).
// A text that does not hold exactly one integer conversion is shown as it
// stands, so a replaced text never reads an argument that is not there.
AnsiString FormatMessageInt(const AnsiString& format, int value);
