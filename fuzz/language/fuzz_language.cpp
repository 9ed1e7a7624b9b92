// Arbitrary language files applied to the program's 20 windows and the
// message texts: nothing may crash, lists keep their items, and no window
// takes a font size beyond what a file may set.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/Kaltover20.h"
#include "app/Language.h"
#include "app/MainFrm.h"
#include "fuzz/common/ScratchFolder.h"
#include "vcl/Forms.h"
#include "vcl/StdCtrls.h"

namespace {

struct Windows {
  ScratchFolder scratch;
  std::vector<TCustomForm*> forms;
  std::vector<std::pair<TComponent*, int>> lists;  // each list with its item count

  Windows() {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char arg0[] = "fuzz_language";
    static char* argv[] = {arg0, nullptr};
    vcl::InitApplication(argc, argv);
    vcl::SetDialogResponder([](vcl::DialogRequest&) { return win32::IDOK; });
    win32::SetProgramFolder(scratch.Path(""));
    Application->Initialize();
    CreateForms();
    for (int i = 0; i < Screen->FormCount(); ++i) forms.push_back(Screen->Forms(i));
    for (TCustomForm* form : forms)
      for (int i = 0; i < form->ComponentCount(); ++i) {
        TComponent* c = form->Components(i);
        if (auto* combo = dynamic_cast<TCustomComboBox*>(c)) lists.push_back({c, combo->Items()->Count()});
        if (auto* list = dynamic_cast<TCustomListBox*>(c)) lists.push_back({c, list->Items()->Count()});
      }
  }
};

int ItemCount(TComponent* c) {
  if (auto* combo = dynamic_cast<TCustomComboBox*>(c)) return combo->Items()->Count();
  return static_cast<TCustomListBox*>(c)->Items()->Count();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Windows* windows = new Windows;  // kept: the windows live for the whole run
  if (!windows->scratch.Write("input.lng", data, size)) return 0;
  MainForm->LoadLanguageFile(windows->scratch.Path("input.lng"));
  for (const auto& [list, count] : windows->lists)
    if (ItemCount(list) != count) __builtin_trap();
  for (TCustomForm* form : windows->forms)
    if (form->Font()->Size() > kMaxLangFontSize) __builtin_trap();
  // The report of a failure is built from texts a file may have replaced.
  if (ResultReportText(7).size() > 2 * 2048) __builtin_trap();
  FormatMessageInt(MWF_pfm_Err, 0x1234);
  return 0;
}
