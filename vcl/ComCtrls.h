// Common controls: status bar, progress bar, tool bars and tool buttons,
// the band container, up-down buttons, page controls and the rich edit.
#pragma once

#include <memory>
#include <vector>

#include "vcl/Controls.h"
#include "vcl/ImgList.h"
#include "vcl/StdCtrls.h"

class QProgressBar;
class QTabBar;
class QTextCharFormat;
class QToolButton;

// --- Status bar ------------------------------------------------------------

class TStatusBar;

enum TStatusPanelStyle { psText, psOwnerDraw };
enum TStatusPanelBevel { pbNone, pbLowered, pbRaised };

class TStatusPanel : public TObject {
 public:
  explicit TStatusPanel(TStatusBar* bar) : bar_(bar) {}
  const AnsiString& Text() const { return text_; }
  void SetText(const AnsiString& text);
  int Width() const { return width_; }
  void SetWidth(int width);
  TStatusPanelStyle Style() const { return style_; }
  void SetStyle(TStatusPanelStyle style);
  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment a);
  TStatusPanelBevel Bevel() const { return bevel_; }
  void SetBevel(TStatusPanelBevel b);
  int Index() const;

 private:
  TStatusBar* bar_;
  AnsiString text_;
  int width_ = 50;
  TStatusPanelStyle style_ = psText;
  TAlignment alignment_ = taLeftJustify;
  TStatusPanelBevel bevel_ = pbLowered;
};

class TStatusPanels : public TObject {
 public:
  explicit TStatusPanels(TStatusBar* bar) : bar_(bar) {}
  TStatusPanel* Add();
  int Count() const { return static_cast<int>(panels_.size()); }
  TStatusPanel* Items(int index) const;
  TStatusPanel* operator[](int index) const { return Items(index); }
  void Delete(int index);
  void Clear();
  int IndexOf(const TStatusPanel* panel) const;

 private:
  TStatusBar* bar_;
  std::vector<std::unique_ptr<TStatusPanel>> panels_;
};

using TDrawPanelEvent = std::function<void(TStatusBar* StatusBar, TStatusPanel* Panel, const TRect& Rect)>;

class TStatusBar : public TWinControl {
  VCL_CLASS(TStatusBar)

 public:
  explicit TStatusBar(TComponent* owner);
  TStatusPanels* Panels() { return &panels_; }
  bool SimplePanel() const { return simplePanel_; }
  void SetSimplePanel(bool v);
  const AnsiString& SimpleText() const { return simpleText_; }
  void SetSimpleText(const AnsiString& text);
  bool SizeGrip() const { return sizeGrip_; }
  void SetSizeGrip(bool v);
  TCanvas* Canvas() { return &canvas_; }
  // The area of a panel (inside its border): every panel but the last is
  // as wide as its Width, the last reaches the right edge.
  TRect PanelRect(int index) const;
  // Owner-drawn panels are painted by OnDrawPanel.
  TDrawPanelEvent OnDrawPanel;

 private:
  friend class TStatusPanel;
  friend class TStatusPanels;
  void PaintWith(QPainter* painter);
  TStatusPanels panels_;
  bool simplePanel_ = false;
  AnsiString simpleText_;
  bool sizeGrip_ = true;
  TCanvas canvas_;
};

// --- Progress bar -------------------------------------------------------------

class TProgressBar : public TWinControl {
  VCL_CLASS(TProgressBar)

 public:
  explicit TProgressBar(TComponent* owner);
  int Min() const { return min_; }
  void SetMin(int v);
  int Max() const { return max_; }
  void SetMax(int v);
  // Clamped to Min .. Max, and read back clamped.
  int Position() const { return position_; }
  void SetPosition(int v);
  int Step() const { return step_; }
  void SetStep(int v) { step_ = v; }
  void StepIt() { SetPosition(position_ + step_); }
  void StepBy(int delta) { SetPosition(position_ + delta); }
  bool Smooth() const { return smooth_; }
  void SetSmooth(bool v) { smooth_ = v; }
  // The bar colour, CLR_DEFAULT for the system's; PBM_SETBARCOLOR sets it
  // too and answers the previous one.
  win32::DWORD BarColor() const { return barColor_; }
  void SetBarColor(win32::DWORD color);
  void Dispatch(TMessage& message) override;

 private:
  void Apply();
  QProgressBar* bar_;
  int min_ = 0;
  int max_ = 100;
  int position_ = 0;
  int step_ = 10;
  bool smooth_ = false;
  win32::DWORD barColor_ = win32::CLR_DEFAULT;
};

// --- Tool bars ------------------------------------------------------------------

class TToolBar;

enum TToolButtonStyle { tbsButton, tbsCheck, tbsDropDown, tbsSeparator, tbsDivider };

