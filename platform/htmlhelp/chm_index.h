// What the help viewer reads out of a CHM file besides its pages: the
// #SYSTEM record (contents file, default topic, title) and the sitemap of
// the contents file. Both come from outside, so both parsers take any
// bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace htmlhelp {

struct ChmSystemInfo {
  std::string contentsFile;  // the .hhc file
  std::string defaultTopic;
  std::string title;
};

// The #SYSTEM object: a 4-byte version, then records of a 16-bit code, a
// 16-bit length and that many bytes (texts end at their first NUL).
ChmSystemInfo ParseChmSystem(const unsigned char* data, std::size_t size);

struct TocEntry {
  int level = 0;  // nesting depth, 0 for the top
  std::string name;
  std::string local;  // the page, relative to the archive's root
};

// The entries of a sitemap (<OBJECT type="text/sitemap"> with its Name and
// Local parameters inside nested <UL> lists), in document order.
std::vector<TocEntry> ParseSitemap(std::string_view html);

// A page name of the archive as an absolute object path ("/a/b.html"):
// backslashes become slashes, a "#fragment" is dropped.
std::string ObjectPath(std::string_view local);

}  // namespace htmlhelp
