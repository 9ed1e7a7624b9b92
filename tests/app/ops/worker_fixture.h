// Worker threads against a real plug-in: the library loaded by name and
// bound into the program's slots, simulated adapters under the real driver.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "app/CancelFrm.h"
#include "app/PluginSlots.h"
#include "tests/plugin/plugin_fixture.h"

namespace opstest {

using plugin_test::Bytes;

// The cells of one operation.
struct Cells {
  std::atomic<bool> done{false};
  std::atomic<int> progress{0};
  std::atomic<int> sum{-1};
  std::atomic<int> elapsed{-1};
};

class WorkerTest : public plugin_test::RigTest {
 protected:
  // Plugs the adapters, binds file (e.g. "QELSPI.so") and selects chip from
  // the shipped device file of maker (below Device/<folder>/).
  void Bind(const std::vector<sim::AdapterSpec>& adapters, const std::string& file, const std::string& folder,
            const std::string& maker, const std::string& chip) {
    StartRig(adapters);
    module_ = win32::LoadLibraryA((plugin_test::BinDir() + file).c_str());
    ASSERT_NE(module_, nullptr) << file;
    BindPluginSlots(module_);
    ASSERT_TRUE(RequiredSlotsBound());
    const std::string ini = plugin_test::BinDir() + "Device/" + folder + "/" + maker + ".ini";
    ASSERT_EQ(Init(ini.c_str()), 1);
    ASSERT_EQ(SelectDevice(chip.c_str()), 1) << chip;
    ASSERT_EQ(GetDeviceParam(&record, sizeof record), static_cast<int>(sizeof record));
  }
  // Cells that stay alive as long as their worker may write them: a worker
  // that a failing test gave up on never writes into freed memory.
  Cells& NewCells() {
    cells_.push_back(new Cells);
    return *cells_.back();
  }
  void TearDown() override {
    for (Cells* c : cells_)
      if (c->done) delete c;
    cells_.clear();
    if (module_ != nullptr && MultiSetPower != nullptr) MultiSetPower(0, 0);
    ClearPluginSlots();
    if (module_ != nullptr) win32::FreeLibrary(module_);
    module_ = nullptr;
    TCancelForm::CancelRequest = false;
  }

  // Resumes a worker created suspended and waits for its done flag (a
  // real thread: the wait is on real time, with a generous cap).
  template <class Worker>
  static bool Run(Worker* worker, Cells& cells) {
    worker->Resume();
    return WaitDone(cells);
  }
  static bool WaitDone(Cells& cells) {
    const auto cap = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!cells.done.load(std::memory_order_acquire)) {
      if (std::chrono::steady_clock::now() > cap) return false;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
  }
  static int Sum16(const Bytes& b, std::size_t from = 0, std::size_t to = SIZE_MAX) {
    unsigned s = 0;
    for (std::size_t i = from; i < std::min(to, b.size()); ++i) s += b[i];
    return static_cast<int>(s & 0xFFFF);
  }

  plugin_test::DeviceRecord record{};

 private:
  win32::HMODULE module_ = nullptr;
  std::vector<Cells*> cells_;
};

}  // namespace opstest
