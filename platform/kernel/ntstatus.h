// Status codes of the kernel layer and their user-mode error codes.
#pragma once

#include <cstdint>

#include "platform/win32/types.h"

namespace kernel {

using NTSTATUS = std::int32_t;

// Reinterprets an unsigned 32-bit code as a signed NTSTATUS, so a code with the top bit set, such
// as 0xC0000001, becomes negative; NT_SUCCESS relies on that sign.
constexpr NTSTATUS Status(std::uint32_t code) { return static_cast<NTSTATUS>(code); }

constexpr NTSTATUS STATUS_SUCCESS = 0;
// This value is positive, so NT_SUCCESS counts it as success; a caller has to test for it
// separately before treating the request as finished.
constexpr NTSTATUS STATUS_PENDING = 0x103;
constexpr NTSTATUS STATUS_UNSUCCESSFUL = Status(0xC0000001);
constexpr NTSTATUS STATUS_NOT_IMPLEMENTED = Status(0xC0000002);
constexpr NTSTATUS STATUS_INVALID_PARAMETER = Status(0xC000000D);
constexpr NTSTATUS STATUS_NO_SUCH_DEVICE = Status(0xC000000E);
constexpr NTSTATUS STATUS_INVALID_DEVICE_REQUEST = Status(0xC0000010);
constexpr NTSTATUS STATUS_MORE_PROCESSING_REQUIRED = Status(0xC0000016);
constexpr NTSTATUS STATUS_ACCESS_DENIED = Status(0xC0000022);
constexpr NTSTATUS STATUS_BUFFER_TOO_SMALL = Status(0xC0000023);
constexpr NTSTATUS STATUS_OBJECT_NAME_INVALID = Status(0xC0000033);
constexpr NTSTATUS STATUS_OBJECT_NAME_NOT_FOUND = Status(0xC0000034);
constexpr NTSTATUS STATUS_OBJECT_NAME_COLLISION = Status(0xC0000035);
constexpr NTSTATUS STATUS_DELETE_PENDING = Status(0xC0000056);
constexpr NTSTATUS STATUS_INSUFFICIENT_RESOURCES = Status(0xC000009A);
constexpr NTSTATUS STATUS_DEVICE_NOT_CONNECTED = Status(0xC000009D);
constexpr NTSTATUS STATUS_IO_TIMEOUT = Status(0xC00000B5);
constexpr NTSTATUS STATUS_NOT_SUPPORTED = Status(0xC00000BB);
constexpr NTSTATUS STATUS_CANCELLED = Status(0xC0000120);
constexpr NTSTATUS STATUS_IO_DEVICE_ERROR = Status(0xC0000185);
constexpr NTSTATUS STATUS_DRIVER_UNABLE_TO_LOAD = Status(0xC000026C);

// Any non-negative status passes, so both 0 and STATUS_PENDING succeed, and every constant built
// from a 0xC... code fails.
constexpr bool NT_SUCCESS(NTSTATUS s) { return s >= 0; }
// Only the top two bits are tested, and 3 means error severity: 0xC0000022 >> 30 is 3, while 0x103
// >> 30 is 0. The cast to unsigned keeps the shift from carrying the sign down.
constexpr bool NT_ERROR(NTSTATUS s) { return (static_cast<std::uint32_t>(s) >> 30) == 3; }

// The user-mode error a status becomes (GetLastError).
win32::DWORD RtlNtStatusToDosError(NTSTATUS status);

}  // namespace kernel
