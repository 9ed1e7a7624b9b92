/*
 * Moves a window's texts between its controls and an INI-style language file, in either direction.
 * FormLanguage opens the file and handles the window's own font and caption, then passes each
 * owned component to every handler in kHandlers. Each handler checks the component's class and
 * then uses the shared key helpers. Keys are the component name plus a suffix such as _Hint, _Font
 * or _ItemN. Menu items go to a second section named after the window plus _MenuItem. On reading,
 * an empty or missing value never overwrites a text, and some controls whose text other code sets
 * at run time are skipped.
 */
#include "app/Language.h"

#include "vcl/ComCtrls.h"
#include "vcl/Dialogs.h"
#include "vcl/ExtCtrls.h"
#include "vcl/Forms.h"
#include "vcl/IniFiles.h"
#include "vcl/Menus.h"
#include "vcl/StdCtrls.h"
#include "vcl/SysUtils.h"

namespace {

// Texts other code sets at run time: the selection chain's boxes, the
// fast-write indicator and the macro buttons. Compared exactly.
bool LeftAloneCombo(const AnsiString& name) {
  // An exact, case-sensitive match, so a control named cbPort2 is still translated.
  return name == "cbInterface" || name == "cbPort" || name == "cbVendor" || name == "cbDevice";
}
bool LeftAlonePanel(const AnsiString& name) { return name == "FastModeSt"; }
bool LeftAloneToolButton(const AnsiString& name) {
  // Matches MBtn1 through MBtn8 only: five characters exactly, so MBtn10 or MBtn0 are translated
  // like any other tool button.
  return name.size() == 5 && name.compare(0, 4, "MBtn") == 0 && name[4] >= '1' && name[4] <= '8';
}

// A text is written only when it holds something.
void WriteText(TIniFile& ini, const AnsiString& section, const AnsiString& key, const AnsiString& value) {
  // Skipping empty values keeps keys out of the file for controls with no text; reading then finds
  // nothing and leaves them alone.
  if (!value.empty()) ini.WriteString(section, key, LangFileValue(value));
}

// A file never blanks a text: an empty or missing value leaves it.
template <class Apply>
void ReadText(const TIniFile& ini, const AnsiString& section, const AnsiString& key, Apply apply) {
  // An empty default makes a missing key and an empty value the same case, and both skip apply.
  const AnsiString value = ini.ReadString(section, key, "");
  if (!value.empty()) apply(value);
}

void CaptionKey(TControl* c, TIniFile& ini, const AnsiString& section, TLangDirection dir) {
  if (dir == TLangDirection::Write) WriteText(ini, section, c->Name(), c->Caption());
  else ReadText(ini, section, c->Name(), [c](const AnsiString& v) { c->SetCaption(v); });
}

void HintKey(TControl* c, TIniFile& ini, const AnsiString& section, TLangDirection dir) {
  const AnsiString key = c->Name() + "_Hint";
  if (dir == TLangDirection::Write) WriteText(ini, section, key, c->Hint());
  else ReadText(ini, section, key, [c](const AnsiString& v) { c->SetHint(v); });
}

// Only a control with a font of its own carries its face name.
void FontKey(TControl* c, TIniFile& ini, const AnsiString& section, TLangDirection dir) {
  // Both directions skip a control that inherits its font. The face name is written even when it
  // is empty, unlike captions and hints.
  if (c->ParentFont()) return;
  const AnsiString key = c->Name() + "_Font";
  if (dir == TLangDirection::Write) ini.WriteString(section, key, LangFileValue(c->Font()->Name()));
  else ReadText(ini, section, key, [c](const AnsiString& v) { c->Font()->SetName(v); });
}

// Items keep their number: only existing indexes are read, and the selected
// index is put back when replacing an item moved it.
template <class List>
void ItemKeys(List* list, TIniFile& ini, const AnsiString& section, TLangDirection dir) {
  TStrings* items = list->Items();
  if (dir == TLangDirection::Write) {
    for (int i = 0; i < items->Count(); ++i)
      WriteText(ini, section, list->Name() + Format("_Item%d", i), items->Get(i));
    return;
  }
  // The selection is taken before any Put, because replacing the selected item's text may reset
  // ItemIndex; the check below restores it only when it changed.
  const int selected = list->ItemIndex();
  // Only indexes that exist now are read. Extra _ItemN keys in the file are ignored, and missing
  // ones leave their items as they are.
  for (int i = 0; i < items->Count(); ++i)
    ReadText(ini, section, list->Name() + Format("_Item%d", i), [items, i](const AnsiString& v) { items->Put(i, v); });
  if (list->ItemIndex() != selected) list->SetItemIndex(selected);
}

// Label-like controls: caption, hint, own font.
template <class T>
void CaptionHintFont(TComponent* component, TIniFile& ini, const AnsiString& section, TLangDirection dir) {
  // The same component is offered to every handler, so this cast is what limits each handler to
  // its own class and its descendants.
  auto* c = dynamic_cast<T*>(component);
  if (!c) return;
  CaptionKey(c, ini, section, dir);
  HintKey(c, ini, section, dir);
  FontKey(c, ini, section, dir);
}

template <class T>
void ListControl(TComponent* component, TIniFile& ini, const AnsiString& section, TLangDirection dir) {
  auto* c = dynamic_cast<T*>(component);
  if (!c) return;
  FontKey(c, ini, section, dir);
  HintKey(c, ini, section, dir);
  ItemKeys(c, ini, section, dir);
}

using Handler = void (*)(TComponent*, TIniFile&, const AnsiString&, TLangDirection);
// Each component is passed to all fifteen handlers in this order. A component whose class derives
// from more than one listed class is handled by each of them.
constexpr Handler kHandlers[] = {LangMemo,       LangRichEdit,   LangLabel,       LangPanel,     LangMenuItem,
                                 LangButton,     LangComboBox,   LangListBox,     LangGroupBox,  LangRadioGroup,
                                 LangRadioButton, LangCheckBox,  LangToolButton,  LangTabSheet,  LangOpenDialog};

void FormLanguage(TCustomForm* form, const AnsiString& path, TLangDirection dir) {
  // A null window is ignored. Both Save and Load come through here.
  if (!form) return;
  // A window that fails is left where it stopped; the next one goes on.
  try {
    TIniFile ini(path);
    const AnsiString section = form->Name();
    TFont* font = form->Font();
    if (dir == TLangDirection::Write) {
      // A window that inherits its font writes and reads no font keys at all.
      if (!form->ParentFont()) {
        ini.WriteString(section, "FontName", LangFileValue(font->Name()));
        ini.WriteInteger(section, "FontSize", font->Size());
        ini.WriteInteger(section, "FontCharset", font->Charset());
      }
      ini.WriteString(section, "Caption", LangFileValue(form->Caption()));
    } else {
      if (!form->ParentFont()) {
        ReadText(ini, section, "FontName", [font](const AnsiString& v) { font->SetName(v); });
        // -1 as the default marks a missing key. A size outside 0 to kMaxLangFontSize is ignored,
        // so FontSize=500 leaves the font unchanged.
        const int size = ini.ReadInteger(section, "FontSize", -1);
        if (size >= 0 && size <= kMaxLangFontSize) font->SetSize(size);
        const int charset = ini.ReadInteger(section, "FontCharset", -1);
        // Only the low byte is kept, so a stored 0x1FF sets charset 0xFF. Any negative value
        // counts as missing.
        if (charset >= 0) font->SetCharset(charset & 0xFF);
      }
      ReadText(ini, section, "Caption", [form](const AnsiString& v) { form->SetCaption(v); });
    }
    // Components(i) lists what the form owns, not just its direct children, so menu items and
    // dialogs are reached as well.
    for (int i = 0; i < form->ComponentCount(); ++i) {
      TComponent* component = form->Components(i);
      for (Handler handler : kHandlers) handler(component, ini, section, dir);
    }
  } catch (...) {
  }
}

}  // namespace

