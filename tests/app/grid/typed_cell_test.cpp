// A value typed into a cell and not left yet is the buffer's value for every
// command started from there: tool buttons, menu items and shortcuts take no
// focus from the grid, windows and scripts reach the buffer without it.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTimer>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>

#include "app/AreaFrm.h"
#include "app/MWriteFrm.h"
#include "app/Preview.h"
#include "app/SerialSetFrm.h"
#include "script/Scriptunit.h"
#include "tests/app/grid/grid_fixture.h"
#include "vcl/Dialogs.h"

using namespace gridtest;

extern ScrEng TheScrEng;

namespace {

// The byte the operator edits, and the grid cell that shows it.
constexpr int kAddress = 0x10B;
constexpr int kCol = (kAddress & 15) + 1;
constexpr int kRow = kAddress / 16 + 1;
constexpr std::uint8_t kChipValue = 0xB8;

class TypedCellTest : public GridTest {
 protected:
  void SetUp() override {
    GridTest::SetUp();
    vcl::SetDialogResponder([this](vcl::DialogRequest& r) {
      if (r.kind == vcl::DialogRequest::SaveFile) {
        static_cast<TSaveDialog*>(r.dialog)->SetFileName(win32::Utf8ToAnsi(savePath));
        return 1;
      }
      if (r.kind == vcl::DialogRequest::Print) return 0;  // the text is built; no printer needed
      return static_cast<int>(win32::IDOK);
    });
  }

  Bytes Chip() const { return sim::ReadImage("a", sim::Bus::SPI); }

  // The chip read into the buffer, then the digits typed into the cell.
  void TypeOverChip(const char* digits) {
    ASSERT_TRUE(sim::FillImage("a", sim::Bus::SPI, kChipValue));
    form->mnRead->Action()->trigger();
    ASSERT_EQ(form->DataBuf[kAddress], kChipValue);
    ShowMain();
    ClickCell(1, 1);
    ClickCell(kCol, kRow);
    Type(digits);
    ASSERT_EQ(Cell(kCol, kRow), digits);
  }

  // A modal window opened by its menu item; steps run inside its loop.
  static void InModal(TMenuItem* item, TCustomForm* dialog, const std::function<void()>& steps) {
    QTimer::singleShot(0, [=] {
      EXPECT_TRUE(dialog->Visible());
      steps();
      if (dialog->Visible()) dialog->SetModalResult(mrCancel);
    });
    item->Action()->trigger();
  }

  // The byte of kAddress in the dump line of its row as the preview shows
  // it: "0100: b0 .. b7 - b8 .. bF dump".
  static std::string DumpByte() {
    TStrings* lines = PreviewForm->RichEdit->Lines();
    for (int i = 0; i < lines->Count(); ++i) {
      std::istringstream line(vcltest::U8(lines->Get(i)));
      std::vector<std::string> words{std::istream_iterator<std::string>(line), {}};
      if (words.size() > 13 && words[0] == "0100:") return words[13];
    }
    return "<no line 0100>";
  }

