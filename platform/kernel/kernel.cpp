// Kernel routines: IRPs and their completion, device objects and the object
// namespace, MDLs, events, pool, power and time.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>

#include "platform/kernel/kernel_internal.h"
#include "platform/win32/clock.h"

namespace kernel {

// Listed statuses map one to one, and pairs such as STATUS_NOT_IMPLEMENTED and
// STATUS_INVALID_DEVICE_REQUEST share a code. Any other status falls to the default: success codes
// give ERROR_SUCCESS and everything else gives ERROR_GEN_FAILURE. STATUS_PENDING is listed before
// the default, so it reports ERROR_IO_PENDING instead of success.
win32::DWORD RtlNtStatusToDosError(NTSTATUS status) {
  using namespace win32;
  switch (status) {
    case STATUS_SUCCESS: return ERROR_SUCCESS;
    case STATUS_PENDING: return ERROR_IO_PENDING;
    case STATUS_NOT_IMPLEMENTED:
    case STATUS_INVALID_DEVICE_REQUEST: return ERROR_INVALID_FUNCTION;
    case STATUS_INVALID_PARAMETER: return ERROR_INVALID_PARAMETER;
    case STATUS_NO_SUCH_DEVICE:
    case STATUS_OBJECT_NAME_NOT_FOUND: return ERROR_FILE_NOT_FOUND;
    case STATUS_OBJECT_NAME_INVALID: return ERROR_INVALID_NAME;
    case STATUS_OBJECT_NAME_COLLISION: return ERROR_ALREADY_EXISTS;
    case STATUS_ACCESS_DENIED:
    case STATUS_DELETE_PENDING: return ERROR_ACCESS_DENIED;
    case STATUS_BUFFER_TOO_SMALL: return ERROR_INSUFFICIENT_BUFFER;
    case STATUS_INSUFFICIENT_RESOURCES: return ERROR_NO_SYSTEM_RESOURCES;
    case STATUS_DEVICE_NOT_CONNECTED: return ERROR_DEVICE_NOT_CONNECTED;
    case STATUS_IO_TIMEOUT: return ERROR_SEM_TIMEOUT;
    case STATUS_NOT_SUPPORTED: return ERROR_NOT_SUPPORTED;
    case STATUS_CANCELLED: return ERROR_OPERATION_ABORTED;
    case STATUS_IO_DEVICE_ERROR: return ERROR_IO_DEVICE;
    case STATUS_DRIVER_UNABLE_TO_LOAD: return ERROR_MOD_NOT_FOUND;
    default: return NT_SUCCESS(status) ? ERROR_SUCCESS : ERROR_GEN_FAILURE;
  }
}

// ---- object namespace ----------------------------------------------------------

std::recursive_mutex& ObjectLock() {
  static auto* lock = new std::recursive_mutex;  // outlives every static destructor
  return *lock;
}

namespace {

// Links store the device's name, not its pointer, so a link is resolved again at each lookup. A
// link may exist before its device, or after the device is deleted; lookups then find nothing.
struct Namespace {
  std::map<std::string, DEVICE_OBJECT*> devices;  // lower-case name -> device
  std::map<std::string, std::string> links;       // lower-case link -> device name
};

Namespace& Names() {
  static auto* names = new Namespace;
  return *names;
}

}  // namespace

std::string ObjectKey(const std::string& name) {
  std::string key = name;
  for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // "\DosDevices\" is another spelling of "\??\".
  static const std::string dos = "\\dosdevices\\";
  if (key.compare(0, dos.size(), dos) == 0) key = "\\??\\" + key.substr(dos.size());
  return key;
}

// The reference is taken under ObjectLock, which IoDeleteDevice also holds while it unnames a
// device. A device found here therefore still holds its creator's reference. The caller owns the
// added reference and must drop it with ObDereferenceDevice.
DEVICE_OBJECT* ObReferenceDeviceByLink(const std::string& linkName) {
  std::lock_guard<std::recursive_mutex> lock(ObjectLock());
  auto& names = Names();
  auto link = names.links.find(ObjectKey(linkName));
  if (link == names.links.end()) return nullptr;
  auto device = names.devices.find(ObjectKey(link->second));
  if (device == names.devices.end() || IoIsDeviceDeleted(device->second)) return nullptr;
  ObReferenceDevice(device->second);
  return device->second;
}

// ---- device objects ----------------------------------------------------------------

namespace {

// Every DEVICE_OBJECT passed to Block must come from IoCreateDevice, since the cast assumes this
// larger block around it.
struct DeviceBlock : DEVICE_OBJECT {
  std::atomic<int> refs{1};  // the creator's reference, dropped by IoDeleteDevice
  std::atomic<bool> deleted{false};
  unsigned char* extension = nullptr;
};

DeviceBlock* Block(DEVICE_OBJECT* device) { return static_cast<DeviceBlock*>(device); }

}  // namespace

// Allocation happens before ObjectLock is taken. A name collision is found only afterwards, and
// then the block and extension are freed again. Unnamed devices join the driver's list but never
// the namespace.
NTSTATUS IoCreateDevice(DRIVER_OBJECT* driver, ULONG extensionSize, const std::string& name, ULONG deviceType,
                        ULONG characteristics, bool exclusive, DEVICE_OBJECT** device) {
  if (!device) return STATUS_INVALID_PARAMETER;
  *device = nullptr;
  if (!driver) return STATUS_INVALID_PARAMETER;
  auto* block = new (std::nothrow) DeviceBlock;
  if (!block) return STATUS_INSUFFICIENT_RESOURCES;
  // The extension is aligned to max_align_t and zero-filled, so a driver may place any type in it.
  if (extensionSize > 0) {
    block->extension = static_cast<unsigned char*>(
        ::operator new[](extensionSize, std::align_val_t(alignof(std::max_align_t)), std::nothrow));
    if (block->extension) std::memset(block->extension, 0, extensionSize);
    if (!block->extension) {
      delete block;
      return STATUS_INSUFFICIENT_RESOURCES;
    }
  }
  block->DriverObject = driver;
  block->DeviceType = deviceType;
  block->Characteristics = characteristics;
  block->Flags = DO_DEVICE_INITIALIZING | (exclusive ? DO_EXCLUSIVE : 0);
  block->DeviceExtension = block->extension;
  block->DeviceExtensionSize = extensionSize;
  block->Name = name;
  // One location serves the device's own driver. IoAttachDeviceToDeviceStack raises it to one more
  // than the device below: attaching over a device of size 1 gives 2.
  block->StackSize = 1;

  // The collision check and the insert happen under one lock hold, so two creators of the same
  // name cannot both succeed.
  std::lock_guard<std::recursive_mutex> lock(ObjectLock());
  if (!name.empty()) {
    auto& names = Names();
    const std::string key = ObjectKey(name);
    if (names.devices.count(key)) {
      if (block->extension) ::operator delete[](block->extension, std::align_val_t(alignof(std::max_align_t)));
      delete block;
      return STATUS_OBJECT_NAME_COLLISION;
    }
    names.devices[key] = block;
  }
  // New devices go to the front, so the driver's list runs newest first.
  block->NextDevice = driver->DeviceObject;
  driver->DeviceObject = block;
  *device = block;
  return STATUS_SUCCESS;
}

void ObReferenceDevice(DEVICE_OBJECT* device) {
  if (device) Block(device)->refs.fetch_add(1, std::memory_order_relaxed);
}

// Only the drop that brings the count to zero frees the block, and DeleteRoutine runs first while
// the extension is still valid. acq_rel makes other threads' writes visible to the thread that
// frees.
void ObDereferenceDevice(DEVICE_OBJECT* device) {
  if (!device) return;
  DeviceBlock* block = Block(device);
  if (block->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  if (block->DeleteRoutine) block->DeleteRoutine(block);
  if (block->extension) ::operator delete[](block->extension, std::align_val_t(alignof(std::max_align_t)));
  delete block;
}

bool IoIsDeviceDeleted(const DEVICE_OBJECT* device) {
  return static_cast<const DeviceBlock*>(device)->deleted.load(std::memory_order_acquire);
}

// exchange makes a second delete a no-op, so the creator's reference is dropped only once. The
// block lives on while IRPs or opens still hold references.
void IoDeleteDevice(DEVICE_OBJECT* device) {
  if (!device) return;
  DeviceBlock* block = Block(device);
  {
    std::lock_guard<std::recursive_mutex> lock(ObjectLock());
    if (block->deleted.exchange(true)) return;
    if (!device->Name.empty()) {
      auto& names = Names();
      auto it = names.devices.find(ObjectKey(device->Name));
      // The name is erased only while it still maps to this device.
      if (it != names.devices.end() && it->second == device) names.devices.erase(it);
    }
    if (DRIVER_OBJECT* driver = device->DriverObject) {
      for (DEVICE_OBJECT** p = &driver->DeviceObject; *p; p = &(*p)->NextDevice) {
        if (*p == device) {
          *p = device->NextDevice;
          break;
        }
      }
    }
    device->NextDevice = nullptr;
    // The devices above and below lose their links to this one but are not joined to each other.
    if (device->AttachedTo) {
      device->AttachedTo->AttachedDevice = nullptr;
      device->AttachedTo = nullptr;
    }
    if (device->AttachedDevice) {
      device->AttachedDevice->AttachedTo = nullptr;
      device->AttachedDevice = nullptr;
    }
  }
  // Dropped outside ObjectLock, so DeleteRoutine, if this is the last reference, runs without it.
  ObDereferenceDevice(device);
}

// Each listed device is referenced, so it stays valid after the lock is released; the caller must
// dereference every entry.
std::vector<DEVICE_OBJECT*> IoEnumerateDeviceObjectList(DRIVER_OBJECT* driver) {
  std::vector<DEVICE_OBJECT*> list;
  if (!driver) return list;
  std::lock_guard<std::recursive_mutex> lock(ObjectLock());
  for (DEVICE_OBJECT* d = driver->DeviceObject; d; d = d->NextDevice) {
    ObReferenceDevice(d);
    list.push_back(d);
  }
  return list;
}

// The target device need not exist yet, because it is looked up by name only when the link is
// used.
NTSTATUS IoCreateSymbolicLink(const std::string& linkName, const std::string& deviceName) {
  if (linkName.empty() || deviceName.empty()) return STATUS_OBJECT_NAME_INVALID;
  std::lock_guard<std::recursive_mutex> lock(ObjectLock());
  auto& links = Names().links;
  const std::string key = ObjectKey(linkName);
  if (links.count(key)) return STATUS_OBJECT_NAME_COLLISION;
  links[key] = deviceName;
  return STATUS_SUCCESS;
}

NTSTATUS IoDeleteSymbolicLink(const std::string& linkName) {
  std::lock_guard<std::recursive_mutex> lock(ObjectLock());
  return Names().links.erase(ObjectKey(linkName)) ? STATUS_SUCCESS : STATUS_OBJECT_NAME_NOT_FOUND;
}

// Called with ObjectLock already held from IoAttachDeviceToDeviceStack, which is why the lock is
// recursive.
DEVICE_OBJECT* IoGetAttachedDevice(DEVICE_OBJECT* device) {
  std::lock_guard<std::recursive_mutex> lock(ObjectLock());
  while (device && device->AttachedDevice) device = device->AttachedDevice;
  return device;
}

// The source goes on the current top of the stack, not directly on target. The returned device is
// the one it now sits on, and drivers pass their IRPs down to it.
DEVICE_OBJECT* IoAttachDeviceToDeviceStack(DEVICE_OBJECT* source, DEVICE_OBJECT* target) {
  if (!source || !target) return nullptr;
  std::lock_guard<std::recursive_mutex> lock(ObjectLock());
  if (IoIsDeviceDeleted(target)) return nullptr;
  DEVICE_OBJECT* top = IoGetAttachedDevice(target);
  top->AttachedDevice = source;
  source->AttachedTo = top;
  source->StackSize = static_cast<char>(top->StackSize + 1);
  return top;
}

void IoDetachDevice(DEVICE_OBJECT* target) {
  if (!target) return;
  std::lock_guard<std::recursive_mutex> lock(ObjectLock());
  if (DEVICE_OBJECT* above = target->AttachedDevice) {
    above->AttachedTo = nullptr;
    target->AttachedDevice = nullptr;
  }
}

// ---- IRPs ----------------------------------------------------------------------------

IRP* IoAllocateIrp(char stackSize) {
  if (stackSize < 1) stackSize = 1;
  auto* irp = new (std::nothrow) IRP;
  if (!irp) return nullptr;
  irp->Stack = new (std::nothrow) IO_STACK_LOCATION[static_cast<std::size_t>(stackSize)];
  if (!irp->Stack) {
    delete irp;
    return nullptr;
  }
  irp->StackCount = stackSize;
  // CurrentLocation starts one past the last location, so the first IofCallDriver moves onto it.
  // With a StackSize of 2 it starts at 3. Two calls bring it to 2 and then to 1, and a third call
  // finds 1 and fails.
  irp->CurrentLocation = static_cast<char>(stackSize + 1);
  return irp;
}

// MdlAddress and pool buffers are not freed here; IssuerDone and Finish free them before they call
// this.
void IoFreeIrp(IRP* irp) {
  if (!irp) return;
  delete[] irp->Stack;
  delete irp;
}

// Completion settings are cleared so the lower driver's location does not run the caller's routine
// a second time.
void IoCopyCurrentIrpStackLocationToNext(IRP* irp) {
  IO_STACK_LOCATION* current = IoGetCurrentIrpStackLocation(irp);
  IO_STACK_LOCATION* next = IoGetNextIrpStackLocation(irp);
  *next = *current;
  next->CompletionRoutine = nullptr;
  next->Context = nullptr;
  next->Control = 0;
}

void IoSetCompletionRoutine(IRP* irp, IO_COMPLETION_ROUTINE routine, PVOID context, bool onSuccess, bool onError,
                            bool onCancel) {
  IO_STACK_LOCATION* next = IoGetNextIrpStackLocation(irp);
  next->CompletionRoutine = routine;
  next->Context = context;
  next->Control = 0;
  if (onSuccess) next->Control |= SL_INVOKE_ON_SUCCESS;
  if (onError) next->Control |= SL_INVOKE_ON_ERROR;
  if (onCancel) next->Control |= SL_INVOKE_ON_CANCEL;
}

// The Cancel flag is set even when there is no routine to run, so a driver that polls it still
// sees the request. exchange hands the routine to one caller only. The device is the current
// location's, or null when no driver holds the IRP.
bool IoCancelIrp(IRP* irp) {
  irp->Cancel.store(true, std::memory_order_release);
  DRIVER_CANCEL routine = irp->CancelRoutine.exchange(nullptr);
  if (!routine) return false;
  DEVICE_OBJECT* device = irp->CurrentLocation <= irp->StackCount ? IoGetCurrentIrpStackLocation(irp)->DeviceObject
                                                                  : nullptr;
  routine(device, irp);
  return true;
}

namespace {

NTSTATUS InvalidDeviceRequest(DEVICE_OBJECT*, IRP* irp) {
  irp->IoStatus.Status = STATUS_INVALID_DEVICE_REQUEST;
  irp->IoStatus.Information = 0;
  IofCompleteRequest(irp, IO_NO_INCREMENT);
  return STATUS_INVALID_DEVICE_REQUEST;
}

}  // namespace

NTSTATUS IofCallDriver(DEVICE_OBJECT* device, IRP* irp) {
  if (!device || irp->CurrentLocation <= 1) {
    // No stack location left for the callee (or nobody to call): a driver
    // bug; end the request rather than write outside the IRP.
    irp->IoStatus.Status = STATUS_INVALID_DEVICE_REQUEST;
    irp->IoStatus.Information = 0;
    IofCompleteRequest(irp, IO_NO_INCREMENT);
    return STATUS_INVALID_DEVICE_REQUEST;
  }
  --irp->CurrentLocation;
  IO_STACK_LOCATION* location = IoGetCurrentIrpStackLocation(irp);
  location->DeviceObject = device;
  DRIVER_DISPATCH dispatch = nullptr;
  // The bound check keeps an unknown major code from indexing past the dispatch table.
  if (location->MajorFunction <= IRP_MJ_MAXIMUM_FUNCTION && device->DriverObject)
    dispatch = device->DriverObject->MajorFunction[location->MajorFunction];
  if (!dispatch) dispatch = InvalidDeviceRequest;
  return dispatch(device, irp);
}

// Unwinds from the current location up to the issuer. Each routine is cleared before it runs, and
// it runs with CurrentLocation already at the level above. STATUS_MORE_PROCESSING_REQUIRED stops
// the walk and leaves the IRP with that routine's owner. Otherwise a lower pending return is
// marked on the next location. The issuer's callback runs only after every location has completed.
void IofCompleteRequest(IRP* irp, char) {
  // Cleared first, so an IoCancelIrp that arrives during completion finds no cancel routine to
  // start.
  irp->CancelRoutine.store(nullptr);
  while (irp->CurrentLocation <= irp->StackCount) {
    IO_STACK_LOCATION* location = IoGetCurrentIrpStackLocation(irp);
    irp->PendingReturned = (location->Control & SL_PENDING_RETURNED) != 0;
    const NTSTATUS status = irp->IoStatus.Status;
    const UCHAR control = location->Control;
    IO_COMPLETION_ROUTINE routine = location->CompletionRoutine;
    PVOID context = location->Context;
    const bool invoke = routine && ((NT_SUCCESS(status) && (control & SL_INVOKE_ON_SUCCESS)) ||
                                    (!NT_SUCCESS(status) && (control & SL_INVOKE_ON_ERROR)) ||
                                    (irp->Cancel.load() && (control & SL_INVOKE_ON_CANCEL)));
    location->CompletionRoutine = nullptr;
    location->Context = nullptr;
    location->Control = 0;
    ++irp->CurrentLocation;
    DEVICE_OBJECT* upper =
        irp->CurrentLocation <= irp->StackCount ? IoGetCurrentIrpStackLocation(irp)->DeviceObject : nullptr;
    if (invoke) {
      if (routine(upper, irp, context) == STATUS_MORE_PROCESSING_REQUIRED) return;
    } else if (irp->PendingReturned && irp->CurrentLocation <= irp->StackCount) {
      IoMarkIrpPending(irp);
    }
  }
  if (irp->IssuerCompletion) irp->IssuerCompletion(irp, irp->IssuerContext);
}

namespace {

// Because of this return, the issuer callback never runs for waited IRPs, and the waiting caller
// frees the IRP itself, as SendSimple does.
NTSTATUS SignalDone(DEVICE_OBJECT*, IRP*, PVOID context) {
  static_cast<KEVENT*>(context)->Set();
  return STATUS_MORE_PROCESSING_REQUIRED;  // the issuer takes the IRP back
}

}  // namespace

// The event lives on this frame. After a timeout the IRP is cancelled and then waited for without
// limit, since returning earlier would leave the completion routine setting a dead event.
NTSTATUS IoCallDriverAndWait(DEVICE_OBJECT* device, IRP* irp, std::int64_t timeoutMs) {
  KEVENT done;
  done.Initialize(NotificationEvent, false);
  IoSetCompletionRoutine(irp, SignalDone, &done, true, true, true);
  IoCallDriver(device, irp);
  if (!done.Wait(timeoutMs)) {
    IoCancelIrp(irp);
    done.Wait();
  }
  return irp->IoStatus.Status;
}

// ---- MDLs ------------------------------------------------------------------------------

MDL* IoAllocateMdl(PVOID address, ULONG length) {
  // An MDL records only the address and length; nothing is locked or mapped.
  auto* mdl = new (std::nothrow) MDL;
  if (!mdl) return nullptr;
  mdl->StartVa = address;
  mdl->ByteCount = length;
  return mdl;
}

void IoFreeMdl(MDL* mdl) { delete mdl; }

// ---- power ---------------------------------------------------------------------------------

NTSTATUS PoCallDriver(DEVICE_OBJECT* device, IRP* irp) { return IofCallDriver(device, irp); }

void PoStartNextPowerIrp(IRP*) {
  // Power IRPs are not queued here: there is nothing to release.
}

// Only device power states are tracked. For any other type the device is left alone and a zeroed
// state comes back.
POWER_STATE PoSetPowerState(DEVICE_OBJECT* device, POWER_STATE_TYPE type, POWER_STATE state) {
  POWER_STATE old{};
  if (type == DevicePowerState && device) {
    old.DeviceState = device->PowerState;
    device->PowerState = state.DeviceState;
  }
  return old;
}

// ---- events ----------------------------------------------------------------------------------

void KEVENT::Initialize(EVENT_TYPE type, bool state) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A SynchronizationEvent resets itself after one successful Wait; a notification event stays
  // signaled until Clear is called.
  autoReset_ = type == SynchronizationEvent;
  signaled_ = state;
}

void KEVENT::Set() {
  // Notified under the lock: a waiter that wakes may free the event as soon
  // as it can take the lock.
  std::lock_guard<std::mutex> lock(mutex_);
  signaled_ = true;
  cv_.notify_all();
}

void KEVENT::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  signaled_ = false;
}