AnsiString LangFileValue(const AnsiString& value) {
  // Returned as is; WriteText never passes an empty value here.
  if (value.empty()) return value;
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  const char first = value.front(), last = value.back();
  // A value counts as quoted only when it is at least two characters long and starts and ends with
  // the same quote mark: 'x' or "x" qualify, 'x" and a lone " do not.
  const bool quoted = value.size() >= 2 && first == last && (first == '"' || first == '\'');
  // For example, " OK" becomes "\" OK\"" and 'a' becomes "\"'a'\"", while Cancel is returned
  // unchanged. Reading strips the added quotes and gives back the original.
  return blank(first) || blank(last) || quoted ? "\"" + value + "\"" : value;
}

void SaveFormLanguage(TCustomForm* form, const AnsiString& path) { FormLanguage(form, path, TLangDirection::Write); }

void LoadFormLanguage(TCustomForm* form, const AnsiString& path) { FormLanguage(form, path, TLangDirection::Read); }

void LangMemo(TComponent* component, TIniFile& ini, const AnsiString& section, TLangDirection dir) {
  if (auto* c = dynamic_cast<TMemo*>(component)) FontKey(c, ini, section, dir);
}

void LangRichEdit(TComponent* component, TIniFile& ini, const AnsiString& section, TLangDirection dir) {
  if (auto* c = dynamic_cast<TRichEdit*>(component)) FontKey(c, ini, section, dir);
}

