/*
 * Turns shortcuts, stored as a virtual-key code in the low byte with the scShift, scCtrl and scAlt
 * flags, into text and Qt key sequences and back. It also builds menu trees of TMenuItem on top of
 * Qt. Each item owns a QAction, a submenu QMenu made when its first child is placed, and one
 * exclusive QActionGroup per radio group index of its children. The items_ and parent_ links are
 * the tree, and PlaceChild and UnplaceChild copy it into the Qt containers. After any change to
 * keys, visibility, enabled state or structure, ResolveShortCuts walks the whole tree so each key
 * is given to only one action. TMenu holds a root item whose container is a menu bar or a popup
 * menu.
 */
#include "vcl/Menus.h"

#include <QAction>
#include <QActionGroup>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QSignalBlocker>
#include <algorithm>

#include "vcl/Controls.h"
#include "vcl/QtText.h"
#include "vcl/WinUser.h"

using namespace win32;
using vcl::ToQt;

// --- Shortcuts -------------------------------------------------------------------

namespace {

struct KeyName {
  WORD vk;
  const char* name;
};

// Names for keys that are not letters, digits, function keys or numpad digits. The codes from 0xBA
// upward are the punctuation keys, named by the character they show.
constexpr KeyName kKeyNames[] = {
    {VK_BACK, "BkSp"},   {VK_TAB, "Tab"},      {VK_RETURN, "Enter"}, {VK_ESCAPE, "Esc"},   {VK_SPACE, "Space"},
    {VK_PRIOR, "PgUp"},  {VK_NEXT, "PgDn"},    {VK_END, "End"},      {VK_HOME, "Home"},   {VK_LEFT, "Left"},
    {VK_UP, "Up"},       {VK_RIGHT, "Right"},  {VK_DOWN, "Down"},    {VK_INSERT, "Ins"},  {VK_DELETE, "Del"},
    {VK_MULTIPLY, "Num *"}, {VK_ADD, "Num +"}, {VK_SUBTRACT, "Num -"}, {VK_DECIMAL, "Num Del"},
    {VK_DIVIDE, "Num /"}, {0xBA, ";"}, {0xBB, "="}, {0xBC, ","}, {0xBD, "-"}, {0xBE, "."}, {0xBF, "/"},
    {0xC0, "`"}, {0xDB, "["}, {0xDC, "\\"}, {0xDD, "]"}, {0xDE, "'"},
};

AnsiString KeyNameOf(WORD vk) {
  // Letter and digit key codes match their uppercase ASCII characters, so the name is the code
  // itself: 'S' gives "S".
  if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9')) return AnsiString(1, static_cast<char>(vk));
  // F1 through F24: VK_F1 + 4 gives "F5".
  if (vk >= VK_F1 && vk <= VK_F1 + 23) return "F" + std::to_string(vk - VK_F1 + 1);
  if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD0 + 9) return "Num " + std::to_string(vk - VK_NUMPAD0);
  for (const KeyName& k : kKeyNames)
    if (k.vk == vk) return k.name;
  // An unnamed key yields empty text, which callers treat as no shortcut.
  return AnsiString();
}

bool StartsWithNoCase(const AnsiString& s, size_t at, const char* prefix) {
  const size_t n = std::char_traits<char>::length(prefix);
  // False when fewer than n characters remain after at. The comparison upper-cases only ASCII
  // letters.
  if (s.size() - at < n) return false;
  for (size_t i = 0; i < n; ++i) {
    char a = s[at + i], b = prefix[i];
    if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 32);
    if (b >= 'a' && b <= 'z') b = static_cast<char>(b - 32);
    if (a != b) return false;
  }
  return true;
}

QKeySequence ToKeySequence(TShortCut sc) {
  if (sc == 0) return QKeySequence();
  const int key = vcl::VKToQtKey(static_cast<WORD>(sc & 0xFF));
  // A key with no Qt equivalent gives an empty sequence, so the action gets no shortcut.
  if (key == 0) return QKeySequence();
  int mods = 0;
  if (sc & scShift) mods |= Qt::SHIFT;
  if (sc & scCtrl) mods |= Qt::CTRL;
  if (sc & scAlt) mods |= Qt::ALT;
  return QKeySequence(key | mods);
}

}  // namespace

TShortCut ShortCut(WORD key, TShiftState shift) {
  // A key code that does not fit in the low byte cannot be stored alongside the flags and gives 0,
  // meaning no shortcut.
  if (key & 0xFF00) return 0;
  TShortCut sc = key;
  if (shift.Contains(ssShift)) sc |= scShift;
  if (shift.Contains(ssCtrl)) sc |= scCtrl;
  if (shift.Contains(ssAlt)) sc |= scAlt;
  return sc;
}

