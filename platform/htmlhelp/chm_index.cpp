#include "chm_index.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

namespace htmlhelp {
namespace {

std::string Text(const unsigned char* p, std::size_t n) {
  const auto* end = std::find(p, p + n, '\0');
  return std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(end - p));
}

bool IEquals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// &amp; &lt; &gt; &quot; &apos; and numeric references (as UTF-8).
std::string DecodeEntities(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '&') {
      out += s[i];
      continue;
    }
    const std::size_t semi = s.find(';', i);
    if (semi == std::string_view::npos || semi - i > 10) {
      out += s[i];
      continue;
    }
    const std::string_view name = s.substr(i + 1, semi - i - 1);
    std::uint32_t code = 0;
    bool ok = true;
    if (IEquals(name, "amp")) code = '&';
    else if (IEquals(name, "lt")) code = '<';
    else if (IEquals(name, "gt")) code = '>';
    else if (IEquals(name, "quot")) code = '"';
    else if (IEquals(name, "apos")) code = '\'';
    else if (name.size() > 1 && name[0] == '#') {
      const bool hex = name[1] == 'x' || name[1] == 'X';
      const std::string_view digits = name.substr(hex ? 2 : 1);
      ok = !digits.empty();
      for (char c : digits) {
        const int d = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                      : hex && std::isxdigit(static_cast<unsigned char>(c))
                          ? std::tolower(static_cast<unsigned char>(c)) - 'a' + 10
                          : -1;
        if (d < 0) ok = false;
        else code = code * (hex ? 16 : 10) + static_cast<std::uint32_t>(d);
        if (code > 0x10FFFF) ok = false;
        if (!ok) break;
      }
      if (code == 0 || (code >= 0xD800 && code <= 0xDFFF)) ok = false;
    } else {
      ok = false;
    }
    if (!ok) {
      out += s[i];
      continue;
    }
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (code >> 18));
      out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
    i = semi;
  }
  return out;
}

// One tag: its name (lower case, "/" first for an end tag) and attributes.
struct Tag {
  std::string name;
  std::vector<std::pair<std::string, std::string>> attributes;
  std::string Attribute(std::string_view key) const {
    for (const auto& [k, v] : attributes)
      if (IEquals(k, key)) return v;
    return {};
  }
};

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f'; }

// Parses the tag that starts after '<' at pos; pos ends after its '>'.
Tag ReadTag(std::string_view html, std::size_t& pos) {
  Tag tag;
  std::size_t i = pos;
  const std::size_t n = html.size();
  while (i < n && html[i] != '>' && !IsSpace(html[i])) {
    tag.name += static_cast<char>(std::tolower(static_cast<unsigned char>(html[i])));
    ++i;
  }
  while (i < n && html[i] != '>') {
    while (i < n && (IsSpace(html[i]) || html[i] == '/')) ++i;
    std::string key;
    while (i < n && html[i] != '>' && html[i] != '=' && !IsSpace(html[i])) key += html[i++];
    while (i < n && IsSpace(html[i])) ++i;
    std::string value;
    if (i < n && html[i] == '=') {
      ++i;
      while (i < n && IsSpace(html[i])) ++i;
      if (i < n && (html[i] == '"' || html[i] == '\'')) {
        const char quote = html[i++];
        const std::size_t end = html.find(quote, i);
        const std::size_t stop = end == std::string_view::npos ? n : end;
        value = html.substr(i, stop - i);
        i = stop == n ? n : stop + 1;
      } else {
        while (i < n && html[i] != '>' && !IsSpace(html[i])) value += html[i++];
      }
    }
    if (!key.empty()) tag.attributes.emplace_back(std::move(key), DecodeEntities(value));
    else if (i < n && html[i] != '>') ++i;  // a stray character
  }
  pos = i < n ? i + 1 : n;
  return tag;
}

}  // namespace

ChmSystemInfo ParseChmSystem(const unsigned char* data, std::size_t size) {
  ChmSystemInfo info;
  if (!data || size < 4) return info;
  std::size_t pos = 4;
  while (size - pos >= 4) {
    const unsigned code = data[pos] | (data[pos + 1] << 8);
    const std::size_t length = data[pos + 2] | (data[pos + 3] << 8);
    pos += 4;
    if (length > size - pos) break;
    const unsigned char* value = data + pos;
    if (code == 0) info.contentsFile = Text(value, length);
    else if (code == 2) info.defaultTopic = Text(value, length);
    else if (code == 3) info.title = Text(value, length);
    pos += length;
  }
  return info;
}

std::vector<TocEntry> ParseSitemap(std::string_view html) {
  std::vector<TocEntry> entries;
  int depth = 0;
  bool inObject = false;
  TocEntry current;
  std::size_t pos = 0;
  while (pos < html.size()) {
    const std::size_t lt = html.find('<', pos);
    if (lt == std::string_view::npos) break;
    if (html.substr(lt, 4) == "<!--") {
      const std::size_t end = html.find("-->", lt + 4);
      pos = end == std::string_view::npos ? html.size() : end + 3;
      continue;
    }
    pos = lt + 1;
    const Tag tag = ReadTag(html, pos);
    if (tag.name == "ul") {
      ++depth;
    } else if (tag.name == "/ul") {
      depth = std::max(0, depth - 1);
    } else if (tag.name == "object") {
      inObject = IEquals(tag.Attribute("type"), "text/sitemap");
      current = TocEntry{std::max(0, depth - 1), {}, {}};
    } else if (tag.name == "param" && inObject) {
      const std::string key = tag.Attribute("name");
      if (IEquals(key, "Name") && current.name.empty()) current.name = tag.Attribute("value");
      else if (IEquals(key, "Local") && current.local.empty()) current.local = tag.Attribute("value");
    } else if (tag.name == "/object" && inObject) {
      inObject = false;
      if (!current.name.empty()) entries.push_back(std::move(current));
      current = TocEntry{};
    }
  }
  return entries;
}

std::string ObjectPath(std::string_view local) {
  std::string path(local.substr(0, local.find('#')));
  std::replace(path.begin(), path.end(), '\\', '/');
  // "ms-its:file.chm::/page.html" style names point into the archive too.
  if (const std::size_t sep = path.find("::"); sep != std::string::npos) path.erase(0, sep + 2);
  if (path.empty() || path[0] != '/') path.insert(path.begin(), '/');
  return path;
}

}  // namespace htmlhelp