class TToolButton : public TGraphicControl {
  VCL_CLASS(TToolButton)

 public:
  explicit TToolButton(TComponent* owner);
  int ImageIndex() const { return imageIndex_; }
  void SetImageIndex(int index);
  TToolButtonStyle Style() const { return style_; }
  void SetStyle(TToolButtonStyle style);
  bool Down() const { return down_; }
  void SetDown(bool v);
  bool Grouped() const { return grouped_; }
  void SetGrouped(bool v) { grouped_ = v; }
  TToolBar* ToolBar() const;
  QToolButton* Button() const { return button_; }
  void Click() override;
  // Takes the tool bar's captions, images and button size.
  void UpdateLook();

 protected:
  void TextChanged() override {
    UpdateLook();
    RequestAlign();
  }
  bool ClickOnMouseUp() const override { return false; }

 private:
  QToolButton* button_;
  int imageIndex_ = -1;
  TToolButtonStyle style_ = tbsButton;
  bool down_ = false;
  bool grouped_ = false;
};

class TToolBar : public TWinControl {
  VCL_CLASS(TToolBar)

 public:
  explicit TToolBar(TComponent* owner);
  int ButtonWidth() const { return buttonWidth_; }
  void SetButtonWidth(int w);
  int ButtonHeight() const { return buttonHeight_; }
  void SetButtonHeight(int h);
  bool ShowCaptions() const { return showCaptions_; }
  void SetShowCaptions(bool v);
  TImageList* Images() const { return images_; }
  void SetImages(TImageList* images);
  bool Flat() const { return flat_; }
  void SetFlat(bool v);
  bool Wrapable() const { return wrapable_; }
  void SetWrapable(bool v);
  bool AutoSize() const { return autoSize_; }
  void SetAutoSize(bool v);
  int Indent() const { return indent_; }
  void SetIndent(int v);
  int ButtonCount() const;
  TToolButton* Buttons(int index) const;
  // The width of the widest row of visible buttons, as last laid out.
  int ContentWidth() const { return contentWidth_; }

  void AlignControls() override;

 protected:
  void InsertControl(TControl* control) override;
  void ControlChanged(TControl* control) override;
  void FontChanged() override;

 private:
  int buttonWidth_ = 23;
  int buttonHeight_ = 22;
  bool showCaptions_ = false;
  TImageList* images_ = nullptr;
  bool flat_ = false;
  bool wrapable_ = true;
  bool autoSize_ = false;
  int indent_ = 0;
  int contentWidth_ = 0;
};

// --- Band container -----------------------------------------------------------------

class TCoolBar;

class TCoolBand : public TObject {
 public:
  explicit TCoolBand(TCoolBar* bar) : bar_(bar) {}
  TWinControl* Control() const { return control_; }
  void SetControl(TWinControl* control);
  // A band with Break starts a new row.
  bool Break() const { return break_; }
  void SetBreak(bool v);
  int Width() const { return width_; }
  void SetWidth(int w);
  int MinHeight() const { return minHeight_; }
  void SetMinHeight(int h);
  int MinWidth() const { return minWidth_; }
  void SetMinWidth(int w);
  // A band shows while it is Visible and its control is visible.
  bool Visible() const { return visible_; }
  void SetVisible(bool v);
  const AnsiString& Text() const { return text_; }
  void SetText(const AnsiString& text);
  bool FixedSize() const { return fixedSize_; }
  void SetFixedSize(bool v) { fixedSize_ = v; }
  bool Showing() const;
  int Index() const;

 private:
  friend class TCoolBar;
  TCoolBar* bar_;
  TWinControl* control_ = nullptr;
  bool break_ = true;
  int width_ = 0;
  int minHeight_ = 25;
  int minWidth_ = 0;
  bool visible_ = true;
  AnsiString text_;
  bool fixedSize_ = false;
  TRect rect_;
};

class TCoolBar : public TWinControl {
  VCL_CLASS(TCoolBar)

 public:
  explicit TCoolBar(TComponent* owner);
  int BandCount() const { return static_cast<int>(bands_.size()); }
  TCoolBand* Bands(int index) const;
  TCoolBand* AddBand();
  // The band that holds control, or null.
  TCoolBand* BandOf(const TControl* control) const;
  bool AutoSize() const { return autoSize_; }
  void SetAutoSize(bool v);
  // The area a showing band takes in the container.
  TRect BandRect(int index) const;

  void AlignControls() override;

 protected:
  void InsertControl(TControl* control) override;
  void RemoveControl(TControl* control) override;
  void ControlChanged(TControl* control) override;

 private:
  friend class TCoolBand;
  void PaintWith(QPainter* painter);
  std::vector<std::unique_ptr<TCoolBand>> bands_;
  bool autoSize_ = false;
  bool layingOut_ = false;
};

