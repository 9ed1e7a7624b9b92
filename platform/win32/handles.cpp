// Handles, files, devices, events and overlapped I/O.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_set>

#include "plain_file.h"
#include "win32.h"

namespace win32 {
namespace {

// Per thread, like GetLastError. Some calls set ERROR_SUCCESS on success and others leave it as it
// was.
thread_local DWORD lastError = ERROR_SUCCESS;

// Base of every table entry. The virtual destructor lets shared_ptr<Object> free the real kind,
// and lets dynamic_pointer_cast tell the kinds apart.
struct Object {
  virtual ~Object() = default;
};

struct EventObject : Object {
  std::mutex mutex;
  std::condition_variable cv;
  bool signaled = false;
  bool manualReset = false;

  // Notifies after unlocking. notify_all wakes every waiter, and for an auto-reset event the first
  // waiter clears signaled, so the others find the predicate false and wait again.
  void Set() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      signaled = true;
    }
    cv.notify_all();
  }
  void Reset() {
    std::lock_guard<std::mutex> lock(mutex);
    signaled = false;
  }
  // True when signalled within ms clock milliseconds (INFINITE: no limit).
  bool Wait(DWORD ms) {
    std::unique_lock<std::mutex> lock(mutex);
    auto ready = [&] { return signaled; };
    bool ok;
    if (ms == INFINITE) {
      cv.wait(lock, ready);
      ok = true;
    } else {
      ok = clock::WaitFor(cv, lock, ms, ready);
    }
    // An auto-reset event is consumed only by a wait that succeeded. A timed-out wait leaves the
    // state alone.
    if (ok && !manualReset) signaled = false;
    return ok;
  }
};

// Owns the descriptor, which closes only when the last holder lets go. A transfer thread holding a
// copy therefore keeps it open past CloseHandle.
struct FileObject : Object {
  int fd = -1;
  bool overlapped = false;
  ~FileObject() override {
    if (fd >= 0) ::close(fd);
  }
};

struct DeviceObject : Object {
  std::unique_ptr<DeviceFile> file;
  bool overlapped = false;
};

// A comm port: set once at open, so every call may hold it while another
// thread closes the handle.
struct CommObject : Object {
  // A shared_ptr, so a call that fetched it keeps the port alive after CloseHandle removes the
  // handle.
  std::shared_ptr<detail::CommPort> port;
};

// Every completion wakes the waiters of GetOverlappedResult; they look at
// their own OVERLAPPED to see whether it was theirs. An OVERLAPPED stays in
// `inFlight` until its completion has also signalled the event, so nobody
// starts the next request on that event while a late signal is still due.
std::mutex completionMutex;
// Notified after each completion leaves inFlight. GetOverlappedResult waits on it.
std::condition_variable completionCv;
// Keyed by the caller's OVERLAPPED address. RunRequest inserts before starting, and the completion
// erases last.
std::unordered_set<const OVERLAPPED*> inFlight;

// Maps numbers to objects under one mutex. Numbers only grow (the first is 0x104, then 0x108), so
// a closed handle's number finds nothing later.
class HandleTable {
 public:
  HANDLE Add(std::shared_ptr<Object> object) {
    std::lock_guard<std::mutex> lock(mutex_);
    next_ += 4;
    objects_[next_] = std::move(object);
    return reinterpret_cast<HANDLE>(next_);
  }
  // Returns a shared copy, so the object outlives a concurrent Remove for as long as the caller
  // keeps it.
  std::shared_ptr<Object> Get(HANDLE h) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = objects_.find(reinterpret_cast<std::uintptr_t>(h));
    return it == objects_.end() ? nullptr : it->second;
  }
  std::shared_ptr<Object> Remove(HANDLE h) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = objects_.find(reinterpret_cast<std::uintptr_t>(h));
    if (it == objects_.end()) return nullptr;
    auto object = std::move(it->second);
    objects_.erase(it);
    return object;
  }

 private:
  std::mutex mutex_;
  std::uintptr_t next_ = 0x100;
  std::map<std::uintptr_t, std::shared_ptr<Object>> objects_;
};

HandleTable& Handles() {
  static HandleTable* table = new HandleTable;  // never destroyed: handles may be closed during exit
  return *table;
}