void ShortCutToKey(TShortCut sc, WORD& key, TShiftState& shift) {
  // Shift states other than Shift, Ctrl and Alt cannot be stored and come back cleared.
  key = sc & 0xFF;
  shift.Clear();
  if (sc & scShift) shift << ssShift;
  if (sc & scCtrl) shift << ssCtrl;
  if (sc & scAlt) shift << ssAlt;
}

AnsiString ShortCutToText(TShortCut sc) {
  const AnsiString name = KeyNameOf(sc & 0xFF);
  // A key with no name gives empty text even when modifiers are set.
  if (name.empty()) return AnsiString();
  AnsiString text;
  if (sc & scShift) text += "Shift+";
  if (sc & scCtrl) text += "Ctrl+";
  if (sc & scAlt) text += "Alt+";
  return text + name;
}

TShortCut TextToShortCut(const AnsiString& text) {
  TShortCut mods = 0;
  size_t at = 0;
  // Modifier prefixes are accepted in any order and case, and may repeat.
  for (;;) {
    if (StartsWithNoCase(text, at, "Shift+")) {
      mods |= scShift;
      at += 6;
    } else if (StartsWithNoCase(text, at, "Ctrl+")) {
      mods |= scCtrl;
      at += 5;
    } else if (StartsWithNoCase(text, at, "Alt+")) {
      mods |= scAlt;
      at += 4;
    } else {
      break;
    }
  }
  const AnsiString rest = text.substr(at);
  if (rest.empty()) return 0;
  // Every code from 0x08 to 0xFF is tried and the first whose name matches the rest in full,
  // ignoring case, wins. "ctrl+shift+f5" gives the F5 code with scCtrl and scShift set. "Ctrl+"
  // alone, or an unknown name, gives 0.
  for (int vk = 0x08; vk <= 0xFF; ++vk) {
    const AnsiString name = KeyNameOf(static_cast<WORD>(vk));
    if (!name.empty() && name.size() == rest.size() && StartsWithNoCase(rest, 0, name.c_str()))
      return static_cast<TShortCut>(vk | mods);
  }
  return 0;
}

// --- TMenuItem -------------------------------------------------------------------

TMenuItem::TMenuItem(TComponent* owner) : TComponent(owner), action_(new QAction()) {
  // The action belongs to the item and is deleted in its destructor. Its triggered signal is the
  // only way a menu choice reaches Click.
  QObject::connect(action_, &QAction::triggered, [this] { Triggered(); });
}

TMenuItem::~TMenuItem() {
  // Children are detached and left without a parent, not deleted. Their actions are taken out of
  // this item's group and containers before menu_ and the groups are deleted.
  if (parent_) parent_->Remove(this);
  for (TMenuItem* child : items_) {
    UnplaceChild(child);
    child->parent_ = nullptr;
  }
  items_.clear();
  delete menu_;
  delete action_;
  for (QActionGroup* g : radioGroups_) delete g;
}

void TMenuItem::Triggered() {
  if (Destroying()) return;
  // The menu's own toggle is undone: the mark is the program's to set.
  SyncCheck();
  // The parent re-syncs every sibling, since the exclusive group may have moved the check among
  // them.
  if (parent_) parent_->SyncRadioGroup();
  vcl::Guard([this] { Click(); });
}

void TMenuItem::Click() {
  // The check is flipped before OnClick, so the handler sees the new state.
  if (autoCheck_) SetChecked(!checked_);
  if (OnClick) OnClick(this);
}

void TMenuItem::SetCaption(const AnsiString& caption) {
  caption_ = caption;
  // A line is only a line: the style would draw a separator's text too.
  action_->setSeparator(IsLine());
  SyncText();
}

// The key is shown after a tab, so every holder of a shared key shows it,
// also those the key does not reach.
void TMenuItem::SyncText() {
  if (IsLine()) {
    action_->setText(QString());
    return;
  }
  const AnsiString keys = ShortCutToText(shortcut_);
  // A caption "&Save" with Ctrl+S becomes "&Save\tCtrl+S".
  action_->setText(ToQt(keys.empty() ? caption_ : caption_ + "\t" + keys));
}

