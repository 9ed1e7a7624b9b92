// Standard controls: labels, buttons, check and radio boxes, group boxes,
// combo and list boxes, edits and memos.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "vcl/Controls.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QString;

// A list of texts that a control shows: every change reaches the control.
class TControlStrings : public TStrings {
 public:
  enum Change { Inserted, Deleted, Changed, Cleared };
  using Listener = std::function<void(Change change, int index)>;
  explicit TControlStrings(Listener listener) : listener_(std::move(listener)) {}

  int GetCount() const override { return static_cast<int>(items_.size()); }
  AnsiString Get(int index) const override;
  void Put(int index, const AnsiString& s) override;
  TObject* GetObject(int index) const override;
  void PutObject(int index, TObject* obj) override;
  void Insert(int index, const AnsiString& s) override;
  void InsertObject(int index, const AnsiString& s, TObject* obj) override;
  void Delete(int index) override;
  void Clear() override;
  int Add(const AnsiString& s) override;
  int AddObject(const AnsiString& s, TObject* obj) override;

  // A sorted list puts each added text in order (locale comparison).
  bool Sorted() const { return sorted_; }
  void SetSorted(bool sorted);
  const AnsiString& Ref(int index) const { return items_.at(static_cast<size_t>(index)).text; }

 private:
  struct Item {
    AnsiString text;
    TObject* obj = nullptr;
  };
  void Check(int index, bool allowEnd) const;
  std::vector<Item> items_;
  Listener listener_;
  bool sorted_ = false;
};

enum TOwnerDrawStateItem { odSelected, odGrayed, odDisabled, odChecked, odFocused, odDefault, odComboBoxEdit };
using TOwnerDrawState = TSet<TOwnerDrawStateItem>;
using TDrawItemEvent = std::function<void(TWinControl* Control, int Index, TRect Rect, TOwnerDrawState State)>;

class TCustomLabel : public TGraphicControl {
  VCL_CLASS(TCustomLabel)

 public:
  explicit TCustomLabel(TComponent* owner);
  bool AutoSize() const { return autoSize_; }
  void SetAutoSize(bool v);
  bool Transparent() const { return transparent_; }
  void SetTransparent(bool v);
  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment a);
  TTextLayout Layout() const { return layout_; }
  void SetLayout(TTextLayout l);
  bool WordWrap() const { return wordWrap_; }
  void SetWordWrap(bool v);
  QLabel* Label() const { return label_; }

 protected:
  void TextChanged() override;
  void FontChanged() override;
  void ColorChanged() override;

 private:
  void AdjustSize();
  void ApplyAlignment();
  void ApplyBackground();
  QLabel* label_;
  bool autoSize_ = true;
  bool transparent_ = false;
  TAlignment alignment_ = taLeftJustify;
  TTextLayout layout_ = tlTop;
  bool wordWrap_ = false;
};

class TLabel : public TCustomLabel {
  VCL_CLASS(TLabel)

 public:
  explicit TLabel(TComponent* owner) : TCustomLabel(owner) {}
};

class TButtonControl : public TWinControl {
  VCL_CLASS(TButtonControl)

 public:
  using TWinControl::TWinControl;

 protected:
  bool ClickOnMouseUp() const override { return false; }
};

class TButton : public TButtonControl {
  VCL_CLASS(TButton)

 public:
  explicit TButton(TComponent* owner);
  // Clicking sets the form's ModalResult to this, then runs OnClick.
  TModalResult ModalResult() const { return modalResult_; }
  void SetModalResult(TModalResult r) { modalResult_ = r; }
  // Enter on the form clicks the default button, Escape the cancel button.
  bool Default() const { return default_; }
  void SetDefault(bool v);
  bool Cancel() const { return cancel_; }
  void SetCancel(bool v) { cancel_ = v; }
  void Click() override;

 protected:
  void TextChanged() override;

 private:
  TModalResult modalResult_ = mrNone;
  bool default_ = false;
  bool cancel_ = false;
};

enum TCheckBoxState { cbUnchecked, cbChecked, cbGrayed };

class TCustomCheckBox : public TButtonControl {
  VCL_CLASS(TCustomCheckBox)

 public:
  explicit TCustomCheckBox(TComponent* owner);
  // OnClick runs whenever the state really changes, by the operator or by
  // code.
  bool Checked() const { return state_ == cbChecked; }
  void SetChecked(bool checked) { SetState(checked ? cbChecked : cbUnchecked); }
  TCheckBoxState State() const { return state_; }
  void SetState(TCheckBoxState state);
  bool AllowGrayed() const { return allowGrayed_; }
  void SetAllowGrayed(bool v);

