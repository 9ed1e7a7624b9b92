// Every adapter control code as user mode sends it, as the adapter receives it.
#include <cstring>

#include "driver_fixture.h"

namespace drivertest {
namespace {

using namespace kltusb;
using Bytes = std::vector<std::uint8_t>;

// Each row pairs a control code with the USB request the adapter must see: the setup fields to
// expect and the byte count the call reports.
struct Row {
  DWORD code;
  DWORD in, out;           // buffer sizes the sender passes
  bool aux;                // an IN transfer on endpoint 0x83 instead of a control request
  std::uint8_t request, requestType;
  std::uint16_t value, index, length;
  DWORD returned;
};

// Each row sends the first `in` bytes of kInput; the two-byte setters thus send 0x34, 0x12, which
// arrives as wValue 0x1234. kAnswer is what the simulated adapter replies.
const Bytes kInput = {0x34, 0x12, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0};
const Bytes kAnswer = {0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8};

// bmRequestType 0x40 is a vendor request from host to device and 0xC0 one from device to host. Row
// order matters: SET_WRITE_INTERVAL comes before GET_WRITE_INTERVAL, which returns the value kept
// by it. SET_LED expects 0x0034 because only the first input byte is used.
const Row kRows[] = {
    {IOCTL_ADAPTER_VENDOR_B0, 2, 0, false, 0xB0, 0x40, 0x1234, 0, 0, 0},
    {IOCTL_ADAPTER_VENDOR_B2, 0, 2, false, 0xB2, 0xC0, 0, 0, 2, 2},
    {IOCTL_ADAPTER_VENDOR_B1, 2, 0, false, 0xB1, 0x40, 0x1234, 0, 0, 0},
    {IOCTL_ADAPTER_VENDOR_B3, 0, 2, false, 0xB3, 0xC0, 0, 0, 2, 2},
    {IOCTL_ADAPTER_SET_BUS_MODE, 2, 0, false, 0xB4, 0x40, 0x1234, 0, 0, 0},
    {IOCTL_ADAPTER_SET_CLOCK, 2, 0, false, 0xB5, 0x40, 0x1234, 0, 0, 0},
    {IOCTL_ADAPTER_SET_READ_LENGTH, 2, 0, false, 0xB6, 0x40, 0x1234, 0, 0, 0},
    {IOCTL_ADAPTER_VENDOR_B7, 2, 0, false, 0xB7, 0x40, 0x1234, 0, 0, 0},
    {IOCTL_ADAPTER_I2C_START, 0, 0, false, 0xB8, 0x40, 0, 0, 0, 0},
    {IOCTL_ADAPTER_I2C_STOP, 0, 0, false, 0xB9, 0x40, 0, 0, 0, 0},
    {IOCTL_ADAPTER_GET_ACK, 0, 2, false, 0xBA, 0xC0, 0, 0, 2, 2},
    {IOCTL_ADAPTER_VENDOR_BB, 2, 0, false, 0xBB, 0x40, 0x1234, 0, 0, 0},
    {IOCTL_ADAPTER_VENDOR_BC, 0, 2, false, 0xBC, 0xC0, 0, 0, 2, 2},
    {IOCTL_ADAPTER_VENDOR_B6_INDEX1, 2, 0, false, 0xB6, 0x40, 0x1234, 1, 0, 0},
    {IOCTL_ADAPTER_VENDOR_BE, 2, 0, false, 0xBE, 0x40, 0x1234, 0, 0, 0},
    {IOCTL_ADAPTER_VENDOR_BF, 2, 0, false, 0xBF, 0x40, 0x1234, 0, 0, 0},
    {IOCTL_ADAPTER_VENDOR_C0, 0, 2, false, 0xC0, 0xC0, 0, 0, 2, 2},
    {IOCTL_ADAPTER_VENDOR_C1, 0, 2, false, 0xC1, 0xC0, 0, 0, 2, 2},
    {IOCTL_ADAPTER_GET_FIRMWARE_VERSION, 0, 2, false, 0xBD, 0xC0, 0, 0, 2, 2},
    {IOCTL_ADAPTER_SET_WRITE_INTERVAL, 4, 0, false, 0x00, 0x40, 0, 0, 4, 0},
    {IOCTL_ADAPTER_GET_WRITE_INTERVAL, 0, 8, false, 0x00, 0xC0, 0, 0, 4, 8},
    {IOCTL_ADAPTER_SET_VOLTAGE, 2, 0, false, 0xC2, 0x40, 0x1234, 0, 0, 0},
    {IOCTL_ADAPTER_SET_OUTPUT_ENABLE, 2, 0, false, 0xC3, 0x40, 0x1234, 0, 0, 0},
    {IOCTL_ADAPTER_SET_WRITE_MODE, 2, 0, false, 0xC4, 0x40, 0x1234, 0, 0, 0},
    {IOCTL_ADAPTER_SET_PORT, 2, 0, false, 0xC5, 0x40, 0x1234, 0, 0, 0},
    {IOCTL_ADAPTER_GET_STATUS, 0, 3, false, 0xC6, 0xC0, 0, 0, 3, 3},
    {IOCTL_ADAPTER_VENDOR_C7, 0, 4, false, 0xC7, 0xC0, 0, 0, 4, 4},
    {IOCTL_ADAPTER_GET_LAST_ERROR, 0, 1, false, 0xC8, 0xC0, 0, 0, 1, 1},
    {IOCTL_ADAPTER_SET_LED, 2, 0, false, 0xC9, 0x40, 0x0034, 0, 0, 0},
    {IOCTL_ADAPTER_SET_NICKNAME, 8, 0, false, 0xCA, 0x40, 0, 0, 8, 0},
    {IOCTL_ADAPTER_READ_AUX_PIPE, 0, 2, true, 0, 0, 0, 0, 2, 2},
    {IOCTL_ADAPTER_GET_NICKNAME, 0, 8, false, 0xCB, 0xC0, 0, 0, 8, 8},
};

class ControlCodes : public DriverTest {};

TEST_F(ControlCodes, EveryCodeBecomesItsRequest) {
  // A count check, so that a row dropped from the table does not go unnoticed.
  ASSERT_EQ(std::size(kRows), 32u);
  auto dev = Plug();
  HANDLE h = Open(0);
  ASSERT_NE(h, win32::INVALID_HANDLE_VALUE);
  for (const Row& row : kRows) {
    SCOPED_TRACE(::testing::Message() << "code 0x" << std::hex << row.code);
    dev->ClearRecords();
    // The aux pipe is fed three bytes while two are asked for; only two may arrive in the output.
    // The other rows get the full kAnswer.
    if (row.aux) dev->Feed(0x83, {kAnswer[0], kAnswer[1], kAnswer[2]});
    else dev->Answer(row.request, {usb::Status::Ok, kAnswer});
    // Filling with 0xEE shows which output bytes the call wrote.
    Bytes out(row.out, 0xEE);
    const IoResult r = Control(h, row.code, Bytes(kInput.begin(), kInput.begin() + row.in), &out);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.bytes, row.returned);

    // Each code must cause exactly one USB request, with no extra traffic.
    const auto records = dev->Records();
    ASSERT_EQ(records.size(), 1u);
    const usb::Record& rec = records[0];
    if (row.aux) {
      EXPECT_EQ(rec.kind, usb::Record::Kind::Transfer);
      EXPECT_EQ(rec.endpoint, 0x83);
      EXPECT_EQ(rec.length, 2u);
      EXPECT_EQ(out, Bytes(kAnswer.begin(), kAnswer.begin() + 2));
      continue;
    }
    EXPECT_EQ(rec.kind, usb::Record::Kind::Control);
    EXPECT_EQ(rec.setup.bRequest, row.request);
    EXPECT_EQ(rec.setup.bmRequestType, row.requestType);
    EXPECT_EQ(rec.setup.wValue, row.value);
    EXPECT_EQ(rec.setup.wIndex, row.index);
    EXPECT_EQ(rec.setup.wLength, row.length);
    if (row.requestType == 0x40) {
      // An OUT data stage carries the caller's input bytes.
      EXPECT_EQ(rec.data, Bytes(kInput.begin(), kInput.begin() + row.length));
    } else if (row.code == IOCTL_ADAPTER_GET_WRITE_INTERVAL) {
      // The kept interval (0x78561234 from the row before, sign-extended),
      // its low half replaced by the adapter's answer.
      EXPECT_EQ(out, (Bytes{0xA1, 0xA2, 0xA3, 0xA4, 0, 0, 0, 0}));
    } else {
      // IN rows copy the first `out` bytes of the answer, such as three for GET_STATUS.
      EXPECT_EQ(out, Bytes(kAnswer.begin(), kAnswer.begin() + row.out));
    }
  }
}

TEST_F(ControlCodes, WriteIntervalIsKeptSignExtended) {
  auto dev = Plug();
  HANDLE h = Open(0);
  dev->Answer(0x00, {usb::Status::Ok, {0x11, 0x22, 0x33, 0x44}});
  Bytes out(8);
  // The four bytes little-endian are -2; kept sign-extended to eight bytes, that is FE FF FF FF FF
  // FF FF FF. The answer replaces the low four bytes, giving 11 22 33 44 FF FF FF FF.
  ASSERT_TRUE(Control(h, IOCTL_ADAPTER_SET_WRITE_INTERVAL, {0xFE, 0xFF, 0xFF, 0xFF}, nullptr).ok);  // -2
  ASSERT_TRUE(Control(h, IOCTL_ADAPTER_GET_WRITE_INTERVAL, {}, &out).ok);
  EXPECT_EQ(out, (Bytes{0x11, 0x22, 0x33, 0x44, 0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST_F(ControlCodes, LedTakesOnlyTheFirstInputByte) {
  auto dev = Plug();
  HANDLE h = Open(0);
  // Extra input bytes, zero or not, are ignored: 0x18 alone becomes wValue 0x0018.
  for (const Bytes& in : {Bytes{0x18, 0x00}, Bytes{0x18, 0x55}, Bytes{0x18, 0x55, 0x66}}) {
    dev->ClearRecords();
    ASSERT_TRUE(Control(h, IOCTL_ADAPTER_SET_LED, in, nullptr).ok);
    const auto records = dev->Controls();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].setup.wValue, 0x0018);
  }
}

TEST_F(ControlCodes, ShortBuffersAndUnknownCodesAreRefusedWithoutTraffic) {
  struct Case {
    DWORD code, in, out, error;
  };
  // Input too short for a setter, any output given to a setter without one, output too small for a
  // getter, and codes outside the table are all refused. GET_STATUS with eight input bytes is
  // still refused because two output bytes are fewer than its three.
  const Case cases[] = {
      {IOCTL_ADAPTER_SET_PORT, 1, 0, win32::ERROR_INSUFFICIENT_BUFFER},
      {IOCTL_ADAPTER_SET_PORT, 0, 2, win32::ERROR_INSUFFICIENT_BUFFER},
      {IOCTL_ADAPTER_SET_LED, 1, 0, win32::ERROR_INSUFFICIENT_BUFFER},
      {IOCTL_ADAPTER_SET_WRITE_INTERVAL, 3, 0, win32::ERROR_INSUFFICIENT_BUFFER},
      {IOCTL_ADAPTER_SET_NICKNAME, 7, 0, win32::ERROR_INSUFFICIENT_BUFFER},
      {IOCTL_ADAPTER_SET_READ_LENGTH, 0, 0, win32::ERROR_INSUFFICIENT_BUFFER},
      {IOCTL_ADAPTER_GET_FIRMWARE_VERSION, 0, 1, win32::ERROR_INSUFFICIENT_BUFFER},
      {IOCTL_ADAPTER_GET_STATUS, 8, 2, win32::ERROR_INSUFFICIENT_BUFFER},
      {IOCTL_ADAPTER_GET_WRITE_INTERVAL, 0, 7, win32::ERROR_INSUFFICIENT_BUFFER},
      {IOCTL_ADAPTER_GET_NICKNAME, 0, 7, win32::ERROR_INSUFFICIENT_BUFFER},
      {IOCTL_ADAPTER_READ_AUX_PIPE, 0, 1, win32::ERROR_INSUFFICIENT_BUFFER},
      {IOCTL_ADAPTER_GET_LAST_ERROR, 0, 0, win32::ERROR_INSUFFICIENT_BUFFER},
      {0x222080, 2, 2, win32::ERROR_INVALID_PARAMETER},  // one past the table
      {0x221FFC, 2, 2, win32::ERROR_INVALID_PARAMETER},  // one before it
      {0x222001, 2, 2, win32::ERROR_INVALID_PARAMETER},  // another transfer method
      {0x22600C, 0, 2, win32::ERROR_INVALID_PARAMETER},  // another access
      {0x00000000, 0, 0, win32::ERROR_INVALID_PARAMETER},
  };
  auto dev = Plug();
  HANDLE h = Open(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "code 0x" << std::hex << c.code << " in " << c.in << " out " << c.out);
    Bytes out(c.out, 0xEE);
    // Each refused call fails with the expected error, reports 0 bytes and leaves the 0xEE output
    // untouched; the single check after the loop shows that no call reached the adapter.
    const IoResult r = Control(h, c.code, Bytes(c.in, 0x01), &out);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, c.error);
    EXPECT_EQ(r.bytes, 0u);
    EXPECT_EQ(out, Bytes(c.out, 0xEE));
  }
  EXPECT_TRUE(dev->Records().empty());
}

TEST_F(ControlCodes, AnInAnswerShorterThanAskedReadsZeroBeyondIt) {
  auto dev = Plug();
  HANDLE h = Open(0);
  // One byte answered where three are asked: the call still reports 3 bytes, and the missing two
  // read as 0, not 0xEE.
  dev->Answer(0xC6, {usb::Status::Ok, {0x7F}});
  Bytes out(3, 0xEE);
  const IoResult r = Control(h, IOCTL_ADAPTER_GET_STATUS, {}, &out);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.bytes, 3u);
  EXPECT_EQ(out, (Bytes{0x7F, 0, 0}));
}

