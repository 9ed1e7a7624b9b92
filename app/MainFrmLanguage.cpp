// The main window's side of the language files: the 20 windows and the
// message texts written or applied in one go, the start-up file and the
// language menu.
#include <sys/stat.h>

#include "app/AreaFrm.h"
#include "app/CancelFrm.h"
#include "app/CompFrm.h"
#include "app/DevInfoFrm.h"
#include "app/DevListFrm.h"
#include "app/FindFrm.h"
#include "app/InfoFrm.h"
#include "app/Language.h"
#include "app/MSettingFrm.h"
#include "app/MWriteFrm.h"
#include "app/MainFrm.h"
#include "app/NickNameFrm.h"
#include "app/Preview.h"
#include "app/ProgSetFrm.h"
#include "app/SecureFrm.h"
#include "app/SerialConfFrm.h"
#include "app/SerialSetFrm.h"
#include "app/ShortCutFrm.h"
#include "platform/win32/profile_batch.h"
#include "script/GraphFrm.h"
#include "script/ScrFrm.h"
#include "script/ValueFrm.h"
#include "vcl/IniFiles.h"

namespace {

// The windows a language file holds, in file order. The colour settings,
// firmware update, options, message and byte/word windows keep their own
// texts.
template <class F>
void ForEachLanguageForm(F f) {
  TCustomForm* const forms[] = {MainForm,     AreaForm,       CancelForm,    CompForm,     DevInfoForm,
                                DevListForm,  FindForm,       GraphForm,     InfoForm,     MSettingForm,
                                MWriteForm,   NickNameForm,   PreviewForm,   ProgSetForm,  ScrForm,
                                SecureForm,   SerialConfForm, SerialSetForm, ShortCutForm, ValueForm};
  for (TCustomForm* form : forms) f(form);
}

const char kMessages[] = "Messages";

bool IsPlainFile(const AnsiString& path) {
  struct stat st {};
  return ::stat(win32::FileSystemName(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

void TMainForm::WriteLanguageFile(const AnsiString& path) {
  // Hundreds of keys: read once, replaced once.
  win32::ProfileBatch batch(path.c_str());
  ForEachLanguageForm([&](TCustomForm* form) { SaveFormLanguage(form, path); });
  try {
    TIniFile ini(path);
    for (const MessageTextEntry& m : MessageTextTable) ini.WriteString(kMessages, m.key, LangFileValue(*m.text));
  } catch (...) {
  }
  batch.Commit();
}

void TMainForm::LoadLanguageFile(const AnsiString& path) {
  ForEachLanguageForm([&](TCustomForm* form) { LoadFormLanguage(form, path); });
  try {
    TIniFile ini(path);
    // A key that is there replaces its text, even with an empty value; a
    // missing one leaves it.
    TStringList present;
    ini.ReadSection(kMessages, &present);
    for (const MessageTextEntry& m : MessageTextTable)
      if (present.IndexOf(m.key) >= 0) *m.text = ini.ReadString(kMessages, m.key, "");
  } catch (...) {
  }
}

void TMainForm::InitLanguage() {
  if (LangFilePath.empty() || !IsPlainFile(LangFilePath)) return;
  LoadLanguageFile(LangFilePath);
  // Shortcuts are found by caption; a translated menu needs them matched again.
  LoadShortCuts();
}

void TMainForm::mnLangClick(TObject* Sender) {
  TMenuItem* const items[] = {mnAutoLang, mnJapanese, mnEnglish};
  int current = -1, chosen = -1;
  for (int i = 0; i < 3; ++i) {
    if (items[i]->Checked() && current < 0) current = i;
    if (items[i] == Sender) chosen = i;
  }
  if (current < 0 || chosen < 0 || current == chosen) return;
  items[chosen]->SetChecked(true);
  const int locale = GetLocaleLanguage() == "ja" ? 1 : 2;
  try {
    static const char* const kValues[] = {"AUTO", "Japanese.lng", "English.lng"};
    TIniFile ini(ProgramIniPath());
    ini.WriteString("Localize", "LangFile", kValues[chosen]);
  } catch (...) {
  }
  // The automatic item stands for the locale's language.
  if (current == 0) current = locale;
  if (chosen == 0) chosen = locale;
  if (current == chosen) return;
  LoadLanguageFile(win32::ProgramFolder() + (chosen == 1 ? "Japanese.lng" : "English.lng"));
}
