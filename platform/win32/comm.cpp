// Comm ports over termios. Each open port has a reader and a writer thread
// that serve its requests in order, so an overlapped request runs while the
// caller goes on and a synchronous one simply waits for its completion.
// Every wait polls the line together with the direction's wake-up eventfd,
// which aborts, cancels and closing write to. A port opens only a line of
// its own, and gives the line back the settings it found when it closes.
#include "comm.h"
#include "comm_saved_line.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "win32.h"

namespace win32 {
namespace {

constexpr std::int64_t kNoDeadline = INT64_MAX;
// How often a wait looks again at what no poll reports: the DSR line while
// output is held, the output queue while it drains (real milliseconds).
constexpr int kLineSliceMs = 5;
// Output is handed over in small pieces while DSR can hold it.
constexpr DWORD kDsrChunk = 64;

// "COM<n>", n 1..255 in decimal without leading zeros: n, else 0.
int PortNumber(const char* name) {
  if (!name || strncasecmp(name, "COM", 3) != 0) return 0;
  const char* digits = name + 3;
  const size_t len = std::strlen(digits);
  if (len == 0 || len > 3 || digits[0] == '0') return 0;
  int n = 0;
  for (size_t i = 0; i < len; ++i) {
    if (digits[i] < '0' || digits[i] > '9') return 0;
    n = n * 10 + (digits[i] - '0');
  }
  return n <= 255 ? n : 0;
}

DWORD LineError(int e) {
  switch (e) {
    case ENOTTY:
    case EINVAL:
    case ENOSYS:
    case EOPNOTSUPP: return ERROR_INVALID_FUNCTION;
    case EIO:
    case ENODEV:
    case ENXIO: return ERROR_BROKEN_PIPE;
    default: return ERROR_GEN_FAILURE;
  }
}

int Ioctl(int fd, unsigned long request, const void* arg) {
  while (::ioctl(fd, request, arg) != 0)
    if (errno != EINTR) return errno;
  return 0;
}

// The port's own modem lines.
class PortLines : public CommLines {
 public:
  explicit PortLines(int fd) : fd_(fd) {}
  DWORD GetModemStatus(DWORD* status) override {
    int bits = 0;
    if (int e = Ioctl(fd_, TIOCMGET, &bits)) return LineError(e);
    *status = ((bits & TIOCM_CTS) ? MS_CTS_ON : 0) | ((bits & TIOCM_DSR) ? MS_DSR_ON : 0) |
              ((bits & TIOCM_RNG) ? MS_RING_ON : 0) | ((bits & TIOCM_CAR) ? MS_RLSD_ON : 0);
    return ERROR_SUCCESS;
  }
  DWORD SetLines(DWORD lines) override { return Drive(TIOCMBIS, lines); }
  DWORD ClearLines(DWORD lines) override { return Drive(TIOCMBIC, lines); }
  DWORD SetBreak(bool on) override {
    int e = Ioctl(fd_, on ? TIOCSBRK : TIOCCBRK, nullptr);
    return e ? LineError(e) : ERROR_SUCCESS;
  }

 private:
  DWORD Drive(unsigned long request, DWORD lines) {
    const int bits = ((lines & COMM_LINE_DTR) ? TIOCM_DTR : 0) | ((lines & COMM_LINE_RTS) ? TIOCM_RTS : 0);
    int e = Ioctl(fd_, request, &bits);
    return e ? LineError(e) : ERROR_SUCCESS;
  }
  int fd_;
};

std::mutex factoryMutex;
CommLinesFactory& Factory() {
  static CommLinesFactory* factory = new CommLinesFactory;  // ports may open during exit
  return *factory;
}

// A time limit on the process clock. A wait polls in real time; at a fast
// clock (scale 0) the wait for the rest of the limit gets one short real
// window (clock::RealWaitFor) and then the clock skips what is left.
class ClockLimit {
 public:
  explicit ClockLimit(std::int64_t deadline = kNoDeadline) { Reset(deadline); }
  void Reset(std::int64_t deadline) {
    deadline_ = deadline;
    Rearm();
  }
  // After progress the silence starts anew.
  void Rearm() {
    if (deadline_ != kNoDeadline)
      windowEnd_ = std::chrono::steady_clock::now() + clock::RealWaitFor(deadline_ - clock::NowMs());
  }
  // Real milliseconds for the next poll, at most cap (-1: no cap).
  int PollMs(int cap) const {
    if (deadline_ == kNoDeadline) return cap;
    auto left = std::chrono::ceil<std::chrono::milliseconds>(windowEnd_ - std::chrono::steady_clock::now()).count();
    left = std::clamp<decltype(left)>(left, 0, INT32_MAX);
    return cap >= 0 ? std::min(static_cast<int>(left), cap) : static_cast<int>(left);
  }
  // After a poll that brought nothing: whether the limit has passed.
  bool Passed() {
    if (deadline_ == kNoDeadline) return false;
    const std::int64_t now = clock::NowMs();
    if (now >= deadline_) return true;
    if (std::chrono::steady_clock::now() < windowEnd_) return false;
    clock::SleepMs(deadline_ - now);
    return true;
  }

