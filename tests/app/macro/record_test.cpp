// Recording: the header, the lines the commands add, what a running script
// cannot add, and that every recorded text reaches the function on replay
// exactly as it was.
#include <filesystem>
#include <fstream>

#include "tests/app/macro/macro_fixture.h"

namespace macrotest {
namespace {

using opstest::Bytes;


// Builds the spec for one simulated adapter with the id "a" and the given SPI chip; the tests
// later read and poke the chip image through that same id "a".
sim::AdapterSpec SpiAdapter(const char* chip) {
  sim::AdapterSpec spec;
  spec.id = "a";
  spec.spi = chip;
  return spec;
}

TEST_F(MacroTest, RecordingStartsWithTheSevenLineHeaderAndEndsWithTheScriptWindowShown) {
  StartWindows({SpiAdapter("W25Q80DV")});
  Select("SPI", "Winbond", "W25Q80DV");
  // The header's last line, ProgramSetting(1,0,0,1,0,1,0,0), carries exactly this steps text, so
  // recording must take it from the current program settings.
  ProgSetForm->SetStepsText("1,0,0,1,0,1,0,0");
  // This line must be gone once recording starts: the editor is expected to hold only the seven
  // header lines afterwards.
  ScrForm->Scr->Lines()->Add("old text");

  // The sender here is the toolbar button, yet the menu item still ends up checked, so both
  // senders drive the same state.
  form->mnMRecClick(form->MacRecBtn);
  EXPECT_TRUE(form->Recording);
  EXPECT_TRUE(form->mnMRec->Checked());
  // Panel 3 is owner-drawn while recording and goes back to plain text once recording stops.
  EXPECT_EQ(form->StatusBar->Panels()->Items(3)->Style(), psOwnerDraw);
  EXPECT_EQ(Status(), MF_stm_MacRecBgn);
  EXPECT_EQ(EditorLines(), (std::vector<std::string>{"SelectDLL(\"SPI\");", "SelectInterface(\"Qel-20\");",
                                                      "SelectMaker(\"Winbond\");", "SelectDevice(\"W25Q80DV\");",
                                                      "DataMode(0);", "MemClear();",
                                                      "ProgramSetting(1,0,0,1,0,1,0,0);"}));

  // A command adds its line; a range keeps its unquoted form.
  form->ReadClick(form->tbRead);
  // With quote false the argument goes between the parentheses unchanged; the empty name on the
  // next call adds nothing. The count is 7 header lines plus "Read();" from the click plus this
  // one, which makes 9.
  form->MacroRecord("Read", "0x2000,0x100", false);
  form->MacroRecord("", "x", true);  // no name, no line
  std::vector<std::string> lines = EditorLines();
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines[7], "Read();");
  EXPECT_EQ(lines[8], "Read(0x2000,0x100);");

