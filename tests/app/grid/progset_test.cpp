// The program settings window: its section of the program INI file, the
// steps and the steps text, the write/blank-skip exclusion, the fast-write
// options by firmware, and the window as the operator opens it.
#include <gtest/gtest.h>

#include <QTimer>

#include "tests/app/grid/grid_fixture.h"

using namespace gridtest;
using namespace vcltest;

namespace {

class ProgSetTest : public GridTest {
 protected:
  // Keys of section ProgramSetting, as "key=value\r\n" lines.
  void WriteSection(const std::string& lines) {
    for (size_t pos = 0; pos < lines.size();) {
      const size_t end = lines.find("\r\n", pos), eq = lines.find('=', pos);
      win32::WritePrivateProfileStringA("ProgramSetting", lines.substr(pos, eq - pos).c_str(),
                                        lines.substr(eq + 1, end - eq - 1).c_str(), IniPath().c_str());
      pos = end + 2;
    }
  }
  int Stored(const char* key) const {
    return static_cast<int>(win32::GetPrivateProfileIntA("ProgramSetting", key, -99, IniPath().c_str()));
  }
  std::vector<bool> Steps() const {
    std::vector<bool> steps;
    for (int s = 1; s <= 7; ++s) steps.push_back(ProgSetForm->IsStepEnabled(s));
    return steps;
  }
};

TEST_F(ProgSetTest, TheSectionLoadsWithItsDefaultsAndRules) {
  struct Case {
    const char* what;
    const char* lines;
    std::vector<bool> steps;  // steps 1 .. 7
    int interval, cmpSound, errSound;
    const char* stepsText;
  };
  const Case cases[] = {
      {"a fresh file", "", {false, false, false, true, false, true, false}, 1, 0, 0, "0,0,0,1,0,1,0,0"},
      {"interval out of range", "ProgramInterval=12\r\n", {false, false, false, true, false, true, false}, 1, 0, 0,
       "0,0,0,1,0,1,0,0"},
      {"write and blank skip both set", "Write=1\r\nDataSkip=1\r\n", {false, false, false, false, true, true, false},
       1, 0, 0, "0,0,0,0,1,1,0,0"},
      {"not numbers, any non-zero", "Erase=yes\r\nVerify=abc\r\nSerialNo=7\r\nProgramInterval=x\r\n",
       {true, false, false, true, false, true, false}, 1, 0, 0, "1,0,0,1,0,1,0,0"},
      {"the protect step by hand", "Protect=1\r\nProtectLevel=2\r\nSelectCmpSound=3\r\nSelectErrSound=2\r\n",
       {false, false, false, true, false, true, true}, 1, 3, 2, "0,0,0,1,0,1,1,2"},
      {"only erase and verify", "Erase=1\r\nWrite=0\r\nVerify=1\r\nProgramInterval=0\r\n",
       {false, true, false, false, false, true, false}, 0, 0, 0, "0,1,0,0,0,1,0,0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::copy_file(BinDir() + "/Kaltover20.ini", win32::AnsiToUtf8(IniPath()),
                               std::filesystem::copy_options::overwrite_existing);
    WriteSection(c.lines);
    CreateForms();
    EXPECT_EQ(Steps(), c.steps);
    EXPECT_EQ(ProgSetForm->Inteval->Position(), c.interval);
    EXPECT_EQ(U8(ProgSetForm->edInterval->Text()), std::to_string(c.interval));
    EXPECT_EQ(ProgSetForm->SelectCmpSound->ItemIndex(), c.cmpSound);
    EXPECT_EQ(ProgSetForm->SelectErrSound->ItemIndex(), c.errSound);
    // The text reflects the stored settings, not unsaved edits.
    ProgSetForm->chSerialNo->SetChecked(!ProgSetForm->chSerialNo->Checked());
    EXPECT_EQ(ProgSetForm->GetStepsText(), c.stepsText);
    Application->DestroyComponents();
    for (const apptest::FormPointer& f : apptest::kForms) f.clear();
  }
}

TEST_F(ProgSetTest, StepsOutsideTheTableAndTheStepsText) {
  StartWindows();
  for (int step : {0, 8, -1, 100}) EXPECT_TRUE(ProgSetForm->IsStepEnabled(step)) << step;
  ProgSetForm->SetStepsText(" 1 ,1,0x1,$1, 0 ,+1,0,0");
  EXPECT_EQ(Steps(), (std::vector<bool>{true, true, true, true, false, true, false}));
  for (const char* key : {"SerialNo", "Erase", "BlankCheck", "Write", "Verify"}) EXPECT_EQ(Stored(key), 1) << key;
  EXPECT_EQ(Stored("DataSkip"), 0);
  // Six fields: applied up to the missing comma, not saved.
  ProgSetForm->SetStepsText("0,0,0,0,1,0");
  EXPECT_EQ(Steps(), (std::vector<bool>{false, false, false, false, true, true, false}))
      << "blank skip set (and write cleared by it), verify as it was";
  EXPECT_EQ(Stored("SerialNo"), 1) << "nothing saved";
  EXPECT_EQ(ProgSetForm->GetStepsText(), "1,1,1,1,0,1,0,0") << "the stored settings come back";
  ProgSetForm->SetStepsText("");
  EXPECT_EQ(ProgSetForm->GetStepsText(), "1,1,1,1,0,1,0,0");
}

TEST_F(ProgSetTest, WriteAndBlankSkipExcludeEachOther) {
  StartWindows();
  ShowActive(ProgSetForm);
  QTest::mouseClick(ProgSetForm->chDataSkip->Widget(), Qt::LeftButton);
  EXPECT_TRUE(ProgSetForm->chDataSkip->Checked());
  EXPECT_FALSE(ProgSetForm->chWrite->Checked());
  QTest::mouseClick(ProgSetForm->chWrite->Widget(), Qt::LeftButton);
  EXPECT_TRUE(ProgSetForm->chWrite->Checked());
  EXPECT_FALSE(ProgSetForm->chDataSkip->Checked());
  // The sound lists follow their check boxes, the AAI option the fast write.
  for (auto [box, dependent] : {std::pair<TCheckBox*, TControl*>{ProgSetForm->chCompSound, ProgSetForm->SelectCmpSound},
                                {ProgSetForm->chErrorSound, ProgSetForm->SelectErrSound},
                                {ProgSetForm->chFastWrite, ProgSetForm->chUseAAI}}) {
    SCOPED_TRACE(U8(box->Name()));
    box->SetEnabled(true);
    box->SetChecked(true);
    QTest::mouseClick(box->Widget(), Qt::LeftButton);
    EXPECT_FALSE(dependent->Enabled());
    QTest::mouseClick(box->Widget(), Qt::LeftButton);
    EXPECT_TRUE(dependent->Enabled());
  }
  ProgSetForm->Hide();
}

TEST_F(ProgSetTest, TheOperatorEditsTheSettingsWindow) {
  sim::AdapterSpec spec;
  spec.id = "a";
  spec.spi = "25LC256";
  spec.firmware = 0x0250;
  Start({spec});
  Select("SPI", "Microchip", "25LC256");
  ProgSetForm->chFastWrite->SetChecked(true);
  ProgSetForm->SaveSettings();
  form->DlgModes[0] = 2;

  // OK: the dialog-mode lists by name, the edit permission, the byte order.
  bool fastEnabled = true, aaiEnabled = true;
  int readMode = -1;
  QTimer::singleShot(0, [&] {
    fastEnabled = ProgSetForm->chFastWrite->Enabled();
    aaiEnabled = ProgSetForm->chUseAAI->Enabled();
    readMode = ProgSetForm->cbReadDlg->ItemIndex();
    ProgSetForm->cbEraseDlg->SetItemIndex(2);
    ProgSetForm->cbBlankDlg->SetItemIndex(1);
    ProgSetForm->chEditEnable->SetChecked(false);
    ProgSetForm->chBufLEndian->SetChecked(true);
    ProgSetForm->chVerify->SetChecked(false);
    ProgSetForm->OkBtn->Click();
  });
  form->mnProgSetting->Action()->trigger();
  EXPECT_FALSE(fastEnabled) << "firmware 2.50 has no fast write";
  EXPECT_FALSE(aaiEnabled);
  EXPECT_EQ(readMode, 2);
  EXPECT_EQ(form->DlgModes[5], 2) << "entry 5 is the erase";
  EXPECT_EQ(form->DlgModes[4], 1) << "entry 4 is the blank check";
  EXPECT_FALSE(form->EditEnable);
  EXPECT_TRUE(form->BufLEndian);
  EXPECT_EQ(Stored("Verify"), 0);
  EXPECT_EQ(Stored("BufLEndian"), 1);
  EXPECT_EQ(macros, (std::vector<opstest::MacroLine>{{"ProgramSetting", "", false}}));

  // Cancel: the edits are dropped.
  QTimer::singleShot(0, [&] {
    ProgSetForm->chErase->SetChecked(true);
    ProgSetForm->cbReadDlg->SetItemIndex(0);
    ProgSetForm->CancelBtn->Click();
  });
  form->mnProgSetting->Action()->trigger();
  EXPECT_FALSE(ProgSetForm->chErase->Checked());
  EXPECT_EQ(form->DlgModes[0], 2);
  EXPECT_EQ(Stored("Erase"), 0);

  // Firmware 3.00 offers the fast write.
  ASSERT_TRUE(sim::SetFirmware("a", 0x0300));
  QTimer::singleShot(0, [&] {
    fastEnabled = ProgSetForm->chFastWrite->Enabled();
    ProgSetForm->CancelBtn->Click();
  });
  form->mnProgSetting->Action()->trigger();
  EXPECT_TRUE(fastEnabled);
}

TEST_F(ProgSetTest, TheSoundButtonsPlayTheChosenSounds) {
  StartWindows();
  const std::pair<int, win32::UINT> sounds[] = {{0, 0x00}, {1, 0x10}, {2, 0x30}, {3, 0x40}, {-1, 0xFFFFFFFFu}};
  for (auto [item, beep] : sounds) {
    ProgSetForm->SelectErrSound->SetItemIndex(item);
    ProgSetForm->SelectCmpSound->SetItemIndex(item);
    opstest::Beeps().clear();
    ProgSetForm->TestErrSndBtn->Click();
    ProgSetForm->TestCmpSndBtn->Click();
    EXPECT_EQ(opstest::Beeps(), (std::vector<win32::UINT>{beep, beep})) << item;
  }
}

}  // namespace