 private:
  std::int64_t deadline_ = kNoDeadline;
  std::chrono::steady_clock::time_point windowEnd_{};
};

std::int64_t DeadlineAfter(std::uint64_t ms) {
  const std::int64_t now = clock::NowMs();
  return ms >= static_cast<std::uint64_t>(kNoDeadline - now) ? kNoDeadline : now + static_cast<std::int64_t>(ms);
}

class Port : public detail::CommPort {
 public:
  Port(int fd, bool overlapped, std::shared_ptr<CommLines> lines, const DCB& dcb, detail::SavedLine found)
      : fd_(fd),
        overlapped_(overlapped),
        virtualLine_(detail::IsVirtualLine(fd)),
        found_(std::move(found)),
        lines_(std::move(lines)),
        dcb_(dcb) {}
  ~Port() override { Close(); }

  // Creates the wake-up descriptors and starts the threads; an error code on failure.
  DWORD Start() {
    for (Direction* d : {&rx_, &tx_}) {
      d->wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
      if (d->wakeFd < 0) return errno == EMFILE || errno == ENFILE ? ERROR_TOO_MANY_OPEN_FILES : ERROR_NO_SYSTEM_RESOURCES;
    }
    try {
      rx_.thread = std::thread([this] { Serve(rx_, true); });
      tx_.thread = std::thread([this] { Serve(tx_, false); });
    } catch (const std::system_error&) {
      return ERROR_NO_SYSTEM_RESOURCES;
    }
    return ERROR_SUCCESS;
  }

  bool Overlapped() const override { return overlapped_; }

  void Read(void* buffer, DWORD length, IoCompletionPtr done) override {
    Queue(rx_, buffer, length, std::move(done));
  }
  void Write(const void* buffer, DWORD length, IoCompletionPtr done) override {
    Queue(tx_, const_cast<void*>(buffer), length, std::move(done));
  }
  void Control(DWORD, const void*, DWORD, void*, DWORD, IoCompletionPtr done) override {
    done->Complete(ERROR_INVALID_FUNCTION, 0);
  }
  void Cancel() override {
    Abort(rx_);
    Abort(tx_);
  }

  void Close() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (closed_) return;
      closed_ = true;
    }
    Cancel();
    for (Direction* d : {&rx_, &tx_})
      if (d->thread.joinable()) d->thread.join();
    std::lock_guard<std::mutex> lock(mutex_);
    for (Direction* d : {&rx_, &tx_})
      if (d->wakeFd >= 0) ::close(d->wakeFd), d->wakeFd = -1;
    if (fd_ >= 0) {
      // Back to the settings the line had before the port.
      found_.Restore(fd_);
      ::ioctl(fd_, TIOCNXCL);
      ::close(fd_);  // drops the lock too
      fd_ = -1;
    }
    lines_.reset();
  }

  // The calls below run under the port's mutex, so the line stays open
  // until they are done. Each returns ERROR_SUCCESS or an error code.