// --- Up-down ---------------------------------------------------------------------------

enum TUDBtnType { btNext, btPrev };
enum TUDAlignButton { udLeft, udRight };

class TUpDown : public TWinControl {
  VCL_CLASS(TUpDown)

 public:
  explicit TUpDown(TComponent* owner);
  int Min() const { return min_; }
  void SetMin(int v);
  int Max() const { return max_; }
  void SetMax(int v);
  int Position() const { return position_; }
  void SetPosition(int v);
  int Increment() const { return increment_; }
  void SetIncrement(int v) { increment_ = v; }
  bool Wrap() const { return wrap_; }
  void SetWrap(bool v) { wrap_ = v; }
  // The control that shows the position as text; the buttons sit at its
  // side.
  TWinControl* Associate() const { return associate_; }
  void SetAssociate(TWinControl* control);
  // What a click on an arrow does.
  void ClickButton(TUDBtnType button);

  std::function<void(TObject* Sender, TUDBtnType Button)> OnClickButton;
  std::function<void(TObject* Sender, bool& AllowChange)> OnChanging;

 protected:
  void DoResize() override;

 private:
  void UpdateAssociate();
  QToolButton* up_;
  QToolButton* down_;
  int min_ = 0;
  int max_ = 100;
  int position_ = 0;
  int increment_ = 1;
  bool wrap_ = false;
  TWinControl* associate_ = nullptr;
};

// --- Page controls ---------------------------------------------------------------------

class TPageControl;

class TTabSheet : public TWinControl {
  VCL_CLASS(TTabSheet)

 public:
  explicit TTabSheet(TComponent* owner);
  TPageControl* PageControl() const { return pageControl_; }
  void SetPageControl(TPageControl* control);
  int PageIndex() const;
  bool TabVisible() const { return tabVisible_; }
  void SetTabVisible(bool v);

 protected:
  void TextChanged() override;

 private:
  friend class TPageControl;
  TPageControl* pageControl_ = nullptr;
  bool tabVisible_ = true;
};

enum TTabPosition { tpTop, tpBottom };

class TPageControl : public TWinControl {
  VCL_CLASS(TPageControl)

 public:
  explicit TPageControl(TComponent* owner);
  int PageCount() const { return static_cast<int>(pages_.size()); }
  TTabSheet* Pages(int index) const;
  TTabSheet* ActivePage() const;
  void SetActivePage(TTabSheet* page);
  int ActivePageIndex() const { return active_; }
  void SetActivePageIndex(int index);
  TTabPosition TabPosition() const { return tabPosition_; }
  void SetTabPosition(TTabPosition p);
  QTabBar* TabBar() const { return tabs_; }
  QWidget* ClientWidget() const override { return client_; }

  TNotifyEvent OnChange;
  std::function<void(TObject* Sender, bool& AllowChange)> OnChanging;

  void AlignControls() override;

 protected:
  void RemoveControl(TControl* control) override;

 private:
  friend class TTabSheet;
  void AddPage(TTabSheet* page);
  void RemovePage(TTabSheet* page);
  void UpdateTabs();
  void TabClicked(int tab);
  void ShowActive();
  QTabBar* tabs_;
  QWidget* client_;
  std::vector<TTabSheet*> pages_;
  int active_ = -1;
  TTabPosition tabPosition_ = tpTop;
  bool syncing_ = false;
};

// --- Rich edit -------------------------------------------------------------------------

class TCustomRichEdit;

// Character format of the selection (SelAttributes) or of the whole text
// (DefAttributes, which is the control's Font).
class TTextAttributes : public TObject {
 public:
  enum TAttributeType { atSelected, atDefaultText };
  TTextAttributes(TCustomRichEdit* edit, TAttributeType type) : edit_(edit), type_(type) {}
  TColor Color() const;
  void SetColor(TColor c);
  TFontStyles Style() const;  // fsBold, fsItalic, fsUnderline, fsStrikeOut
  void SetStyle(TFontStyles s);
  AnsiString Name() const;  // ANSI (Shift-JIS) font name
  void SetName(const AnsiString& name);
  int Size() const;
  void SetSize(int points);
  // Colour and style in one change (what the colouring sets per span).
  void SetColorAndStyle(TColor c, TFontStyles s);
  void Assign(const TFont* font);  // name, size, colour, style

 private:
  TCustomRichEdit* edit_;
  TAttributeType type_;
};

// A plain-text editor whose spans carry colour, style and face as
// formatting only: a format change fires no OnChange and is no undo step.
// The spans live beside the text in the line layouts, so whatever renders
// the text elsewhere (printing) takes them from there.
class TCustomRichEdit : public TCustomMemo {
  VCL_CLASS(TCustomRichEdit)

