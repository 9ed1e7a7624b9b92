// The main window's device operations as the operator runs them: the
// program's windows in a program folder of the test's own (the shipped INI
// files copied, the plug-ins linked in), simulated adapters under the real
// driver, and the selection made through the main window's selectors.
#pragma once

#include <QApplication>
#include <QComboBox>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/CancelFrm.h"
#include "app/CompFrm.h"
#include "app/MainFrm.h"
#include "app/PluginSlots.h"
#include "app/ProgSetFrm.h"
#include "platform/sim/sim.h"
#include "platform/win32/clock.h"
#include "tests/app/mainfrm/app_env.h"
#include "tests/platform/sim/hold_check.h"
#include "tests/plugin/plugin_fixture.h"

namespace opstest {

using Bytes = std::vector<std::uint8_t>;

constexpr win32::DWORD kRed = 0x0000FF;
constexpr win32::DWORD kTeal = 0x808000;

// Every beep, for the sounds of a report.
inline std::vector<win32::UINT>& Beeps() {
  static std::vector<win32::UINT> beeps;
  return beeps;
}

// Runs the process clock at another scale while it lives: a test whose
// subject is a wait (one that a cancel must cut short) runs it in the
// adapter's own time (scale 1.0), where a thread kept from running for a
// moment is only that late, not past the wait's end as at a small scale.
// A test that acts in the middle of an operation holds its worker at the
// adapter instead (WhileHeld).
class ClockAtScale {
 public:
  explicit ClockAtScale(double scale) : saved_(win32::clock::Scale()) { win32::clock::SetScale(scale); }
  ~ClockAtScale() { win32::clock::SetScale(saved_); }
  ClockAtScale(const ClockAtScale&) = delete;
  ClockAtScale& operator=(const ClockAtScale&) = delete;