// A negative timeout waits without limit. With auto-reset, notify_all wakes every waiter, but only
// the first to retake the lock sees the signal and clears it. The rest find it false and go on
// waiting.
bool KEVENT::Wait(std::int64_t timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  auto ready = [this] { return signaled_; };
  bool ok;
  if (timeoutMs < 0) {
    cv_.wait(lock, ready);
    ok = true;
  } else {
    ok = win32::clock::WaitFor(cv_, lock, timeoutMs, ready);
  }
  if (ok && autoReset_) signaled_ = false;
  return ok;
}

bool KEVENT::IsSignaled() {
  std::lock_guard<std::mutex> lock(mutex_);
  return signaled_;
}

// ---- pool ----------------------------------------------------------------------------------------

namespace {

std::mutex& PoolHookLock() {
  static auto* lock = new std::mutex;
  return *lock;
}
PoolFailureHook& PoolHook() {
  static auto* hook = new PoolFailureHook;
  return *hook;
}
// Lets allocation skip the hook lock entirely while no hook is set.
std::atomic<bool> poolHookSet{false};
std::atomic<std::int64_t> poolBlocks{0};

}  // namespace

// A hook that returns true fails this allocation, which lets callers drive the out-of-memory
// paths. A zero size still gets a real, freeable block of one byte, and it is counted like any
// other.
PVOID ExAllocatePoolWithTag(POOL_TYPE, std::size_t size, ULONG) {
  if (poolHookSet.load(std::memory_order_acquire)) {
    std::lock_guard<std::mutex> lock(PoolHookLock());
    if (PoolHook() && PoolHook()(size)) return nullptr;
  }
  void* p = std::malloc(size ? size : 1);
  if (p) poolBlocks.fetch_add(1, std::memory_order_relaxed);
  return p;
}