 protected:
  void TextChanged() override;

 private:
  void Toggled(int qtState);
  TCheckBoxState state_ = cbUnchecked;
  bool allowGrayed_ = false;
};

class TCheckBox : public TCustomCheckBox {
  VCL_CLASS(TCheckBox)

 public:
  explicit TCheckBox(TComponent* owner) : TCustomCheckBox(owner) {}
};

class TRadioButton : public TButtonControl {
  VCL_CLASS(TRadioButton)

 public:
  explicit TRadioButton(TComponent* owner);
  // Checking one unchecks the other radio buttons of the same parent;
  // OnClick runs when it becomes checked.
  bool Checked() const;
  void SetChecked(bool checked);

 protected:
  void TextChanged() override;
};

class TCustomGroupBox : public TWinControl {
  VCL_CLASS(TCustomGroupBox)

 public:
  explicit TCustomGroupBox(TComponent* owner);

 protected:
  void TextChanged() override;
  TRect AlignRect() const override;
};

class TGroupBox : public TCustomGroupBox {
  VCL_CLASS(TGroupBox)

 public:
  explicit TGroupBox(TComponent* owner) : TCustomGroupBox(owner) {}
};

enum TComboBoxStyle { csDropDown, csSimple, csDropDownList, csOwnerDrawFixed, csOwnerDrawVariable };

class TCustomComboBox : public TWinControl {
  VCL_CLASS(TCustomComboBox)

 public:
  explicit TCustomComboBox(TComponent* owner);
  ~TCustomComboBox() override;

  TStrings* Items() { return &items_; }
  const TStrings* Items() const { return &items_; }
  // Setting the index in code fires nothing.
  int ItemIndex() const;
  void SetItemIndex(int index);
  TComboBoxStyle Style() const { return style_; }
  void SetStyle(TComboBoxStyle style);
  bool Sorted() const { return items_.Sorted(); }
  void SetSorted(bool v) { items_.SetSorted(v); }
  int DropDownCount() const { return dropDownCount_; }
  void SetDropDownCount(int n);
  // Width of the opened list in pixels; narrower than the box means the
  // box's width.
  int DropDownWidth() const { return dropDownWidth_; }
  void SetDropDownWidth(int width) { dropDownWidth_ = width; }
  int ItemHeight() const { return itemHeight_; }
  void SetItemHeight(int h);
  int MaxLength() const { return maxLength_; }
  void SetMaxLength(int n);
  bool DroppedDown() const;
  void SetDroppedDown(bool v);
  TCanvas* Canvas() { return &canvas_; }
  QComboBox* Combo() const { return combo_; }

  // OnChange runs on every choice by the operator (also of the item already
  // selected) and on every edit of the text; OnSelect, when assigned, takes
  // the place of OnChange for a choice from the list. OnDropDown runs before
  // the list opens and may refill it.
  TNotifyEvent OnChange;
  TNotifyEvent OnSelect;
  TNotifyEvent OnDropDown;
  TNotifyEvent OnCloseUp;
  TDrawItemEvent OnDrawItem;

  void Dispatch(TMessage& message) override;
  // Draws one item through OnDrawItem (or plainly) on the given painter.
  void DrawItem(QPainter* painter, int index, const TRect& rect, TOwnerDrawState state);

 protected:
  virtual void Change();
  virtual void Select();
  virtual void DropDown();
  const AnsiString& GetText() const override;
  void SetTextValue(const AnsiString& text) override;
  void ColorChanged() override;
  bool ClickOnMouseUp() const override { return false; }

 private:
  friend class VclComboBox;
  void ItemsChanged(TControlStrings::Change change, int index);
  void Activated(int index);
  void Edited();
  TControlStrings items_;
  QComboBox* combo_;
  TComboBoxStyle style_ = csDropDown;
  int dropDownCount_ = 8;
  int dropDownWidth_ = 0;
  int itemHeight_ = 16;
  int maxLength_ = 0;
  mutable AnsiString text_;
  TCanvas canvas_;
};

class TComboBox : public TCustomComboBox {
  VCL_CLASS(TComboBox)

 public:
  explicit TComboBox(TComponent* owner) : TCustomComboBox(owner) {}
};

class TCustomListBox : public TWinControl {
  VCL_CLASS(TCustomListBox)

