// The other end of a serial line: a pseudo terminal whose slave stands in
// for the port's device node, and whose master the test reads and writes.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <initializer_list>
#include <string>
#include <string_view>

namespace siotest {


class PtyPeer {
 public:
  PtyPeer() {
    char name[256] = {};
    if (::openpty(&master_, &slave_, name, nullptr, nullptr) != 0) {
      master_ = slave_ = -1;
      return;
    }
    slavePath_ = name;
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    ::fcntl(master_, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave_, F_SETFD, FD_CLOEXEC);
  }
  ~PtyPeer() {
    CloseMaster();
    if (slave_ >= 0) ::close(slave_);
  }
  PtyPeer(const PtyPeer&) = delete;
  PtyPeer& operator=(const PtyPeer&) = delete;

  bool Ok() const { return slave_ >= 0; }
  int Master() const { return master_; }
  // The test's own hold on the line: settings are read here, and the line
  // stays up while the port is closed and opened again.
  int Slave() const { return slave_; }
  const std::string& SlavePath() const { return slavePath_; }

  // Writes every byte (waiting for room up to realMs); false when it could not.
  bool Send(std::string_view bytes, int realMs = 5000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(realMs);
    while (!bytes.empty()) {
      const ssize_t n = ::write(master_, bytes.data(), bytes.size());
      if (n > 0) {
        bytes.remove_prefix(static_cast<std::size_t>(n));
        continue;
      }
      if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
      if (!waitFor(POLLOUT, end)) return false;
    }
    return true;
  }

  // Reads until count bytes came or realMs passed; what came.
  std::string Receive(std::size_t count, int realMs = 5000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(realMs);
    std::string got;
    char buf[4096];
    while (got.size() < count) {
      const ssize_t n = ::read(master_, buf, std::min(sizeof buf, count - got.size()));
      if (n > 0) {
        got.append(buf, static_cast<std::size_t>(n));
        continue;
      }
      if (n < 0 && errno != EAGAIN && errno != EINTR) break;
      if (!waitFor(POLLIN, end)) break;
    }
    return got;
  }

  // The peer hangs up.
  void CloseMaster() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
  }

  // A port table in folder's KltPlatform.ini that puts each port on this line.
  void MapPorts(const std::string& folder, std::initializer_list<const char*> ports) const {
    std::ofstream ini(folder + "/KltPlatform.ini", std::ios::binary);
    ini << "[Comm]\r\n";
    for (const char* p : ports) ini << p << "=" << slavePath_ << "\r\n";
  }

 private:
  bool waitFor(short events, std::chrono::steady_clock::time_point end) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{master_, events, 0};
    return ::poll(&p, 1, static_cast<int>(left.count())) > 0 && (p.revents & events);
  }

  int master_ = -1;
  int slave_ = -1;
  std::string slavePath_;
};

}  // namespace siotest