// Qt takes a key that two actions of a window hold for neither, so only
// one holder per key gets it: the first in menu order that can be chosen.
void TMenuItem::ResolveShortCuts() {
  TMenuItem* root = this;
  while (root->parent_) root = root->parent_;
  std::vector<std::pair<TShortCut, TMenuItem*>> owners;
  auto find = [&](TShortCut sc) -> TMenuItem* {
    for (const auto& [key, item] : owners)
      if (key == sc) return item;
    return nullptr;
  };
  // Depth-first in menu order. Once an item is hidden or disabled, its whole subtree cannot claim
  // keys, and a key already claimed is skipped.
  auto claim = [&](auto&& self, TMenuItem* item, bool choosable) -> void {
    choosable = choosable && item->visible_ && item->enabled_;
    if (item->shortcut_ && choosable && !find(item->shortcut_)) owners.emplace_back(item->shortcut_, item);
    for (TMenuItem* child : item->items_) self(self, child, choosable);
  };
  claim(claim, root, true);
  auto apply = [&](auto&& self, TMenuItem* item) -> void {
    // Non-owners get an empty sequence. Setting is skipped when the value is unchanged.
    const QKeySequence keys = find(item->shortcut_) == item ? ToKeySequence(item->shortcut_) : QKeySequence();
    if (item->action_->shortcut() != keys) item->action_->setShortcut(keys);
    for (TMenuItem* child : item->items_) self(self, child);
  };
  apply(apply, root);
}

void TMenuItem::SyncCheck() {
  // The blocker keeps the action's signals quiet while its state is forced. An item is checkable
  // only when checked or a radio item, so a plain unchecked item shows no mark.
  QSignalBlocker block(action_);
  action_->setCheckable(checked_ || radioItem_);
  action_->setChecked(checked_);
}

void TMenuItem::SyncRadioGroup() {
  for (TMenuItem* c : items_) c->SyncCheck();
}

void TMenuItem::SetChecked(bool checked) {
  if (checked == checked_) {
    // Even with no change, Qt's state is reset to the stored one, which undoes a toggle the menu
    // made itself.
    SyncCheck();
    return;
  }
  checked_ = checked;
  if (checked && radioItem_ && parent_) {
    // Checking a radio item unchecks the other radio siblings with the same group index. Other
    // groups are left as they are.
    for (TMenuItem* sibling : parent_->items_)
      if (sibling != this && sibling->radioItem_ && sibling->groupIndex_ == groupIndex_ && sibling->checked_) {
        sibling->checked_ = false;
        sibling->SyncCheck();
      }
  }
  SyncCheck();
  if (parent_) parent_->SyncRadioGroup();
}

void TMenuItem::SetRadioItem(bool v) {
  radioItem_ = v;
  if (parent_) {
    // Removing and placing again moves the action into the group for its new state, keeping its
    // position before the next sibling.
    parent_->UnplaceChild(this);
    parent_->PlaceChild(this);
  }
  SyncCheck();
}

void TMenuItem::SetGroupIndex(int index) {
  groupIndex_ = index;
  if (parent_ && radioItem_) {
    parent_->UnplaceChild(this);
    parent_->PlaceChild(this);
  }
}

void TMenuItem::SetEnabled(bool enabled) {
  enabled_ = enabled;
  action_->setEnabled(enabled);
  // Enabled state affects who may own a key, so ownership is worked out again, and the same holds
  // for visibility.
  ResolveShortCuts();
}

void TMenuItem::SetVisible(bool visible) {
  visible_ = visible;
  action_->setVisible(visible);
  ResolveShortCuts();
}

void TMenuItem::SetShortCut(TShortCut shortcut) {
  shortcut_ = shortcut;
  // WindowShortcut lets the key work anywhere in the window holding the action, not only while the
  // menu is open.
  action_->setShortcutContext(Qt::WindowShortcut);
  SyncText();
  ResolveShortCuts();
}

TMenuItem* TMenuItem::Items(int index) const {
  // An index outside 0..Count()-1 raises EListError.
  if (index < 0 || index >= Count()) throw EListError(Format(SListIndexError, index));
  return items_[static_cast<size_t>(index)];
}

int TMenuItem::MenuIndex() const { return parent_ ? parent_->IndexOf(this) : -1; }

int TMenuItem::IndexOf(const TMenuItem* item) const {
  auto it = std::find(items_.begin(), items_.end(), item);
  return it == items_.end() ? -1 : static_cast<int>(it - items_.begin());
}

void TMenuItem::Add(TMenuItem* item) { Insert(Count(), item); }

QWidget* TMenuItem::ChildContainer() {
  // The root item places children straight into its bar or popup. Any other item makes its submenu
  // on the first child and attaches it to its action.
  if (rootContainer_) return rootContainer_;
  if (!menu_) {
    menu_ = new QMenu();
    action_->setMenu(menu_);
  }
  return menu_;
}

