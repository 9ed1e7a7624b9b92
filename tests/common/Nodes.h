// Files that are not plain files, made in a scratch folder: what a save or
// an INI write must leave as it is.
#pragma once

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace klt_test {

// A character device (the numbers of /dev/null, made here, never the
// system's own node), a FIFO, a socket.
enum class Node { CharDevice, Fifo, Socket };

// errno, 0 when made. A character device needs the right to make devices:
// EPERM without it.
inline int MakeNode(Node kind, const std::string& path) {
  switch (kind) {
    case Node::CharDevice: return ::mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0 ? 0 : errno;
    case Node::Fifo: return ::mkfifo(path.c_str(), 0666) == 0 ? 0 : errno;
    case Node::Socket: {
      sockaddr_un addr{};
      addr.sun_family = AF_UNIX;
      if (path.size() >= sizeof addr.sun_path) return ENAMETOOLONG;
      std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
      const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (fd < 0) return errno;
      const int error = ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0 ? 0 : errno;
      ::close(fd);  // the name stays
      return error;
    }
  }
  return EINVAL;
}

inline bool MayNotMakeNode(Node kind, int error) { return kind == Node::CharDevice && (error == EPERM || error == EACCES); }

// Every name under a folder with what it is (kind, file, device number,
// size, a link's text), sorted: equal states show that nothing changed.
inline std::vector<std::string> FolderState(const std::string& folder) {
  std::vector<std::string> state;
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
    struct stat st {};
    ::lstat(e.path().c_str(), &st);
    std::string line = e.path().string() + " mode " + std::to_string(st.st_mode) + " ino " + std::to_string(st.st_ino) +
                       " dev " + std::to_string(st.st_rdev) + " size " + std::to_string(st.st_size);
    if (S_ISLNK(st.st_mode)) line += " -> " + std::filesystem::read_symlink(e.path()).string();
    state.push_back(line);
  }
  std::sort(state.begin(), state.end());
  return state;
}

}  // namespace klt_test
