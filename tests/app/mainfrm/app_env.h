// The main program's windows under test: every global window pointer, a
// program folder of the test's own (the program INI file lands there), and
// the windows created as the program's entry creates them.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "app/AreaFrm.h"
#include "app/BWAccessFrm.h"
#include "app/CancelFrm.h"
#include "app/CompFrm.h"
#include "app/DevInfoFrm.h"
#include "app/DevListFrm.h"
#include "app/FindFrm.h"
#include "app/FirmUpdateFrm.h"
#include "app/InfoFrm.h"
#include "app/Kaltover20.h"
#include "app/MSettingFrm.h"
#include "app/MWriteFrm.h"
#include "app/MainFrm.h"
#include "app/MsgFrm.h"
#include "app/NickNameFrm.h"
#include "app/OptionFrm.h"
#include "app/Preview.h"
#include "app/ProgSetFrm.h"
#include "app/SecureFrm.h"
#include "app/SerialConfFrm.h"
#include "app/SerialSetFrm.h"
#include "app/ShortCutFrm.h"
#include "script/GraphFrm.h"
#include "script/ScrColorSetFrm.h"
#include "script/ScrFrm.h"
#include "script/ValueFrm.h"
#include "tests/common/TempDir.h"
#include "tests/vcl/gui_env.h"

namespace apptest {

// One global window pointer, by name: name and className are compared with the created window, get
// reads the global as a TCustomForm, and clear sets it back to null.
struct FormPointer {
  const char* name;
  const char* className;
  TCustomForm* (*get)();
  void (*clear)();
};

// Stringizes the variable and class names; the lambdas capture nothing because the variable is a
// global, so they convert to the plain function pointers FormPointer holds.
#define APPTEST_FORM(var, cls) \
  FormPointer { #var, #cls, [] { return static_cast<TCustomForm*>(var); }, [] { var = nullptr; } }

// The 25 windows in the order the program creates them.
inline const FormPointer kForms[25] = {
    APPTEST_FORM(MainForm, TMainForm),           APPTEST_FORM(PreviewForm, TPreviewForm),
    APPTEST_FORM(CompForm, TCompForm),           APPTEST_FORM(ScrForm, TScrForm),
    APPTEST_FORM(MSettingForm, TMSettingForm),   APPTEST_FORM(MWriteForm, TMWriteForm),
    APPTEST_FORM(CancelForm, TCancelForm),       APPTEST_FORM(ProgSetForm, TProgSetForm),
    APPTEST_FORM(SerialSetForm, TSerialSetForm), APPTEST_FORM(SerialConfForm, TSerialConfForm),
    APPTEST_FORM(FindForm, TFindForm),           APPTEST_FORM(DevInfoForm, TDevInfoForm),
    APPTEST_FORM(ValueForm, TValueForm),         APPTEST_FORM(GraphForm, TGraphForm),
    APPTEST_FORM(ColorSettingForm, TColorSettingForm), APPTEST_FORM(NickNameForm, TNickNameForm),
    APPTEST_FORM(DevListForm, TDevListForm),     APPTEST_FORM(InfoForm, TInfoForm),
    APPTEST_FORM(AreaForm, TAreaForm),           APPTEST_FORM(ShortCutForm, TShortCutForm),
    APPTEST_FORM(SecureForm, TSecureForm),       APPTEST_FORM(FirmUpdateForm, TFirmUpdateForm),
    APPTEST_FORM(OptionForm, TOptionForm),       APPTEST_FORM(MsgForm, TMsgForm),
    APPTEST_FORM(bwAccessForm, TbwAccessForm),
};
#undef APPTEST_FORM

class AppTest : public vcltest::GuiTest {
 protected:
  // The temporary folder is made the program folder before the GUI setup runs, so anything the
  // windows write goes there; every pointer is cleared so that none is left over from an earlier
  // test.
  void SetUp() override {
    scratch_ = std::make_unique<klt_test::TempDir>("kaltapp");
    folder = scratch_->Path();
    // Stops the test at once if no temporary folder could be made, instead of pointing the program
    // at an empty path.
    ASSERT_FALSE(folder.empty());
    win32::SetProgramFolder(folder.string());
    GuiTest::SetUp();
    for (const FormPointer& f : kForms) f.clear();
  }
  // The pointers are cleared after the GUI teardown, and the program folder is reset before the
  // temporary folder is released, so the folder outlives everything that could still write into
  // it.
  void TearDown() override {
    GuiTest::TearDown();
    for (const FormPointer& f : kForms) f.clear();
    win32::SetProgramFolder("");
    scratch_.reset();
  }
  // Path of the settings file the program reads at start-up and writes at shut-down; the tests
  // prepare or check it through this path.
  std::string IniPath() const { return TMainForm::ProgramIniPath(); }
  std::filesystem::path folder;

 private:
  // Holds the temporary folder for the length of one test; it is released last in TearDown.
  std::unique_ptr<klt_test::TempDir> scratch_;
};

}  // namespace apptest
