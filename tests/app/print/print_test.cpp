// Printing the edit buffer: the dump text in the preview window, printing
// it through the print dialog to a PDF file, the printer setup, the macro
// lines of the three commands, and the ".txt" save as an RTF document.
#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QPrinter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>
#include <array>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>

#include "app/DataFile.h"
#include "app/Preview.h"
#include "script/Scriptunit.h"
#include "tests/app/grid/grid_fixture.h"
#include "vcl/Dialogs.h"

using namespace gridtest;
using namespace vcltest;

// The script engine the script test drives directly.
extern ScrEng TheScrEng;

namespace {

// Output of a command line, "" when it could not run.
std::string Capture(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return out;
  std::array<char, 4096> chunk;
  std::size_t n;
  while ((n = std::fread(chunk.data(), 1, chunk.size(), p)) > 0) out.append(chunk.data(), n);
  ::pclose(p);
  return out;
}

// Lines split on '\n' with one trailing '\r' dropped, so "a\r\nb\n" gives {"a", "b"}; a final
// newline adds no empty line, while empty lines in between are kept.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) {
    if (!l.empty() && l.back() == '\r') l.pop_back();
    lines.push_back(l);
  }
  return lines;
}

// A PDF's text as pdftotext lays it out: each line with its box, by page.
struct PdfLine {
  int page;
  double xMin, yMin, xMax, yMax;
  std::string text;  // the words joined by one space
};
struct PdfLayout {
  int pages = 0;
  double pageWidth = 0;
  std::vector<PdfLine> lines;
  // Texts of the lines on pages firstPage to lastPage, both included, in file order.
  std::vector<std::string> Texts(int firstPage, int lastPage) const {
    std::vector<std::string> out;
    for (const PdfLine& l : lines)
      if (l.page >= firstPage && l.page <= lastPage) out.push_back(l.text);
    return out;
  }
};

// "&amp;" comes last so that "&amp;lt;" turns into "&lt;" and not "<"; the search goes on after
// the inserted text, so a replacement is never scanned again.
std::string Unescape(std::string s) {
  const std::pair<const char*, const char*> entities[] = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&#39;", "'"}, {"&amp;", "&"}};
  for (const auto& [from, to] : entities)
    for (std::size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += std::strlen(to))
      s.replace(at, std::strlen(from), to);
  return s;
}

// pdftotext's bounding-box output is read one line at a time: a page element counts a page and
// keeps its width, a line element opens a PdfLine on the current page, and each word is added to
// the last line opened; a missing or empty PDF gives no pages and no lines.
PdfLayout ReadLayout(const std::string& pdf) {
  PdfLayout out;
  const std::regex page("<page width=\"([0-9.]+)\"");
  const std::regex line("<line xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\">");
  const std::regex word("<word [^>]*>(.*)</word>");
  std::smatch m;
  // Standard error is dropped, so a missing file gives empty output and no message.
  for (const std::string& l : SplitLines(Capture("pdftotext -bbox-layout '" + pdf + "' - 2>/dev/null"))) {
    if (std::regex_search(l, m, page)) {
      ++out.pages;
      out.pageWidth = std::stod(m[1]);
    } else if (std::regex_search(l, m, line)) {
      out.lines.push_back({out.pages, std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4]), ""});
    } else if (std::regex_search(l, m, word) && !out.lines.empty()) {
      std::string& text = out.lines.back().text;
      text += (text.empty() ? "" : " ") + Unescape(m[1]);
    }
  }
  return out;
}

