// What a replace keeps of the file it replaces, through the data-file writer
// and the INI writer: root saves a file of another user's, as an operator
// who runs the program with sudo does, and the file stays the owner's, with
// its group, mode, ACL and attributes, so the owner's next save works.
#include <acl/libacl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "app/DataFile.h"
#include "platform/win32/win32.h"
#include "testutil.h"

namespace {

struct Ids {
  uid_t uid;
  gid_t gid;
};

uid_t UserId(const char* name, uid_t otherwise) {
  const passwd* pw = ::getpwnam(name);
  return pw ? pw->pw_uid : otherwise;
}

// nobody:nogroup, as the operator; daemon as a third user.
Ids Nobody() {
  const group* gr = ::getgrnam("nogroup");
  return {UserId("nobody", 65534), gr ? gr->gr_gid : 65534};
}

// What fn gives when it runs in a child as user ids; false when the child
// could not become that user.
bool RunAs(Ids ids, const std::function<bool()>& fn) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(ids.gid) != 0 || ::setuid(ids.uid) != 0) ::_exit(2);
    ::_exit(fn() ? 0 : 1);
  }
  int status = -1;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

struct Writer {
  const char* what;
  const char* file;
  const char* before;  // the file's contents before the save
  bool (*save)(const std::string& path);
};

bool SaveImage(const std::string& path) {
  const dftest::Bytes img = dftest::RandomImage(64, 7);
  return cDataFile::WriteIntelHex(path, img.data(), static_cast<int>(img.size()));
}
bool CountSerial(const std::string& path) {
  return win32::WritePrivateProfileStringA("SerialNumber", "StartNo", "43", path.c_str());
}

const Writer kWriters[] = {
    {"data file", "image.hex", "old image", SaveImage},
    {"INI file", "Kaltover20.ini", "[SerialNumber]\r\nStartNo=42\r\n", CountSerial},
};

// The access ACL in its short text form (the permission bits alone when
// there is no more to it).
std::string AclText(const std::string& path) {
  acl_t acl = ::acl_get_file(path.c_str(), ACL_TYPE_ACCESS);
  if (!acl) return std::string("no ACL: ") + std::strerror(errno);
  char* text = ::acl_to_any_text(acl, nullptr, ',', TEXT_ABBREVIATE | TEXT_NUMERIC_IDS);
  std::string s = text ? text : "";
  ::acl_free(text);
  ::acl_free(acl);
  return s;
}

int SetAcl(const std::string& path, const std::string& text) {
  acl_t acl = ::acl_from_text(text.c_str());
  if (!acl) return errno;
  const int error = ::acl_set_file(path.c_str(), ACL_TYPE_ACCESS, acl) == 0 ? 0 : errno;
  ::acl_free(acl);
  return error;
}

std::string Attribute(const std::string& path, const char* name) {
  char value[256];
  const ssize_t n = ::getxattr(path.c_str(), name, value, sizeof value);
  return n < 0 ? std::string("none: ") + std::strerror(errno) : std::string(value, static_cast<std::size_t>(n));
}

// A scratch folder that nobody may write in, on a file system that takes
// ACLs and user attributes: the temporary folder, else the test's working
// folder in the build (a tmpfs takes user attributes only on newer kernels).
class Folder {
 public:
  Folder() {
    for (const std::filesystem::path& base :
         {std::filesystem::temp_directory_path(), std::filesystem::current_path()}) {
      std::string pattern = (base / "kltkeep-XXXXXX").string();
      if (!::mkdtemp(pattern.data())) continue;
      const std::string probe = pattern + "/probe";
      dftest::WriteFile(probe, "");
      const int acl = SetAcl(probe, "u::rw-,u:" + std::to_string(Nobody().uid) + ":rw-,g::---,m::rw-,o::---");
      const int attr = ::setxattr(probe.c_str(), "user.probe", "1", 1, 0) == 0 ? 0 : errno;
      std::filesystem::remove(probe);
      if (acl == 0 && attr == 0 && ::chmod(pattern.c_str(), 0777) == 0) {
        path_ = pattern;
        return;
      }
      refused_ += base.string() + ": ACL " + std::strerror(acl) + ", user attribute " + std::strerror(attr) + "; ";
      std::filesystem::remove_all(pattern);
    }
  }
  ~Folder() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  const std::string& Path() const { return path_; }
  const std::string& Refused() const { return refused_; }

