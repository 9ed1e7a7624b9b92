// Kaltover20: the class library's application, then the program's entry.
#include "app/Kaltover20.h"
#include "vcl/Forms.h"

int main(int argc, char** argv) {
  vcl::InitApplication(argc, argv);
  const int result = WinMain();
  vcl::DoneApplication();
  return result;
}
