/*
 * Starts the program. It creates every window through the application object, lets the main window
 * load its language, and runs the message loop. All of this runs inside a wrapper that turns any
 * escaping exception into a shown error. CreateForms creates the main window first; the other
 * windows follow in a fixed order.
 */
#include "app/Kaltover20.h"

#include "app/AreaFrm.h"
#include "app/BWAccessFrm.h"
#include "app/CancelFrm.h"
#include "app/CompFrm.h"
#include "app/DevInfoFrm.h"
#include "app/DevListFrm.h"
#include "app/FindFrm.h"
#include "app/FirmUpdateFrm.h"
#include "app/InfoFrm.h"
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

void CreateForms() {
  // The main window comes first; the other windows follow in this fixed order, each created once.
  Application->CreateForm(MainForm);
  Application->CreateForm(PreviewForm);
  Application->CreateForm(CompForm);
  Application->CreateForm(ScrForm);
  Application->CreateForm(MSettingForm);
  Application->CreateForm(MWriteForm);
  Application->CreateForm(CancelForm);
  Application->CreateForm(ProgSetForm);
  Application->CreateForm(SerialSetForm);
  Application->CreateForm(SerialConfForm);
  Application->CreateForm(FindForm);
  Application->CreateForm(DevInfoForm);
  Application->CreateForm(ValueForm);
  Application->CreateForm(GraphForm);
  Application->CreateForm(ColorSettingForm);
  Application->CreateForm(NickNameForm);
  Application->CreateForm(DevListForm);
  Application->CreateForm(InfoForm);
  Application->CreateForm(AreaForm);
  Application->CreateForm(ShortCutForm);
  Application->CreateForm(SecureForm);
  Application->CreateForm(FirmUpdateForm);
  Application->CreateForm(OptionForm);
  Application->CreateForm(MsgForm);
  Application->CreateForm(bwAccessForm);
}

int WinMain() {
  return RunProgram([] {
    Application->Initialize();
    CreateForms();
    // This runs only after CreateForms, so every window the language step may touch already
    // exists.
    MainForm->InitLanguage();
    Application->Run();
  });
}

int RunProgram(const std::function<void()>& body) {
  try {
    // The message loop runs inside body, so an exception from any handler that is not caught
    // earlier ends up here and ends the program.
    body();
  } catch (Exception& exception) {
    Application->ShowException(exception);
  } catch (...) {
    try {
      // Any other thrown value is replaced by an Exception with an empty message, because
      // ShowException takes only that class.
      throw Exception("");
    } catch (Exception& exception) {
      Application->ShowException(exception);
    }
  }
  // The shown-exception paths also fall through to here, so the exit code is 0 in every case.
  return 0;
}