  std::string savePath;
};

TEST_F(TypedCellTest, EveryCommandUsesTheValueTypedIntoTheCell) {
  StartWindows("25LC256");
  Select("SPI", "Microchip", "25LC256");
  form->EditEnable = true;
  savePath = (folder / "typed.bin").string();
  const std::string macroFile = (folder / "write.scp").string();
  std::ofstream(macroFile) << "Write()\r\n";
  form->SetMacroButton(0, "W", macroFile.c_str(), false);

  auto onChip = [&](std::uint8_t v) { EXPECT_EQ(Chip()[kAddress], v) << "the chip"; };
  auto inFile = [&](std::uint8_t v) {
    std::ifstream in(savePath, std::ios::binary);
    const Bytes file{std::istreambuf_iterator<char>(in), {}};
    ASSERT_EQ(static_cast<int>(file.size()), form->DataBufSize);
    EXPECT_EQ(file[kAddress], v) << "the saved file";
  };
  auto inDump = [&](std::uint8_t v) {
    char text[4];
    std::snprintf(text, sizeof text, "%02X", v);
    EXPECT_EQ(DumpByte(), text) << "the printed text";
  };
  struct Way {
    const char* what;
    const char* digits;
    std::function<void()> run;
    std::function<void(std::uint8_t)> check;
  };
  const Way ways[] = {
      {"Write tool button", "33", [&] { QTest::mouseClick(form->tbWrite->Widget(), Qt::LeftButton); }, onChip},
      {"Program tool button", "77", [&] { QTest::mouseClick(form->tbProgram->Widget(), Qt::LeftButton); }, onChip},
      {"Ctrl+W", "66", [&] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_W, Qt::ControlModifier); },
       onChip},
      {"Write menu item", "44", [&] { form->mnWrite->Action()->trigger(); }, onChip},
      {"range window", "55",
       [&] {
         InModal(form->mnAreaAccess, AreaForm, [] { QTest::mouseClick(AreaForm->WriteBtn->Widget(), Qt::LeftButton); });
       },
       onChip},
      {"gang window", "88",
       [&] {
         form->mnMWriteClick(nullptr);
         for (int i = 0; i < TMWriteForm::kSlots; ++i) MWriteForm->CheckBox[i]->SetChecked(i == 0);
         MWriteForm->ControlClick(MWriteForm->WriteBtn);
         MWriteForm->Close();
       },
       onChip},
      {"script line", "99", [&] { TheScrEng.ExecImmediate("Write()"); }, onChip},
      {"macro button", "AA", [&] { form->MBtn1->Click(); }, onChip},
      {"Save menu item", "12", [&] { form->mnSave->Action()->trigger(); }, inFile},
      {"Preview menu item", "34", [&] { InModal(form->mnPreview, PreviewForm, [] {}); }, inDump},
      {"Print menu item", "56", [&] { form->mnPrint->Action()->trigger(); }, inDump},
      {"serial number written by its window", "78",
       [&] {
         InModal(form->mnSerialSetting, SerialSetForm, [] {
           SerialSetForm->StartNo->SetText("4660");
           SerialSetForm->StartAdr->SetText("200");
           QTest::mouseClick(SerialSetForm->WriteBtn->Widget(), Qt::LeftButton);
         });
       },
       [&](std::uint8_t) {
         // 4660 is 0x1234, low byte first.
         const Bytes buffer = Buffer();
         EXPECT_EQ(Bytes(buffer.begin() + 0x200, buffer.begin() + 0x202), (Bytes{0x34, 0x12})) << "the stamp";
       }},
      {"script writes the next byte", "9A", [&] { TheScrEng.ExecImmediate("MemWriteByte(0x10C, 0x44)"); },
       [&](std::uint8_t) { EXPECT_EQ(Buffer()[kAddress + 1], 0x44); }},
      {"script reads the byte", "BC", [&] { TheScrEng.ExecImmediate("MemReadByte(0x10B, v)"); },
       [&](std::uint8_t v) { EXPECT_EQ(vcltest::U8(TheScrEng.Equation.GetValue("v")), std::to_string(v)); }},
      {"switch to word cells", "DE", [&] { SetDataMode(1); }, [&](std::uint8_t) { SetDataMode(0); }},
  };
  for (const Way& w : ways) {
    SCOPED_TRACE(w.what);
    TypeOverChip(w.digits);
    if (HasFatalFailure()) return;
    w.run();
    const auto v = static_cast<std::uint8_t>(std::stoi(w.digits, nullptr, 16));
    w.check(v);
    EXPECT_EQ(Buffer()[kAddress], v) << "the buffer";
    const std::string dump = Cell(17, kRow);
    ASSERT_EQ(dump.size(), 17u);
    EXPECT_EQ(dump[12], v >= 0x20 && v <= 0x7F ? static_cast<char>(v) : '.') << "the dump column";
    EXPECT_EQ(Cell(kCol, kRow), w.digits);
  }
}