// Null both for an unknown handle and for one of another kind, and both cases set
// ERROR_INVALID_HANDLE.
template <class T>
std::shared_ptr<T> GetAs(HANDLE h) {
  auto object = std::dynamic_pointer_cast<T>(Handles().Get(h));
  if (!object) lastError = ERROR_INVALID_HANDLE;
  return object;
}

// Internal serves as the atomic status word: STATUS_PENDING_VALUE while running, then the Windows
// error (0 for success). The release store pairs with acquire loads, so InternalHigh written
// before the store is seen by readers.
std::atomic_ref<ULONG_PTR> Status(OVERLAPPED* ov) { return std::atomic_ref<ULONG_PTR>(ov->Internal); }

// Completion of an overlapped request: fills the OVERLAPPED and signals its event.
class OverlappedCompletion : public IoCompletion {
 public:
  OverlappedCompletion(OVERLAPPED* ov, std::shared_ptr<EventObject> event) : ov_(ov), event_(std::move(event)) {}
  // The order matters. Results are written, then the event is set, and only then does the
  // OVERLAPPED leave inFlight. Anyone who sees the request done can reuse the event without a late
  // Set landing on the next request.
  void Complete(DWORD error, DWORD bytes) override {
    OVERLAPPED* ov = ov_;
    {
      std::lock_guard<std::mutex> lock(completionMutex);
      ov->InternalHigh = bytes;
      Status(ov).store(error, std::memory_order_release);
    }
    if (event_) event_->Set();
    {
      std::lock_guard<std::mutex> lock(completionMutex);
      inFlight.erase(ov);
    }
    completionCv.notify_all();
  }

 private:
  // The caller's OVERLAPPED must stay valid until Complete runs.
  OVERLAPPED* ov_;
  std::shared_ptr<EventObject> event_;
};

// Completion that a synchronous caller waits for.
class SyncCompletion : public IoCompletion {
 public:
  void Complete(DWORD error, DWORD bytes) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      error_ = error;
      bytes_ = bytes;
      done_ = true;
    }
    cv_.notify_all();
  }
  // Waits with no limit, relying on the IoCompletion rule that Complete runs exactly once.
  void Wait(DWORD* error, DWORD* bytes) {
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait(lock, [&] { return done_; });
    *error = error_;
    *bytes = bytes_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool done_ = false;
  DWORD error_ = 0;
  DWORD bytes_ = 0;
};

// Matches the four characters backslash, backslash, dot, backslash. Callers skip four to reach the
// device name.
bool IsDevicePath(const char* name) { return std::strncmp(name, "\\\\.\\", 4) == 0; }

// Runs one request of a kind that completes through an IoCompletion, in the
// manner the handle and the caller's OVERLAPPED ask for.
template <class Start>
BOOL RunRequest(bool overlappedHandle, OVERLAPPED* ov, DWORD* transferred, Start start) {
  // Every path but the overlapped one may fill transferred. The overlapped path does so only when
  // done at once.
  if (transferred && !(overlappedHandle && ov)) *transferred = 0;
  // A request is overlapped only when the handle was opened overlapped and an OVERLAPPED is given.
  // A synchronous handle blocks even with one.
  if (overlappedHandle && ov) {
    std::shared_ptr<EventObject> event;
    if (ov->hEvent) {
      event = std::dynamic_pointer_cast<EventObject>(Handles().Get(ov->hEvent));
      // Cleared before starting, so a signal left by an earlier request does not pass for this
      // one. An hEvent that is no event is ignored.
      if (event) event->Reset();
    }
    ov->InternalHigh = 0;
    // Pending is stored and registered before start, so a GetOverlappedResult racing with start
    // sees a pending request.
    Status(ov).store(STATUS_PENDING_VALUE, std::memory_order_release);
    {
      std::lock_guard<std::mutex> lock(completionMutex);
      inFlight.insert(ov);
    }
    // The device may complete inside this call, on another thread, or later.
    start(std::make_shared<OverlappedCompletion>(ov, event));
    {
      // Done at once only when the completion has run to its end (event set too).
      std::lock_guard<std::mutex> lock(completionMutex);
      // Still registered means not finished to the end. The caller must then use
      // GetOverlappedResult.
      if (inFlight.count(ov)) {
        lastError = ERROR_IO_PENDING;
        return FALSE;
      }
    }
    ULONG_PTR status = Status(ov).load(std::memory_order_acquire);
    if (transferred) *transferred = static_cast<DWORD>(ov->InternalHigh);
    if (status != 0) {
      lastError = static_cast<DWORD>(status);
      return FALSE;
    }
    return TRUE;
  }
  // Synchronous path: blocks until Complete, whichever thread calls it.
  auto sync = std::make_shared<SyncCompletion>();
  start(sync);
  DWORD error = 0, bytes = 0;
  sync->Wait(&error, &bytes);
  if (transferred) *transferred = bytes;
  if (ov) {
    // A synchronous handle still reports through the caller's OVERLAPPED.
    ov->InternalHigh = bytes;
    Status(ov).store(error, std::memory_order_release);
    if (ov->hEvent)
      if (auto event = std::dynamic_pointer_cast<EventObject>(Handles().Get(ov->hEvent))) event->Set();
  }
  if (error != 0) {
    lastError = error;
    return FALSE;
  }
  return TRUE;
}

}  // namespace

