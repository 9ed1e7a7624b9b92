#include <cstdint>
#include <cstdlib>
#include <memory>

#include "app/FindFrm.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const AnsiString text(reinterpret_cast<const char*>(data), size);
  for (int textMode = 0; textMode < 2; ++textMode)
    for (int word = 0; word < 2; ++word) {
      // Exactly the pattern's room, so a byte past it is caught.
      auto pattern = std::make_unique<unsigned char[]>(TFindForm::kMaxPattern);
      const int n = TFindForm::BuildPattern(text, textMode == 1, word == 1, pattern.get());
      if (n < 0 || n > TFindForm::kMaxPattern || (word && n % 2 != 0)) std::abort();
    }
  return 0;
}
