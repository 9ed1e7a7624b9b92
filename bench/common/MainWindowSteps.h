// Steps a benchmark takes on the main window as an operator would; any
// failure ends the benchmark, since its figures would mean nothing.
#pragma once

#include <QComboBox>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/MainFrm.h"
#include "platform/win32/win32.h"
#include "vcl/StdCtrls.h"

inline void Check(bool ok, const std::string& what) {
  if (!ok) {
    std::fprintf(stderr, "failed: %s\n", what.c_str());
    std::exit(1);
  }
}

// Chooses an item of a selector; its change handler runs.
inline void Choose(TComboBox* combo, const char* text) {
  const int index = combo->Items()->IndexOf(text);
  Check(index >= 0, text);
  combo->Combo()->setCurrentIndex(index);
  emit combo->Combo()->activated(index);
}

// The SPI plug-in on the simulated adapter type, and a chip of a maker, as
// an operator picks them in the selector bars.
inline void ChooseSpiChip(TMainForm* form, const char* maker, const char* chip) {
  Choose(form->cbPort, "Qel-20");
  Choose(form->cbInterface, "SPI");
  Choose(form->cbVendor, maker);
  Choose(form->cbDevice, chip);
}

// A program folder of the benchmark's own in the temporary folder, with the
// shipped INI files and device files and the SPI plug-in from bin; the
// caller removes it.
inline std::filesystem::path MakeSpiProgramFolder(const std::filesystem::path& bin, const std::string& name) {
  namespace fs = std::filesystem;
  const fs::path folder = fs::temp_directory_path() / (name + "_" + std::to_string(::getpid()));
  fs::create_directories(folder);
  win32::SetProgramFolder(folder.string());
  fs::copy_file(bin / "Kaltover20.ini", win32::AnsiToUtf8(TMainForm::ProgramIniPath()));
  fs::copy_file(bin / "QELSPI.ini", folder / "QELSPI.ini");
  fs::copy(bin / "Device", folder / "Device", fs::copy_options::recursive);
  fs::create_symlink(bin / "QELSPI.so", folder / "QELSPI.so");
  return folder;
}