DWORD GetLastError() { return lastError; }
void SetLastError(DWORD error) { lastError = error; }

// Chooses among three kinds: COM names go to the comm layer, other device paths to the installed
// namespace, and the rest open as plain files.
HANDLE CreateFileA(LPCSTR fileName, DWORD access, DWORD shareMode, SECURITY_ATTRIBUTES*, DWORD disposition,
                   DWORD flags, HANDLE) {
  (void)shareMode;  // share modes are not enforced
  if (!fileName || !*fileName) {
    lastError = ERROR_PATH_NOT_FOUND;
    return INVALID_HANDLE_VALUE;
  }
  // Checked before the namespace, so an installed namespace never gets COM names.
  if (IsDevicePath(fileName) && detail::IsCommName(fileName + 4)) {
    DWORD error = ERROR_FILE_NOT_FOUND;
    auto port = detail::OpenCommPort(fileName + 4, flags, &error);
    if (!port) {
      // An opener that fails with error 0 is reported as ERROR_FILE_NOT_FOUND. The device branch
      // below does the same.
      lastError = error ? error : ERROR_FILE_NOT_FOUND;
      return INVALID_HANDLE_VALUE;
    }
    auto object = std::make_shared<CommObject>();
    object->port = std::move(port);
    lastError = ERROR_SUCCESS;
    return Handles().Add(object);
  }
  if (IsDevicePath(fileName)) {
    DeviceNamespace* ns = GetDeviceNamespace();
    if (!ns) {
      lastError = ERROR_FILE_NOT_FOUND;
      return INVALID_HANDLE_VALUE;
    }
    DWORD error = ERROR_FILE_NOT_FOUND;
    auto file = ns->Open(fileName + 4, access, flags, &error);
    if (!file) {
      lastError = error ? error : ERROR_FILE_NOT_FOUND;
      return INVALID_HANDLE_VALUE;
    }
    auto object = std::make_shared<DeviceObject>();
    object->file = std::move(file);
    // Only namespace devices record the flag here. A comm port answers Overlapped() itself.
    object->overlapped = (flags & FILE_FLAG_OVERLAPPED) != 0;
    lastError = ERROR_SUCCESS;
    return Handles().Add(object);
  }

  int oflags = 0;
  const bool r = access & GENERIC_READ, w = access & GENERIC_WRITE;
  // Access with neither read nor write opens read-only.
  oflags |= (r && w) ? O_RDWR : w ? O_WRONLY : O_RDONLY;
  switch (disposition) {
    case CREATE_NEW: oflags |= O_CREAT | O_EXCL; break;
    case CREATE_ALWAYS: oflags |= O_CREAT | O_TRUNC; break;
    case OPEN_EXISTING: break;
    case OPEN_ALWAYS: oflags |= O_CREAT; break;
    case TRUNCATE_EXISTING: oflags |= O_TRUNC; break;
    // An unknown disposition fails before the file system is touched.
    default: lastError = ERROR_INVALID_PARAMETER; return INVALID_HANDLE_VALUE;
  }
  const std::string path = FileSystemName(fileName);
  struct stat st {};
  const bool existed = ::stat(path.c_str(), &st) == 0;  // for the answer only; the open decides
  // A file path names a file on a disk, as it does on Windows: no folder,
  // device, FIFO or socket, and none of the kernel's proc and sys controls.
  const int fd = OpenPlainFile(path, oflags, 0644, true);
  if (fd < 0) {
    lastError = ErrorFromErrno(errno);
    return INVALID_HANDLE_VALUE;
  }
  auto object = std::make_shared<FileObject>();
  object->fd = fd;
  object->overlapped = (flags & FILE_FLAG_OVERLAPPED) != 0;
  // Success with ERROR_ALREADY_EXISTS. For example, OPEN_ALWAYS on an existing file returns a
  // valid handle with that last error.
  lastError = (existed && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS)) ? ERROR_ALREADY_EXISTS
                                                                                       : ERROR_SUCCESS;
  return Handles().Add(object);
}