void TMenuItem::PlaceChild(TMenuItem* item) {
  QWidget* container = ChildContainer();
  const int index = IndexOf(item);
  QAction* before = nullptr;
  // The loop only picks the next sibling's action, or none for the last item, so the new action
  // goes just before it.
  for (size_t i = static_cast<size_t>(index) + 1; i < items_.size(); ++i) {
    before = items_[i]->action_;
    break;
  }
  container->insertAction(before, item->action_);
  if (item->radioItem_) {
    // Radio items share a group per group index, which gives them the radio
    // mark; which one is checked stays the program's choice.
    QActionGroup* group = nullptr;
    for (QActionGroup* g : radioGroups_)
      if (g->property("vcl.group").toInt() == item->groupIndex_) group = g;
    if (!group) {
      group = new QActionGroup(nullptr);
      group->setExclusionPolicy(QActionGroup::ExclusionPolicy::Exclusive);
      group->setProperty("vcl.group", item->groupIndex_);
      radioGroups_.push_back(group);
    }
    group->addAction(item->action_);
  }
  item->SyncCheck();
}

void TMenuItem::UnplaceChild(TMenuItem* item) {
  if (QActionGroup* g = item->action_->actionGroup()) g->removeAction(item->action_);
  if (rootContainer_) rootContainer_->removeAction(item->action_);
  if (menu_) menu_->removeAction(item->action_);
}

void TMenuItem::Insert(int index, TMenuItem* item) {
  if (!item) return;
  if (item->parent_) item->parent_->Remove(item);
  // The index is clamped: Insert(99, x) on three items appends at 3. An item moved within the same
  // parent is removed first, so the index counts the list without it.
  index = std::clamp(index, 0, Count());
  items_.insert(items_.begin() + index, item);
  item->parent_ = this;
  PlaceChild(item);
  ResolveShortCuts();
}

void TMenuItem::Remove(TMenuItem* item) {
  const int index = IndexOf(item);
  if (index < 0) return;
  UnplaceChild(item);
  items_.erase(items_.begin() + index);
  item->parent_ = nullptr;
  // Both trees are resolved again, since the removed subtree's keys may now pass to another item.
  ResolveShortCuts();
  // Alone, its own keys are its subtree's; it shows in no window meanwhile.
  if (!item->Destroying()) item->ResolveShortCuts();
}

void TMenuItem::Delete(int index) { Remove(Items(index)); }

void TMenuItem::Clear() {
  while (!items_.empty()) {
    TMenuItem* item = items_.back();
    Remove(item);
    // Items are removed last-first, then freed one by one.
    item->Free();
  }
}

// --- TMenu ---------------------------------------------------------------------

TMenu::TMenu(TComponent* owner) : TComponent(owner), items_(new TMenuItem(nullptr)) {}

TMenu::~TMenu() {
  // The items belong to the form; only the root goes with the menu.
  while (items_->Count() > 0) items_->Remove(items_->Items(items_->Count() - 1));
  items_->Free();
}

TMainMenu::TMainMenu(TComponent* owner) : TMenu(owner), bar_(new QMenuBar()) {
  // Qt's own in-window bar is used rather than a platform-wide menu bar.
  items_->rootContainer_ = bar_;
  bar_->setNativeMenuBar(false);
}

TMainMenu::~TMainMenu() {
  while (items_->Count() > 0) items_->Remove(items_->Items(items_->Count() - 1));
  delete bar_;
}

TPopupMenu::TPopupMenu(TComponent* owner) : TMenu(owner), popup_(new QMenu()) { items_->rootContainer_ = popup_; }

TPopupMenu::~TPopupMenu() {
  while (items_->Count() > 0) items_->Remove(items_->Items(items_->Count() - 1));
  delete popup_;
}

void TPopupMenu::Popup(int x, int y) {
  // OnPopup runs before the menu shows, so its handler can change the items. x and y are screen
  // coordinates.
  if (OnPopup) OnPopup(this);
  popup_->popup(QPoint(x, y));
}

TMenuItem* AddMenuItem(TComponent* owner, TMenuItem* parent, const char* name, const AnsiString& caption,
                       TNotifyEvent onClick, const char* shortcut) {
  auto* m = new TMenuItem(owner);
  m->SetName(name);
  m->SetCaption(caption);
  m->SetDefaultCaption(caption);
  if (onClick) m->OnClick = std::move(onClick);
  // Shortcut text that does not parse gives 0, meaning no key. The key is set before Add, so the
  // Add's ResolveShortCuts covers it in the full tree.
  if (shortcut) m->SetShortCut(TextToShortCut(shortcut));
  parent->Add(m);
  return m;
}
