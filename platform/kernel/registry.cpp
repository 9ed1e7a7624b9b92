// The registry stand-in.
#include "platform/kernel/registry.h"

#include <cctype>
#include <map>
#include <mutex>
#include <set>

namespace kernel {
namespace {

// Stored keys and looked-up keys both pass through here, so matching ignores case and doubled
// separators. Every character is lower-cased, runs of backslashes become one, and trailing
// backslashes are dropped unless one character is left: "\Registry\\Machine\" becomes
// "\registry\machine".
std::string Normal(const std::string& path) {
  std::string key;
  key.reserve(path.size());
  for (char c : path) {
    if (c == '\\' && !key.empty() && key.back() == '\\') continue;  // "\\" counts as one separator
    key.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  while (key.size() > 1 && key.back() == '\\') key.pop_back();
  return key;
}

// keys holds every existing key, including parents created implicitly. values has entries only for
// keys that were given a value, so a key can exist without one. The mutex guards both.
struct Store {
  std::mutex mutex;
  std::set<std::string> keys;
  std::map<std::string, std::map<std::string, ULONG>> values;  // key -> lower-case value name -> data
};

// Allocated on first use and never freed, so calls made while other statics are being destroyed
// still find it.
Store& S() {
  static auto* store = new Store;
  return *store;
}

// Value names are only lower-cased; unlike Normal, backslashes are left as they are.
std::string Lower(const std::string& s) {
  std::string out = s;
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Caller holds s.mutex. Each prefix that ends before a backslash is inserted; the search starts at
// index 1, so a leading backslash adds no empty key. "\a\b\c" inserts "\a", "\a\b" and then
// "\a\b\c".
void CreateLocked(Store& s, const std::string& key) {
  for (std::size_t at = key.find('\\', 1); at != std::string::npos; at = key.find('\\', at + 1))
    s.keys.insert(key.substr(0, at));
  s.keys.insert(key);
}

}  // namespace

namespace registry {

void CreateKey(const std::string& keyPath) {
  Store& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  CreateLocked(s, Normal(keyPath));
}

void SetDword(const std::string& keyPath, const std::string& valueName, ULONG value) {
  Store& s = S();
  const std::string key = Normal(keyPath);
  std::lock_guard<std::mutex> lock(s.mutex);
  // Setting a value creates its key and the key's parents, so no value sits under a missing key.
  CreateLocked(s, key);
  s.values[key][Lower(valueName)] = value;
}

bool DeleteKey(const std::string& keyPath) {
  Store& s = S();
  const std::string key = Normal(keyPath);
  // The trailing backslash makes deleting "\a\b" remove "\a\b\c" but leave "\a\bc".
  const std::string prefix = key + "\\";
  std::lock_guard<std::mutex> lock(s.mutex);
  bool found = false;
  for (auto it = s.keys.begin(); it != s.keys.end();) {
    if (*it == key || it->compare(0, prefix.size(), prefix) == 0) {
      s.values.erase(*it);
      // erase returns the next element, which keeps the loop valid while it removes entries.
      it = s.keys.erase(it);
      found = true;
    } else {
      ++it;
    }
  }
  return found;
}

bool KeyExists(const std::string& keyPath) {
  Store& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.keys.count(Normal(keyPath)) != 0;
}

}  // namespace registry

// status_ is fixed here, so a key created after construction still reads as missing through this
// object.
RegistryKey::RegistryKey(const std::string& parentPath, const std::string& subkey)
    : path_(Normal(subkey.empty() ? parentPath : parentPath + "\\" + subkey)),
      status_(registry::KeyExists(path_) ? STATUS_SUCCESS : STATUS_OBJECT_NAME_NOT_FOUND) {}

NTSTATUS RegistryKey::QueryValue(const std::string& valueName, ULONG* value) const {
  // A closed key, a missing key and a null output all report not found and leave *value untouched.
  if (!NT_SUCCESS(status_) || !value) return STATUS_OBJECT_NAME_NOT_FOUND;
  Store& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  auto key = s.values.find(path_);
  // The key exists but was never given a value.
  if (key == s.values.end()) return STATUS_OBJECT_NAME_NOT_FOUND;
  auto v = key->second.find(Lower(valueName));
  if (v == key->second.end()) return STATUS_OBJECT_NAME_NOT_FOUND;
  *value = v->second;
  return STATUS_SUCCESS;
}

}  // namespace kernel