  DWORD GetState(DCB* dcb) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_) return ERROR_INVALID_HANDLE;
    detail::LineSettings line;
    if (!detail::ReadLine(fd_, &line)) return LineError(errno);
    *dcb = dcb_;
    dcb->BaudRate = line.rate;
    if (!virtualLine_) {
      dcb->ByteSize = line.byteSize;
      dcb->Parity = line.parity;
      dcb->StopBits = line.stopBits;
    }
    dcb->fParity = line.parityCheck;
    dcb->fOutxCtsFlow = line.ctsFlow;
    dcb->fOutX = line.outX;
    dcb->fInX = line.inX;
    dcb->XonChar = line.xonChar;
    dcb->XoffChar = line.xoffChar;
    return ERROR_SUCCESS;
  }

  DWORD SetState(const DCB& dcb) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_) return ERROR_INVALID_HANDLE;
    detail::LineSettings line;
    line.rate = dcb.BaudRate;
    line.byteSize = dcb.ByteSize;
    line.parity = dcb.Parity;
    line.stopBits = dcb.StopBits;
    line.parityCheck = dcb.fParity;
    line.ctsFlow = dcb.fOutxCtsFlow;
    line.outX = dcb.fOutX;
    line.inX = dcb.fInX;
    line.xonChar = dcb.XonChar;
    line.xoffChar = dcb.XoffChar;
    if (DWORD e = detail::ApplyLine(fd_, line)) return e;
    dcb_ = dcb;
    // Handshake modes leave the line to the driver; it starts raised. A
    // toggled RTS rests low between writes. Lines a port lacks are no error.
    if (dcb.fDtrControl == DTR_CONTROL_DISABLE) lines_->ClearLines(COMM_LINE_DTR);
    else lines_->SetLines(COMM_LINE_DTR);
    if (dcb.fRtsControl == RTS_CONTROL_DISABLE || dcb.fRtsControl == RTS_CONTROL_TOGGLE)
      lines_->ClearLines(COMM_LINE_RTS);
    else lines_->SetLines(COMM_LINE_RTS);
    return ERROR_SUCCESS;
  }

  DWORD GetTimeouts(COMMTIMEOUTS* t) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_) return ERROR_INVALID_HANDLE;
    *t = timeouts_;
    return ERROR_SUCCESS;
  }

  DWORD SetTimeouts(const COMMTIMEOUTS& t) {
    if (t.ReadIntervalTimeout == MAXDWORD && t.ReadTotalTimeoutMultiplier == MAXDWORD &&
        t.ReadTotalTimeoutConstant == MAXDWORD)
      return ERROR_INVALID_PARAMETER;
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_) return ERROR_INVALID_HANDLE;
    timeouts_ = t;
    return ERROR_SUCCESS;
  }

  DWORD Setup() {
    std::lock_guard<std::mutex> lock(mutex_);
    return closed_ ? ERROR_INVALID_HANDLE : ERROR_SUCCESS;
  }

  DWORD Purge(DWORD flags) {
    if (flags & ~(PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR)) return ERROR_INVALID_PARAMETER;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (closed_) return ERROR_INVALID_HANDLE;
      if (flags & PURGE_TXCLEAR) ::tcflush(fd_, TCOFLUSH);
      if (flags & PURGE_RXCLEAR) ::tcflush(fd_, TCIFLUSH);
    }
    if (flags & PURGE_TXABORT) Abort(tx_);
    if (flags & PURGE_RXABORT) Abort(rx_);
    return ERROR_SUCCESS;
  }

  DWORD Escape(DWORD function) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_) return ERROR_INVALID_HANDLE;
    switch (function) {
      case SETXOFF: return ::tcflow(fd_, TCOOFF) == 0 ? ERROR_SUCCESS : LineError(errno);
      case SETXON: return ::tcflow(fd_, TCOON) == 0 ? ERROR_SUCCESS : LineError(errno);
      // A line under handshake belongs to the driver.
      case SETRTS:
      case CLRRTS:
        if (dcb_.fRtsControl == RTS_CONTROL_HANDSHAKE || dcb_.fRtsControl == RTS_CONTROL_TOGGLE)
          return ERROR_INVALID_PARAMETER;
        return function == SETRTS ? lines_->SetLines(COMM_LINE_RTS) : lines_->ClearLines(COMM_LINE_RTS);
      case SETDTR:
      case CLRDTR:
        if (dcb_.fDtrControl == DTR_CONTROL_HANDSHAKE) return ERROR_INVALID_PARAMETER;
        return function == SETDTR ? lines_->SetLines(COMM_LINE_DTR) : lines_->ClearLines(COMM_LINE_DTR);
      case SETBREAK: return lines_->SetBreak(true);
      case CLRBREAK: return lines_->SetBreak(false);
      default: return ERROR_INVALID_PARAMETER;
    }
  }

  DWORD ModemStatus(DWORD* status) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_) return ERROR_INVALID_HANDLE;
    return lines_->GetModemStatus(status);
  }

  DWORD SetLinesObject(std::shared_ptr<CommLines> lines) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_) return ERROR_INVALID_HANDLE;
    lines_ = lines ? std::move(lines) : std::make_shared<PortLines>(fd_);
    return ERROR_SUCCESS;
  }

 private:
  struct Request {
    char* buffer;
    DWORD length;
    IoCompletionPtr done;
    std::uint64_t generation;
  };
  struct Direction {
    std::deque<Request> queue;
    std::condition_variable cv;
    std::uint64_t generation = 0;  // bumped by every abort
    std::thread thread;
    int wakeFd = -1;
  };
  enum class Io { kOk, kHangUp, kFailed };

  void Queue(Direction& d, void* buffer, DWORD length, IoCompletionPtr done) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!closed_) {
        d.queue.push_back(Request{static_cast<char*>(buffer), length, std::move(done), d.generation});
        d.cv.notify_one();
        return;
      }
    }
    done->Complete(ERROR_OPERATION_ABORTED, 0);
  }

  // Ends the direction's queued and running requests.
  void Abort(Direction& d) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++d.generation;
    d.cv.notify_one();
    if (d.wakeFd >= 0) {
      const std::uint64_t one = 1;
      [[maybe_unused]] ssize_t n = ::write(d.wakeFd, &one, sizeof one);
    }
  }

  bool Aborted(const Direction& d, const Request& r) {
    std::lock_guard<std::mutex> lock(mutex_);
    return closed_ || r.generation != d.generation;
  }

  void Serve(Direction& d, bool reading) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      d.cv.wait(lock, [&] { return closed_ || !d.queue.empty(); });
      if (d.queue.empty()) return;
      Request r = std::move(d.queue.front());
      d.queue.pop_front();
      const bool aborted = closed_ || r.generation != d.generation;
      const COMMTIMEOUTS timeouts = timeouts_;
      lock.unlock();
      if (aborted) r.done->Complete(ERROR_OPERATION_ABORTED, 0);
      else if (reading) DoRead(d, r, timeouts);
      else DoWrite(d, r, timeouts);
      r.done.reset();
      lock.lock();
    }
  }

  // Waits for the line (events: POLLIN/POLLOUT; 0 to watch only the wake-up)
  // or a wake-up. Returns the line's revents, 0 when nothing came.
  short Wait(Direction& d, short events, int ms) {
    pollfd fds[2] = {{fd_, events, 0}, {d.wakeFd, POLLIN, 0}};
    pollfd* first = events ? fds : fds + 1;
    const nfds_t count = events ? 2 : 1;
    if (::poll(first, count, ms) <= 0) return 0;
    if (fds[1].revents) {
      std::uint64_t value;
      [[maybe_unused]] ssize_t n = ::read(d.wakeFd, &value, sizeof value);
    }
    return events ? fds[0].revents : 0;
  }

  // Takes what the line holds, up to length bytes in all.
  Io ReadSome(char* buffer, DWORD length, DWORD* got) {
    while (*got < length) {
      ssize_t n = ::read(fd_, buffer + *got, length - *got);
      if (n > 0) {
        *got += static_cast<DWORD>(n);
        continue;
      }
      if (n == 0) return Io::kHangUp;
      if (errno == EINTR) continue;
      if (errno == EAGAIN) return Io::kOk;
      return errno == EIO ? Io::kHangUp : Io::kFailed;
    }
    return Io::kOk;
  }

  // Reads as COMMTIMEOUTS says. ReadIntervalTimeout MAXDWORD with both totals
  // 0 returns at once with what is there; with totals that are not MAXDWORD
  // it returns at once when anything is there, else waits up to the total for
  // the whole length (multiplier MAXDWORD: for the first byte). Otherwise the
  // total (multiplier * length + constant, none when both are 0) and the
  // interval between bytes (none when 0) end the read.
  void DoRead(Direction& d, Request& r, const COMMTIMEOUTS& t) {
    DWORD got = 0;
    auto finish = [&](DWORD error) { r.done->Complete(error, got); };
    if (r.length == 0) return finish(ERROR_SUCCESS);
    const bool maxInterval = t.ReadIntervalTimeout == MAXDWORD;
    const bool atOnce = maxInterval && t.ReadTotalTimeoutMultiplier == 0 && t.ReadTotalTimeoutConstant == 0;
    const bool anyThere = maxInterval && !atOnce && t.ReadTotalTimeoutConstant != MAXDWORD;
    const bool firstByte = anyThere && t.ReadTotalTimeoutMultiplier == MAXDWORD;
    const DWORD need = firstByte ? 1 : r.length;
    std::int64_t total = kNoDeadline;
    if (firstByte) total = DeadlineAfter(t.ReadTotalTimeoutConstant);
    else if (!maxInterval || anyThere) {
      const std::uint64_t ms = std::uint64_t{t.ReadTotalTimeoutMultiplier} * r.length + t.ReadTotalTimeoutConstant;
      if (t.ReadTotalTimeoutMultiplier || t.ReadTotalTimeoutConstant) total = DeadlineAfter(ms);
    }
    const DWORD interval = maxInterval ? 0 : t.ReadIntervalTimeout;

    Io io = ReadSome(r.buffer, r.length, &got);
    if (atOnce && !got && io != Io::kOk) return finish(io == Io::kHangUp ? ERROR_BROKEN_PIPE : ERROR_READ_FAULT);
    if (atOnce || (anyThere && got > 0)) return finish(ERROR_SUCCESS);
    ClockLimit limit;
    auto deadline = [&] { return interval && got ? std::min(total, DeadlineAfter(interval)) : total; };
    limit.Reset(deadline());
    for (;;) {
      if (io == Io::kHangUp) return finish(got ? ERROR_SUCCESS : ERROR_BROKEN_PIPE);
      if (io == Io::kFailed) return finish(got ? ERROR_SUCCESS : ERROR_READ_FAULT);
      if (got >= need) return finish(ERROR_SUCCESS);
      const short revents = Wait(d, POLLIN, limit.PollMs(-1));
      if (Aborted(d, r)) return finish(ERROR_OPERATION_ABORTED);
      if (revents) {
        const DWORD before = got;
        io = ReadSome(r.buffer, r.length, &got);
        if (got > before) limit.Reset(deadline());
        else if (io == Io::kOk && (revents & (POLLHUP | POLLERR | POLLNVAL))) io = Io::kHangUp;
      } else if (limit.Passed()) {
        return finish(ERROR_SUCCESS);
      }
    }
  }

  // True while output waits for DSR.
  bool DsrHolds() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_ || !dcb_.fOutxDsrFlow) return false;
    DWORD status = 0;
    // A port without modem lines has no DSR to wait for.
    return lines_->GetModemStatus(&status) == ERROR_SUCCESS && !(status & MS_DSR_ON);
  }

  bool DsrFlow() {
    std::lock_guard<std::mutex> lock(mutex_);
    return dcb_.fOutxDsrFlow;
  }

  // Writes as COMMTIMEOUTS says: the total is multiplier * length + constant,
  // none when both are 0. A write is done when the line has sent it; what is
  // still queued at the time-out does not count as written.
  void DoWrite(Direction& d, Request& r, const COMMTIMEOUTS& t) {
    DWORD sent = 0;
    auto finish = [&](DWORD error) { r.done->Complete(error, sent); };
    std::int64_t total = kNoDeadline;
    if (t.WriteTotalTimeoutMultiplier || t.WriteTotalTimeoutConstant)
      total = DeadlineAfter(std::uint64_t{t.WriteTotalTimeoutMultiplier} * r.length + t.WriteTotalTimeoutConstant);
    ClockLimit limit(total);
    while (sent < r.length) {
      if (Aborted(d, r)) return finish(ERROR_OPERATION_ABORTED);
      const bool dsrFlow = DsrFlow();
      if (dsrFlow && DsrHolds()) {
        Wait(d, 0, limit.PollMs(kLineSliceMs));
        if (Aborted(d, r)) return finish(ERROR_OPERATION_ABORTED);
        if (DsrHolds() && limit.Passed()) return finish(ERROR_SUCCESS);
        continue;
      }
      const DWORD piece = dsrFlow ? std::min(kDsrChunk, r.length - sent) : r.length - sent;
      const ssize_t n = ::write(fd_, r.buffer + sent, piece);
      if (n > 0) {
        sent += static_cast<DWORD>(n);
        limit.Rearm();
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EIO) return finish(ERROR_BROKEN_PIPE);
      if (n < 0 && errno != EAGAIN) return finish(ERROR_WRITE_FAULT);
      const short revents = Wait(d, POLLOUT, limit.PollMs(dsrFlow ? kLineSliceMs : -1));
      if (Aborted(d, r)) return finish(ERROR_OPERATION_ABORTED);
      if (revents & (POLLHUP | POLLERR | POLLNVAL)) return finish(ERROR_BROKEN_PIPE);
      if (!revents && limit.Passed()) return finish(ERROR_SUCCESS);
    }
    // Drain: the output queue has no poll event for running empty.
    for (;;) {
      int queued = 0;
      if (::ioctl(fd_, TIOCOUTQ, &queued) != 0 || queued <= 0) return finish(ERROR_SUCCESS);
      const DWORD unsent = std::min<DWORD>(static_cast<DWORD>(queued), r.length);
      Wait(d, 0, limit.PollMs(kLineSliceMs));
      if (Aborted(d, r)) {
        sent = r.length - unsent;
        return finish(ERROR_OPERATION_ABORTED);
      }
      if (limit.Passed()) {
        if (::ioctl(fd_, TIOCOUTQ, &queued) == 0 && queued > 0)
          sent = r.length - std::min<DWORD>(static_cast<DWORD>(queued), r.length);
        return finish(ERROR_SUCCESS);
      }
    }
  }

  int fd_;
  const bool overlapped_;
  const bool virtualLine_;  // framing held here, not by the driver
  const detail::SavedLine found_;
  std::mutex mutex_;
  bool closed_ = false;
  std::shared_ptr<CommLines> lines_;
  DCB dcb_;
  COMMTIMEOUTS timeouts_{};
  Direction rx_, tx_;
};