// Removes the entry first, so later calls with h fail. Calls that already fetched the object keep
// it alive.
BOOL CloseHandle(HANDLE h) {
  auto object = Handles().Remove(h);
  if (!object) {
    lastError = ERROR_INVALID_HANDLE;
    return FALSE;
  }
  if (auto device = std::dynamic_pointer_cast<DeviceObject>(object)) {
    // Closing ends the open at once; requests still in flight hold what they need.
    device->file.reset();
  }
  // Close ends the port's pending requests. Events and files just lose the table's reference.
  if (auto comm = std::dynamic_pointer_cast<CommObject>(object)) comm->port->Close();
  return TRUE;
}

namespace {

// A file transfer: synchronous at the file position, or overlapped at the
// OVERLAPPED's offset on a thread of its own (always pending, as a busy
// disk would be).
template <bool Reading>
BOOL FileTransfer(const std::shared_ptr<FileObject>& file, void* buffer, DWORD length, DWORD* done, OVERLAPPED* ov) {
  // Captures the FileObject by shared_ptr, so a detached thread keeps the descriptor open. A
  // zero-byte read with length above 0 is ERROR_HANDLE_EOF on an overlapped handle, but success
  // with 0 bytes on a synchronous one.
  auto io = [file, buffer, length](bool positioned, off_t offset, const IoCompletionPtr& completion) {
    ssize_t n;
    if constexpr (Reading)
      n = positioned ? ::pread(file->fd, buffer, length, offset) : ::read(file->fd, buffer, length);
    else
      n = positioned ? ::pwrite(file->fd, buffer, length, offset) : ::write(file->fd, buffer, length);
    if (n < 0) completion->Complete(ErrorFromErrno(errno), 0);
    else if (Reading && file->overlapped && n == 0 && length > 0) completion->Complete(ERROR_HANDLE_EOF, 0);
    else completion->Complete(0, static_cast<DWORD>(n));
  };
  if (file->overlapped && ov) {
    // Example: OffsetHigh 1 and Offset 0 give byte 4294967296.
    const off_t offset = static_cast<off_t>((static_cast<std::uint64_t>(ov->OffsetHigh) << 32) | ov->Offset);
    return RunRequest(true, ov, done, [&](IoCompletionPtr completion) {
      // Each overlapped request runs on its own detached thread, which holds the completion.
      std::thread([io, offset, completion] { io(true, offset, completion); }).detach();
    });
  }
  // A synchronous handle with an OVERLAPPED uses its offset through pread or pwrite. Without one,
  // the current file position is used.
  return RunRequest(false, ov, done, [&](IoCompletionPtr completion) {
    if (ov) io(true, static_cast<off_t>((static_cast<std::uint64_t>(ov->OffsetHigh) << 32) | ov->Offset), completion);
    else io(false, 0, completion);
  });
}

}  // namespace

// Tries device, then comm port, then file. Events and unknown handles give ERROR_INVALID_HANDLE.
BOOL ReadFile(HANDLE h, LPVOID buffer, DWORD toRead, DWORD* read, LPOVERLAPPED ov) {
  auto object = Handles().Get(h);
  if (auto device = std::dynamic_pointer_cast<DeviceObject>(object)) {
    return RunRequest(device->overlapped, ov, read,
                      [&](IoCompletionPtr c) { device->file->Read(buffer, toRead, std::move(c)); });
  }
  if (auto comm = std::dynamic_pointer_cast<CommObject>(object)) {
    return RunRequest(comm->port->Overlapped(), ov, read,
                      [&](IoCompletionPtr c) { comm->port->Read(buffer, toRead, std::move(c)); });
  }
  if (auto file = std::dynamic_pointer_cast<FileObject>(object)) return FileTransfer<true>(file, buffer, toRead, read, ov);
  lastError = ERROR_INVALID_HANDLE;
  return FALSE;
}

