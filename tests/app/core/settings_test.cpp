// The program INI file: a fresh start without it, a restart that restores
// the selection, the keys of the main window, and files that are empty or
// garbage.
#include <gtest/gtest.h>

#include "tests/app/core/core_env.h"

using namespace coretest;

namespace {

class SettingsTest : public CoreTest {
 protected:
  // Runs the base fixture's setup and then SeatShipped, so every test here starts from what those
  // two put in place; a test that needs a different INI changes it before it calls Start.
  void SetUp() override {
    CoreTest::SetUp();
    SeatShipped();
  }
};

TEST_F(SettingsTest, AFreshStartWithoutTheFileSelectsNothingAndTheEndWritesTheDefaults) {
  // Deleting the INI before Start makes this a first run, so everything read back after Stop must
  // have been written by this run alone.
  std::filesystem::remove(IniPath());
  Start();
  EXPECT_TRUE(Items(form->cbPort).empty());
  EXPECT_TRUE(Items(form->cbInterface).empty());
  EXPECT_FALSE(form->PluginBound());
  EXPECT_FALSE(form->cbVoltage->Enabled());
  EXPECT_EQ(form->DataBuf, nullptr);
  EXPECT_TRUE(form->Options.FileOpenEnable && form->Options.ShortCutEnable && form->Options.SecurityCtrlEnable);
  EXPECT_TRUE(form->Options.Password.empty());
  Stop();
  // The third argument "x" differs from the expected "", so these two lines pass only if the key
  // reads back as an empty value rather than as that "x".
  EXPECT_EQ(U8(Ini("Setting", "Interface", "x")), "");
  EXPECT_EQ(U8(Ini("Setting", "TypeName", "x")), "");
  EXPECT_EQ(U8(Ini("ToolBars", "Standard")), "1");
  EXPECT_EQ(U8(Ini("ToolBars", "MacroSetting")), "0");
  EXPECT_EQ(U8(Ini("Option", "ShortCutEnable")), "1");
  EXPECT_EQ(U8(Ini("Option", "EraseDlgMode")), "0");
  TStringList sections;
  TIniFile(IniPath()).ReadSections(&sections);
  std::vector<std::string> names;
  for (int i = 0; i < sections.Count(); ++i) names.push_back(U8(sections[i]));
  // Comparing the whole vector checks the order of the sections in the file as well as their
  // names, so an extra, missing or reordered section fails.
  EXPECT_EQ(names, (std::vector<std::string>{"ColorSetting", "Setting", "ToolBars", "Option"}));
}

TEST_F(SettingsTest, ARestartRestoresModelTypeMakerChipAndTheChipsDataMode) {
  Plug({{.id = "sim0", .mcw = "93C66"}});
  Start();
  Choose(form->cbPort, "Qel-10");
  Choose(form->cbInterface, "MCW");
  Choose(form->cbVendor, "Microchip");
  Choose(form->cbDevice, "93LC66B");  // a word-organised part
  // ASSERT rather than EXPECT: the saved AccessMode and the restored data mode below only mean
  // something if picking this part already moved the data mode to index 1.
  ASSERT_EQ(form->cbDataMode->ItemIndex(), 1);
  Stop();
  EXPECT_EQ(U8(Ini("Setting", "Interface")), "Qel-10");
  EXPECT_EQ(U8(Ini("Setting", "TypeName")), "MCW");
  EXPECT_EQ(U8(Ini("MCW", "VendorName")), "Microchip");
  EXPECT_EQ(U8(Ini("MCW", "AccessMode")), "1");
  EXPECT_EQ(U8(Ini("MCW", "Microchip")), "93LC66B");

  // The second Start reads the file that the first Stop wrote; each saved key must come back as a
  // selection, and the interface choice must bind its library again.
  Start();
  EXPECT_EQ(Selected(form->cbPort), "Qel-10");
  EXPECT_EQ(Selected(form->cbInterface), "MCW");
  EXPECT_TRUE(form->PluginBound());
  EXPECT_EQ(U8(form->PluginPath), Path("QELMCW.so"));
  EXPECT_EQ(Selected(form->cbVendor), "Microchip");
  EXPECT_EQ(Selected(form->cbDevice), "93LC66B");
  EXPECT_EQ(form->cbDataMode->ItemIndex(), 1);
  EXPECT_EQ(form->DataBufSize, 512);
  // The restart brings back a buffer of the device's size but blank, so only the selections carry
  // over, not the buffer's contents.
  EXPECT_TRUE(BufferIsBlank());
}

// Only Interface and TypeName are seeded; the expectations show that SPI, with its library, takes
// the place of the saved type USB.
TEST_F(SettingsTest, ASavedTypeTheModelLacksLoadsTheModelsFirstType) {
  TIniFile(IniPath()).WriteString("Setting", "Interface", "Qel-20");
  TIniFile(IniPath()).WriteString("Setting", "TypeName", "USB");
  Start();
  EXPECT_EQ(Selected(form->cbInterface), "SPI");
  EXPECT_EQ(U8(form->PluginPath), Path("QELSPI.so"));
}

TEST_F(SettingsTest, KeysOfTheMainWindowAreReadAsTheFileSaysAndLogOutputIsNeverWritten) {
  struct Case {
    const char* debugMode;
    bool byteAccess;
  };
  // Only "1" shows the byte-access menu; "0", a value that is not a number and an absent key all
  // leave it hidden.
  const Case cases[] = {{"1", true}, {"0", false}, {"x", false}, {nullptr, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.debugMode ? c.debugMode : "none");
    // Every case reuses the same INI, so DebugMode is set or deleted each time; otherwise the
    // previous case's value would carry into this one.
    TIniFile ini(IniPath());
    if (c.debugMode)
      ini.WriteString("ProgramSetting", "DebugMode", c.debugMode);
    else
      ini.DeleteKey("ProgramSetting", "DebugMode");
    // ReadDlgMode is seeded as "0x2": it must be read as 2 and, after Stop, saved back in decimal
    // as "2".
    ini.WriteString("Option", "ReadDlgMode", "0x2");
    ini.WriteString("Debug", "LogOutput", "1");
    Start();
    EXPECT_EQ(form->mnByteAccess->Visible(), c.byteAccess);
    EXPECT_EQ(form->DlgModes[0], 2);
    EXPECT_TRUE(form->LogOutput);
    Stop();
    EXPECT_EQ(U8(Ini("Debug", "LogOutput")), "1");
    EXPECT_EQ(U8(Ini("Option", "ReadDlgMode")), "2");
  }
}

TEST_F(SettingsTest, AProgramIniThatIsEmptyOrGarbageGivesEmptyLists) {
  // The garbage text is built with an explicit length of 25, so its leading zero byte and
  // everything after it stay in the string.
  const std::string files[] = {
      "",
      std::string("\x00\x01\xff\xfe garbage [[[ ]]] ==\n\n\x7f", 25),
      "[Interface]\nGhost=\n",                          // a model without types
      "[Interface]\nQel-20=\n[Qel-20]\nSPI=Nothing.so\n",  // a type without its library
  };
  for (const std::string& text : files) {
    // The four texts have different lengths, so the size tells the cases apart in a failure
    // message without printing raw bytes.
    SCOPED_TRACE(text.size());
    WriteProgramIni(text);
    // Each text gets its own Start and Stop, so one case's state cannot leak into the next.
    Start();
    EXPECT_FALSE(form->PluginBound());
    EXPECT_TRUE(Items(form->cbVendor).empty());
    EXPECT_TRUE(Items(form->cbDevice).empty());
    EXPECT_EQ(form->DataBuf, nullptr);
    Stop();
  }
}

}  // namespace