std::shared_ptr<Port> PortOf(HANDLE h) {
  auto port = std::static_pointer_cast<Port>(detail::CommPortOf(h));
  return port;
}

BOOL Result(DWORD error) {
  SetLastError(error);
  return error == ERROR_SUCCESS ? TRUE : FALSE;
}

// Runs a call on the port behind h.
template <class Call>
BOOL OnPort(HANDLE h, Call call) {
  auto port = PortOf(h);
  if (!port) return FALSE;
  return Result(call(*port));
}

DWORD OpenError(int e) {
  switch (e) {
    case ENOENT:
    case ENOTDIR:
    case ENXIO:
    case ENODEV:
    case EIO: return ERROR_FILE_NOT_FOUND;  // a node without a port behind it
    case EACCES:
    case EPERM:
    case EBUSY:
    case EISDIR:
    case EROFS: return ERROR_ACCESS_DENIED;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    default: return ERROR_GEN_FAILURE;
  }
}

}  // namespace

std::string CommPortNode(const std::string& port) {
  const int n = PortNumber(port.c_str());
  if (!n) return {};
  const std::string key = "COM" + std::to_string(n);
  const AnsiString file = PlatformSettingsFile();
  char value[MAX_PATH * 4] = {};
  GetPrivateProfileStringA("Comm", key.c_str(), "", value, sizeof value, file.c_str());
  if (!*value) return "/dev/ttyS" + std::to_string(n - 1);
  std::string node = FileSystemName(value);
  if (node[0] != '/') node = FileSystemName(ProgramFolder()) + node;
  return node;
}

