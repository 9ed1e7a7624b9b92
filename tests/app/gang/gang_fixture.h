// The gang window on up to ten simulated adapters, each with a nickname and
// the same chip, opened from the main window as the operator opens it.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/MWriteFrm.h"
#include "app/SerialSetFrm.h"
#include "tests/script/device/qelfunc_fixture.h"

namespace gangtest {

using opstest::Bytes;
using opstest::Beeps;

constexpr win32::UINT kCompletionBeep = 0x40;  // SelectCmpSound item 3
constexpr win32::UINT kErrorBeep = 0x30;       // SelectErrSound item 2
constexpr std::uint8_t kSupplyRequest = 0xC2;

inline std::string U(const AnsiString& s) { return win32::AnsiToUtf8(s); }
inline AnsiString J(const char* utf8) { return win32::Utf8ToAnsi(utf8); }

class GangTest : public qeltest::QelTest {
 protected:
  static std::string Id(int i) { return "g" + std::to_string(i); }
  static std::string Nick(int i) { return "N" + std::to_string(i); }

  // n adapters g0.. with nicknames N0.. (none where nick is false), the
  // chip selected, the gang window open, sounds on.
  void StartGang(int n, const char* chip = "25LC640A", bool nicknames = true) {
    std::vector<sim::AdapterSpec> specs;
    for (int i = 0; i < n; ++i) {
      sim::AdapterSpec s;
      s.id = Id(i);
      s.spi = chip;
      if (nicknames) s.nickname = Nick(i);
      specs.push_back(s);
    }
    count_ = n;
    Start(specs);
    ASSERT_FALSE(HasFatalFailure());
    Select("SPI", "Microchip", chip);
    ProgSetForm->chCompSound->SetChecked(true);
    ProgSetForm->SelectCmpSound->SetItemIndex(3);
    ProgSetForm->chErrorSound->SetChecked(true);
    ProgSetForm->SelectErrSound->SetItemIndex(2);
    form->mnMWriteClick(nullptr);
    gang = MWriteForm;
    ASSERT_TRUE(gang->Visible());
    macros.clear();
    Beeps().clear();
  }
  // Ticks exactly the slots given.
  void Tick(const std::vector<int>& which) {
    for (int i = 0; i < TMWriteForm::kSlots; ++i) gang->CheckBox[i]->SetChecked(false);
    for (int i : which) gang->CheckBox[i]->SetChecked(true);
  }
  // Program steps as the settings window keeps them.
  void Steps(bool erase, bool blank, bool write, bool verify, bool serial = false) {
    ProgSetForm->chSerialNo->SetChecked(serial);
    ProgSetForm->chErase->SetChecked(erase);
    ProgSetForm->chBlankCheck->SetChecked(blank);
    ProgSetForm->chWrite->SetChecked(write);
    ProgSetForm->chDataSkip->SetChecked(false);
    ProgSetForm->chVerify->SetChecked(verify);
    ProgSetForm->chProtect->SetChecked(false);
  }
  Bytes ChipOf(int i) const { return sim::ReadImage(Id(i), sim::Bus::SPI); }
  void FillChips(std::uint8_t v) {
    for (int i = 0; i < count_; ++i) ASSERT_TRUE(sim::FillImage(Id(i), sim::Bus::SPI, v));
  }
  sim::AdapterState State(int i) const {
    sim::AdapterState s;
    EXPECT_TRUE(sim::GetState(Id(i), &s));
    return s;
  }
  bool ErrorLight(int i) const { return (State(i).led & 0x10) != 0; }
  std::string PanelText(int slot) const { return U(gang->Panel[slot]->Caption()); }
  TColor PanelColor(int slot) const { return gang->Panel[slot]->Color(); }
  static std::string Sum(const Bytes& b) {
    unsigned s = 0;
    for (auto v : b) s += v;
    char text[8];
    std::snprintf(text, sizeof text, "%04X", s & 0xFFFF);
    return text;
  }
  static std::string Done(const Bytes& b) { return "完了(sum=" + Sum(b) + ")"; }

  std::string LogPath() const { return (folder / "LogFile.log").string(); }
  std::string LogText() const {
    std::ifstream in(LogPath(), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  // Serial numbers: two bytes, little endian, at start address, from start.
  void SerialSettings(int start, int address) {
    // The section holds the address as a decimal integer; the window shows it in hex.
    const std::pair<const char*, std::string> keys[] = {
        {"StartNo", std::to_string(start)}, {"StartAdr", std::to_string(address)},  {"DataType", "0"},   {"DataStyle", "0"},
        {"DataSize", "1"},                  {"WordMode", "0"}, {"EndianMode", "0"}, {"CheckMode", "0"}};
    for (const auto& [key, value] : keys)
      ASSERT_TRUE(win32::WritePrivateProfileStringA("SerialNumber", key, value.c_str(), IniPath().c_str()));
    SerialSetForm->LoadSettings();
  }
  // Whether the serial window places numbers on this build (it is built
  // on its own branch): a probe buffer gets the number or it does not.
  bool SerialNumbersPlaced() {
    std::vector<unsigned char> probe(static_cast<std::size_t>(form->DataBufSize), 0xFF);
    return SerialSetForm->ApplySerialNumber(probe.data(), form->DataBufSize) &&
           std::any_of(probe.begin(), probe.end(), [](unsigned char b) { return b != 0xFF; });
  }
  int StoredStartNo() const {
    char text[64] = {};
    win32::GetPrivateProfileStringA("SerialNumber", "StartNo", "", text, sizeof text, IniPath().c_str());
    return std::atoi(text);
  }

  TMWriteForm* gang = nullptr;
  int count_ = 0;
};

}  // namespace gangtest
