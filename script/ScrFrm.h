// The script editor and debugger: the window, created once at start-up.
//
// The window owns the program's script engine and its function libraries
// (ScrFrm.cpp defines them, in lookup order) and drives the engine one
// statement at a time on the GUI thread, pumping messages before each.
#pragma once

#include <deque>
#include <vector>

#include "vcl/Vcl.h"

class TRichEdit;

// Colour and style of one token class of the editor (Style: 0x01 bold, 0x02 italic,
// 0x04 underline, 0x08 strike-out).
struct TTokenColor {
  TColor Color;
  int Style;
};
extern TTokenColor TokenColors[4];

// A breakpoint: its 0-based source line, whether a statement begins there,
// and its marker in the gutter (owned by the window).
struct cBPoint {
  int Line = 0;
  bool Valid = false;
  TImage* Marker = nullptr;
};

class TMediaPlayer;

class TScrForm : public TForm {
  VCL_CLASS(TScrForm)

 public:
  explicit TScrForm(TComponent* owner);
  ~TScrForm() override;

  // --- Components, in the order of the form resource ------------------------
  TMainMenu* MainMenu;
  TMenuItem* mnFile;
  TMenuItem* mnOpen;
  TMenuItem* mnSave;
  TMenuItem* mnExit;
  TMenuItem* mnEdit;
  TMenuItem* mnCut;
  TMenuItem* mnCopy;
  TMenuItem* mnPaste;
  TMenuItem* mnSelAll;
  TMenuItem* mnClear;
  TMenuItem* mnRun;
  TMenuItem* mnPlay;
  TMenuItem* mnStep;
  TMenuItem* nmTrace;
  TMenuItem* mnStop;
  TMenuItem* mnWin;
  TMenuItem* mnVWin;
  TMenuItem* G1;
  TMenuItem* mnColSet;
  TImageList* ToolImages;
  TToolBar* ToolBar1;
  TToolButton* PlayBtn;
  TToolButton* PauseBtn;
  TToolButton* TraceBtn;
  TToolButton* StopBtn;
  TToolButton* ClearBtn;
  TStatusBar* StatusBar;
  TPageControl* OutTab;
  TTabSheet* OutPage;  // "output"
  TTabSheet* ErrPage;  // "Error"
  TMemo* Dout;
  TMemo* Eout;
  TSplitter* Splitter1;
  TPanel* ScrLinePnl;
  TImage* BPImage;
  TImage* BDImg;
  TImage* CLine;
  TImage* ErrLinePt;
  TRichEdit* Scr;
  TOpenDialog* OpenDlg;
  TSaveDialog* SaveDlg;
  // The system library's: its file chooser and its media player.
  TOpenDialog* OpenDialog = nullptr;
  TMediaPlayer* MPlay = nullptr;

  // --- State -----------------------------------------------------------------
  int RunState = 0;  // 0 editing, 1 paused (also single-stepping), 2 running
  int CurStatement = 0;    // next statement to run; -1 ended or stopped
  int StatementCount = 0;  // statements of the compiled script
  int ErrorLine = -1;      // 0-based line of the last reported error, -1 none
  int CurLineMark = 0;     // 0-based line of the current-line marker
  bool AutoShowVariables = false;  // the variable window follows the current line
  std::vector<cBPoint> Breakpoints;

  // --- Entry points of the main window ------------------------------------------
  bool ClearScript();
  bool AddScriptLine(const AnsiString& line);
  AnsiString RunScriptFile(const AnsiString& path);
  AnsiString RunScript();

  // --- Used by the libraries --------------------------------------------------
  void SetStatusText(const AnsiString& text, int panel);
  void AddErrorLine(const AnsiString& text);

  // --- Running -------------------------------------------------------------------
  // Enters run mode (true: compiles the editor's text; false when it cannot
  // run) or leaves it.
  bool SetRunMode(bool on);
  int StepScript();
  void ShowCurrentLine(int line);
  void ShowErrorMarker();
  void MoveMarkers();
  void ValidateBreakpoints();
  // True while a statement of this window runs (a step, a step-over loop or
  // the immediate line), including the messages it pumps.
  bool StatementRunning() const { return statementDepth_ > 0; }
  // The distance between tab stops of the editor and the panes, in pixels.
  int EditorTabStop() const;

  // What the editor reports after handling it itself.
  enum class ScrEvent { KeyUp, VScroll };
  void ScrWndProc(ScrEvent event);

  // --- Event handlers ---------------------------------------------------------------
  void FormCreate(TObject* Sender);
  void FormActivate(TObject* Sender);
  void FormResize(TObject* Sender);
  void FormClose(TObject* Sender, TCloseAction& Action);
  void FormHide(TObject* Sender);
  void FormDestroy(TObject* Sender);
  void PlayBtnClick(TObject* Sender);
  void PauseBtnClick(TObject* Sender);
  void StopBtnClick(TObject* Sender);
  void ClearBtnClick(TObject* Sender);
  void ScrLinePnlMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
  void BPImageClick(TObject* Sender);
  void ScrMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
  void ScrChange(TObject* Sender);
  void DoutChange(TObject* Sender);
  void DoutKeyPress(TObject* Sender, char& Key);
  void EoutDblClick(TObject* Sender);
  void mnOpenClick(TObject* Sender);
  void mnSaveClick(TObject* Sender);
  void mnExitClick(TObject* Sender);
  void mnCutClick(TObject* Sender);
  void mnCopyClick(TObject* Sender);
  void mnPasteClick(TObject* Sender);
  void mnSelAllClick(TObject* Sender);
  void mnClearClick(TObject* Sender);
  void mnWinClick(TObject* Sender);
  void G1Click(TObject* Sender);
  void mnColSetClick(TObject* Sender);

  // --- Syntax colouring (ScrFrmColor.cpp) ----------------------------------------------
  void ColorizeText(TRichEdit* edit, const TTokenColor* colors, bool whole);
  void LoadColorSetting();
  void SaveColorSetting();
  void ApplyEditorFont(TRichEdit* edit, TFont* font);
  bool Colorizing = false;  // colouring busy flag
  int SavedSelStart = 0, SavedSelLength = 0;
  TColor SavedEditorColor = clWindow;  // (also used by run mode)

 private:
  class StatementScope;
  // False (with the reason in panel 0) while the main window runs a device
  // operation; nothing may start then.
  bool OperationAllowed();
  // Leaves run mode after the script ended; "スクリプト終了" unless it failed.
  void EndRun(bool announce);
  // Run mode was left while a statement ran (the script's Exit, or Stop
  // pressed twice from its message pumping): the run is over.
  bool StepLeftRunMode() const { return !inRunMode_ || RunState == 0; }
  // The gutter's y of the top of an editor line, and the line at a gutter y.
  int GutterTop(int line) const;
  int GutterLine(int y) const;
  void PlaceMarker(TImage* marker, int line);
  TImage* NewMarker(int line);
  void SetPaneTabStops();
  bool IsCallStatement(int index) const;
  // Line and Col of the caret in panels 1 and 2.
  void ShowCaretPosition();
  // Runs the immediate lines entered so far, oldest first.
  void RunPendingLines();

  int statementDepth_ = 0;
  bool runLoop_ = false;     // a run loop of this window is active
  bool inRunMode_ = false;   // SetRunMode(true) succeeded and was not undone
  bool stopped_ = false;     // Stop ended the run while a statement ran
  bool inScrChange_ = false;
  bool inResize_ = false;
  // Immediate lines entered while a statement ran; they run before the next
  // statement, or when the run is over.
  std::deque<AnsiString> pendingLines_;
};

extern TScrForm* ScrForm;
