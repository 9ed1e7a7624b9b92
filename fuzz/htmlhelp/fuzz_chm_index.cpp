// The help viewer's readers of a CHM file's #SYSTEM record and contents
// sitemap over arbitrary bytes.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "chm_index.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const htmlhelp::ChmSystemInfo info = htmlhelp::ParseChmSystem(data, size);
  if (info.title.size() > size || info.defaultTopic.size() > size || info.contentsFile.size() > size) std::abort();
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const htmlhelp::TocEntry& entry : htmlhelp::ParseSitemap(text)) {
    if (entry.level < 0 || entry.name.empty()) std::abort();
    const std::string path = htmlhelp::ObjectPath(entry.local);
    if (path.empty() || path[0] != '/') std::abort();
  }
  return 0;
}
