// The I/O manager's user-mode side: device paths open file objects on the
// device a symbolic link names, and every call on the handle becomes an IRP
// (buffered or direct as the device and the control code ask). Completion
// copies buffered output back and reports status and byte count to win32.
#include <algorithm>
#include <cstring>
#include <set>

#include "platform/kernel/io_manager.h"
#include "platform/kernel/kernel_internal.h"
#include "platform/win32/device_io.h"

namespace kernel {
namespace {

using win32::DWORD;
using win32::IoCompletionPtr;

// One open of a device. Held by its handle and by each IRP in flight; the
// close request goes down once the handle is closed and the last IRP ended.
struct OpenFile {
  FILE_OBJECT object;
  DEVICE_OBJECT* device = nullptr;  // referenced until the close
  std::recursive_mutex mutex;       // inflight, handleClosed, closeSent
  std::set<IRP*> inflight;
  bool handleClosed = false;
  bool closeSent = false;
};
using OpenFilePtr = std::shared_ptr<OpenFile>;

// What the issuer keeps for one IRP.
struct Request {
  OpenFilePtr file;
  IoCompletionPtr done;
  void* systemBuffer = nullptr;  // pool, owned
  void* userOut = nullptr;       // buffered output goes back here
  ULONG outLength = 0;           // and at most this much of it
  ULONG limit = 0;               // the most bytes the call can report
};

// The device a request for this open goes to, referenced: the top of its stack.
DEVICE_OBJECT* ReferenceTarget(const OpenFile& file) {
  std::lock_guard<std::recursive_mutex> lock(ObjectLock());
  if (IoIsDeviceDeleted(file.device)) return nullptr;
  DEVICE_OBJECT* top = IoGetAttachedDevice(file.device);
  ObReferenceDevice(top);
  return top;
}

// Create, cleanup and close: sent and waited for here.
NTSTATUS SendSimple(OpenFile& file, UCHAR major) {
  DEVICE_OBJECT* target = ReferenceTarget(file);
  if (!target) return STATUS_DEVICE_NOT_CONNECTED;
  IRP* irp = IoAllocateIrp(target->StackSize);
  if (!irp) {
    ObDereferenceDevice(target);
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  irp->Flags |= IRP_SYNCHRONOUS_API;
  irp->Tail.OriginalFileObject = &file.object;
  IO_STACK_LOCATION* next = IoGetNextIrpStackLocation(irp);
  next->MajorFunction = major;
  next->FileObject = &file.object;
  const NTSTATUS status = IoCallDriverAndWait(target, irp);
  IoFreeIrp(irp);
  ObDereferenceDevice(target);
  return status;
}

void SendCloseIfDone(const OpenFilePtr& file) {
  {
    std::lock_guard<std::recursive_mutex> lock(file->mutex);
    if (!file->handleClosed || !file->inflight.empty() || file->closeSent) return;
    file->closeSent = true;
  }
  SendSimple(*file, IRP_MJ_CLOSE);
  ObDereferenceDevice(file->device);
}

void IssuerDone(IRP* irp, PVOID context) {
  auto* request = static_cast<Request*>(context);
  const NTSTATUS status = irp->IoStatus.Status;
  ULONG_PTR information = irp->IoStatus.Information;
  DWORD bytes = 0;
  if (!NT_ERROR(status)) {
    bytes = static_cast<DWORD>(std::min<ULONG_PTR>(information, request->limit));
    if (request->userOut && request->systemBuffer && bytes)
      std::memcpy(request->userOut, request->systemBuffer, std::min<ULONG>(bytes, request->outLength));
  }
  if (request->systemBuffer) ExFreePool(request->systemBuffer);
  if (irp->MdlAddress) IoFreeMdl(irp->MdlAddress);
  irp->MdlAddress = nullptr;
  OpenFilePtr file = std::move(request->file);
  IoCompletionPtr done = std::move(request->done);
  {
    std::lock_guard<std::recursive_mutex> lock(file->mutex);
    file->inflight.erase(irp);
  }
  IoFreeIrp(irp);
  delete request;
  done->Complete(RtlNtStatusToDosError(status), bytes);
  SendCloseIfDone(file);
}

class KernelFile final : public win32::DeviceFile {
 public:
  explicit KernelFile(OpenFilePtr file) : file_(std::move(file)) {}

  ~KernelFile() override {
    SendSimple(*file_, IRP_MJ_CLEANUP);
    CancelAll();
    {
      std::lock_guard<std::recursive_mutex> lock(file_->mutex);
      file_->handleClosed = true;
    }
    SendCloseIfDone(file_);
  }

  void Read(void* buffer, DWORD length, IoCompletionPtr done) override {
    if (!file_->object.ReadAccess) return done->Complete(win32::ERROR_ACCESS_DENIED, 0);
    if (length && !buffer) return done->Complete(win32::ERROR_INVALID_PARAMETER, 0);
    Transfer(IRP_MJ_READ, buffer, length, std::move(done));
  }

  void Write(const void* buffer, DWORD length, IoCompletionPtr done) override {
    if (!file_->object.WriteAccess) return done->Complete(win32::ERROR_ACCESS_DENIED, 0);
    if (length && !buffer) return done->Complete(win32::ERROR_INVALID_PARAMETER, 0);
    Transfer(IRP_MJ_WRITE, const_cast<void*>(buffer), length, std::move(done));
  }

  void Control(DWORD code, const void* in, DWORD inLength, void* out, DWORD outLength,
               IoCompletionPtr done) override {
    const ULONG access = IoctlAccess(code);
    if (((access & FILE_READ_ACCESS) && !file_->object.ReadAccess) ||
        ((access & FILE_WRITE_ACCESS) && !file_->object.WriteAccess))
      return done->Complete(win32::ERROR_ACCESS_DENIED, 0);
    if ((inLength && !in) || (outLength && !out)) return done->Complete(win32::ERROR_INVALID_PARAMETER, 0);

    Pending p;
    if (!Begin(IRP_MJ_DEVICE_CONTROL, outLength, std::move(done), &p)) return;
    IRP* irp = p.irp;
    Request* request = p.request;
    IO_STACK_LOCATION* next = IoGetNextIrpStackLocation(irp);
    next->Parameters.DeviceIoControl.IoControlCode = code;
    next->Parameters.DeviceIoControl.InputBufferLength = inLength;
    next->Parameters.DeviceIoControl.OutputBufferLength = outLength;
    bool ok = true;
    switch (IoctlMethod(code)) {
      case METHOD_BUFFERED: {
        // One system buffer for both directions, zeroed so that output the
        // driver does not write reads as 0 and no stale bytes go back.
        const ULONG size = std::max(inLength, outLength);
        if (size) {
          request->systemBuffer = ExAllocatePoolWithTag(NonPagedPool, size, 0);
          ok = request->systemBuffer != nullptr;
          if (ok) {
            std::memset(request->systemBuffer, 0, size);
            if (inLength) std::memcpy(request->systemBuffer, in, inLength);
          }
        }
        irp->AssociatedIrp.SystemBuffer = request->systemBuffer;
        request->userOut = out;
        request->outLength = outLength;
        break;
      }
      case METHOD_IN_DIRECT:
      case METHOD_OUT_DIRECT: {
        if (inLength) {
          request->systemBuffer = ExAllocatePoolWithTag(NonPagedPool, inLength, 0);
          ok = request->systemBuffer != nullptr;
          if (ok) std::memcpy(request->systemBuffer, in, inLength);
        }
        irp->AssociatedIrp.SystemBuffer = request->systemBuffer;
        if (ok && outLength) {
          irp->MdlAddress = IoAllocateMdl(out, outLength);
          ok = irp->MdlAddress != nullptr;
        }
        break;
      }
      default:  // METHOD_NEITHER
        next->Parameters.DeviceIoControl.Type3InputBuffer = const_cast<void*>(in);
        irp->UserBuffer = out;
        break;
    }
    Finish(ok, p);
  }

  void Cancel() override { CancelAll(); }

 private:
  // An IRP for this open, on its way to the device.
  struct Pending {
    DEVICE_OBJECT* target = nullptr;  // referenced
    IRP* irp = nullptr;
    Request* request = nullptr;
  };

  // Builds the IRP of one call; false (the call completed) when there is
  // no device or no memory for it.
  bool Begin(UCHAR major, DWORD limit, IoCompletionPtr done, Pending* p) {
    p->target = ReferenceTarget(*file_);
    if (!p->target) {
      done->Complete(RtlNtStatusToDosError(STATUS_DEVICE_NOT_CONNECTED), 0);
      return false;
    }
    p->irp = IoAllocateIrp(p->target->StackSize);
    p->request = p->irp ? new (std::nothrow) Request : nullptr;
    if (!p->request) {
      IoFreeIrp(p->irp);
      ObDereferenceDevice(p->target);
      done->Complete(win32::ERROR_NO_SYSTEM_RESOURCES, 0);
      return false;
    }
    p->request->done = std::move(done);
    p->request->limit = limit;
    IoGetNextIrpStackLocation(p->irp)->MajorFunction = major;
    return true;
  }

  // Sends the IRP, or when its buffers could not be had, fails the call.
  void Finish(bool ok, const Pending& p) {
    if (ok) return Issue(p.target, p.irp, p.request);
    if (p.request->systemBuffer) ExFreePool(p.request->systemBuffer);
    if (p.irp->MdlAddress) IoFreeMdl(p.irp->MdlAddress);
    IoCompletionPtr failed = std::move(p.request->done);
    delete p.request;
    IoFreeIrp(p.irp);
    ObDereferenceDevice(p.target);
    failed->Complete(win32::ERROR_NO_SYSTEM_RESOURCES, 0);
  }

  void Transfer(UCHAR major, void* buffer, DWORD length, IoCompletionPtr done) {
    Pending p;
    if (!Begin(major, length, std::move(done), &p)) return;
    DEVICE_OBJECT* target = p.target;
    IRP* irp = p.irp;
    Request* request = p.request;
    IO_STACK_LOCATION* next = IoGetNextIrpStackLocation(irp);
    if (major == IRP_MJ_READ) next->Parameters.Read.Length = length;
    else next->Parameters.Write.Length = length;
    bool ok = true;
    if (target->Flags & DO_DIRECT_IO) {
      if (length) {
        irp->MdlAddress = IoAllocateMdl(buffer, length);
        ok = irp->MdlAddress != nullptr;
      }
    } else if (target->Flags & DO_BUFFERED_IO) {
      if (length) {
        request->systemBuffer = ExAllocatePoolWithTag(NonPagedPool, length, 0);
        ok = request->systemBuffer != nullptr;
        if (ok) {
          if (major == IRP_MJ_WRITE) std::memcpy(request->systemBuffer, buffer, length);
          else std::memset(request->systemBuffer, 0, length);
        }
      }
      irp->AssociatedIrp.SystemBuffer = request->systemBuffer;
      if (major == IRP_MJ_READ) {
        request->userOut = buffer;
        request->outLength = length;
      }
    } else {
      irp->UserBuffer = buffer;
    }
    Finish(ok, p);
  }

  void Issue(DEVICE_OBJECT* target, IRP* irp, Request* request) {
    request->file = file_;
    if (file_->object.Flags & FO_SYNCHRONOUS_IO) irp->Flags |= IRP_SYNCHRONOUS_API;
    irp->Tail.OriginalFileObject = &file_->object;
    irp->IoStatus.Status = STATUS_SUCCESS;
    irp->IssuerCompletion = IssuerDone;
    irp->IssuerContext = request;
    IoGetNextIrpStackLocation(irp)->FileObject = &file_->object;
    {
      std::lock_guard<std::recursive_mutex> lock(file_->mutex);
      file_->inflight.insert(irp);
    }
    IoCallDriver(target, irp);
    ObDereferenceDevice(target);
  }

  void CancelAll() {
    // Completion takes the same lock to forget an IRP, so none is freed
    // while it is being cancelled here.
    std::lock_guard<std::recursive_mutex> lock(file_->mutex);
    std::vector<IRP*> irps(file_->inflight.begin(), file_->inflight.end());
    for (IRP* irp : irps)
      if (file_->inflight.count(irp)) IoCancelIrp(irp);
  }

  OpenFilePtr file_;
};

bool ValidDeviceName(const std::string& name) {
  if (name.empty() || name.size() > 64) return false;
  for (char c : name)
    if (c == '\\' || c == '/' || c == ':' || static_cast<unsigned char>(c) < 0x20) return false;
  return true;
}

class IoNamespace final : public win32::DeviceNamespace {
 public:
  std::unique_ptr<win32::DeviceFile> Open(const std::string& name, DWORD access, DWORD flags, DWORD* error) override {
    DWORD ignored = 0;
    if (!error) error = &ignored;
    device_host::Start();
    if (!ValidDeviceName(name)) {
      *error = win32::ERROR_FILE_NOT_FOUND;
      return nullptr;
    }
    DEVICE_OBJECT* device = ObReferenceDeviceByLink("\\??\\" + name);
    if (!device) {
      *error = win32::ERROR_FILE_NOT_FOUND;
      return nullptr;
    }
    auto file = std::make_shared<OpenFile>();
    file->device = device;
    file->object.DeviceObject = device;
    file->object.Flags = (flags & win32::FILE_FLAG_OVERLAPPED) ? 0 : FO_SYNCHRONOUS_IO;
    file->object.ReadAccess = (access & win32::GENERIC_READ) != 0;
    file->object.WriteAccess = (access & win32::GENERIC_WRITE) != 0;
    const NTSTATUS status = SendSimple(*file, IRP_MJ_CREATE);
    if (!NT_SUCCESS(status)) {
      ObDereferenceDevice(device);
      *error = RtlNtStatusToDosError(status);
      return nullptr;
    }
    *error = win32::ERROR_SUCCESS;
    return std::make_unique<KernelFile>(std::move(file));
  }
};

IoNamespace& Namespace() {
  static auto* ns = new IoNamespace;  // outlives every handle
  return *ns;
}

// Device paths reach the I/O manager from the moment the library is loaded.
[[maybe_unused]] const bool namespaceInstalled = [] {
  win32::SetDeviceNamespace(&Namespace());
  return true;
}();

}  // namespace
}  // namespace kernel