 private:
  double saved_;
};

struct MacroLine {
  std::string name, arg;
  bool quote;
  bool operator==(const MacroLine&) const = default;
};

class OpsTest : public apptest::AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    namespace fs = std::filesystem;
    const fs::path bin = BinDir();
    // The program INI file is named after the running program.
    fs::copy_file(bin / "Kaltover20.ini", win32::AnsiToUtf8(IniPath()), fs::copy_options::overwrite_existing);
    for (const char* f : {"QELSPI.ini", "QELI2C.ini", "QELMCW.ini"})
      fs::copy_file(bin / f, folder / f, fs::copy_options::overwrite_existing);
    fs::copy(bin / "Device", folder / "Device", fs::copy_options::recursive);
    for (const char* f : {"QELSPI.so", "QELI2C.so", "QELMCW.so"}) fs::create_symlink(bin / f, folder / f);
    Beeps().clear();
    win32::SetBeepObserver([](win32::UINT type) { Beeps().push_back(type); });
  }
  void TearDown() override {
    simtest::ExpectNoHoldRanOut();
    timers_.clear();
    win32::SetBeepObserver(nullptr);
    AppTest::TearDown();
    ClearPluginSlots();
    TCancelForm::CancelRequest = false;
  }

  static std::string BinDir() {
    const char* dir = std::getenv("KLT_BIN_DIR");
    return dir ? dir : ".";
  }

  // Plugs the adapters (unit order), lets the driver start each, creates
  // the windows and records the macro lines.
  void Start(const std::vector<sim::AdapterSpec>& adapters) {
    plugin_test::PlugAdapters(rig, adapters);
    if (::testing::Test::HasFatalFailure()) return;
    CreateForms();
    form = MainForm;
    form->OnMacroRecord = [this](const AnsiString& name, const AnsiString& arg, bool quote) {
      macros.push_back({name, arg, quote});
    };
  }

  // Chooses an item as the operator does (the change handler runs).
  static void Choose(TComboBox* combo, const AnsiString& text) {
    const int index = combo->Items()->IndexOf(text);
    ASSERT_GE(index, 0) << win32::AnsiToUtf8(text);
    combo->Combo()->setCurrentIndex(index);
    emit combo->Combo()->activated(index);
  }
  // Model Qel-20, then type, maker and chip.
  void Select(const char* type, const char* maker, const char* chip) {
    Choose(form->cbPort, "Qel-20");
    Choose(form->cbInterface, type);
    Choose(form->cbVendor, maker);
    Choose(form->cbDevice, chip);
    ASSERT_GT(form->DataBufSize, 0) << chip;
    ASSERT_TRUE(form->PluginBound());
    macros.clear();
  }

  // Adapter "a" with one chip on the bus given, that chip selected.
  void StartOne(sim::Bus bus, const char* simChip, const char* type, const char* maker, const char* chip) {
    sim::AdapterSpec spec;
    spec.id = "a";
    (bus == sim::Bus::SPI ? spec.spi : bus == sim::Bus::I2C ? spec.i2c : spec.mcw) = simChip;
    Start({spec});
    if (::testing::Test::HasFatalFailure()) return;
    Select(type, maker, chip);
  }

  // Runs act once, from the message pump, as soon as when() holds (checked
  // on every pass of the pump while the test runs).
  void When(std::function<bool()> when, std::function<void()> act) {
    auto timer = std::make_unique<QTimer>();
    QTimer* t = timer.get();
    QObject::connect(t, &QTimer::timeout, [t, when, act] {
      if (!when()) return;
      t->stop();
      act();
    });
    t->start(0);
    timers_.push_back(std::move(timer));
  }
  // Runs act from the message pump while the operation's worker waits at
  // adapter id before its (n+1)-th request from now (on endpoint, when
  // given), then lets it go on: act sees the operation in its middle
  // however the threads are scheduled.
  void WhileHeld(const std::string& id, int requests, std::function<void()> act, int endpoint = -1) {
    sim::HoldAfter(id, requests, endpoint);
    When([id] { return sim::Held(id); },
         [id, act] {
           act();
           sim::ReleaseHold(id);
         });
  }
  // For a watcher on the message pump, after it looked: the worker held at
  // adapter id goes on, and with again set waits at its next request too,
  // so that the watcher sees every step of an operation however short.
  static void ReleaseWorker(const std::string& id, bool again) {
    if (!sim::Held(id)) return;
    sim::ReleaseHold(id, again ? 0 : -1);
  }
  // Counts the passes of the message pump from now on.
  int* CountPumps() {
    auto count = std::make_shared<int>(0);
    auto timer = std::make_unique<QTimer>();
    QObject::connect(timer.get(), &QTimer::timeout, [count] { ++*count; });
    timer->start(0);
    timers_.push_back(std::move(timer));
    pumpCounts_.push_back(count);
    return count.get();
  }
  void StopTimers() { timers_.clear(); }

  void PressCancel() { CancelForm->CancelBtn->Click(); }

  Bytes Buffer() const { return Bytes(form->DataBuf.get(), form->DataBuf.get() + form->DataBufSize); }
  void SetBuffer(const Bytes& b) {
    ASSERT_EQ(static_cast<int>(b.size()), form->DataBufSize);
    std::copy(b.begin(), b.end(), form->DataBuf.get());
  }
  AnsiString Status() const { return form->StatusBar->Panels()->Items(2)->Text(); }
  void SetStatus(const AnsiString& text) { form->StatusBar->Panels()->Items(2)->SetText(text); }

  static Bytes Pattern(std::size_t size, unsigned seed) { return plugin_test::PatternBytes(size, seed); }
  static bool AllBytes(const Bytes& b, std::uint8_t v) {
    return std::all_of(b.begin(), b.end(), [v](auto x) { return x == v; });
  }

  // Adds a maker (default "Test") to a plug-in INI file of the program
  // folder, with the device file text given.
  void AddTestMaker(const char* pluginIni, const char* busFolder, const std::string& deviceIni,
                    const std::string& maker = "Test") {
    const auto dev = folder / "Device" / busFolder / (maker + ".ini");
    std::ofstream(dev) << deviceIni;
    std::ofstream(folder / pluginIni, std::ios::app)
        << maker << "=Device\\" << busFolder << "\\" << maker << ".ini\r\n";
  }

  sim::TestRig rig;
  TMainForm* form = nullptr;
  std::vector<MacroLine> macros;

 private:
  std::vector<std::unique_ptr<QTimer>> timers_;
  std::vector<std::shared_ptr<int>> pumpCounts_;
};

}  // namespace opstest