// Runs of blanks as one, as a PDF's text gives them back.
std::string OneBlank(const std::string& s) {
  std::string out;
  for (char c : s)
    if (c != ' ' || (!out.empty() && out.back() != ' ')) out += c;
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// The file's bytes unchanged; a missing file gives "".
std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Grid fixture whose print and printer-setup dialogs are redirected to a PDF file and whose other
// dialogs are recorded for the tests to read.
class PrintTest : public GridTest {
 protected:
  void SetUp() override {
    GridTest::SetUp();
    // The print dialog prints to pdf (when set); message boxes are kept.
    vcl::SetDialogResponder([this](vcl::DialogRequest& r) {
      boxes.push_back(r);
      if (r.kind == vcl::DialogRequest::Print || r.kind == vcl::DialogRequest::PrinterSetup) {
        ++printDialogs;
        QPrinter* printer = SharedPrinter();
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(QString::fromStdString(pdf));
        return printAnswer;
      }
      return answer;
    });
    // Assigned after the responder, which reads pdf only when a dialog comes, so a test can point
    // the next print at another file.
    pdf = (folder / "dump.pdf").string();
  }
  // The printer is shared between tests, so its output file and page range are reset before the
  // base tear-down.
  void TearDown() override {
    SharedPrinter()->setOutputFileName(QString());
    SharedPrinter()->setPrintRange(QPrinter::AllPages);
    SharedPrinter()->setFromTo(0, 0);
    GridTest::TearDown();
  }
  // The chip selected and its buffer filled with 0, 1, 2, ...
  void SelectCounting(const char* chip, const char* maker = "Microchip") {
    Select("SPI", maker, chip);
    for (int i = 0; i < form->DataBufSize; ++i) form->DataBuf[i] = static_cast<unsigned char>(i);
  }
  std::vector<std::string> PreviewLines() const {
    std::vector<std::string> out;
    TStrings* lines = PreviewForm->RichEdit->Lines();
    for (int i = 0; i < lines->Count(); ++i) out.push_back(U8(lines->Get(i)));
    return out;
  }
  // Message boxes only; print and setup dialogs are left out.
  std::vector<std::string> Messages() const {
    std::vector<std::string> out;
    for (const auto& b : boxes)
      if (b.kind == vcl::DialogRequest::MessageBox) out.push_back(U8(b.text));
    return out;
  }

  std::string pdf;
  // Answer given to the print and setup dialogs: 1 accepts them, 0 cancels.
  int printAnswer = 1;
  int printDialogs = 0;
};

// Address labels take as many hex digits as the last address needs: 2 for 128 bytes (8 lines), 4
// for 65536 bytes (4096 lines), 5 for 131072 bytes (8192 lines); word mode shows two bytes as one
// word, low byte first.
TEST_F(PrintTest, LabelsTakeTheDigitsOfTheLastUnitInBothModes) {
  StartWindows();
  struct Case {
    const char* chip;
    int mode;
    int lines;  // dump lines after the first line
    const char* first;
    const char* last;
  };
  const Case cases[] = {
      {"25LC010A", 0, 8, "00: 00 01 02 03 04 05 06 07 - 08 09 0A 0B 0C 0D 0E 0F ........- ........",
       "70: 70 71 72 73 74 75 76 77 - 78 79 7A 7B 7C 7D 7E 7F pqrstuvw- xyz{|}~\x7F"},
      {"25LC512", 0, 4096, "0000: 00 01", "FFF0: F0 F1 F2 F3 F4 F5 F6 F7 - F8 F9 FA FB FC FD FE FF ........- ........"},
      {"25LC1024", 0, 8192, "00000: 00 01", "1FFF0: F0 F1"},
      // 128 words, first byte low.
      {"25LC020A", 1, 8, "00: 0100 0302 0504 0706 0908 0B0A 0D0C 0F0E 1110 1312 1514 1716 1918 1B1A 1D1C 1F1E ",
       "70: E1E0 E3E2 E5E4 E7E6 E9E8 EBEA EDEC EFEE F1F0 F3F2 F5F4 F7F6 F9F8 FBFA FDFC FFFE "},
  };
  for (const Case& c : cases) {
    SelectCounting(c.chip);
    SetDataMode(c.mode);
    // The first panel's text, double-byte included, becomes the dump's first line.
    form->StatusBar->Panels()->Items(0)->SetText(A("File:テスト.bin"));
    BuildDumpText(PreviewForm);
    const auto lines = PreviewLines();
    ASSERT_EQ(static_cast<int>(lines.size()), c.lines + 1) << c.chip;
    EXPECT_EQ(lines[0], "File:テスト.bin") << c.chip;
    EXPECT_EQ(lines[1].substr(0, std::strlen(c.first)), c.first) << c.chip;
    EXPECT_EQ(lines.back().substr(0, std::strlen(c.last)), c.last) << c.chip;
    EXPECT_TRUE(PreviewForm->RichEdit->Visible());
    EXPECT_TRUE(PreviewForm->RichEdit->ReadOnly());
  }
}

// Bytes 0x20 to 0x7F show as themselves in the text column and others as dots: 7F 80 1F 20 gives
// DEL, two dots and a blank.
TEST_F(PrintTest, TheTextColumnShowsPrintableBytesOnly) {
  StartWindows();
  Select("SPI", "Microchip", "25LC020A");
  for (int i = 0; i < 16; ++i) form->DataBuf[i] = static_cast<unsigned char>(0x41 + i);
  const unsigned char odd[16] = {0x7F, 0x80, 0x1F, 0x20, 0xFF, 0x00, 0x82, 0xA0, 0x5C, 0x7B, 0x7D, 0x30, 0, 0, 0, 0};
  // The second row, bytes 16 to 31.
  std::copy(odd, odd + 16, form->DataBuf.get() + 16);
  BuildDumpText(PreviewForm);
  const auto lines = PreviewLines();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[1], "00: 41 42 43 44 45 46 47 48 - 49 4A 4B 4C 4D 4E 4F 50 ABCDEFGH- IJKLMNOP");
  EXPECT_EQ(lines[2], "10: 7F 80 1F 20 FF 00 82 A0 - 5C 7B 7D 30 00 00 00 00 \x7F.. ....- \\{}0....");
}

