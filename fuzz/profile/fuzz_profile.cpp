// The INI reader and writer over arbitrary file content.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz/common/ScratchFolder.h"
#include "platform/win32/win32.h"

using namespace win32;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const ScratchFolder scratch;
  const std::string path = scratch.Path("input.ini");
  scratch.Write("input.ini", data, size);
  std::vector<char> buf(300);
  std::vector<char> small(3);
  GetPrivateProfileSectionNamesA(buf.data(), static_cast<DWORD>(buf.size()), path.c_str());
  GetPrivateProfileSectionNamesA(small.data(), static_cast<DWORD>(small.size()), path.c_str());
  // Walk every section and key that the file names.
  std::vector<std::string> sections, firstKeys;
  for (const char* p = buf.data(); *p; p += std::string(p).size() + 1) sections.push_back(p);
  for (const auto& s : sections) {
    std::vector<char> keys(300);
    GetPrivateProfileStringA(s.c_str(), nullptr, "", keys.data(), static_cast<DWORD>(keys.size()), path.c_str());
    firstKeys.push_back(keys.data());
    for (const char* k = keys.data(); *k; k += std::string(k).size() + 1) {
      char value[64];
      GetPrivateProfileStringA(s.c_str(), k, "d", value, sizeof value, path.c_str());
      GetPrivateProfileIntA(s.c_str(), k, 0, path.c_str());
    }
    GetPrivateProfileSectionA(s.c_str(), keys.data(), static_cast<DWORD>(keys.size()), path.c_str());
  }
  // A name the writer takes reads back as itself: the names the reader
  // listed, written to again.
  for (std::size_t i = 0; i < sections.size() && i < 4; ++i) {
    for (const std::string& key : {std::string("FuzzKey"), firstKeys[i]}) {
      if (!WritePrivateProfileStringA(sections[i].c_str(), key.c_str(), "written", path.c_str())) continue;
      char value[16];
      GetPrivateProfileStringA(sections[i].c_str(), key.c_str(), "", value, sizeof value, path.c_str());
      if (std::string(value) != "written") __builtin_trap();
    }
  }
  // Writing must keep the file readable.
  WritePrivateProfileStringA("Fuzz", "Key", "Value", path.c_str());
  char value[16];
  GetPrivateProfileStringA("Fuzz", "Key", "", value, sizeof value, path.c_str());
  if (sections.empty() && std::string(value) != "Value") __builtin_trap();
  if (!sections.empty()) WritePrivateProfileStringA(sections[0].c_str(), nullptr, nullptr, path.c_str());
  ::unlink(path.c_str());
  return 0;
}