BOOL WriteFile(HANDLE h, LPCVOID buffer, DWORD toWrite, DWORD* written, LPOVERLAPPED ov) {
  auto object = Handles().Get(h);
  if (auto device = std::dynamic_pointer_cast<DeviceObject>(object)) {
    return RunRequest(device->overlapped, ov, written,
                      [&](IoCompletionPtr c) { device->file->Write(buffer, toWrite, std::move(c)); });
  }
  if (auto comm = std::dynamic_pointer_cast<CommObject>(object)) {
    return RunRequest(comm->port->Overlapped(), ov, written,
                      [&](IoCompletionPtr c) { comm->port->Write(buffer, toWrite, std::move(c)); });
  }
  if (auto file = std::dynamic_pointer_cast<FileObject>(object))
    return FileTransfer<false>(file, const_cast<void*>(buffer), toWrite, written, ov);
  lastError = ERROR_INVALID_HANDLE;
  return FALSE;
}

// Only namespace devices take controls. A comm port, file or event gives ERROR_INVALID_FUNCTION,
// while an unknown handle gives ERROR_INVALID_HANDLE.
BOOL DeviceIoControl(HANDLE h, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize, DWORD* returned,
                     LPOVERLAPPED ov) {
  auto object = Handles().Get(h);
  auto device = std::dynamic_pointer_cast<DeviceObject>(object);
  if (!device) {
    lastError = object ? ERROR_INVALID_FUNCTION : ERROR_INVALID_HANDLE;
    return FALSE;
  }
  return RunRequest(device->overlapped, ov, returned, [&](IoCompletionPtr c) {
    device->file->Control(code, in, inSize, out, outSize, std::move(c));
  });
}

// The handle is not consulted; the result comes from the OVERLAPPED alone.
BOOL GetOverlappedResult(HANDLE h, LPOVERLAPPED ov, DWORD* transferred, BOOL wait) {
  if (!ov) {
    lastError = ERROR_INVALID_PARAMETER;
    return FALSE;
  }
  (void)h;
  {
    std::unique_lock<std::mutex> lock(completionMutex);
    // Not registered means finished, or never started through RunRequest. The status is then read
    // as it stands.
    if (inFlight.count(ov)) {
      // A status already set but still registered means the completion is between its steps. Even
      // a no-wait call waits out that short remainder.
      if (!wait && Status(ov).load(std::memory_order_acquire) == STATUS_PENDING_VALUE) {
        lastError = ERROR_IO_INCOMPLETE;
        return FALSE;
      }
      // Waiting, or done but its event not yet signalled: a moment at most.
      completionCv.wait(lock, [&] { return inFlight.count(ov) == 0; });
    }
  }
  const ULONG_PTR status = Status(ov).load(std::memory_order_acquire);
  if (transferred) *transferred = static_cast<DWORD>(ov->InternalHigh);
  if (status != 0) {
    lastError = static_cast<DWORD>(status);
    return FALSE;
  }
  return TRUE;
}

// Files and events have nothing to cancel and succeed.
BOOL CancelIo(HANDLE h) {
  auto object = Handles().Get(h);
  if (auto device = std::dynamic_pointer_cast<DeviceObject>(object)) {
    // file is null once CloseHandle has reset it while this call held the object.
    if (device->file) device->file->Cancel();
    return TRUE;
  }
  if (auto comm = std::dynamic_pointer_cast<CommObject>(object)) {
    comm->port->Cancel();
    return TRUE;
  }
  if (object) return TRUE;
  lastError = ERROR_INVALID_HANDLE;
  return FALSE;
}

// Files only. The low 32 bits are returned and the high ones go to sizeHigh: 5 GiB gives high 1
// and low 1073741824.
DWORD GetFileSize(HANDLE h, DWORD* sizeHigh) {
  auto file = GetAs<FileObject>(h);
  struct stat st {};
  if (!file || ::fstat(file->fd, &st) != 0) {
    if (file) lastError = ErrorFromErrno(errno);
    return INVALID_FILE_SIZE;
  }
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (sizeHigh) *sizeHigh = static_cast<DWORD>(size >> 32);
  lastError = ERROR_SUCCESS;
  return static_cast<DWORD>(size);
}