void SetCommLinesFactory(CommLinesFactory factory) {
  std::lock_guard<std::mutex> lock(factoryMutex);
  Factory() = std::move(factory);
}

namespace detail {

bool IsCommName(const char* name) {
  return name && strncasecmp(name, "COM", 3) == 0 && name[3] >= '0' && name[3] <= '9';
}

std::shared_ptr<CommPort> OpenCommPort(const char* name, DWORD flags, DWORD* error) {
  const int number = PortNumber(name);
  if (!number) {
    *error = ERROR_FILE_NOT_FOUND;
    return nullptr;
  }
  const std::string port = "COM" + std::to_string(number);
  const std::string node = CommPortNode(port);
  const int fd = ::open(node.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *error = OpenError(errno);
    return nullptr;
  }
  auto fail = [&](DWORD e) -> std::shared_ptr<CommPort> {
    ::close(fd);
    *error = e;
    return nullptr;
  };
  // Nothing is changed before the node has shown itself a line.
  termios tio{};
  detail::SavedLine found;
  if (!detail::IsLineNode(fd) || ::tcgetattr(fd, &tio) != 0 || !found.Save(fd)) return fail(ERROR_INVALID_NAME);
  // One open at a time, this process included: the lock belongs to this open
  // file description; TIOCEXCL also stops opens that do not ask for the lock.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return fail(errno == EWOULDBLOCK ? ERROR_ACCESS_DENIED : OpenError(errno));
  ::ioctl(fd, TIOCEXCL);
  // Raw bytes, 8N1 without flow control at the line's current rate, until
  // SetCommState says otherwise. VMIN 1 makes an empty read EAGAIN, so that a
  // read of 0 means the line hung up.
  ::cfmakeraw(&tio);
  tio.c_cflag &= ~(PARODD | CSTOPB | CMSPAR | CRTSCTS);
  tio.c_cflag |= CLOCAL | CREAD;
  tio.c_iflag &= ~(IXOFF | IXANY | INPCK);
  tio.c_cc[VMIN] = 1;
  tio.c_cc[VTIME] = 0;
  if (::tcsetattr(fd, TCSANOW, &tio) != 0) {
    const int e = errno;
    found.Restore(fd);
    ::ioctl(fd, TIOCNXCL);
    return fail(LineError(e));
  }
  // As a freshly opened Windows port: nothing left over from before.
  ::tcflush(fd, TCIOFLUSH);

  DCB dcb;
  dcb.fDtrControl = DTR_CONTROL_ENABLE;
  dcb.fRtsControl = RTS_CONTROL_ENABLE;
  dcb.XonLim = 2048;
  dcb.XoffLim = 512;
  LineSettings line;
  ReadLine(fd, &line);
  dcb.BaudRate = line.rate;
  dcb.ByteSize = line.byteSize;
  dcb.Parity = line.parity;
  dcb.StopBits = line.stopBits;
  dcb.XonChar = line.xonChar;
  dcb.XoffChar = line.xoffChar;
  std::shared_ptr<CommLines> lines;
  {
    std::lock_guard<std::mutex> lock(factoryMutex);
    if (Factory()) lines = Factory()(port, node);
  }
  if (!lines) lines = std::make_shared<PortLines>(fd);
  auto object = std::make_shared<Port>(fd, (flags & FILE_FLAG_OVERLAPPED) != 0, std::move(lines), dcb, std::move(found));
  if (DWORD e = object->Start()) {
    *error = e;
    return nullptr;  // Close (in the destructor) closes the line
  }
  return object;
}

}  // namespace detail

