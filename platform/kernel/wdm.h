// The kernel objects and routines a WDM driver uses: driver and device
// objects, IRPs with their stack locations, MDLs, events, pool, power and
// time. Only what this system's drivers need, with the kernel's semantics.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/kernel/ntstatus.h"

namespace kernel {

using UCHAR = std::uint8_t;
using USHORT = std::uint16_t;
using ULONG = std::uint32_t;
using LONG = std::int32_t;
using LONGLONG = std::int64_t;
using ULONG_PTR = std::uintptr_t;
using PVOID = void*;

// Major functions
constexpr UCHAR IRP_MJ_CREATE = 0x00;
constexpr UCHAR IRP_MJ_CLOSE = 0x02;
constexpr UCHAR IRP_MJ_READ = 0x03;
constexpr UCHAR IRP_MJ_WRITE = 0x04;
constexpr UCHAR IRP_MJ_QUERY_INFORMATION = 0x05;
constexpr UCHAR IRP_MJ_FLUSH_BUFFERS = 0x09;
constexpr UCHAR IRP_MJ_DEVICE_CONTROL = 0x0E;
constexpr UCHAR IRP_MJ_INTERNAL_DEVICE_CONTROL = 0x0F;
constexpr UCHAR IRP_MJ_CLEANUP = 0x12;
constexpr UCHAR IRP_MJ_POWER = 0x16;
constexpr UCHAR IRP_MJ_SYSTEM_CONTROL = 0x17;
constexpr UCHAR IRP_MJ_PNP = 0x1B;
constexpr UCHAR IRP_MJ_MAXIMUM_FUNCTION = 0x1B;

// Plug and Play minor functions
constexpr UCHAR IRP_MN_START_DEVICE = 0x00;
constexpr UCHAR IRP_MN_QUERY_REMOVE_DEVICE = 0x01;
constexpr UCHAR IRP_MN_REMOVE_DEVICE = 0x02;
constexpr UCHAR IRP_MN_CANCEL_REMOVE_DEVICE = 0x03;
constexpr UCHAR IRP_MN_STOP_DEVICE = 0x04;
constexpr UCHAR IRP_MN_QUERY_STOP_DEVICE = 0x05;
constexpr UCHAR IRP_MN_CANCEL_STOP_DEVICE = 0x06;
constexpr UCHAR IRP_MN_SURPRISE_REMOVAL = 0x17;

// Power minor functions
constexpr UCHAR IRP_MN_WAIT_WAKE = 0x00;
constexpr UCHAR IRP_MN_POWER_SEQUENCE = 0x01;
constexpr UCHAR IRP_MN_SET_POWER = 0x02;
constexpr UCHAR IRP_MN_QUERY_POWER = 0x03;

enum POWER_STATE_TYPE { SystemPowerState = 0, DevicePowerState = 1 };
enum DEVICE_POWER_STATE {
  PowerDeviceUnspecified = 0,
  PowerDeviceD0,
  PowerDeviceD1,
  PowerDeviceD2,
  PowerDeviceD3,
};
enum SYSTEM_POWER_STATE { PowerSystemUnspecified = 0, PowerSystemWorking, PowerSystemShutdown = 6 };
union POWER_STATE {
  SYSTEM_POWER_STATE SystemState;
  DEVICE_POWER_STATE DeviceState;
};

// Device object flags and types
constexpr ULONG DO_BUFFERED_IO = 0x00000004;
constexpr ULONG DO_EXCLUSIVE = 0x00000008;
constexpr ULONG DO_DIRECT_IO = 0x00000010;
constexpr ULONG DO_DEVICE_INITIALIZING = 0x00000080;
constexpr ULONG DO_POWER_PAGABLE = 0x00002000;
constexpr ULONG FILE_DEVICE_UNKNOWN = 0x00000022;
constexpr ULONG FILE_DEVICE_USB = FILE_DEVICE_UNKNOWN;
constexpr ULONG FILE_DEVICE_BUS_EXTENDER = 0x0000002A;

// I/O control codes
constexpr ULONG METHOD_BUFFERED = 0;
constexpr ULONG METHOD_IN_DIRECT = 1;
constexpr ULONG METHOD_OUT_DIRECT = 2;
constexpr ULONG METHOD_NEITHER = 3;
constexpr ULONG FILE_ANY_ACCESS = 0;
constexpr ULONG FILE_READ_ACCESS = 1;
constexpr ULONG FILE_WRITE_ACCESS = 2;
constexpr ULONG CTL_CODE(ULONG deviceType, ULONG function, ULONG method, ULONG access) {
  return (deviceType << 16) | (access << 14) | (function << 2) | method;
}
constexpr ULONG IoctlMethod(ULONG code) { return code & 3; }
constexpr ULONG IoctlAccess(ULONG code) { return (code >> 14) & 3; }

// IRP flags
constexpr ULONG IRP_SYNCHRONOUS_API = 0x00000004;  // the issuer waits for it: the bus may run it inline

// Stack location control bits
constexpr UCHAR SL_PENDING_RETURNED = 0x01;
constexpr UCHAR SL_INVOKE_ON_CANCEL = 0x20;
constexpr UCHAR SL_INVOKE_ON_SUCCESS = 0x40;
constexpr UCHAR SL_INVOKE_ON_ERROR = 0x80;

// File object flags
constexpr ULONG FO_SYNCHRONOUS_IO = 0x00000002;

struct DRIVER_OBJECT;
struct DEVICE_OBJECT;
struct IRP;
struct FILE_OBJECT;

using DRIVER_DISPATCH = NTSTATUS (*)(DEVICE_OBJECT* device, IRP* irp);
using DRIVER_ADD_DEVICE = NTSTATUS (*)(DRIVER_OBJECT* driver, DEVICE_OBJECT* physicalDevice);
using DRIVER_UNLOAD = void (*)(DRIVER_OBJECT* driver);
using IO_COMPLETION_ROUTINE = NTSTATUS (*)(DEVICE_OBJECT* device, IRP* irp, PVOID context);
using DRIVER_CANCEL = void (*)(DEVICE_OBJECT* device, IRP* irp);
// The entry every driver module exports under the name "DriverEntry".
using DRIVER_INITIALIZE = NTSTATUS (*)(DRIVER_OBJECT* driver, const char* registryPath);

struct DRIVER_EXTENSION {
  DRIVER_OBJECT* DriverObject = nullptr;
  DRIVER_ADD_DEVICE AddDevice = nullptr;
};

struct DRIVER_OBJECT {
  DEVICE_OBJECT* DeviceObject = nullptr;  // the driver's devices, newest first (NextDevice)
  DRIVER_EXTENSION* DriverExtension = nullptr;
  std::string DriverName;                 // "\Driver\<service>"
  std::string RegistryPath;               // the service key
  DRIVER_UNLOAD DriverUnload = nullptr;
  DRIVER_DISPATCH MajorFunction[IRP_MJ_MAXIMUM_FUNCTION + 1] = {};
  PVOID FrameworkContext = nullptr;       // the class framework's driver instance
};

struct DEVICE_OBJECT {
  DRIVER_OBJECT* DriverObject = nullptr;
  DEVICE_OBJECT* NextDevice = nullptr;
  DEVICE_OBJECT* AttachedDevice = nullptr;  // the device attached above this one
  DEVICE_OBJECT* AttachedTo = nullptr;      // the device this one is attached to
  ULONG Flags = 0;
  ULONG Characteristics = 0;
  ULONG DeviceType = 0;
  char StackSize = 1;
  PVOID DeviceExtension = nullptr;
  ULONG DeviceExtensionSize = 0;
  std::string Name;  // "" for an unnamed device
  DEVICE_POWER_STATE PowerState = PowerDeviceUnspecified;
  PVOID FrameworkContext = nullptr;  // the class framework's device instance
  // Runs when the object's memory goes (last reference), before the extension is freed.
  void (*DeleteRoutine)(DEVICE_OBJECT* device) = nullptr;
};

// A buffer locked for direct I/O: here simply the caller's memory.
struct MDL {
  MDL* Next = nullptr;
  PVOID StartVa = nullptr;
  ULONG ByteCount = 0;
};

struct FILE_OBJECT {
  DEVICE_OBJECT* DeviceObject = nullptr;
  ULONG Flags = 0;
  PVOID FsContext = nullptr;
  bool ReadAccess = false;
  bool WriteAccess = false;
};

struct IO_STATUS_BLOCK {
  NTSTATUS Status = STATUS_SUCCESS;
  ULONG_PTR Information = 0;
};

struct IO_STACK_LOCATION {
  UCHAR MajorFunction = 0;
  UCHAR MinorFunction = 0;
  UCHAR Flags = 0;
  UCHAR Control = 0;
  union {
    struct {
      ULONG Length;
      LONGLONG ByteOffset;
    } Read;
    struct {
      ULONG Length;
      LONGLONG ByteOffset;
    } Write;
    struct {
      ULONG OutputBufferLength;
      ULONG InputBufferLength;
      ULONG IoControlCode;
      PVOID Type3InputBuffer;
    } DeviceIoControl;
    struct {
      POWER_STATE_TYPE Type;
      POWER_STATE State;
    } Power;
    struct {
      PVOID Argument1;
      PVOID Argument2;
      PVOID Argument3;
      PVOID Argument4;
    } Others;
  } Parameters = {};
  DEVICE_OBJECT* DeviceObject = nullptr;
  FILE_OBJECT* FileObject = nullptr;
  IO_COMPLETION_ROUTINE CompletionRoutine = nullptr;
  PVOID Context = nullptr;
};

// What the issuer of an IRP learns when it has completed (the I/O
// manager's side of completion). Runs once, after every completion routine.
using IRP_ISSUER_COMPLETION = void (*)(IRP* irp, PVOID context);

struct IRP {
  MDL* MdlAddress = nullptr;
  ULONG Flags = 0;
  union {
    IRP* MasterIrp;
    PVOID SystemBuffer;
  } AssociatedIrp = {nullptr};
  IO_STATUS_BLOCK IoStatus;
  bool PendingReturned = false;
  std::atomic<bool> Cancel{false};
  std::atomic<DRIVER_CANCEL> CancelRoutine{nullptr};
  PVOID UserBuffer = nullptr;
  char StackCount = 0;
  char CurrentLocation = 0;  // StackCount + 1 before the first IoCallDriver
  struct {
    PVOID DriverContext[4] = {};
    FILE_OBJECT* OriginalFileObject = nullptr;
  } Tail;
  IRP_ISSUER_COMPLETION IssuerCompletion = nullptr;
  PVOID IssuerContext = nullptr;
  IO_STACK_LOCATION* Stack = nullptr;  // StackCount locations
};

// ---- IRPs ----------------------------------------------------------------------

// stackSize locations; null when memory runs out. Freed with IoFreeIrp.
IRP* IoAllocateIrp(char stackSize);
void IoFreeIrp(IRP* irp);
inline IO_STACK_LOCATION* IoGetCurrentIrpStackLocation(IRP* irp) { return &irp->Stack[irp->CurrentLocation - 1]; }
inline IO_STACK_LOCATION* IoGetNextIrpStackLocation(IRP* irp) { return &irp->Stack[irp->CurrentLocation - 2]; }
inline void IoSkipCurrentIrpStackLocation(IRP* irp) { ++irp->CurrentLocation; }
// Moves into the next location without a call (to complete through its routine).
inline void IoSetNextIrpStackLocation(IRP* irp) { --irp->CurrentLocation; }
void IoCopyCurrentIrpStackLocationToNext(IRP* irp);
inline void IoMarkIrpPending(IRP* irp) { IoGetCurrentIrpStackLocation(irp)->Control |= SL_PENDING_RETURNED; }
void IoSetCompletionRoutine(IRP* irp, IO_COMPLETION_ROUTINE routine, PVOID context, bool onSuccess, bool onError,
                            bool onCancel);
// Returns the previous routine (null: the IRP is being cancelled or was never cancellable).
inline DRIVER_CANCEL IoSetCancelRoutine(IRP* irp, DRIVER_CANCEL routine) { return irp->CancelRoutine.exchange(routine); }
// Marks the IRP cancelled and runs its cancel routine if it has one.
bool IoCancelIrp(IRP* irp);

NTSTATUS IofCallDriver(DEVICE_OBJECT* device, IRP* irp);
// Sends irp (its next location filled in) and waits until it has completed;
// timeoutMs < 0 waits without limit, else on time-out the IRP is cancelled
// and still waited for. The IRP stays the caller's. Returns its status.
NTSTATUS IoCallDriverAndWait(DEVICE_OBJECT* device, IRP* irp, std::int64_t timeoutMs = -1);
inline NTSTATUS IoCallDriver(DEVICE_OBJECT* device, IRP* irp) { return IofCallDriver(device, irp); }
void IofCompleteRequest(IRP* irp, char priorityBoost);
inline void IoCompleteRequest(IRP* irp, char priorityBoost) { IofCompleteRequest(irp, priorityBoost); }
constexpr char IO_NO_INCREMENT = 0;

// ---- MDLs ------------------------------------------------------------------------

MDL* IoAllocateMdl(PVOID address, ULONG length);
void IoFreeMdl(MDL* mdl);
inline PVOID MmGetSystemAddressForMdlSafe(MDL* mdl, int /*priority*/) { return mdl ? mdl->StartVa : nullptr; }
inline ULONG MmGetMdlByteCount(const MDL* mdl) { return mdl ? mdl->ByteCount : 0; }
constexpr int NormalPagePriority = 16;

// ---- device objects ----------------------------------------------------------------

// Creates a device object with a zeroed extension; name may be empty. The
// object starts with DO_DEVICE_INITIALIZING set.
NTSTATUS IoCreateDevice(DRIVER_OBJECT* driver, ULONG extensionSize, const std::string& name, ULONG deviceType,
                        ULONG characteristics, bool exclusive, DEVICE_OBJECT** device);
// Takes the device out of the namespace and off its driver's list; its memory
// goes when the last reference (an open file, an IRP in flight) is dropped.
void IoDeleteDevice(DEVICE_OBJECT* device);
NTSTATUS IoCreateSymbolicLink(const std::string& linkName, const std::string& deviceName);
NTSTATUS IoDeleteSymbolicLink(const std::string& linkName);
// Attaches source above the top of target's stack; returns the device it
// was attached to (null when target is being deleted).
DEVICE_OBJECT* IoAttachDeviceToDeviceStack(DEVICE_OBJECT* source, DEVICE_OBJECT* target);
void IoDetachDevice(DEVICE_OBJECT* target);
DEVICE_OBJECT* IoGetAttachedDevice(DEVICE_OBJECT* device);
// The driver's devices, each referenced (drop them with ObDereferenceDevice).
std::vector<DEVICE_OBJECT*> IoEnumerateDeviceObjectList(DRIVER_OBJECT* driver);
// Object references that keep a device object's memory alive.
void ObReferenceDevice(DEVICE_OBJECT* device);
void ObDereferenceDevice(DEVICE_OBJECT* device);
bool IoIsDeviceDeleted(const DEVICE_OBJECT* device);

// ---- power ---------------------------------------------------------------------------

NTSTATUS PoCallDriver(DEVICE_OBJECT* device, IRP* irp);
void PoStartNextPowerIrp(IRP* irp);
POWER_STATE PoSetPowerState(DEVICE_OBJECT* device, POWER_STATE_TYPE type, POWER_STATE state);

// ---- events ----------------------------------------------------------------------------

enum EVENT_TYPE { NotificationEvent, SynchronizationEvent };

class KEVENT {
 public:
  KEVENT() = default;
  void Initialize(EVENT_TYPE type, bool state);
  void Set();
  void Clear();
  // Waits until signalled; timeoutMs < 0 waits without limit. True when signalled.
  bool Wait(std::int64_t timeoutMs = -1);
  bool IsSignaled();

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool signaled_ = false;
  bool autoReset_ = false;
};

inline void KeInitializeEvent(KEVENT* event, EVENT_TYPE type, bool state) { event->Initialize(type, state); }
inline void KeSetEvent(KEVENT* event, int /*increment*/, bool /*wait*/) { event->Set(); }
inline void KeClearEvent(KEVENT* event) { event->Clear(); }

// ---- pool --------------------------------------------------------------------------------

enum POOL_TYPE { NonPagedPool = 0, PagedPool = 1 };
PVOID ExAllocatePoolWithTag(POOL_TYPE type, std::size_t size, ULONG tag);
inline PVOID ExAllocatePool(POOL_TYPE type, std::size_t size) { return ExAllocatePoolWithTag(type, size, 0); }
void ExFreePool(PVOID p);
// Test seam: when set, an allocation for which it returns true fails.
using PoolFailureHook = std::function<bool(std::size_t size)>;
void SetPoolFailureHook(PoolFailureHook hook);
// Blocks still allocated from the pool (leak checks).
std::int64_t PoolBlocksInUse();

// ---- time ------------------------------------------------------------------------------------

// System time in 100 ns units on the process clock (resolution 1 ms).
LONGLONG KeQueryInterruptTime();
// Waits interval100ns on the process clock (a relative interval; 0 or less returns at once).
void KeDelayExecutionThread(LONGLONG interval100ns);

}  // namespace kernel