// Called directly with byte counts that do not fill a line: the hex part of a full line is 8 × 3 +
// 2 + 8 × 3 = 50 characters, and four bytes take 11, so 39 blanks keep "1234" under "ABCD".
TEST_F(PrintTest, APartialLastLineIsDumpedWithItsTextColumnInPlace) {
  const unsigned char data[20] = {0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A,
                                  0x4B, 0x4C, 0x4D, 0x4E, 0x4F, 0x50, 0x31, 0x32, 0x33, 0x34};
  const auto lines = SplitLines(DumpText(data, 20, false, "head"));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[2], "10: 31 32 33 34" + std::string(39, ' ') + "1234");
  EXPECT_EQ(lines[2].find("1234"), lines[1].find("ABCD"));
  // 9 bytes reach the separator; word mode drops an odd last byte.
  EXPECT_EQ(SplitLines(DumpText(data, 9, false, ""))[1],
            "0: 41 42 43 44 45 46 47 48 - 49                      ABCDEFGH- I");
  EXPECT_EQ(SplitLines(DumpText(data, 5, true, "")), (std::vector<std::string>{"", "0: 4241 4443 "}));
  // No data and a header give the header alone.
  EXPECT_EQ(SplitLines(DumpText(nullptr, 0, false, "only")), std::vector<std::string>{"only"});
}