BOOL SetupComm(HANDLE h, DWORD, DWORD) {
  return OnPort(h, [](Port& p) { return p.Setup(); });
}

BOOL GetCommState(HANDLE h, LPDCB dcb) {
  if (!dcb) return Result(ERROR_INVALID_PARAMETER);
  return OnPort(h, [&](Port& p) { return p.GetState(dcb); });
}

BOOL SetCommState(HANDLE h, LPDCB dcb) {
  if (!dcb) return Result(ERROR_INVALID_PARAMETER);
  return OnPort(h, [&](Port& p) { return p.SetState(*dcb); });
}

BOOL GetCommTimeouts(HANDLE h, LPCOMMTIMEOUTS timeouts) {
  if (!timeouts) return Result(ERROR_INVALID_PARAMETER);
  return OnPort(h, [&](Port& p) { return p.GetTimeouts(timeouts); });
}

BOOL SetCommTimeouts(HANDLE h, LPCOMMTIMEOUTS timeouts) {
  if (!timeouts) return Result(ERROR_INVALID_PARAMETER);
  return OnPort(h, [&](Port& p) { return p.SetTimeouts(*timeouts); });
}

BOOL PurgeComm(HANDLE h, DWORD flags) {
  return OnPort(h, [&](Port& p) { return p.Purge(flags); });
}

BOOL EscapeCommFunction(HANDLE h, DWORD function) {
  return OnPort(h, [&](Port& p) { return p.Escape(function); });
}

BOOL GetCommModemStatus(HANDLE h, DWORD* modemStat) {
  if (!modemStat) return Result(ERROR_INVALID_PARAMETER);
  return OnPort(h, [&](Port& p) { return p.ModemStatus(modemStat); });
}

BOOL SetCommBreak(HANDLE h) { return EscapeCommFunction(h, SETBREAK); }
BOOL ClearCommBreak(HANDLE h) { return EscapeCommFunction(h, CLRBREAK); }

BOOL SetCommLines(HANDLE h, std::shared_ptr<CommLines> lines) {
  return OnPort(h, [&](Port& p) { return p.SetLinesObject(std::move(lines)); });
}

}  // namespace win32