void LangLabel(TComponent* c, TIniFile& ini, const AnsiString& section, TLangDirection dir) {
  CaptionHintFont<TLabel>(c, ini, section, dir);
}

void LangPanel(TComponent* c, TIniFile& ini, const AnsiString& section, TLangDirection dir) {
  // The fast-write indicator's caption is managed by other code, so the language file never
  // touches it.
  if (LeftAlonePanel(c->Name())) return;
  CaptionHintFont<TPanel>(c, ini, section, dir);
}

void LangMenuItem(TComponent* component, TIniFile& ini, const AnsiString& section, TLangDirection dir) {
  auto* item = dynamic_cast<TMenuItem*>(component);
  if (!item) return;
  const AnsiString menuSection = section + "_MenuItem";
  const AnsiString hintKey = item->Name() + "_Hint";
  if (dir == TLangDirection::Write) {
    // Separator items get no caption key, but their hint is still written if they have one.
    // Reading still applies a caption key for any item if the file holds one.
    if (!item->IsLine()) WriteText(ini, menuSection, item->Name(), item->Caption());
    WriteText(ini, menuSection, hintKey, item->Hint());
  } else {
    ReadText(ini, menuSection, item->Name(), [item](const AnsiString& v) { item->SetCaption(v); });
    ReadText(ini, menuSection, hintKey, [item](const AnsiString& v) { item->SetHint(v); });
  }
}

void LangButton(TComponent* c, TIniFile& ini, const AnsiString& section, TLangDirection dir) {
  CaptionHintFont<TButton>(c, ini, section, dir);
}

void LangComboBox(TComponent* c, TIniFile& ini, const AnsiString& section, TLangDirection dir) {
  if (LeftAloneCombo(c->Name())) return;
  ListControl<TComboBox>(c, ini, section, dir);
}

void LangListBox(TComponent* c, TIniFile& ini, const AnsiString& section, TLangDirection dir) {
  ListControl<TListBox>(c, ini, section, dir);
}

void LangGroupBox(TComponent* c, TIniFile& ini, const AnsiString& section, TLangDirection dir) {
  CaptionHintFont<TGroupBox>(c, ini, section, dir);
}

void LangRadioGroup(TComponent* component, TIniFile& ini, const AnsiString& section, TLangDirection dir) {
  auto* c = dynamic_cast<TRadioGroup*>(component);
  if (!c) return;
  FontKey(c, ini, section, dir);
  CaptionKey(c, ini, section, dir);
  HintKey(c, ini, section, dir);
  ItemKeys(c, ini, section, dir);
}

void LangRadioButton(TComponent* c, TIniFile& ini, const AnsiString& section, TLangDirection dir) {
  CaptionHintFont<TRadioButton>(c, ini, section, dir);
}

void LangCheckBox(TComponent* c, TIniFile& ini, const AnsiString& section, TLangDirection dir) {
  CaptionHintFont<TCheckBox>(c, ini, section, dir);
}

void LangToolButton(TComponent* component, TIniFile& ini, const AnsiString& section, TLangDirection dir) {
  auto* c = dynamic_cast<TToolButton*>(component);
  // Tool buttons carry no font key; only their caption and hint are translated.
  if (!c || LeftAloneToolButton(c->Name())) return;
  CaptionKey(c, ini, section, dir);
  HintKey(c, ini, section, dir);
}

void LangTabSheet(TComponent* c, TIniFile& ini, const AnsiString& section, TLangDirection dir) {
  CaptionHintFont<TTabSheet>(c, ini, section, dir);
}

void LangOpenDialog(TComponent* component, TIniFile& ini, const AnsiString& section, TLangDirection dir) {
  auto* c = dynamic_cast<TOpenDialog*>(component);
  if (!c) return;
  const AnsiString titleKey = c->Name() + "_Title";
  if (dir == TLangDirection::Write) {
    WriteText(ini, section, titleKey, c->Title());
    // The filter is stored under the bare component name, next to a _Title key for the title.
    WriteText(ini, section, c->Name(), c->Filter());
  } else {
    ReadText(ini, section, titleKey, [c](const AnsiString& v) { c->SetTitle(v); });
    ReadText(ini, section, c->Name(), [c](const AnsiString& v) { c->SetFilter(v); });
  }
}