// The printed job takes the application title as its PDF title and records one PrintData macro
// line.
TEST_F(PrintTest, PrintWritesTheDumpUnderTheApplicationTitle) {
  StartWindows();
  SelectCounting("25LC010A");
  Application->SetTitle(A("Kaltover20 印刷"));
  form->PrintClick(form->mnPrint);
  EXPECT_EQ(macros, (std::vector<opstest::MacroLine>{{"PrintData", "", false}}));
  EXPECT_EQ(printDialogs, 1);
  EXPECT_TRUE(Messages().empty());
  ASSERT_TRUE(std::filesystem::exists(pdf));
  const std::string info = Capture("pdfinfo '" + pdf + "'");
  const auto title = info.find("Title:");
  ASSERT_NE(title, std::string::npos) << info;
  // The value is taken from past the blanks after "Title:" to the end of that line.
  EXPECT_EQ(info.substr(info.find_first_not_of(' ', title + 6), info.find('\n', title) - info.find_first_not_of(' ', title + 6)),
            "Kaltover20 印刷");
  // The layout option keeps each dump line together, so a whole line can be found as a substring.
  const auto text = SplitLines(Capture("pdftotext -layout '" + pdf + "' -"));
  auto has = [&](const std::string& line) {
    return std::any_of(text.begin(), text.end(), [&](const std::string& t) { return t.find(line) != std::string::npos; });
  };
  EXPECT_TRUE(has("00: 00 01 02 03 04 05 06 07 - 08 09 0A 0B 0C 0D 0E 0F"));
  EXPECT_TRUE(has("40: 40 41 42 43 44 45 46 47 - 48 49 4A 4B 4C 4D 4E 4F @ABCDEFG- HIJKLMNO"));
  EXPECT_TRUE(has("70: 70 71 72 73 74 75 76 77 - 78 79 7A 7B 7C 7D 7E 7F"));
}

// Each dump line comes out once and in order over several pages, at a readable size and at most 90
// lines per page, and a page range gives just those pages.
TEST_F(PrintTest, APrintedDumpIsReadableWholeAndInThePageRangeChosen) {
  StartWindows();
  SelectCounting("25LC512");
  form->StatusBar->Panels()->Items(0)->SetText("File:count.bin");
  form->PrintClick(form->mnPrint);
  ASSERT_TRUE(Messages().empty());
  const PdfLayout full = ReadLayout(pdf);
  ASSERT_GT(full.pages, 1);
  // The dump's lines, each once and in order, the page numbers beside them.
  std::vector<std::string> expected;
  for (std::string l : SplitLines(DumpText(form->DataBuf.get(), form->DataBufSize, false, "File:count.bin"))) {
    // Blanks are then collapsed because pdftotext returns single blanks between words.
    std::erase(l, '\x7F');  // a control character: no ink to read back
    expected.push_back(OneBlank(l));
  }
  std::vector<std::string> printed;
  std::vector<int> perPage(full.pages + 1, 0);
  // A line whose text is its page number counts toward the page but is left out of the dump
  // comparison; lines over 60 characters are dump lines and must span more than half the page.
  for (const PdfLine& l : full.lines) {
    EXPECT_GE(l.yMax - l.yMin, 6.0) << l.text;
    ++perPage[l.page];
    if (l.text == std::to_string(l.page)) continue;
    printed.push_back(l.text);
    if (l.text.size() > 60) {
      EXPECT_GT(l.xMax - l.xMin, full.pageWidth / 2) << "a dump line takes most of the width";
    }
  }
  EXPECT_EQ(printed, expected);
  for (int page = 1; page <= full.pages; ++page) EXPECT_LE(perPage[page], 90) << "page " << page;

  // Pages 2 and 3 only: what the whole print has on them.
  SharedPrinter()->setPrintRange(QPrinter::PageRange);
  SharedPrinter()->setFromTo(2, 3);
  pdf = (folder / "range.pdf").string();
  form->PrintClick(form->mnPrint);
  const PdfLayout range = ReadLayout(pdf);
  EXPECT_EQ(range.pages, 2);
  EXPECT_EQ(range.Texts(1, 2), full.Texts(2, 3));
  // A range past the last page prints nothing.
  SharedPrinter()->setFromTo(full.pages + 1, full.pages + 2);
  pdf = (folder / "past.pdf").string();
  form->PrintClick(form->mnPrint);
  EXPECT_EQ(ReadLayout(pdf).lines.size(), 0u);
  EXPECT_TRUE(Messages().empty());
}

