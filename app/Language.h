// Language files: the texts of a window (font, caption, captions, hints,
// list items, file-dialog titles and filters) written to or read from an
// INI-style file, one section per window and one for its menu items.
#pragma once

#include "platform/win32/ansi.h"

class TComponent;
class TCustomForm;
class TIniFile;

enum class TLangDirection { Write, Read };

// One window with its font, caption and components. Errors (a file that
// cannot be written, a bad value) end the window's part silently.
void SaveFormLanguage(TCustomForm* form, const AnsiString& path);
void LoadFormLanguage(TCustomForm* form, const AnsiString& path);

// One handler per component class; each returns at once for a component
// that is not of its class (or derived from it). section is the window's
// section name.
void LangMemo(TComponent* c, TIniFile& ini, const AnsiString& section, TLangDirection dir);
void LangRichEdit(TComponent* c, TIniFile& ini, const AnsiString& section, TLangDirection dir);
void LangLabel(TComponent* c, TIniFile& ini, const AnsiString& section, TLangDirection dir);
void LangPanel(TComponent* c, TIniFile& ini, const AnsiString& section, TLangDirection dir);
void LangMenuItem(TComponent* c, TIniFile& ini, const AnsiString& section, TLangDirection dir);
void LangButton(TComponent* c, TIniFile& ini, const AnsiString& section, TLangDirection dir);
void LangComboBox(TComponent* c, TIniFile& ini, const AnsiString& section, TLangDirection dir);
void LangListBox(TComponent* c, TIniFile& ini, const AnsiString& section, TLangDirection dir);
void LangGroupBox(TComponent* c, TIniFile& ini, const AnsiString& section, TLangDirection dir);
void LangRadioGroup(TComponent* c, TIniFile& ini, const AnsiString& section, TLangDirection dir);
void LangRadioButton(TComponent* c, TIniFile& ini, const AnsiString& section, TLangDirection dir);
void LangCheckBox(TComponent* c, TIniFile& ini, const AnsiString& section, TLangDirection dir);
void LangToolButton(TComponent* c, TIniFile& ini, const AnsiString& section, TLangDirection dir);
void LangTabSheet(TComponent* c, TIniFile& ini, const AnsiString& section, TLangDirection dir);
void LangOpenDialog(TComponent* c, TIniFile& ini, const AnsiString& section, TLangDirection dir);

// A value as it is written to a language file so that reading gives it back
// unchanged: the profile functions trim blanks at both ends and drop one pair
// of enclosing quotes, so such a value goes in double quotes.
AnsiString LangFileValue(const AnsiString& value);

// Largest window font size a file may set; a larger one counts as missing
// (a size of millions of points would stall every repaint).
constexpr int kMaxLangFontSize = 100;
