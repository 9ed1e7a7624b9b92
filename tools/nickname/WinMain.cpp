// Nomivex: gives adapters nicknames without the main program. Its only
// window is the nickname window; no command line, INI file or other state.
#include "app/NickNameFrm.h"
#include "vcl/Forms.h"

int WinMain() {
  try {
    Application->Initialize();
    Application->CreateForm(NickNameForm);
    Application->Run();
  } catch (Exception& exception) {
    Application->ShowException(exception);
  } catch (...) {
    // Anything else is shown as the class library's kind, with no message.
    Application->ShowException(Exception(""));
  }
  return 0;
}

int main(int argc, char** argv) {
  vcl::InitApplication(argc, argv);
  const int result = WinMain();
  vcl::DoneApplication();
  return result;
}
