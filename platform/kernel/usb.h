// USB request blocks: what a function driver hands the USB bus below it.
#pragma once

#include "platform/kernel/wdm.h"

namespace kernel {

using USBD_STATUS = std::int32_t;
// Failures are negative, which is what USBD_SUCCESS tests. 0x80000300 has only the top bit set, so
// it is negative too and counts as a failure.
constexpr USBD_STATUS USBD_STATUS_SUCCESS = 0;
constexpr USBD_STATUS USBD_STATUS_STALL_PID = static_cast<USBD_STATUS>(0xC0000004);
constexpr USBD_STATUS USBD_STATUS_DEV_NOT_RESPONDING = static_cast<USBD_STATUS>(0xC0000005);
constexpr USBD_STATUS USBD_STATUS_TIMEOUT = static_cast<USBD_STATUS>(0xC0006000);
constexpr USBD_STATUS USBD_STATUS_DEVICE_GONE = static_cast<USBD_STATUS>(0xC0007000);
constexpr USBD_STATUS USBD_STATUS_CANCELED = static_cast<USBD_STATUS>(0xC0010000);
constexpr USBD_STATUS USBD_STATUS_INVALID_PARAMETER = static_cast<USBD_STATUS>(0x80000300);
constexpr bool USBD_SUCCESS(USBD_STATUS s) { return s >= 0; }

// The bus carries out only these four functions; a URB with any other function completes with
// STATUS_INVALID_PARAMETER.
constexpr USHORT URB_FUNCTION_SELECT_CONFIGURATION = 0x0000;
constexpr USHORT URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER = 0x0009;
constexpr USHORT URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE = 0x000B;
constexpr USHORT URB_FUNCTION_VENDOR_DEVICE = 0x0017;

// For a vendor request, the IN bit picks bmRequestType 0xC0 (device to host) instead of 0x40.
constexpr ULONG USBD_TRANSFER_DIRECTION_IN = 0x00000001;
constexpr ULONG USBD_SHORT_TRANSFER_OK = 0x00000002;

// The bus answers descriptor requests for types 1 and 2 only; any other type ends as a stall.
constexpr UCHAR USB_DEVICE_DESCRIPTOR_TYPE = 0x01;
constexpr UCHAR USB_CONFIGURATION_DESCRIPTOR_TYPE = 0x02;
constexpr UCHAR USB_INTERFACE_DESCRIPTOR_TYPE = 0x04;
constexpr UCHAR USB_ENDPOINT_DESCRIPTOR_TYPE = 0x05;

// Sent as IRP_MJ_INTERNAL_DEVICE_CONTROL; Parameters.Others.Argument1 is the URB.
constexpr ULONG IOCTL_INTERNAL_USB_SUBMIT_URB = CTL_CODE(FILE_DEVICE_USB, 0, METHOD_NEITHER, FILE_ANY_ACCESS);

// One flat structure carries the fields of every function, and only those belonging to
// Hdr.Function are read.
struct URB {
  struct {
    USHORT Length = sizeof(URB);
    USHORT Function = 0;
    USBD_STATUS Status = USBD_STATUS_SUCCESS;
  } Hdr;
  // URB_FUNCTION_SELECT_CONFIGURATION: the configuration value, 0 deconfigures.
  UCHAR ConfigurationValue = 0;
  // URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE
  UCHAR DescriptorType = 0;
  UCHAR DescriptorIndex = 0;
  // URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER: the pipe's endpoint address.
  UCHAR PipeEndpoint = 0;
  // URB_FUNCTION_VENDOR_DEVICE
  UCHAR RequestTypeReservedBits = 0;
  UCHAR Request = 0;
  USHORT Value = 0;
  USHORT Index = 0;
  // Transfers: the data stage; TransferBufferLength receives what moved.
  ULONG TransferFlags = 0;
  // On input this is the buffer size. On output the bus stores the bytes moved, capped at the
  // input size, or 0 when the request is rejected.
  ULONG TransferBufferLength = 0;
  // When both are set, the bus uses this pointer and maps the MDL only when the pointer is null.
  PVOID TransferBuffer = nullptr;
  MDL* TransferBufferMDL = nullptr;
  URB* UrbLink = nullptr;
};

}  // namespace kernel