 public:
  explicit TCustomListBox(TComponent* owner);
  TStrings* Items() { return &items_; }
  const TStrings* Items() const { return &items_; }
  // Setting the index in code fires nothing.
  int ItemIndex() const;
  void SetItemIndex(int index);
  bool Sorted() const { return items_.Sorted(); }
  void SetSorted(bool v) { items_.SetSorted(v); }
  bool MultiSelect() const { return multiSelect_; }
  void SetMultiSelect(bool v);
  bool Selected(int index) const;
  void SetSelected(int index, bool selected);
  int SelCount() const;
  int TopIndex() const;
  void SetTopIndex(int index);
  QListWidget* List() const { return list_; }

 protected:
  bool ClickOnMouseUp() const override { return false; }
  void ColorChanged() override;

 private:
  void ItemsChanged(TControlStrings::Change change, int index);
  TControlStrings items_;
  QListWidget* list_;
  bool multiSelect_ = false;
  bool programmatic_ = false;
};

class TListBox : public TCustomListBox {
  VCL_CLASS(TListBox)

 public:
  explicit TListBox(TComponent* owner) : TCustomListBox(owner) {}
};

enum TEditCharCase { ecNormal, ecUpperCase, ecLowerCase };

class TCustomEdit : public TWinControl {
  VCL_CLASS(TCustomEdit)

 public:
  explicit TCustomEdit(TComponent* owner);
  int MaxLength() const { return maxLength_; }
  void SetMaxLength(int n);
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool v);
  char PasswordChar() const { return passwordChar_; }
  void SetPasswordChar(char c);
  TEditCharCase CharCase() const { return charCase_; }
  void SetCharCase(TEditCharCase c) { charCase_ = c; }
  int SelStart() const;
  void SetSelStart(int pos);
  int SelLength() const;
  void SetSelLength(int len);
  AnsiString SelText() const;
  void SelectAll();
  void Clear() { SetText(""); }
  bool Modified() const { return modified_; }
  void SetModified(bool v) { modified_ = v; }
  QLineEdit* Edit() const { return edit_; }

  // OnChange runs on every change of the text, by the operator or by code.
  TNotifyEvent OnChange;

 protected:
  virtual void Change();
  const AnsiString& GetText() const override;
  void SetTextValue(const AnsiString& text) override;
  void ColorChanged() override;
  void DoKeyPress(char& key) override;
  bool ClickOnMouseUp() const override { return true; }

 private:
  QLineEdit* edit_;
  mutable AnsiString text_;
  int maxLength_ = 0;
  bool readOnly_ = false;
  char passwordChar_ = 0;
  TEditCharCase charCase_ = ecNormal;
  bool modified_ = false;
};

class TEdit : public TCustomEdit {
  VCL_CLASS(TEdit)

 public:
  explicit TEdit(TComponent* owner) : TCustomEdit(owner) {}
};

enum TScrollStyle { ssNone, ssHorizontal, ssVertical, ssBoth };

class TCustomMemo : public TWinControl {
  VCL_CLASS(TCustomMemo)

 public:
  explicit TCustomMemo(TComponent* owner);
  ~TCustomMemo() override;
  // The lines of the text; Text joins them with CR LF.
  TStrings* Lines() { return lines_.get(); }
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool v);
  bool WordWrap() const { return wordWrap_; }
  void SetWordWrap(bool v);
  TScrollStyle ScrollBars() const { return scrollBars_; }
  void SetScrollBars(TScrollStyle s);
  bool WantTabs() const { return wantTabs_; }
  void SetWantTabs(bool v);
  int SelStart() const;
  void SetSelStart(int pos);
  int SelLength() const;
  void SetSelLength(int len);
  void Clear() { SetText(""); }
  QPlainTextEdit* Memo() const { return memo_; }

  TNotifyEvent OnChange;

 protected:
  virtual void Change();
  const AnsiString& GetText() const override;
  void SetTextValue(const AnsiString& text) override;
  void ColorChanged() override;
  bool ClickOnMouseUp() const override { return true; }

 private:
  class MemoLines;
  void SetPlain(const QString& text);
  QPlainTextEdit* memo_;
  std::unique_ptr<TStrings> lines_;
  mutable AnsiString text_;
  bool readOnly_ = false;
  bool wordWrap_ = true;
  TScrollStyle scrollBars_ = ssNone;
  bool wantTabs_ = false;
  bool silent_ = false;
};

class TMemo : public TCustomMemo {
  VCL_CLASS(TMemo)

 public:
  explicit TMemo(TComponent* owner) : TCustomMemo(owner) {}
};
