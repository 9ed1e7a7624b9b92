// Binds a plug-in export by name; a benchmark cannot go on without it.
#pragma once

#include <cstdio>
#include <cstdlib>

#include "platform/win32/win32.h"

template <class F>
void Bind(win32::HMODULE m, const char* name, F*& slot) {
  slot = reinterpret_cast<F*>(win32::GetProcAddress(m, name));
  if (!slot) {
    std::fprintf(stderr, "missing export %s\n", name);
    std::exit(1);
  }
}