// While the job runs, the progress bar steps through the pages, the cancel window is shown and the
// main window is disabled; Cancel ends the job early without any message box.
TEST_F(PrintTest, ALargePrintShowsItsPagesKeepsTheWindowsAliveAndStopsOnCancel) {
  StartWindows();
  SelectCounting("W25Q32FV", "Winbond");
  // Every pass of the pump while printing: the bar's page.
  std::vector<int> seen;
  // A zero-interval timer fires on each pass of the event loop while printing pumps messages, and
  // keeps each new bar position while an operation is busy.
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (form->OperationBusy() && (seen.empty() || seen.back() != form->ProgBar->Position()))
      seen.push_back(form->ProgBar->Position());
  });
  watch.start(0);
  int pages = 0;
  bool held = false;
  // Once five pages have passed, the page count is taken from the bar's maximum and the window
  // states are checked before Cancel is pressed.
  When([&] { return form->ProgBar->Position() >= 5; },
       [&] {
         pages = form->ProgBar->Max();
         held = CancelForm->Visible() && !form->Enabled();
         PressCancel();
       });
  form->PrintClick(form->mnPrint);
  watch.stop();
  EXPECT_TRUE(held) << "the cancel window is up and the main window held while printing";
  ASSERT_GT(pages, 5);
  ASSERT_FALSE(seen.empty());
  // Positions must run 0, 1, 2 … with no step skipped or repeated.
  for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], static_cast<int>(i)) << "the bar moves page by page";
  EXPECT_LT(seen.back(), pages);
  EXPECT_TRUE(Messages().empty()) << "a cancel is no printer error";
  EXPECT_FALSE(CancelForm->Visible());
  EXPECT_TRUE(form->Enabled());
  EXPECT_FALSE(form->OperationBusy());
  EXPECT_EQ(form->ProgBar->Position(), 0);
  // The job ended at the cancel.
  if (std::filesystem::exists(pdf)) {
    EXPECT_LE(ReadLayout(pdf).pages, seen.back() + 1);
  }
}

// With either shipped language file and in both modes, every dump line is one printed line inside
// a 50-point right margin, and the preview shows each line whole.
TEST_F(PrintTest, EveryDumpLineFitsThePageAndThePreviewInEitherLanguage) {
  StartWindows();
  SelectCounting("25LC020A");
  for (const char* lang : {"English.lng", "Japanese.lng"}) {
    // The shipped files: the English one names a wider face for the dump.
    form->LoadLanguageFile(A((std::filesystem::path(BinDir()) / lang).string().c_str()));
    for (int mode : {1, 0}) {
      SCOPED_TRACE(std::string(lang) + (mode ? " words" : " bytes"));
      SetDataMode(mode);
      // One file per language and mode, so each round reads its own output.
      pdf = (folder / (std::string(lang) + std::to_string(mode) + ".pdf")).string();
      form->PrintClick(form->mnPrint);
      ASSERT_TRUE(Messages().empty());
      std::vector<std::string> expected;
      for (std::string l : SplitLines(DumpText(form->DataBuf.get(), form->DataBufSize, mode == 1, ""))) {
        std::erase(l, '\x7F');
        // The header is empty here, so empty lines are skipped to match pdftotext, which gives no
        // line for them.
        if (!l.empty()) expected.push_back(OneBlank(l));
      }
      const PdfLayout layout = ReadLayout(pdf);
      std::vector<std::string> printed;
      for (const PdfLine& l : layout.lines) {
        if (l.text == std::to_string(l.page)) continue;
        printed.push_back(l.text);
        EXPECT_LT(l.xMax, layout.pageWidth - 50) << "inside the right margin: " << l.text;
        EXPECT_GE(l.yMax - l.yMin, 6.0) << "still readable: " << l.text;
      }
      // Each dump line is one printed line: in word mode a label and 16 words.
      EXPECT_EQ(printed, expected);
      if (mode == 1) {
        // After OneBlank a word line is its label followed by 16 words, so it holds exactly 16
        // blanks.
        for (const std::string& l : printed) EXPECT_EQ(std::count(l.begin(), l.end(), ' '), 16) << l;
      }

      // The preview shows each line to its end without scrolling sideways.
      int cut = -1;
      When([] { return PreviewForm->Visible(); },
           [&] {
             QPlainTextEdit* view = PreviewForm->RichEdit->Memo();
             cut = 0;
             for (QTextBlock b = view->document()->begin(); b.isValid(); b = b.next()) {
               QTextCursor end(b);
               end.movePosition(QTextCursor::EndOfBlock);
               if (view->cursorRect(end).right() >= view->viewport()->width()) ++cut;
             }
             PreviewForm->CloseBtn->Click();
           });
      form->PreviewClick(form->mnPreview);
      EXPECT_EQ(cut, 0) << "lines cut off in the preview";
    }
  }
}

