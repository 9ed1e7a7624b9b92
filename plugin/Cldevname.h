// The adapter name table: which adapters are plugged and what each is called.
#pragma once

#include <string>

namespace plugin {

// The 8-byte nickname field stored in an adapter.
struct stNickName {
  char name[8];
};
static_assert(sizeof(stNickName) == 8);

class clDevName {
 public:
  static constexpr int kEntries = 20;
  static constexpr int kAdapters = 10;

  clDevName() { ClearDevNames(); }

  void ClearDevNames();
  // Scans adapters 0..9; returns 10 plus the number found.
  int ScanAdapters();
  // Name of entry i, empty when there is none.
  std::string GetDevName(int i) const;
  // Stores the first 8 characters of name in adapter i.
  bool WriteDevName(int i, const char* name);

 private:
  std::string name_[kEntries];
  int kind_[kEntries];
  std::string path_[kEntries];
  int count_ = kAdapters;
};

}  // namespace plugin
