// The protect-register window opened from the main window's Tool menu, on
// the simulated NM93CS46 (Microwire) and AT34C02 (I2C) and on an SPI chip
// whose plug-in has no protect-register entry.
#include <gtest/gtest.h>

#include "app/SecureFrm.h"
#include "tests/app/access/dialog_fixture.h"

using namespace dialogtest;
using opstest::Bytes;

namespace {

// Drives the protect-register window against simulated adapters. Each test starts an adapter with
// a chip and selects it in the main window. It then calls OpenSecure, which runs the given steps
// while the window is open and clicks OK afterwards to close it. Values are captured into locals
// inside the steps and checked only once the window has closed. They are checked against the
// status bar, the window's controls, and the simulated chip's register file and memory image.
// StartMcw and McwRegs both work on adapter "a" with the Microwire chip.
class SecureTest : public DialogTest {
 protected:
  TSecureForm* F() const { return SecureForm; }
  void OpenSecure(const std::function<void()>& steps) {
    // The last argument is the closing action: OK is clicked after the steps, so the test resumes
    // only once the window is gone.
    Open(form->mnSecurityCtrl, SecureForm, steps, [] { Click(SecureForm->OkBtn); });
  }
  std::string Status() const { return U8(SecureForm->StatusBar->SimpleText()); }
  // Register file of the simulated 93CS: set flag, value high, value low, locked.
  static Bytes McwRegs(const char* id = "a") { return sim::ReadRegisters(id, sim::Bus::MCW); }
  void StartMcw() {
    Start({{.id = "a", .mcw = "93CS46"}});
    Select("MCW", "National", "NM93CS46");
  }
};

TEST_F(SecureTest, MicrowireRegisterReadWriteClearAndProtect) {
  StartMcw();
  ASSERT_TRUE(form->mnSecurityCtrl->Visible());
  // The array gets a known pattern so the end of the test can show that register actions leave
  // memory as it was.
  const Bytes image = Pattern(form->DataBufSize, 5);
  ASSERT_TRUE(sim::PokeImage("a", sim::Bus::MCW, 0, image));
  std::vector<bool> enabled;
  std::string afterWrite, afterRead, afterClear, afterProtect, shown;
  Bytes regsWritten, regsCleared, regsLocked;
  OpenSecure([&] {
    // Captured in this order: panel, address, Read, Write, Clear, Protect and the two block
    // fields, matching the expected vector below, where only the block fields are disabled.
    for (TControl* c : std::initializer_list<TControl*>{F()->pnlProtectReg, F()->AdrEdit, F()->ReadBtn,
                                                         F()->WriteBtn, F()->ClearBtn, F()->ProtectBtn,
                                                         F()->edStartBlock, F()->edBlockCount})
      enabled.push_back(c->Enabled());
    // The register takes a word address: words from 0x2A on are protected.
    Retype(F()->AdrEdit, "2a");
    // Leaving the address field normalises its text to three hex digits before Write reads it.
    Leave(F()->edStartBlock);
    Click(F()->WriteBtn);
    afterWrite = Status();
    // Read straight after Write: byte 0 is the set flag, and bytes 1 and 2 hold the value high and
    // low, so 0x2A reads as 1, 0x00, 0x2A.
    regsWritten = McwRegs();
    Click(F()->ReadBtn);
    afterRead = Status();
    // The panel shows the register value read back as three hex digits, "02A" here.
    shown = U8(F()->pnlProtectReg->Caption());
    Click(F()->ClearBtn);
    afterClear = Status();
    regsCleared = McwRegs();
    // Protect asks first; with the fixture's answer left as it is, it goes ahead, and that
    // question is the single box checked below.
    Click(F()->ProtectBtn);
    afterProtect = Status();
    regsLocked = McwRegs();
  });
  EXPECT_EQ(enabled, (std::vector<bool>{true, true, true, true, true, true, false, false}));
  EXPECT_EQ(afterWrite, "書き込み成功!");
  ASSERT_EQ(regsWritten.size(), 4u);
  EXPECT_EQ(regsWritten[0], 1) << "register set";
  EXPECT_EQ(regsWritten[1] << 8 | regsWritten[2], 0x2A);
  EXPECT_EQ(afterRead, "読み出し成功!");
  EXPECT_EQ(shown, "02A");
  EXPECT_EQ(afterClear, "プロテクトのクリアを行いました。");
  EXPECT_EQ(regsCleared[0], 0) << "register cleared";
  EXPECT_EQ(afterProtect, "プロテクトを行いました。");
  // Byte 3 is the locked flag; the locked-register test shows that once it is set, Write and Clear
  // fail.
  EXPECT_EQ(regsLocked[3], 1) << "register locked for good";
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(U8(boxes[0].text),
            "プロテクトを行うと、デバイスは書込み禁止になり、デバイスによっては解除できません。よろしいですか？");
  EXPECT_EQ(U8(boxes[0].caption), "");
  EXPECT_EQ(sim::ReadImage("a", sim::Bus::MCW), image) << "the array itself is untouched";
  sim::AdapterState st;
  ASSERT_TRUE(sim::GetState("a", &st));
  EXPECT_FALSE(st.powered) << "powered off after each action";
}

// Protect, not Read, Write or Clear, is the one enabled action here, and it sets the chip's
// one-byte register to 1.
TEST_F(SecureTest, I2cChipOnlyProtectsAndItsLowerHalfStaysAsItWas) {
  Start({{.id = "a", .i2c = "34C02"}});
  Select("I2C", "Atmel", "AT34C02");
  ASSERT_TRUE(form->mnSecurityCtrl->Visible());
  std::vector<bool> enabled;
  std::string status;
  OpenSecure([&] {
    for (TControl* c : std::initializer_list<TControl*>{F()->ReadBtn, F()->WriteBtn, F()->ClearBtn, F()->ProtectBtn})
      enabled.push_back(c->Enabled());
    Click(F()->ProtectBtn);
    status = Status();
  });
  EXPECT_EQ(enabled, (std::vector<bool>{false, false, false, true}));
  EXPECT_EQ(status, "プロテクトを行いました。");
  EXPECT_EQ(sim::ReadRegisters("a", sim::Bus::I2C), Bytes{1});

  // The lower half is write-protected now; the upper half still takes data.
  const Bytes before = sim::ReadImage("a", sim::Bus::I2C);
  // The buffer is filled with 0x3C so that any write that landed shows in the image.
  SetBuffer(Bytes(form->DataBufSize, 0x3C));
  // DeviceWrite returns 6 for the protected lower 128 bytes and 0 for the upper 128; the image
  // comparisons show that only the upper half took the data.
  EXPECT_EQ(form->DeviceWrite(0, 0, 128), 6);
  EXPECT_EQ(form->DeviceWrite(0, 128, 128), 0);
  const Bytes after = sim::ReadImage("a", sim::Bus::I2C);
  EXPECT_EQ(Bytes(after.begin(), after.begin() + 128), Bytes(before.begin(), before.begin() + 128));
  EXPECT_EQ(Bytes(after.begin() + 128, after.end()), Bytes(128, 0x3C));
}

TEST_F(SecureTest, SpiChipWithAProtectKindButNoEntryInItsPluginGetsNoUsableButton) {
  Start({{.id = "a", .spi = "25LC640A"}});
  // The test maker defines an SPI chip with SecurityType=1, which is what ProtectKind reports at
  // the end.
  AddTestMaker("QELSPI.ini", "SPI",
               "[Locked640]\r\nMakerName=Test\r\nRomSize=8192\r\nPageSize=32\r\nReadSize=256\r\nDevMode=1\r\n"
               "WriteTime=5\r\nAdrBitLen=16\r\nVcc1=330\r\nMaxClock=5000\r\nSecurityType=1\r\n");
  Select("SPI", "Test", "Locked640");
  ASSERT_TRUE(form->mnSecurityCtrl->Visible());
  // No MultiSecurityControl exists for this chip, so the window has nothing to act through.
  ASSERT_EQ(MultiSecurityControl, nullptr);
  // Logging is on so that any bus traffic from the direct handler calls below would show up.
  sim::EnableLog("a");
  std::vector<bool> enabled;
  OpenSecure([&] {
    for (TControl* c : std::initializer_list<TControl*>{F()->ReadBtn, F()->WriteBtn, F()->ClearBtn, F()->ProtectBtn})
      enabled.push_back(c->Enabled());
    // Calling the handlers as code would does nothing either.
    F()->ProtectBtnClick(nullptr);
    F()->ReadBtnClick(nullptr);
  });
  EXPECT_EQ(enabled, std::vector<bool>(4, false));
  EXPECT_TRUE(sim::Log("a").empty()) << sim::FormatLog(sim::Log("a"));
  EXPECT_EQ(SecureForm->ProtectKind, 1);
}

TEST_F(SecureTest, RegisterFieldTakesThreeHexDigitsAndNormalisesWhenLeft) {
  StartMcw();
  struct Case {
    const char* typed;
    const char* shown;   // while typing
    const char* normal;  // after leaving
  };
  // Non-hex characters are dropped, letters are upper-cased and input stops at three characters;
  // on leaving, the text is padded with leading zeros. For example, "1g2" shows "12" and then
  // "012", and "x y-" leaves an empty field that becomes "000".
  const Case cases[] = {
      {"a", "A", "00A"},        {"1g2", "12", "012"},   {"abcd", "ABC", "ABC"},
      {"x y-", "", "000"},      {"fff", "FFF", "FFF"},
  };
  std::vector<std::string> shown, normal;
  std::string replaced, blockTyped;
  OpenSecure([&] {
    for (const Case& k : cases) {
      Retype(F()->AdrEdit, k.typed);
      shown.push_back(U8(F()->AdrEdit->Text()));
      Leave(F()->ReadBtn);
      normal.push_back(U8(F()->AdrEdit->Text()));
    }
    // With part of a full field selected, a typed digit replaces it.
    F()->AdrEdit->SetFocus();
    QApplication::processEvents();
    // After the last case the field holds "FFF"; selecting its middle digit lets a typed 7 replace
    // it despite the three-character limit, giving "F7F".
    F()->AdrEdit->Edit()->setSelection(1, 1);
    QTest::keyClicks(F()->AdrEdit->Edit(), "7");
    replaced = U8(F()->AdrEdit->Text());
    // The block fields filter the same way and hold two characters.
    F()->edStartBlock->SetEnabled(true);
    Retype(F()->edStartBlock, "z1f9");
    blockTyped = U8(F()->edStartBlock->Text());
  });
  std::vector<std::string> wantShown, wantNormal;
  for (const Case& k : cases) {
    wantShown.push_back(k.shown);
    wantNormal.push_back(k.normal);
  }
  EXPECT_EQ(shown, wantShown);
  EXPECT_EQ(normal, wantNormal);
  EXPECT_EQ(replaced, "F7F");
  EXPECT_EQ(blockTyped, "1F");
}

TEST_F(SecureTest, CancelledConfirmationAndFailedPowerOnSendNothingToTheChip) {
  StartMcw();
  // The register is preset, set and unlocked, with value 0x20, so any change by a cancelled or
  // failed action would show.
  sim::PokeRegisters("a", sim::Bus::MCW, {1, 0x00, 0x20, 0});
  sim::EnableLog("a");
  // Cancelling the confirmation still records its box, but the status stays empty and no bus
  // traffic is logged.
  answer = win32::IDCANCEL;
  std::string cancelled;
  OpenSecure([&] {
    Click(F()->ProtectBtn);
    cancelled = Status();
  });
  EXPECT_EQ(boxes.size(), 1u);
  EXPECT_EQ(cancelled, "");
  EXPECT_TRUE(sim::Log("a").empty()) << sim::FormatLog(sim::Log("a"));
  EXPECT_EQ(McwRegs(), (Bytes{1, 0x00, 0x20, 0}));

  // The adapter is gone: every action stops at the power-on.
  answer = win32::IDOK;
  // With the adapter unplugged, each button's action fails at power-on with the same error status.
  ASSERT_TRUE(sim::Unplug("a"));
  std::vector<std::string> statuses;
  std::string panel;
  OpenSecure([&] {
    // The panel is seeded with "123" to show that a failed Read leaves it untouched.
    F()->pnlProtectReg->SetCaption("123");
    for (TButton* b : {F()->ReadBtn, F()->WriteBtn, F()->ClearBtn, F()->ProtectBtn}) {
      // The status is cleared before each click so each captured text comes from that button
      // alone.
      F()->StatusBar->SetSimpleText("");
      Click(b);
      statuses.push_back(Status());
    }
    panel = U8(F()->pnlProtectReg->Caption());
  });
  EXPECT_EQ(statuses, std::vector<std::string>(4, "エラーが発生しました。"));
  EXPECT_EQ(panel, "123");
  EXPECT_EQ(McwRegs(), (Bytes{1, 0x00, 0x20, 0}));
}

TEST_F(SecureTest, AWriteOrClearThatALockedRegisterIgnoresIsAnError) {
  StartMcw();
  // The locked flag is set in byte 3, and comparing against the same bytes afterwards shows that
  // neither Write nor Clear changed anything.
  const Bytes locked{1, 0x00, 0x20, 1};
  ASSERT_TRUE(sim::PokeRegisters("a", sim::Bus::MCW, locked));
  std::string written, cleared;
  OpenSecure([&] {
    Retype(F()->AdrEdit, "15");
    Leave(F()->ReadBtn);
    Click(F()->WriteBtn);
    written = Status();
    // The status is cleared so the Clear error cannot be left over from Write.
    F()->StatusBar->SetSimpleText("");
    Click(F()->ClearBtn);
    cleared = Status();
  });
  EXPECT_EQ(written, "エラーが発生しました。");
  EXPECT_EQ(cleared, "エラーが発生しました。");
  EXPECT_EQ(McwRegs(), locked);
  sim::AdapterState st;
  ASSERT_TRUE(sim::GetState("a", &st));
  EXPECT_FALSE(st.powered) << "powered off after each action";
}

TEST_F(SecureTest, WithTheSecondAdapterCurrentOnlyItsChipChanges) {
  Start({{.id = "a", .mcw = "93CS46"}, {.id = "b", .mcw = "93CS46"}});
  Select("MCW", "National", "NM93CS46");
  ASSERT_EQ(form->cbNickName->Items()->Count(), 2);
  // Choosing the second nickname makes adapter "b", at index 1, the current one.
  Choose(form->cbNickName, form->cbNickName->Items()->Get(1));
  ASSERT_EQ(form->CurAdapter, 1);
  // Zeroing b's register makes the written value 0x15 and the lock clearly come from this window.
  sim::PokeRegisters("b", sim::Bus::MCW, {0, 0, 0, 0});
  const Bytes regsA = McwRegs("a");
  std::string shown;
  OpenSecure([&] {
    Retype(F()->AdrEdit, "15");
    Leave(F()->ReadBtn);
    Click(F()->WriteBtn);
    Click(F()->ReadBtn);
    shown = U8(F()->pnlProtectReg->Caption());
    Click(F()->ProtectBtn);
  });
  EXPECT_EQ(shown, "015");
  EXPECT_EQ(McwRegs("b"), (Bytes{1, 0x00, 0x15, 1}));
  EXPECT_EQ(McwRegs("a"), regsA) << "the first adapter's chip keeps its register";
}

}  // namespace