TEST_F(ControlCodes, AFailedRequestFailsTheCallAndLeavesTheOutputAlone) {
  auto dev = Plug();
  HANDLE h = Open(0);
  // AnswerOnce makes only the next request fail; a stall, a timeout or an error each fail the call
  // with a nonzero error and leave the output untouched.
  for (usb::Status status : {usb::Status::Stall, usb::Status::Timeout, usb::Status::Error}) {
    dev->AnswerOnce(0xBD, {status, {0x00, 0x03}});
    Bytes out(2, 0xEE);
    const IoResult r = Control(h, IOCTL_ADAPTER_GET_FIRMWARE_VERSION, {}, &out);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error, 0u);
    EXPECT_EQ(out, (Bytes{0xEE, 0xEE}));
  }
  dev->AnswerOnce(0xC5, {usb::Status::Stall, {}});
  EXPECT_FALSE(Control(h, IOCTL_ADAPTER_SET_PORT, {0xFF, 0xFF}, nullptr).ok);
  // The asynchronous kind reports the adapter's refusal too.
  dev->AnswerOnce(0xB6, {usb::Status::Stall, {}});
  EXPECT_FALSE(Control(h, IOCTL_ADAPTER_SET_READ_LENGTH, {0x10, 0x00}, nullptr).ok);
}

}  // namespace
}  // namespace drivertest