TEST_F(TypedCellTest, EscapePutsTheCellBackAndTheBufferKeepsItsValue) {
  StartWindows("25LC256");
  Select("SPI", "Microchip", "25LC256");
  form->EditEnable = true;
  // A repaint of the window stores what is typed, but changes nothing the
  // operator did not type: Escape still takes it back.
  for (const bool repaint : {false, true})
  for (const char* digits : {"3", "33"}) {
    SCOPED_TRACE(std::string(digits) + (repaint ? " and a repaint" : ""));
    TypeOverChip(digits);
    if (repaint) form->FormPaint(nullptr);  // what the window runs on every paint
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_EQ(Cell(kCol, kRow), "B8");
    EXPECT_EQ(Grid()->Col(), kCol) << "the input stays in the cell";
    QTest::mouseClick(form->tbWrite->Widget(), Qt::LeftButton);
    EXPECT_EQ(Buffer()[kAddress], kChipValue);
    EXPECT_EQ(Chip()[kAddress], kChipValue);
    EXPECT_EQ(Cell(kCol, kRow), "B8");
  }
}

// Enter moves the input on to 10C with its editor open; something then
// rewrites that cell. Escape must not bring back the text from before, and
// the chip and the saved file get what the buffer held after the change.
TEST_F(TypedCellTest, EscapeAfterTheProgramRewroteTheEditedCellKeepsTheNewValue) {
  StartWindows("25LC256");
  Select("SPI", "Microchip", "25LC256");
  form->EditEnable = true;
  savePath = (folder / "escaped.bin").string();
  const std::string hexFile = (folder / "one.hex").string();
  std::ofstream(hexFile) << ":01010C009959\r\n:00000001FF\r\n";
  vcl::SetDialogResponder([&](vcl::DialogRequest& r) {
    if (r.kind == vcl::DialogRequest::OpenFile)
      static_cast<TOpenDialog*>(r.dialog)->SetFileName(win32::Utf8ToAnsi(hexFile));
    if (r.kind == vcl::DialogRequest::SaveFile)
      static_cast<TSaveDialog*>(r.dialog)->SetFileName(win32::Utf8ToAnsi(savePath));
    return static_cast<int>(win32::IDOK);
  });
  struct Change {
    const char* what;
    std::function<void()> run;
    const char* cell;  // the edited cell after Escape
    // Bytes of the chip and the file after Escape and Write or Save.
    std::vector<std::pair<int, std::uint8_t>> expected;
  };
  const Change changes[] = {
      // Nothing but the operator's own digit: Escape takes it back.
      {"a digit typed, nothing else", [] { Type("4"); }, "B8", {{kAddress, 0x37}, {kAddress + 1, kChipValue}}},
      {"Read",
       [&] {
         ASSERT_TRUE(sim::PokeImage("a", sim::Bus::SPI, kAddress + 1, {0x99}));
         form->mnRead->Action()->trigger();
         // The cancel window took the activation; the window manager gives
         // it back.
         ShowActive(form);
       },
       "99",
       {{kAddress, kChipValue}, {kAddress + 1, 0x99}}},
      {"file load", [&] { form->mnOpen->Action()->trigger(); }, "99", {{kAddress, 0xFF}, {kAddress + 1, 0x99}}},
      {"Clear buffer", [&] { form->mnClear->Action()->trigger(); }, "FF", {{kAddress, 0xFF}, {kAddress + 1, 0xFF}}},
      {"script MemWriteByte", [] { TheScrEng.ExecImmediate("MemWriteByte(0x10C, 0x99)"); }, "99",
       {{kAddress, 0x37}, {kAddress + 1, 0x99}}},
      // The edited cell is now word 10C, bytes 218 and 219.
      {"switch to word cells", [&] { SetDataMode(1); }, "B8B8",
       {{kAddress, 0x37}, {kAddress + 1, kChipValue}, {0x218, kChipValue}, {0x219, kChipValue}}},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.what);
    SetDataMode(0);
    TypeOverChip("37");
    if (HasFatalFailure()) return;
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_EQ(Grid()->Col(), kCol + 1);
    ASSERT_TRUE(Grid()->EditorMode()) << "Enter opens the next cell's editor";
    change.run();
    if (HasFatalFailure()) return;
    ASSERT_EQ(QApplication::focusWidget(), Grid()->Editor());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_EQ(Cell(kCol + 1, kRow), change.cell);
    // Back to byte cells for the write: what Escape left is read in first.
    SetDataMode(0);
    QTest::mouseClick(form->tbWrite->Widget(), Qt::LeftButton);
    form->mnSave->Action()->trigger();
    std::ifstream in(savePath, std::ios::binary);
    const Bytes file{std::istreambuf_iterator<char>(in), {}};
    ASSERT_EQ(static_cast<int>(file.size()), form->DataBufSize);
    const Bytes chip = Chip();
    for (const auto& [address, value] : change.expected) {
      SCOPED_TRACE(address);
      EXPECT_EQ(Buffer()[address], value) << "the buffer";
      EXPECT_EQ(chip[address], value) << "the chip";
      EXPECT_EQ(file[address], value) << "the saved file";
    }
  }
}

