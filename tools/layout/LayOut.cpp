// Lays out the shipped files (SOURCE) in the program folder (DESTINATION).
// The program and the operator write files there (settings, the serial number
// counter, adapter ids, the simulator setup), so content decides, never time:
// STATE keeps the digest of each shipped file as last laid out, and
// - a file that still holds what was laid out follows the shipped one,
// - a file changed there stays; when the shipped one changed too, it is laid
//   out beside it as <name>.new and the build says so,
// - a missing file is laid out (again).
// Every file is replaced whole, through the program's own replacing writer,
// and its record is written only once it is in place: a build stopped at any
// point leaves the old file or the new one, and the next build finishes the
// work. Each look and replace holds the lock that the program's INI writes
// hold, so neither a running program nor a second layout is overtaken.
// A link stays a link. One that leads to a file in the program folder is
// followed; one that leads out of it (or nowhere) is left alone, since what
// lies outside is not the build's to replace.
// Run as: KltLayOut SOURCE=<folder> DESTINATION=<folder> STATE=<folder>
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/win32/replacing_file.h"

namespace {

namespace fs = std::filesystem;

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

void Say(const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); }

// Hex SHA-256, as the records hold it.
std::string DigestOf(const std::string& content) {
  unsigned char sum[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(sum, reinterpret_cast<const unsigned char*>(content.data()), content.size());
  static constexpr char kHex[] = "0123456789abcdef";
  std::string digest;
  for (unsigned char c : sum) {
    digest += kHex[c >> 4];
    digest += kHex[c & 15];
  }
  return digest;
}

// errno, 0 when content holds all of fd.
int ReadAll(int fd, std::string& content) {
  content.clear();
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return 0;
    content.append(buffer, static_cast<std::size_t>(n));
  }
}

// What a name holds, looked at without opening anything but a plain file.
struct Look {
  enum Kind { Missing, Plain, Other } kind = Missing;
  std::string digest;  // of a plain file
  int error = 0;       // a plain file that could not be read
};

Look LookAt(const std::string& path) {
  Look look;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno != ENOENT) look.error = errno;
    return look;
  }
  if (!S_ISREG(st.st_mode)) {
    look.kind = Look::Other;
    return look;
  }
  look.kind = Look::Plain;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    look.error = errno;
    return look;
  }
  struct stat held {};
  std::string content;
  if (::fstat(fd, &held) != 0 || !S_ISREG(held.st_mode))
    look.kind = Look::Other;  // swapped meanwhile
  else if (const int error = ReadAll(fd, content); error != 0)
    look.error = error;
  else
    look.digest = DigestOf(content);
  ::close(fd);
  return look;
}

// errno, 0 when content is in to's place.
int Replace(const std::string& to, const std::string& content, win32::ReplacingFile::Sync sync) {
  win32::ReplacingFile file;
  if (!file.Open(to) || !file.Write(content.data(), content.size()) || !file.Commit(sync)) return file.Error();
  return 0;
}

// errno, 0 when content holds the whole file.
int ReadWhole(const std::string& path, std::string& content) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  const int error = ReadAll(fd, content);
  ::close(fd);
  return error;
}

// The record of one shipped file: the digest last laid out (at its name or
// beside it), and the digest of the <name>.new the build laid out, if any.
// A record of the earlier layout script holds the first digest alone.
struct Record {
  std::string laid, laidNew;
  bool operator==(const Record&) const = default;
};

Record ReadRecord(const std::string& path) {
  Record record;
  std::string text;
  if (ReadWhole(path, text) != 0) return record;
  std::size_t at = 0;
  for (std::string* field : {&record.laid, &record.laidNew}) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    if (at < end) *field = text.substr(at, end - at);
    at = end + 1;
    if (at > text.size()) break;
  }
  return record;
}

class Layout {
 public:
  Layout(std::string source, std::string destination, std::string state)
      : source_(std::move(source)), destination_(std::move(destination)), state_(std::move(state)) {}

  // False when something could not be laid out; the rest is laid out still.
  bool Run() {
    std::error_code error;
    fs::create_directories(destination_, error);
    fs::create_directories(state_, error);
    folder_ = fs::canonical(destination_, error).string();
    if (error) return Fail(destination_, error.value());
    std::vector<std::string> names;
    for (auto it = fs::recursive_directory_iterator(source_, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error))
      if (it->is_regular_file()) names.push_back(fs::relative(it->path(), source_).string());
    if (error) return Fail(source_, error.value());
    std::sort(names.begin(), names.end());
    bool ok = true;
    for (const std::string& name : names) ok = LayOutOne(name) && ok;
    return ok;
  }

 private:
  bool Fail(const std::string& path, int error) {
    Say("Could not lay out " + path + ": " + std::strerror(error));
    return false;
  }

  bool Inside(const fs::path& path) const {
    const std::string p = path.string();
    return p == folder_ || p.rfind(folder_ + "/", 0) == 0;
  }