  form->mnMRecClick(form->mnMRec);
  EXPECT_FALSE(form->Recording);
  EXPECT_FALSE(form->mnMRec->Checked());
  EXPECT_EQ(form->StatusBar->Panels()->Items(3)->Style(), psText);
  EXPECT_EQ(Status(), MF_stm_MacRecEnd);
  // Stopping the recording leaves the script window shown.
  EXPECT_TRUE(ScrForm->Visible());
  form->ReadClick(form->tbRead);
  EXPECT_EQ(EditorLines().size(), 9u) << "nothing is recorded once it stopped";
}

TEST_F(MacroTest, CommandsRunByAScriptRecordNothingAndRecordingCannotStartMeanwhile) {
  StartWindows({SpiAdapter("W25Q80DV")});
  Select("SPI", "Winbond", "W25Q80DV");
  RecordBare();
  ScrForm->Scr->Lines()->Add("Probe();");
  // Inside the running script the probe clicks Read and records a Take call; neither may reach the
  // editor, which must still hold only the script's own line.
  probe.probe = [&] {
    form->ReadClick(form->tbRead);
    form->MacroRecord("Take", "x", true);
  };
  // An empty result means the script ran without error.
  EXPECT_EQ(ScrForm->RunScript(), "");
  EXPECT_EQ(EditorLines(), (std::vector<std::string>{"Probe();"}));

  form->mnMRecClick(form->mnMRec);  // off
  ASSERT_FALSE(form->Recording);
  // Starts as true, so the check below passes only if the probe really ran and saw Recording as
  // false.
  bool recording = true;
  std::string status;
  probe.probe = [&] {
    form->mnMRecClick(form->mnMRec);
    recording = form->Recording;
    status = Status();
  };
  ScrForm->RunScript();
  EXPECT_FALSE(recording);
  EXPECT_FALSE(form->mnMRec->Checked());
  // The status keeps the script-running message rather than the recording-start one, and the
  // editor keeps the script.
  EXPECT_EQ(status, MF_stm_ExecScrp);
  EXPECT_EQ(EditorLines(), (std::vector<std::string>{"Probe();"})) << "the editor was not cleared";
}

// Each text recorded as a quoted argument and replayed by the real engine
// reaches the function byte for byte, and nothing else runs.
TEST_F(MacroTest, EveryRecordedTextReplaysAsExactlyItsBytes) {
  StartWindows({});
  RecordBare();
  // Texts mixing quotes, commas, braces, comment markers, control characters, parentheses,
  // semicolons, backslashes, multibyte lead and trail bytes, an empty text and an embedded NUL;
  // each must survive recording and replay unchanged.
  const std::string texts[] = {
      "x\")+Erase()+(\"y.hex",
      "a\"b",
      "\"",
      "a\"b,c\"d",
      "\",\"",
      "a,b",
      "{",
      "}",
      "a{b}c",
      "C://x",
      "a/*b",
      "a*/b",
      "a\nb",
      "a\r\nb",
      "a\tb",
      "a\x1B" "b",
      "\x1B\"",
      "\x1B",
      "(",
      ")",
      "a(b",
      "a)b",
      ")(",
      "a(b)c",
      "C:\\Program Files (x86)\\a.hex",
      "((a)",
      "a;b",
      ";Erase();",
      "C:\\dir\\file.hex",
      "C:\\dir\\",
      "\\\"",
      "\\",
      "\x95\x5C.hex",    // a Shift-JIS character with 0x5C as its second byte
      "\x95\x5C\"",
      "\x82\xA0\x82\xA2",  // "あい"
      "\x95",            // a lone lead byte
      "\x95\"",
      "\xFF\x80",
      "\xB1\xB2",        // half-width katakana
      "  two spaces  ",
      "123",
      "0x10",
      "@LastError",
      "a+b-c",
      "'q'",
      "",
      std::string("nul\0byte", 8),
  };
  // For each text the editor is emptied, one Take line is recorded, and that line is run; the
  // probe's counters are reset first so that the results belong to this text alone.
  for (const std::string& text : texts) {
    ScrForm->Scr->Clear();
    form->MacroRecord("Take", text, true);
    const std::vector<std::string> lines = EditorLines();
    // A single line proves that a newline or carriage return in the text was written in escaped
    // form rather than splitting the call.
    ASSERT_EQ(lines.size(), 1u) << "one line for " << testing::PrintToString(text);
    probe.texts.clear();
    probe.erases = 0;
    const std::string error = ScrForm->RunScript();
    EXPECT_EQ(error, "") << lines[0];
    EXPECT_EQ(probe.texts, (std::vector<std::string>{text})) << lines[0];
    // A zero erase count shows that texts such as ";Erase();" or the one containing +Erase()+
    // stayed inside the string instead of running as calls.
    EXPECT_EQ(probe.erases, 0) << lines[0];
  }
}

// Texts without special characters are written with only a plain pair of double quotes, e.g.
// Load("W25Q80DV"); and, for the empty text, Load("");.
TEST_F(MacroTest, OrdinaryTextsKeepThePlainQuotedForm) {
  StartWindows({});
  RecordBare();
  const std::string texts[] = {"W25Q80DV", "Qel-20", "C:\\data\\image.hex", "/home/u/a b.bin",
                               "\x82\xA0\x82\xA2.bin", "", "1,0,2"};
  for (const std::string& text : texts) {
    ScrForm->Scr->Clear();
    form->MacroRecord("Load", text, true);
    EXPECT_EQ(EditorLines(), (std::vector<std::string>{"Load(\"" + text + "\");"}));
  }
}

// Record loading a file with a hostile name and writing it, erase the chip,
// replay by a macro button: the chip holds the file again and nothing else
// ran.
TEST_F(MacroTest, ARecordedLoadAndWriteReplayedByAMacroButtonRestoresTheChip) {
  StartWindows({SpiAdapter("25LC640A")});
  Select("SPI", "Microchip", "25LC640A");
  const int size = form->DataBufSize;
  const Bytes image = Pattern(size, 21);
  // The file name contains a quote and a ChipErase call; if the name were not escaped on
  // recording, the replay would erase the chip.
  const std::filesystem::path data = folder / "x\")+ChipErase()+(\"y.bin";
  {
    std::ofstream out(data, std::ios::binary);
    out.write(reinterpret_cast<const char*>(image.data()), size);
  }
  // Every dialog is answered with 1, and the open-file dialog is first given the path of the file
  // written above.
  vcl::SetDialogResponder([&](vcl::DialogRequest& r) {
    if (r.kind == vcl::DialogRequest::OpenFile)
      static_cast<TOpenDialog*>(r.dialog)->SetFileName(win32::Utf8ToAnsi(data.string()));
    return 1;
  });
  RecordBare();
  form->OpenClick(form->mnOpen);
  form->WriteClick(form->tbWrite);
  form->mnMRecClick(form->mnMRec);
  // The write reached the chip before the replay, and the editor holds two lines: the load and the
  // write.
  ASSERT_EQ(sim::ReadImage("a", sim::Bus::SPI), image);
  ASSERT_EQ(EditorLines().size(), 2u);

  const std::filesystem::path script = folder / "replay.scp";
  ScrForm->Scr->Lines()->SaveToFile(win32::Utf8ToAnsi(script.string()));
  // The chip is set to 0xFF and the buffer to zero, so only the replay can bring the image back
  // into both.
  ASSERT_TRUE(sim::PokeImage("a", sim::Bus::SPI, 0, Bytes(size, 0xFF)));
  std::fill(form->DataBuf.get(), form->DataBuf.get() + size, 0x00);
  // The saved script is put on macro button 0, which the MBtn1 click then runs.
  form->SetMacroButton(0, "replay", win32::Utf8ToAnsi(script.string()), false);
  form->MBtnClick(form->MBtn1);
  EXPECT_EQ(Status(), "Script end.");
  // The chip equals the image again: the replay loaded the file and wrote it, and no ChipErase ran
  // after the write.
  EXPECT_EQ(sim::ReadImage("a", sim::Bus::SPI), image);
}

}  // namespace
}  // namespace macrotest