 public:
  explicit TCustomRichEdit(TComponent* owner);
  ~TCustomRichEdit() override;

  // While painting is held a selection is only noted and reaches the view
  // when painting resumes, without scrolling it (ScrollCaret does): a
  // colouring pass selects thousands of spans.
  int SelStart() const;
  void SetSelStart(int pos);
  int SelLength() const;
  void SetSelLength(int len);

  bool PlainText() const { return plainText_; }
  void SetPlainText(bool v) { plainText_ = v; }
  TTextAttributes* SelAttributes() { return &selAttributes_; }
  TTextAttributes* DefAttributes() { return &defAttributes_; }
  AnsiString SelText() const;
  void SetSelText(const AnsiString& s);
  void SelectAll();
  void CutToClipboard();
  void CopyToClipboard();
  void PasteFromClipboard();

  // Positions count characters: a line break is one, a double-byte
  // character is one. Client points are those of the text area (the view
  // inside the frame and the scroll bars).
  TPoint CaretPos() const;              // X = column from the line start, Y = line
  int LineFromChar(int pos) const;      // line holding character pos (-1: the caret's)
  int LineIndex(int line) const;        // position of the line's first character, -1 past the last line
  int CharFromPos(int x, int y) const;  // character nearest to a client point
  int FirstVisibleLine() const;
  int LinePitch() const;  // pixels from one line's top to the next line's top (real layout)
  // Client y of the line's top at the current scroll (may lie outside the
  // client area; lines past the end extrapolate by the pitch).
  int LineTop(int line) const;
  int LineAtY(int y) const;  // line index at client y (may be past the last line)
  int VertScrollPos() const;  // pixels scrolled from the top
  void SetVertScrollPos(int pixels);
  void ScrollCaret();  // scroll the caret's line into view
  void SetTabStops(int pixels);  // one distance between tab stops
  void SetRedraw(bool on);  // false holds painting (nested counts), true repaints once
  bool RedrawHeld() const { return redrawHeld_ > 0; }

  TNotifyEvent OnVScroll;  // after every vertical scroll (operator, wheel, code, typing)
  TNotifyEvent OnSelectionChange;

  // The control's width at which its widest line shows whole (frame,
  // margins and scroll bar included).
  int WidthForLines() const;

  // Prints the text on SharedPrinter as one job named caption: the
  // control's face at its screen size in points, smaller when the widest
  // line needs it to fit the page (down to half that size), 2 cm margins, a page
  // number under each page, the printer's page range, copies and order.
  // progress is asked before each page with its place in the job (from 1)
  // and the job's page count (0 of 0 while the pages are being counted);
  // false stops the job there. Returns false
  // when progress stopped it. Raises EPrinter when the printer cannot take
  // the job.
  using TPrintProgress = std::function<bool(int page, int pages)>;
  bool Print(const AnsiString& caption, const TPrintProgress& progress = {});
  // Writes the text as an RTF document in code page 932 (as it stands when
  // PlainText is set). Raises EFCreateError or EWriteError.
  void SaveToFile(const AnsiString& fileName);

 private:
  friend class TTextAttributes;
  // The format at a position (what SelAttributes reads).
  QTextCharFormat FormatAt(int pos) const;
  // Changes the span formats over [start, end) through edit.
  void ApplyFormat(int start, int end, const std::function<void(QTextCharFormat&)>& edit);
  void MarkDirty(int from, int to);
  void FlushLayout() const;
  void SelectionMoved();
  void CommitSelection() const;
  void Scrolled();
  void TextEdited(int pos, int removed, int added);
  TTextAttributes selAttributes_;
  TTextAttributes defAttributes_;
  bool plainText_ = false;
  int redrawHeld_ = 0;
  mutable int dirtyFrom_ = -1;
  mutable int dirtyTo_ = -1;
  int lastAnchor_ = 0;
  int lastPosition_ = 0;
  int blockCount_ = 1;
  int lastScroll_ = 0;
  std::vector<QMetaObject::Connection> links_;
  mutable bool pendingSel_ = false;
  mutable bool muteScroll_ = false;
  int pendAnchor_ = 0;
  int pendPos_ = 0;
};

// An RTF document (code page 932, one paragraph a line) whose text is
// text, in the face and size given. Control characters, backslashes, braces
// and bytes from 0x7F are escaped, so no text adds markup of its own.
AnsiString RtfDocument(const AnsiString& text, const AnsiString& fontName, int points);

class TRichEdit : public TCustomRichEdit {
  VCL_CLASS(TRichEdit)

 public:
  explicit TRichEdit(TComponent* owner) : TCustomRichEdit(owner) {}
};