  // Makes the folders of name that are missing in the program folder; none
  // is made past one that leads out of it. errno, 0 when done or out.
  int MakeFolders(const std::string& name) const {
    fs::path at = destination_;
    for (const fs::path& part : fs::path(name).parent_path()) {
      at /= part;
      struct stat st {};
      if (::lstat(at.c_str(), &st) != 0) {
        if (errno != ENOENT) return errno;
        if (::mkdir(at.c_str(), 0777) != 0 && errno != EEXIST) return errno;
        continue;
      }
      std::error_code error;
      const fs::path real = fs::canonical(at, error);
      if (error || !Inside(real)) return 0;
      if (::stat(at.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return ENOTDIR;
    }
    return 0;
  }

  // Whether path leads, through any links, to a place in the program
  // folder; the file it leads to in final (the name itself when it leads
  // nowhere).
  bool InFolder(const std::string& path, std::string& final) const {
    if (win32::FinalTarget(path, final) != 0) {
      final = path;
      return false;
    }
    std::error_code error;
    const fs::path folder = fs::canonical(FolderOf(final), error);
    return !error && Inside(folder);
  }

  // Lays out the shipped file beside the kept one as <name>.new, unless a
  // <name>.new that the build did not lay out is there.
  bool LayOutBeside(const std::string& name, const std::string& shipped, const std::string& wanted,
                    const std::string& why, Record& now) {
    const std::string to = destination_ + "/" + name, from = source_ + "/" + name;
    std::string beside;
    if (!InFolder(to + ".new", beside)) {
      Say("Skipped " + to + ".new, which leads out of the program folder; the shipped file is " + from);
      return true;
    }
    const Look next = LookAt(beside);
    if (next.error != 0) return Fail(to + ".new", next.error);
    const bool ours = next.kind == Look::Missing || (next.kind == Look::Plain && next.digest == now.laidNew);
    if (ours) {
      if (const int error = Replace(beside, shipped, win32::ReplacingFile::Sync::ToDisk); error != 0)
        return Fail(to + ".new", error);
    }
    if (ours || (next.kind == Look::Plain && next.digest == wanted)) {
      now.laidNew = wanted;
      Say("Kept " + to + ", " + why + "; the new shipped file is beside it as " + name + ".new");
    } else {
      Say("Kept " + to + " and " + name + ".new, which were changed in the program folder; the new shipped file is " +
          from);
    }
    now.laid = wanted;
    return true;
  }

  bool LayOutOne(const std::string& name) {
    const std::string from = source_ + "/" + name, to = destination_ + "/" + name, record = state_ + "/" + name;
    std::string shipped;
    if (const int error = ReadWhole(from, shipped); error != 0) return Fail(from, error);
    const std::string wanted = DigestOf(shipped);
    if (const int error = MakeFolders(name); error != 0) return Fail(to, error);

    // A link out of the program folder (or to nowhere) is the operator's:
    // only a <name>.new beside it may be laid out.
    std::string target, beside;
    const bool inFolder = InFolder(to, target);
    if (!inFolder && !InFolder(to + ".new", beside)) {
      Say("Skipped " + to + ", which leads out of the program folder; the shipped file is " + from);
      return true;
    }
    // Held across the look and the replace, as the program's INI writes
    // hold it across their read and replace.
    win32::ReplaceLock lock;
    const std::string& locked = inFolder ? target : beside;
    if (const int error = lock.Lock(locked); error != 0) {
      if (LookAt(locked).kind != Look::Other) return Fail(to, error);
      Say("Skipped " + (inFolder ? to : to + ".new") + ", which is not a file; the shipped file is " + from);
      return true;
    }

    const Record was = ReadRecord(record);
    Record now = was;
    const Look present = LookAt(target);
    if (present.error != 0) return Fail(to, present.error);
    if (inFolder && present.kind == Look::Other) {
      Say("Skipped " + to + ", which is not a file; the shipped file is " + from);
      return true;
    }
    if (present.kind == Look::Plain && present.digest == wanted) {
      now.laid = wanted;
    } else if (inFolder && (present.kind == Look::Missing || present.digest == was.laid)) {
      if (const int error = Replace(target, shipped, win32::ReplacingFile::Sync::ToDisk); error != 0)
        return Fail(to, error);
      now.laid = wanted;
    } else if (was.laid != wanted) {
      // With no record (a folder laid out before records were kept) nothing
      // tells whose the content is, so it is kept like a changed one.
      if (!LayOutBeside(name, shipped, wanted,
                        inFolder ? "which was changed in the program folder" : "which leads out of the program folder",
                        now))
        return false;
    }
    if (now == was) return true;
    // Only now that the file is in place: a record that ran ahead of it
    // would make a stopped build's old file look like the operator's.
    std::error_code error;
    fs::create_directories(FolderOf(record), error);
    std::string text = now.laid + "\n";
    if (!now.laidNew.empty()) text += now.laidNew + "\n";
    if (const int e = Replace(record, text, win32::ReplacingFile::Sync::Cached); e != 0) return Fail(record, e);
    return true;
  }

  std::string source_, destination_, state_, folder_;
};

}  // namespace

int main(int argc, char** argv) {
  std::map<std::string, std::string> options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const std::size_t eq = arg.find('=');
    if (eq != std::string::npos) options[arg.substr(0, eq)] = arg.substr(eq + 1);
  }
  for (const char* option : {"SOURCE", "DESTINATION", "STATE"}) {
    if (options[option].empty()) {
      Say(std::string("KltLayOut needs ") + option + "=...");
      return 2;
    }
  }
  if (sodium_init() < 0) return 2;
  return Layout(options["SOURCE"], options["DESTINATION"], options["STATE"]).Run() ? 0 : 1;
}
