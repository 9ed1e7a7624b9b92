// Input: one length byte, then the text before an edit (that many bytes,
// cut to what fits) and the text after it.
#include <cstdint>
#include <cstdlib>

#include "app/NickNameFrm.h"

namespace {

// True when s is made of whole characters only: no lead byte without its
// second byte at the end.
bool Whole(const AnsiString& s) {
  for (std::size_t i = 0; i < s.size(); ++i)
    if (win32::IsDBCSLeadByte(static_cast<unsigned char>(s[i])) && ++i >= s.size()) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t split = std::min<std::size_t>(data[0], size - 1);
  const AnsiString raw(reinterpret_cast<const char*>(data + 1), split);
  const AnsiString now(reinterpret_cast<const char*>(data + 1 + split), size - 1 - split);

  const AnsiString fitted = TNickNameForm::FitNickName(raw);
  if (fitted.size() > TNickNameForm::kNameBytes || raw.compare(0, fitted.size(), fitted) != 0) std::abort();
  if (Whole(raw) && !Whole(fitted)) std::abort();

  int cursor = -1;
  const AnsiString edited = TNickNameForm::FitEditText(fitted, now, &cursor);
  if (edited.size() > TNickNameForm::kNameBytes || cursor < 0) std::abort();
  if (Whole(fitted) && Whole(now) && !Whole(edited)) std::abort();
  return 0;
}
