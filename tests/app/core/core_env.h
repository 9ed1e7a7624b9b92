// The main window core under test: a program folder of the test's own with
// the shipped program and plug-in INI files (the plug-ins and device files
// linked in from the build's program folder), simulated adapters, the main
// window driven as an operator drives it, and the macro lines it records.
#pragma once

#include <QAbstractItemView>
#include <QComboBox>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/PluginSlots.h"
#include "platform/sim/sim.h"
#include "tests/app/mainfrm/app_env.h"

namespace coretest {

namespace fs = std::filesystem;
using vcltest::A;
using vcltest::U8;

inline fs::path BinDir() {
  const char* dir = std::getenv("KLT_BIN_DIR");
  return dir ? fs::path(dir) : fs::path(".");
}

class CoreTest : public apptest::AppTest {
 protected:
  // The shipped files: the program INI file, the plug-in INI files, the
  // libraries and the device files.
  void SeatShipped() {
    // The program INI file is named after the program (here the test).
    fs::copy_file(BinDir() / "Kaltover20.ini", IniPath(), fs::copy_options::overwrite_existing);
    for (const char* f : {"QELSPI.ini", "QELI2C.ini", "QELMCW.ini"})
      fs::copy_file(BinDir() / f, folder / f, fs::copy_options::overwrite_existing);
    for (const char* f : {"QELSPI.so", "QELI2C.so", "QELMCW.so", "Device"}) fs::create_symlink(BinDir() / f, folder / f);
  }
  // The plug-in libraries only.
  void SeatLibraries() {
    for (const char* f : {"QELSPI.so", "QELI2C.so", "QELMCW.so"}) fs::create_symlink(BinDir() / f, folder / f);
  }
  // A fixture plug-in under the given file name (Full, NoWriteControl, Bare).
  void SeatFixture(const char* variant, const char* as) {
    fs::create_symlink(fs::path(KLT_CORE_FIXTURES) / (std::string("CoreFixture") + variant + ".so"), folder / as);
  }
  void WriteFile(const std::string& relative, const std::string& utf8Text) {
    fs::create_directories((folder / relative).parent_path());
    std::ofstream(folder / relative, std::ios::binary) << utf8Text;
  }
  void WriteProgramIni(const std::string& utf8Text) { std::ofstream(IniPath(), std::ios::binary) << utf8Text; }
  std::string ReadFile(const std::string& relative) const {
    std::ifstream in(folder / relative, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::string Path(const std::string& relative) const { return (folder / relative).string(); }
  AnsiString Ini(const char* section, const char* key, const char* def = "") const {
    return TIniFile(IniPath()).ReadString(section, key, def);
  }

  // Simulated adapters for the test (before the windows are made).
  void Plug(const std::vector<sim::AdapterSpec>& adapters) {
    for (const auto& a : adapters) rig_.Add(a);
    std::string error;
    ASSERT_TRUE(rig_.Load(&error)) << error;
  }
  sim::AdapterState State(const std::string& id = "sim0") {
    sim::AdapterState s;
    EXPECT_TRUE(sim::GetState(id, &s));
    return s;
  }

  // The windows as the program makes them; from then on the macro lines
  // of the main window are recorded in `lines`.
  void Start() {
    CreateForms();
    form = MainForm;
    form->OnMacroRecord = [this](const AnsiString& name, const AnsiString& arg, bool quote) {
      lines.push_back(U8(name) + "(" + (quote ? "\"" + U8(arg) + "\"" : U8(arg)) + ");");
    };
    ShowActive(form);
  }
  // The end of the program: every window destroyed, the settings written.
  void Stop() {
    Application->DestroyComponents();
    for (const auto& f : apptest::kForms) f.clear();
    form = nullptr;
  }

  // The operator opens the list and picks the item with this text.
  static void Choose(TComboBox* box, const std::string& utf8) {
    QComboBox* q = box->Combo();
    q->showPopup();
    const int i = q->findText(QString::fromUtf8(utf8.c_str()), Qt::MatchExactly);
    ASSERT_GE(i, 0) << utf8 << " is not in " << box->Name();
    QAbstractItemView* view = q->view();
    view->setCurrentIndex(view->model()->index(i, 0));
    QTest::keyClick(view, Qt::Key_Return);
  }
  static std::vector<std::string> Items(const TComboBox* box) {
    std::vector<std::string> out;
    for (int i = 0; i < box->Items()->Count(); ++i) out.push_back(U8(box->Items()->Get(i)));
    return out;
  }
  static std::string Selected(const TComboBox* box) { return U8(TMainForm::ComboSelectedText(box)); }
  std::string Panel(int i) const { return U8(form->StatusBar->Panels()->Items(i)->Text()); }
  bool BufferIsBlank() const {
    if (!form->DataBuf || form->DataBufSize < 1) return false;
    for (int i = 0; i < form->DataBufSize; ++i)
      if (form->DataBuf[i] != 0xFF) return false;
    return true;
  }

  // The fixture plug-in's handle, once the main window bound it.
  void FixtureSet(const char* key, int value) {
    auto set = reinterpret_cast<void (*)(const char*, int)>(win32::GetProcAddress(form->hDll, "FixtureSet"));
    ASSERT_NE(set, nullptr);
    set(key, value);
  }
  std::string FixtureLog() {
    auto log = reinterpret_cast<const char* (*)()>(win32::GetProcAddress(form->hDll, "FixtureLog"));
    return log ? log() : "";
  }
  void FixtureClearLog() {
    auto clear = reinterpret_cast<void (*)()>(win32::GetProcAddress(form->hDll, "FixtureClearLog"));
    if (clear) clear();
  }
  TMainForm* form = nullptr;
  std::vector<std::string> lines;
  sim::TestRig rig_;
};

}  // namespace coretest
