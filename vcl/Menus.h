// Menus: main menus, pop-up menus and their items, and shortcut texts.
#pragma once

#include <vector>

#include "vcl/Component.h"
#include "vcl/Types.h"

class QAction;
class QActionGroup;
class QMenu;
class QMenuBar;
class QWidget;
class QKeySequence;

// A shortcut: the virtual key in the low byte, modifiers in the high bits.
using TShortCut = win32::WORD;
constexpr TShortCut scNone = 0;
constexpr TShortCut scShift = 0x2000;
constexpr TShortCut scCtrl = 0x4000;
constexpr TShortCut scAlt = 0x8000;

TShortCut ShortCut(win32::WORD key, TShiftState shift);
// "Shift+", "Ctrl+", "Alt+" (in this order) and the key's name ("A", "F5",
// "BkSp", "Enter", "PgUp" ...); empty for no shortcut or a key without name.
AnsiString ShortCutToText(TShortCut shortcut);
// Reads the same notation (letter case and modifier order free); 0 when the
// text names no key.
TShortCut TextToShortCut(const AnsiString& text);
void ShortCutToKey(TShortCut shortcut, win32::WORD& key, TShiftState& shift);

class TMenuItem : public TComponent {
  VCL_CLASS(TMenuItem)

 public:
  explicit TMenuItem(TComponent* owner);
  ~TMenuItem() override;

  const AnsiString& Caption() const { return caption_; }
  void SetCaption(const AnsiString& caption);
  // The caption the item was built with, kept while a language file
  // replaces the one shown; empty when none was recorded.
  const AnsiString& DefaultCaption() const { return defaultCaption_; }
  void SetDefaultCaption(const AnsiString& caption) { defaultCaption_ = caption; }
  bool IsLine() const { return caption_ == "-"; }
  // The check mark changes only when code sets it (or with AutoCheck);
  // setting it fires nothing. Checking a radio item unchecks the radio
  // items of the same group index under the same parent.
  bool Checked() const { return checked_; }
  void SetChecked(bool checked);
  bool RadioItem() const { return radioItem_; }
  void SetRadioItem(bool v);
  int GroupIndex() const { return groupIndex_; }
  void SetGroupIndex(int index);
  bool AutoCheck() const { return autoCheck_; }
  void SetAutoCheck(bool v) { autoCheck_ = v; }
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  // A hidden item is not shown and its shortcut does not act. A key that
  // several items hold runs the first of them in menu order that can be
  // chosen (itself and its parents visible and enabled).
  bool Visible() const { return visible_; }
  void SetVisible(bool visible);
  TShortCut ShortCut() const { return shortcut_; }
  void SetShortCut(TShortCut shortcut);
  const AnsiString& Hint() const { return hint_; }
  void SetHint(const AnsiString& hint) { hint_ = hint; }

  TNotifyEvent OnClick;
  // What choosing the item does: the AutoCheck toggle, then OnClick.
  virtual void Click();

  int Count() const { return static_cast<int>(items_.size()); }
  TMenuItem* Items(int index) const;
  TMenuItem* Parent() const { return parent_; }
  int MenuIndex() const;
  void Add(TMenuItem* item);
  void Insert(int index, TMenuItem* item);
  void Remove(TMenuItem* item);
  void Delete(int index);
  int IndexOf(const TMenuItem* item) const;
  void Clear();

  QAction* Action() const { return action_; }
  QMenu* SubMenu() const { return menu_; }

 private:
  friend class TMenu;
  friend class TMainMenu;
  friend class TPopupMenu;
  void Triggered();
  void SyncCheck();
  void SyncRadioGroup();
  void SyncText();
  void ResolveShortCuts();
  QWidget* ChildContainer();
  void PlaceChild(TMenuItem* item);
  void UnplaceChild(TMenuItem* item);

  AnsiString caption_;
  AnsiString defaultCaption_;
  AnsiString hint_;
  bool checked_ = false;
  bool radioItem_ = false;
  int groupIndex_ = 0;
  bool autoCheck_ = false;
  bool enabled_ = true;
  bool visible_ = true;
  TShortCut shortcut_ = 0;
  TMenuItem* parent_ = nullptr;
  std::vector<TMenuItem*> items_;
  QAction* action_ = nullptr;
  QMenu* menu_ = nullptr;
  QWidget* rootContainer_ = nullptr;  // the bar or pop-up of a root item
  std::vector<QActionGroup*> radioGroups_;
};

class TMenu : public TComponent {
  VCL_CLASS(TMenu)

 public:
  explicit TMenu(TComponent* owner);
  ~TMenu() override;
  // The invisible root; its items are the menu's entries.
  TMenuItem* Items() const { return items_; }

 protected:
  TMenuItem* items_;
};

class TMainMenu : public TMenu {
  VCL_CLASS(TMainMenu)

 public:
  explicit TMainMenu(TComponent* owner);
  ~TMainMenu() override;
  QMenuBar* MenuBar() const { return bar_; }

 private:
  QMenuBar* bar_;
};

class TPopupMenu : public TMenu {
  VCL_CLASS(TPopupMenu)

 public:
  explicit TPopupMenu(TComponent* owner);
  ~TPopupMenu() override;
  // Shows the menu at a screen position.
  void Popup(int x, int y);
  QMenu* Menu() const { return popup_; }
  TNotifyEvent OnPopup;

 private:
  QMenu* popup_;
};

// A named item appended to parent, owned by owner, as the form resources
// lay them out: caption (also kept as its default caption), click handler,
// and the shortcut in its text form.
TMenuItem* AddMenuItem(TComponent* owner, TMenuItem* parent, const char* name, const AnsiString& caption,
                       TNotifyEvent onClick = nullptr, const char* shortcut = nullptr);