TEST_F(PrintTest, CancelPrintsNothingAndAFailingPrinterIsReported) {
  StartWindows();
  SelectCounting("25LC010A");
  // 0 cancels the print dialog, so no file is written.
  printAnswer = 0;
  form->PrintClick(form->mnPrint);
  EXPECT_FALSE(std::filesystem::exists(pdf));
  EXPECT_TRUE(Messages().empty());
  // Output nobody can write: the print fails and says so.
  printAnswer = 1;
  // A folder that does not exist cannot receive the PDF, so the print fails with one message.
  pdf = (folder / "missing" / "dump.pdf").string();
  form->PrintClick(form->mnPrint);
  EXPECT_EQ(Messages(), std::vector<std::string>{"印刷できませんでした"});
  // The preview's own button reports the same way.
  boxes.clear();
  PreviewForm->PrintBtn->Click();
  EXPECT_EQ(Messages(), std::vector<std::string>{"印刷できませんでした"});
}

// The preview is modal: the check and both clicks run from the watch while PreviewClick is still
// under way, and once it returns the window is hidden.
TEST_F(PrintTest, PreviewShowsTheDumpModallyAndPrintsFromItsButton) {
  StartWindows();
  SelectCounting("25LC010A");
  std::vector<std::string> shown;
  When([] { return PreviewForm->Visible(); },
       [&] {
         shown = PreviewLines();
         PreviewForm->PrintBtn->Click();
         PreviewForm->CloseBtn->Click();
       });
  form->PreviewClick(form->mnPreview);
  EXPECT_FALSE(PreviewForm->Visible());
  // The header and the eight lines of 128 bytes.
  ASSERT_EQ(shown.size(), 9u);
  EXPECT_EQ(shown[8].substr(0, 4), "70: ");
  EXPECT_TRUE(std::filesystem::exists(pdf));
  form->PrintSettingClick(form->mnPrintSetting);
  // One dialog for the preview's print and one for the setup.
  EXPECT_EQ(printDialogs, 2);
  // The print from the preview's button adds no macro line.
  EXPECT_EQ(macros, (std::vector<opstest::MacroLine>{{"PrintPreview", "", false}, {"PrintSetting", "", false}}));
  EXPECT_TRUE(Messages().empty());
}

