// Binding the protocol plug-in: the real libraries bind, a library that is
// no plug-in or lacks a required export is refused, an empty optional slot
// leaves the plug-in bound, and releasing empties every slot.
#include <gtest/gtest.h>

#include "tests/app/core/core_env.h"

using namespace coretest;
using namespace std::string_literals;

namespace {

class PluginTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    SeatShipped();
    WriteProgramIni("");  // nothing bound at start
    Start();
  }
  bool Load(const std::string& library, const std::string& ini = "QELSPI.ini") {
    return form->LoadPlugin(A(Path(library).c_str()), A(Path(ini).c_str()));
  }
  static bool AllSlotsEmpty() {
    for (const PluginSlot& s : PluginSlotTable)
      if (s.bound()) return false;
    return true;
  }
};

TEST_F(PluginTest, TheCheckTableHoldsEverySlotButTwoAndEndsItsRequiredRunWithMultiWriteControl) {
  std::vector<std::string> expected;
  for (const PluginSlot& s : PluginSlotTable)
    if (std::string(s.name) != "GetDeviceParam" && std::string(s.name) != "MultiSecurityControl") expected.push_back(s.name);
  std::vector<std::string> table;
  for (const PluginSlot* s : ExportCheckTable) table.push_back(s->name);
  EXPECT_EQ(table, expected);
  EXPECT_STREQ(PluginSlotTable[0].name, "GetDllVersion");
  EXPECT_STREQ(PluginSlotTable[40].name, "MultiSecurityControl");
  EXPECT_STREQ(ExportCheckTable[kRequiredSlotCount - 1]->name, "MultiWriteControl");
  EXPECT_STREQ(ExportCheckTable[kRequiredSlotCount]->name, "MultiChipErase");
}

TEST_F(PluginTest, EachRealLibraryBindsItsExportsAndListsItsMakers) {
  struct Case {
    const char* library;
    const char* ini;
    std::vector<std::string> makers;
    bool securityControl;
  };
  const Case cases[] = {
      {"QELSPI.so", "QELSPI.ini", {"Microchip", "SST", "Winbond"}, false},
      {"QELI2C.so", "QELI2C.ini", {"Atmel", "Microchip"}, true},
      {"QELMCW.so", "QELMCW.ini", {"Atmel", "Microchip", "National"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.library);
    ASSERT_TRUE(Load(c.library, c.ini));
    EXPECT_TRUE(form->PluginBound());
    for (const PluginSlot* s : ExportCheckTable) EXPECT_TRUE(s->bound()) << s->name;
    EXPECT_TRUE(GetDeviceParam != nullptr);
    EXPECT_EQ(MultiSecurityControl != nullptr, c.securityControl);
    EXPECT_EQ(GetDllVersion(), 0x314);
    EXPECT_EQ(Items(form->cbVendor), c.makers);
  }
  form->UnloadPlugin();
  EXPECT_EQ(form->hDll, nullptr);
  EXPECT_TRUE(AllSlotsEmpty());
}

TEST_F(PluginTest, RefusedLibrariesLeaveNothingBoundAndTheOldMakers) {
  ASSERT_TRUE(Load("QELSPI.so"));
  const std::vector<std::string> makers = Items(form->cbVendor);
  std::filesystem::create_symlink(BinDir() / "libvcl.so", folder / "libvcl.so");
  SeatFixture("NoWriteControl", "NoWriteControl.so");
  WriteFile("NotALibrary.so", "just text");
  for (const char* library : {"", "Missing.so", "NotALibrary.so", "libvcl.so", "NoWriteControl.so"}) {
    SCOPED_TRACE(library);
    EXPECT_FALSE(form->LoadPlugin(*library ? A(Path(library).c_str()) : AnsiString(), A(Path("QELI2C.ini").c_str())));
    EXPECT_EQ(form->hDll, nullptr);
    EXPECT_TRUE(AllSlotsEmpty());
    EXPECT_EQ(Items(form->cbVendor), makers);
  }
}

TEST_F(PluginTest, ALibraryWithoutTheOptionalExportsBindsWithThoseSlotsEmpty) {
  SeatFixture("Bare", "Bare.so");
  WriteFile("Bare.ini", "[IniFiles]\nFixture=Fixture.ini\n");
  ASSERT_TRUE(Load("Bare.so", "Bare.ini"));
  for (int i = 0; i < kRequiredSlotCount; ++i) EXPECT_TRUE(ExportCheckTable[i]->bound()) << ExportCheckTable[i]->name;
  for (int i = kRequiredSlotCount; i < kExportCheckCount; ++i)
    EXPECT_FALSE(ExportCheckTable[i]->bound()) << ExportCheckTable[i]->name;
  EXPECT_EQ(MultiSecurityControl, nullptr);
  EXPECT_EQ(Items(form->cbVendor), std::vector<std::string>{"Fixture"});
}

TEST_F(PluginTest, AMissingEmptyOrGarbledPluginIniGivesAnEmptyMakerListWithTheLibraryBound) {
  WriteFile("Empty.ini", "");
  WriteFile("Garbage.ini", "\x01\xff[[[\n=\n\x00\x00zz=\n]\x80\x81=\xfe\n[\n\n"s);
  for (const char* ini : {"Missing.ini", "Empty.ini", "Garbage.ini"}) {
    SCOPED_TRACE(ini);
    EXPECT_TRUE(Load("QELSPI.so", ini));
    EXPECT_TRUE(form->PluginBound());
    EXPECT_TRUE(Items(form->cbVendor).empty());
  }
}

}  // namespace