 private:
  std::string path_, refused_;
};

struct KeepCase {
  const char* what;
  bool daemonsFile;  // a file of daemon's saved by nobody, who cannot keep its owner; else nobody's saved by root
  mode_t mode;       // before
  const char* acl;   // before, beyond the mode; %u stands for nobody's id
  mode_t kept;       // after
};

const KeepCase kKeepCases[] = {
    {"plain 0640", false, 0640, nullptr, 0640},
    {"set-user-id and set-group-id, owner kept", false, 06755, nullptr, 06755},
    {"ACL: read and write for nobody alone", false, 0600, "u::rw-,u:%u:rw-,g::---,m::rw-,o::---", 0660},
    {"set-id bits of a file whose owner changes", true, 06775, nullptr, 0775},
};

TEST(ReplaceKeeps, OwnerGroupModeAclAndAttributesOfTheFileItReplaces) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: saves files of other users";
  const Folder folder;
  if (folder.Path().empty()) GTEST_SKIP() << "no file system here takes ACLs and user attributes: " << folder.Refused();
  const Ids nobody = Nobody(), daemon{UserId("daemon", 1), nobody.gid};
  for (const Writer& w : kWriters) {
    for (const KeepCase& c : kKeepCases) {
      SCOPED_TRACE(std::string(w.what) + ", " + c.what);
      const std::string path = folder.Path() + "/" + w.file;
      for (const auto& e : std::filesystem::directory_iterator(folder.Path())) std::filesystem::remove(e.path());
      dftest::WriteFile(path, w.before);
      const Ids owner = c.daemonsFile ? daemon : nobody;
      ASSERT_EQ(::chown(path.c_str(), owner.uid, owner.gid), 0);
      ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
      if (c.acl) {
        char acl[128];
        std::snprintf(acl, sizeof acl, c.acl, static_cast<unsigned>(nobody.uid));
        ASSERT_EQ(SetAcl(path, acl), 0);
      }
      ASSERT_EQ(::setxattr(path.c_str(), "user.origin", "line 3", 6, 0), 0);
      const std::string acl = AclText(path);

      if (c.daemonsFile) {
        ASSERT_TRUE(RunAs(nobody, [&] { return w.save(path); }));
      } else {
        ASSERT_TRUE(w.save(path));
      }
      EXPECT_NE(dftest::ReadText(path), w.before);
      struct stat st {};
      ASSERT_EQ(::stat(path.c_str(), &st), 0);
      EXPECT_EQ(st.st_uid, nobody.uid);  // kept, or the saver's own when it could not be kept
      EXPECT_EQ(st.st_gid, nobody.gid);
      EXPECT_EQ(st.st_mode & 07777, c.kept);
      EXPECT_EQ(AclText(path), acl);
      EXPECT_EQ(Attribute(path, "user.origin"), "line 3");
      EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), {}), 1);
      // The owner's own next save.
      EXPECT_TRUE(RunAs(nobody, [&] { return w.save(path); }));
    }
  }
}

// A new file is made as any new file is: 0666 less the umask.
TEST(ReplaceKeeps, ANewFileFollowsTheUmask) {
  for (const Writer& w : kWriters) {
    for (const mode_t mask : {077, 022, 0}) {
      SCOPED_TRACE(std::string(w.what) + ", umask " + std::to_string(mask));
      dftest::TempDir dir;
      const mode_t was = ::umask(mask);
      const bool saved = w.save(dir / w.file);
      ::umask(was);
      ASSERT_TRUE(saved);
      struct stat st {};
      ASSERT_EQ(::stat((dir / w.file).c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, 0666 & ~mask);
    }
  }
}

}  // namespace