// Whatever RTF text the file name in the header carries, the saved ".txt" file is one RTF document
// in plain ASCII with no embedded object, and it reads back as the name and eight dump lines.
TEST_F(PrintTest, TextSaveIsAnRtfDocumentOfTheDumpWhateverTheFileName) {
  StartWindows();
  SelectCounting("25LC010A");
  // Control words, a group that would end the document, an embedded object,
  // double-byte text.
  const char* names[] = {"File:plain.bin", "File:x}\\par{\\rtf1 \\b bold}\\'41{\\object\\objdata 0102}",
                         "File:試験データ.bin"};
  for (const char* name : names) {
    form->StatusBar->Panels()->Items(0)->SetText(A(name));
    const auto path = folder / "dump.txt";
    ASSERT_TRUE(form->SaveDataFile(path.string())) << name;
    const std::string rtf = ReadAll(path);
    ASSERT_EQ(rtf.rfind("{\\rtf1", 0), 0u) << name;
    EXPECT_EQ(rtf.find("{\\object"), std::string::npos) << name;
    // No byte of 0x80 or above: double-byte text must go as escapes.
    EXPECT_TRUE(std::none_of(rtf.begin(), rtf.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }));
    const auto text = SplitLines(Capture("unrtf --text '" + path.string() + "' 2>/dev/null"));
    // unrtf opens with comment lines of its own, ended by a rule.
    std::vector<std::string> body;
    // The body begins after unrtf's first line of dashes; without one, body stays empty and the
    // size check fails with the full output.
    auto rule = std::find_if(text.begin(), text.end(), [](const std::string& l) { return l.rfind("-----", 0) == 0; });
    if (rule != text.end()) body.assign(rule + 1, text.end());
    while (!body.empty() && body.back().empty()) body.pop_back();
    ASSERT_EQ(body.size(), 9u) << name << "\n" << Capture("unrtf --text '" + path.string() + "'");
    const std::string last = "70: 70 71 72 73 74 75 76 77 - 78 79 7A 7B 7C 7D 7E 7F pqrstuvw- xyz{|}~\x7F";
    EXPECT_EQ(body[1], "00: 00 01 02 03 04 05 06 07 - 08 09 0A 0B 0C 0D 0E 0F ........- ........");
    if (std::string(name).find("試験") == std::string::npos) {
      EXPECT_EQ(body[0], name);
      EXPECT_EQ(body[8], last);
    } else {
      // unrtf's own code page 932 output drops the DEL after double-byte text.
      EXPECT_EQ(body[8].substr(0, last.size() - 1), last.substr(0, last.size() - 1));
    }
  }
  // A folder that is not there: the save fails and says so.
  boxes.clear();
  EXPECT_FALSE(form->SaveDataFile((folder / "missing" / "dump.txt").string()));
  EXPECT_EQ(Messages(), std::vector<std::string>{"ファイル保存エラー"});
  // The double-byte name goes as its Shift-JIS bytes.
  EXPECT_NE(ReadAll(folder / "dump.txt").find("File:\\'8e\\'8e\\'8c\\'b1"), std::string::npos);
}

// Script commands print, set up and preview the same way, and the only macro line recorded is the
// one from the preview's menu command.
TEST_F(PrintTest, ScriptsPrintPreviewAndSetUpWithoutRecordingAMacroLine) {
  StartWindows();
  SelectCounting("25LC010A");
  // Clears the engine's error text, runs one statement and gives back the error text, "" when it
  // ran without error.
  auto run = [](const char* statement) {
    TheScrEng.Equation.ErrorText.clear();
    TheScrEng.ExecImmediate(statement);
    return U8(TheScrEng.GetErrorText());
  };
  EXPECT_EQ(run("PrintData()"), "");
  ASSERT_TRUE(std::filesystem::exists(pdf));
  EXPECT_NE(Capture("pdftotext '" + pdf + "' -").find("70: 70 71 72 73"), std::string::npos);
  EXPECT_EQ(run("PrintSetting()"), "");
  EXPECT_EQ(printDialogs, 2);
  bool shown = false;
  When([] { return PreviewForm->Visible(); },
       [&] {
         shown = PreviewForm->RichEdit->Lines()->Count() == 9;
         PreviewForm->CloseBtn->Click();
       });
  EXPECT_EQ(run("PrintPreview()"), "");
  EXPECT_TRUE(shown);
  // Only the preview goes through the menu command, which records itself.
  EXPECT_EQ(macros, (std::vector<opstest::MacroLine>{{"PrintPreview", "", false}}));
  EXPECT_TRUE(Messages().empty());
}

}  // namespace
