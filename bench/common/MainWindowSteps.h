// Steps a benchmark takes on the main window as an operator would; any
// failure ends the benchmark, since its figures would mean nothing.
#pragma once

#include <QComboBox>
#include <cstdio>
#include <cstdlib>
#include <string>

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
