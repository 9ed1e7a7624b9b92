// The program's windows with language files in the test's program folder:
// files put there by the test or copied from the shipped ones, the locale
// chosen per case, and the windows' texts taken as a freshly written file.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>

#include "app/Language.h"
#include "vcl/IniFiles.h"
#include "tests/app/mainfrm/app_env.h"

namespace langtest {

inline std::string ReadBytes(const std::filesystem::path& path) {
  if (!std::filesystem::is_regular_file(path)) return std::string();
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// The shipped files live in the source tree's program folder.
inline std::filesystem::path Shipped(const char* name) {
  const char* src = std::getenv("KLT_SOURCE_DIR");
  return std::filesystem::path(src ? src : ".") / "dist" / "bin" / name;
}

inline bool AllAscii(const std::string& s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

// The user's locale for one test, put back afterwards.
class ScopedLocale {
 public:
  explicit ScopedLocale(const char* value) {
    if (const char* v = std::getenv("LC_ALL")) saved_ = v;
    ::setenv("LC_ALL", value, 1);
  }
  ~ScopedLocale() {
    if (saved_) ::setenv("LC_ALL", saved_->c_str(), 1);
    else ::unsetenv("LC_ALL");
  }
  ScopedLocale(const ScopedLocale&) = delete;
  ScopedLocale& operator=(const ScopedLocale&) = delete;

 private:
  std::optional<std::string> saved_;
};

class LanguageTest : public apptest::AppTest {
 protected:
  void TearDown() override {
    AppTest::TearDown();
    InitMessageTexts();
  }
  // A file of the program folder (ANSI path for the program).
  AnsiString Path(const std::string& name) const { return win32::Utf8ToAnsi((folder / name).string()); }
  void Put(const std::string& name, const std::string& text) const { WriteBytes(folder / name, text); }
  void CopyShipped(const char* name) const {
    std::filesystem::copy_file(Shipped(name), folder / name, std::filesystem::copy_options::overwrite_existing);
  }
  // Creates the windows as the program does, with this program INI file
  // (none for an empty text).
  void Start(const std::string& ini = "") {
    if (!ini.empty()) WriteBytes(win32::AnsiToUtf8(IniPath()), ini);
    CreateForms();
    form = MainForm;
    ASSERT_NE(form, nullptr);
  }
  // Destroys the windows, as at the end of a run, for the next Start.
  void CloseForms() {
    Application->DestroyComponents();
    for (const apptest::FormPointer& f : apptest::kForms) f.clear();
    form = nullptr;
    InitMessageTexts();
  }
  // Every text of the 20 windows and the messages, as a file written now.
  std::string Snapshot() {
    const std::filesystem::path p = folder / ("snapshot" + std::to_string(snapshots_++) + ".lng");
    form->WriteLanguageFile(win32::Utf8ToAnsi(p.string()));
    return ReadBytes(p);
  }
  AnsiString StoredLangFile() const {
    return TIniFile(IniPath()).ReadString("Localize", "LangFile", "<none>");
  }

  TMainForm* form = nullptr;

 private:
  int snapshots_ = 0;
};

}  // namespace langtest