// The count rises only on a successful allocation and falls on each non-null free, so
// PoolBlocksInUse gives the number of outstanding blocks.
void ExFreePool(PVOID p) {
  if (!p) return;
  poolBlocks.fetch_sub(1, std::memory_order_relaxed);
  std::free(p);
}

void SetPoolFailureHook(PoolFailureHook hook) {
  std::lock_guard<std::mutex> lock(PoolHookLock());
  PoolHook() = std::move(hook);
  // Set while the lock is held and after the hook is stored. An empty hook clears the flag, so
  // allocation returns to the lock-free path.
  poolHookSet.store(static_cast<bool>(PoolHook()), std::memory_order_release);
}

std::int64_t PoolBlocksInUse() { return poolBlocks.load(); }

// ---- time ---------------------------------------------------------------------------------------------

LONGLONG KeQueryInterruptTime() { return win32::clock::NowMs() * 10000; }

// Intervals of zero or less return at once. Others round up to whole milliseconds: 15000 units of
// 100 ns, 1.5 ms, sleep (15000+9999)/10000 = 2 ms.
void KeDelayExecutionThread(LONGLONG interval100ns) {
  if (interval100ns <= 0) return;
  win32::clock::SleepMs((interval100ns + 9999) / 10000);
}

}  // namespace kernel