DWORD SetFilePointer(HANDLE h, LONG distance, LONG* distanceHigh, DWORD method) {
  auto file = GetAs<FileObject>(h);
  if (!file) return INVALID_SET_FILE_POINTER;
  // High is signed and low is unsigned: high -1 with low 0xFFFFFFFF gives a move of -1. Without
  // distanceHigh, distance is sign-extended.
  std::int64_t move = distanceHigh ? (static_cast<std::int64_t>(*distanceHigh) << 32) | static_cast<DWORD>(distance)
                                   : distance;
  int whence = method == FILE_BEGIN ? SEEK_SET : method == FILE_CURRENT ? SEEK_CUR : method == FILE_END ? SEEK_END : -1;
  if (whence < 0) {
    lastError = ERROR_INVALID_PARAMETER;
    return INVALID_SET_FILE_POINTER;
  }
  off_t pos = ::lseek(file->fd, static_cast<off_t>(move), whence);
  // Every lseek failure is reported as ERROR_INVALID_PARAMETER, whatever errno says.
  if (pos < 0) {
    lastError = ERROR_INVALID_PARAMETER;
    return INVALID_SET_FILE_POINTER;
  }
  if (distanceHigh) *distanceHigh = static_cast<LONG>(static_cast<std::uint64_t>(pos) >> 32);
  lastError = ERROR_SUCCESS;
  return static_cast<DWORD>(pos);
}

BOOL FlushFileBuffers(HANDLE h) {
  auto file = GetAs<FileObject>(h);
  if (!file) return FALSE;
  if (::fsync(file->fd) != 0) {
    lastError = ErrorFromErrno(errno);
    return FALSE;
  }
  return TRUE;
}

BOOL DeleteFileA(LPCSTR fileName) {
  if (!fileName || ::unlink(FileSystemName(fileName).c_str()) != 0) {
    // A null name gives ERROR_INVALID_PARAMETER without touching the file system.
    lastError = fileName ? ErrorFromErrno(errno) : ERROR_INVALID_PARAMETER;
    return FALSE;
  }
  return TRUE;
}

HANDLE CreateEventA(SECURITY_ATTRIBUTES*, BOOL manualReset, BOOL initialState, LPCSTR name) {
  // Returns null rather than INVALID_HANDLE_VALUE, as CreateEventA does.
  if (name && *name) {
    // Named events would be shared between processes; nothing here needs them.
    lastError = ERROR_NOT_SUPPORTED;
    return nullptr;
  }
  auto event = std::make_shared<EventObject>();
  event->manualReset = manualReset != FALSE;
  event->signaled = initialState != FALSE;
  lastError = ERROR_SUCCESS;
  return Handles().Add(event);
}

BOOL SetEvent(HANDLE h) {
  auto event = GetAs<EventObject>(h);
  if (!event) return FALSE;
  event->Set();
  return TRUE;
}

BOOL ResetEvent(HANDLE h) {
  auto event = GetAs<EventObject>(h);
  if (!event) return FALSE;
  event->Reset();
  return TRUE;
}

DWORD WaitForSingleObject(HANDLE h, DWORD milliseconds) {
  // Only events can be waited on. Any other handle gives WAIT_FAILED with ERROR_INVALID_HANDLE.
  auto event = GetAs<EventObject>(h);
  if (!event) return WAIT_FAILED;
  return event->Wait(milliseconds) ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}

std::shared_ptr<detail::CommPort> detail::CommPortOf(HANDLE h) {
  auto comm = std::dynamic_pointer_cast<CommObject>(Handles().Get(h));
  if (!comm) {
    lastError = ERROR_INVALID_HANDLE;
    return nullptr;
  }
  return comm->port;
}

namespace {
// Atomic, so a namespace may be installed while another thread opens devices.
std::atomic<DeviceNamespace*> deviceNamespace{nullptr};
}

void SetDeviceNamespace(DeviceNamespace* ns) { deviceNamespace.store(ns); }
DeviceNamespace* GetDeviceNamespace() { return deviceNamespace.load(); }

// INFINITE becomes INT32_MAX milliseconds, a long but finite sleep.
void Sleep(DWORD milliseconds) { clock::SleepMs(milliseconds == INFINITE ? INT32_MAX : milliseconds); }
// Truncated to 32 bits, so it wraps where GetTickCount64 does not.
DWORD GetTickCount() { return static_cast<DWORD>(clock::NowMs()); }
std::uint64_t GetTickCount64() { return static_cast<std::uint64_t>(clock::NowMs()); }

}  // namespace win32