// The editor Enter opened holds its cell's text selected, so the first key
// replaces it; a script that rewrites the cell meanwhile leaves it so.
TEST_F(TypedCellTest, TypingAfterTheProgramRewroteTheEnteredCellReplacesIt) {
  StartWindows("25LC256");
  Select("SPI", "Microchip", "25LC256");
  form->EditEnable = true;
  TypeOverChip("37");
  if (HasFatalFailure()) return;
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  TheScrEng.ExecImmediate("MemWriteByte(0x10C, 0x99)");
  ASSERT_EQ(Cell(kCol + 1, kRow), "99");
  Type("56");
  EXPECT_EQ(Cell(kCol + 1, kRow), "56");
  EXPECT_EQ(Cell(kCol + 2, kRow), "B8") << "the cell after it";
  QTest::mouseClick(form->tbWrite->Widget(), Qt::LeftButton);
  EXPECT_EQ(Chip()[kAddress + 1], 0x56);
}

// A click enters a cell, the one being edited too: the next key starts it
// afresh instead of moving on because the cell is full.
TEST_F(TypedCellTest, AClickOnTheTypedCellEntersItAgain) {
  StartWindows("25LC256");
  Select("SPI", "Microchip", "25LC256");
  form->EditEnable = true;
  auto ctrlW = [] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_W, Qt::ControlModifier); };
  struct Before {
    const char* what;
    std::function<void()> run;
  };
  const Before befores[] = {
      {"editor open", [] {}},
      {"Ctrl+W and Read", [&] {
         ctrlW();
         form->mnRead->Action()->trigger();
         ShowActive(form);
       }},
  };
  for (const Before& before : befores) {
    SCOPED_TRACE(before.what);
    TypeOverChip("12");
    if (HasFatalFailure()) return;
    before.run();
    ClickCell(kCol, kRow);
    Type("34");
    EXPECT_EQ(Cell(kCol, kRow), "34");
    EXPECT_EQ(Cell(kCol + 1, kRow), "B8") << "the next cell";
    // Typing on without a click moves on after two digits.
    Type("5");
    EXPECT_EQ(Cell(kCol, kRow), "34");
    EXPECT_EQ(Cell(kCol + 1, kRow), "5");
    ctrlW();
    EXPECT_EQ(Chip()[kAddress], 0x34);
    EXPECT_EQ(Chip()[kAddress + 1], 0x05);
  }
}

}  // namespace
