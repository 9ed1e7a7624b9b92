// A keystroke in the script editor changes the text, colours the lines in
// view and moves the gutter markers; its cost must not grow with the length
// of the script. Colouring the whole script happens on loading a file and
// after the colour settings changed.
#include <QApplication>
#include <QPlainTextEdit>
#include <QTest>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/win32/win32.h"
#include "script/ScrColorSetFrm.h"
#include "script/ScrFrm.h"
#include "tests/common/TempDir.h"
#include "vcl/Vcl.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point since) { return std::chrono::duration<double, std::milli>(Clock::now() - since).count(); }

// A script of the usual mix: comments, loops, conditions, calls, strings.
std::string Script(int lines) {
  const char* const pattern[] = {
      "// read the chip page by page",
      "/* the block size and the count",
      "   come from the device settings */",
      "page = 0;",
      "while (page < count) {",
      "\tif (ReadPage(page, 256) != 0) {",
      "\t\tPrintf(\"read error at page %d\\n\", page);",
      "\t\tbreak;",
      "\t} else if (page % 16 == 0) {",
      "\t\tSetStatus(\"page \" + IntToStr(page)); // progress",
      "\t}",
      "\tpage = page + 1;",
      "}",
  };
  std::string s;
  for (int i = 0; i < lines; ++i) {
    s += pattern[i % (sizeof pattern / sizeof pattern[0])];
    s += "\r\n";
  }
  return s;
}

// The caret at the start of the line, which is the first in view.
void ShowLine(TRichEdit* scr, int line) {
  scr->SetSelStart(scr->LineIndex(scr->Lines()->Count() - 1));
  scr->ScrollCaret();
  scr->SetSelStart(scr->LineIndex(line));
  scr->ScrollCaret();
  Application->ProcessMessages();
}

// Per keystroke: a letter typed and taken back again at the start of a line.
double KeystrokeMs(TRichEdit* scr, int line, int rounds) {
  ShowLine(scr, line);
  const auto start = Clock::now();
  for (int n = 0; n < rounds; ++n) {
    QTest::keyClick(scr->Memo(), Qt::Key_X);
    Application->ProcessMessages();
    QTest::keyClick(scr->Memo(), Qt::Key_Backspace);
    Application->ProcessMessages();
  }
  return Ms(start) / (2.0 * rounds);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
  if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  klt_test::TempDir runtime("bench-runtime");
  if (!std::getenv("XDG_RUNTIME_DIR")) ::setenv("XDG_RUNTIME_DIR", runtime.Path().c_str(), 1);
  // The settings the window reads and writes stay in a scratch folder.
  klt_test::TempDir folder("bench-script-editor");
  win32::SetProgramFolder(folder.Path());
  vcl::InitApplication(argc, argv);
  Application->CreateForm(ScrForm);
  ScrForm->Show();
  Application->ProcessMessages();
  TRichEdit* scr = ScrForm->Scr;

  const int kLines = 5000;
  const std::string script = Script(kLines);
  auto start = Clock::now();
  scr->SetText(script);
  std::printf("script editor, %d lines (%zu bytes), %d lines in view\n", kLines, script.size(),
              scr->LineAtY(scr->ClientHeight()) - scr->FirstVisibleLine());
  std::printf("  %-40s %9.3f ms\n", "load the text (and colour the view)", Ms(start));

  const int wholeRounds = std::max(1, rounds / 10);
  start = Clock::now();
  for (int n = 0; n < wholeRounds; ++n) ScrForm->ColorizeText(scr, TokenColors, true);
  std::printf("  %-40s %9.3f ms\n", "colour the whole script", Ms(start) / wholeRounds);

  for (const auto& [what, line] :
       {std::pair{"colour the lines in view, top", 10}, std::pair{"colour the lines in view, middle", kLines / 2},
        std::pair{"colour the lines in view, end", kLines - 10}}) {
    ShowLine(scr, line);
    start = Clock::now();
    for (int n = 0; n < rounds; ++n) ScrForm->ColorizeText(scr, TokenColors, false);
    std::printf("  %-40s %9.3f ms\n", what, Ms(start) / rounds);
  }

  scr->SetFocus();
  for (const auto& [what, line] :
       {std::pair{"keystroke at the top", 10}, std::pair{"keystroke in the middle", kLines / 2},
        std::pair{"keystroke at the end", kLines - 10}}) {
    std::printf("  %-40s %9.3f ms\n", what, KeystrokeMs(scr, line, rounds));
  }
  vcl::DoneApplication();
  win32::SetProgramFolder("");
  return 0;
}
