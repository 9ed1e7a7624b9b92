// DCB line settings over termios2, which carries any rate (BOTHER) and not
// only the B constants. Kept apart from <termios.h>, whose struct termios
// clashes with the kernel's.
#include <asm/termbits.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>

#include "comm.h"
#include "comm_saved_line.h"

namespace win32::detail {
namespace {

// Pairs a rate in bits per second with the termios B constant that stands for it.
struct RateCode {
  DWORD rate;
  unsigned code;
};
// The rates that have a B constant of their own. Any other rate goes through BOTHER, with the
// number itself in c_ispeed and c_ospeed. RateOf and SetRate both search this table from start to
// end.
constexpr RateCode kRates[] = {
    {50, B50},         {75, B75},         {110, B110},       {134, B134},       {150, B150},
    {200, B200},       {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},
    {2400, B2400},     {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
    {57600, B57600},   {115200, B115200}, {230400, B230400}, {460800, B460800}, {500000, B500000},
    {576000, B576000}, {921600, B921600}, {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
};

// Under BOTHER the rate is c_ospeed itself. Otherwise it is the table entry whose code matches the
// CBAUD bits, so a B9600 line reads 9600. A code the table lacks reads as 0.
DWORD RateOf(const termios2& t) {
  const unsigned code = t.c_cflag & CBAUD;
  if (code == BOTHER) return t.c_ospeed;
  for (const auto& r : kRates)
    if (r.code == code) return r.rate;
  return 0;
}

// A listed rate gets its B constant: 115200 becomes B115200, while 250000 stays BOTHER. Both speed
// fields get the number either way, so RateOf reads the same rate back on both paths.
void SetRate(termios2* t, DWORD rate) {
  unsigned code = BOTHER;
  for (const auto& r : kRates)
    if (r.rate == rate) code = r.code;
  // The input rate follows the output rate (CIBAUD zero).
  t->c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
  t->c_cflag |= code;
  t->c_ispeed = t->c_ospeed = rate;
}

// Indexed by data bits minus 5, so 5 gives CS5 and 8 gives CS8.
constexpr tcflag_t kSizeBits[] = {CS5, CS6, CS7, CS8};
// The cflag bits this layer owns. ApplyLine replaces only these and keeps the rest of the line's
// cflag as it found it.
constexpr tcflag_t kCflagBits = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS;
// Device majors of pseudo-terminal slaves (Unix 98 and the old BSD kind).
constexpr unsigned kPtySlaveMajorFirst = 136, kPtySlaveMajorLast = 143, kLegacyPtySlaveMajor = 3;
// /dev/tty, /dev/console and /dev/ptmx.
constexpr unsigned kTtyAliasMajor = 5;

// Maps errno from the termios ioctls to Windows codes. EIO (line hung up) becomes
// ERROR_BROKEN_PIPE, and anything not listed becomes ERROR_GEN_FAILURE.
DWORD ErrorOf(int e) {
  switch (e) {
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case EIO: return ERROR_BROKEN_PIPE;
    case ENOTTY: return ERROR_INVALID_FUNCTION;
    default: return ERROR_GEN_FAILURE;
  }
}

// Retries while a signal interrupts the ioctl. Returns 0 or the errno, so callers test the result
// as a failure flag.
int Get(int fd, termios2* t) {
  while (::ioctl(fd, TCGETS2, t) != 0)
    if (errno != EINTR) return errno;
  return 0;
}

int Set(int fd, const termios2& t) {
  while (::ioctl(fd, TCSETS2, &t) != 0)
    if (errno != EINTR) return errno;
  return 0;
}

}  // namespace

// Builds only the requested bits, starting from zero. The clamp keeps the table index in range (3
// gives CS5, 9 gives CS8), though ApplyLine refuses such sizes first. Example: 7 data bits, even
// parity and two stop bits give CS7|PARENB|CSTOPB.
LineFlags FlagsFor(const LineSettings& line) {
  LineFlags f;
  f.cflag = kSizeBits[std::clamp<int>(line.byteSize, 5, 8) - 5];
  switch (line.parity) {
    case ODDPARITY: f.cflag |= PARENB | PARODD; break;
    case EVENPARITY: f.cflag |= PARENB; break;
    // Mark and space use CMSPAR (stick parity), and PARODD picks mark.
    case MARKPARITY: f.cflag |= PARENB | CMSPAR | PARODD; break;
    case SPACEPARITY: f.cflag |= PARENB | CMSPAR; break;
    default: break;
  }
  // With 5 data bits the UART's second stop bit is one and a half long.
  if (line.stopBits != ONESTOPBIT) f.cflag |= CSTOPB;
  if (line.ctsFlow) f.cflag |= CRTSCTS;
  if (line.parityCheck) f.iflag |= INPCK;
  if (line.outX) f.iflag |= IXON;
  if (line.inX) f.iflag |= IXOFF;
  return f;
}

// A failing fstat or a file that is no character device counts as a real line. Only the pty-slave
// majors count as virtual.
bool IsVirtualLine(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return false;
  const unsigned m = major(st.st_rdev);
  return (m >= kPtySlaveMajorFirst && m <= kPtySlaveMajorLast) || m == kLegacyPtySlaveMajor;
}

// A regular file, FIFO, socket or failing fstat gives false, and so do the alias nodes under
// kTtyAliasMajor.
bool IsLineNode(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && major(st.st_rdev) != kTtyAliasMajor;
}

// Holds the kernel termios2, so comm_saved_line.h needs no kernel header.
struct SavedLine::Settings {
  termios2 t;
};

SavedLine::SavedLine() = default;
SavedLine::SavedLine(SavedLine&&) noexcept = default;
SavedLine& SavedLine::operator=(SavedLine&&) noexcept = default;
SavedLine::~SavedLine() = default;

// Reads into a fresh buffer first, so a failed read keeps whatever was saved before.
bool SavedLine::Save(int fd) {
  auto settings = std::make_unique<Settings>();
  if (Get(fd, &settings->t)) return false;
  settings_ = std::move(settings);
  return true;
}

// Does nothing when nothing was saved. The ioctl's result is dropped.
void SavedLine::Restore(int fd) const {
  if (settings_) Set(fd, settings_->t);
}

// Checks everything before touching the line, then reads, edits, writes and reads back. Any
// failure after the write puts the old settings back.
DWORD ApplyLine(int fd, const LineSettings& line) {
  if (line.byteSize < 5 || line.byteSize > 8 || line.parity > SPACEPARITY || line.stopBits > TWOSTOPBITS ||
      line.rate == 0 || line.xonChar == line.xoffChar)
    return ERROR_INVALID_PARAMETER;
  // A UART has 1.5 stop bits only with 5 data bits, and 2 only with more.
  if ((line.stopBits == ONE5STOPBITS) != (line.stopBits != ONESTOPBIT && line.byteSize == 5))
    return ERROR_INVALID_PARAMETER;
  termios2 old{};
  if (int e = Get(fd, &old)) return ErrorOf(e);
  termios2 t = old;
  SetRate(&t, line.rate);
  const LineFlags f = FlagsFor(line);
  t.c_cflag = (t.c_cflag & ~kCflagBits) | f.cflag;
  // IXANY is cleared too, so only XonChar restarts output held by IXON.
  t.c_iflag = (t.c_iflag & ~(INPCK | IXON | IXOFF | IXANY)) | f.iflag;
  t.c_cc[VSTART] = static_cast<cc_t>(line.xonChar);
  t.c_cc[VSTOP] = static_cast<cc_t>(line.xoffChar);
  // The write may have taken part of the settings before failing, so the old ones are written
  // back.
  if (int e = Set(fd, t)) {
    Set(fd, old);
    return ErrorOf(e);
  }
  // A driver that cannot do something quietly keeps or rounds it; what it did
  // not take, or a rate more than 3 % off, counts as refused.
  termios2 now{};
  tcflag_t checked = kCflagBits;
  // On a pty the framing bits are not compared, since its driver forces CS8 without parity. The
  // rate and CRTSCTS are still checked.
  if (IsVirtualLine(fd)) checked &= ~(CSIZE | PARENB | PARODD | CMSPAR);
  bool taken = Get(fd, &now) == 0 && (now.c_cflag & checked) == (t.c_cflag & checked);
  if (taken) {
    const long long got = RateOf(now);
    // Example: asking 9600 and getting 9800 gives 200*100 = 20000 <= 28800, so it is taken.
    // Getting 10000 gives 40000 and is refused.
    taken = std::llabs(got - static_cast<long long>(line.rate)) * 100 <= 3LL * line.rate;
  }
  if (!taken) {
    Set(fd, old);
    return ERROR_INVALID_PARAMETER;
  }
  return ERROR_SUCCESS;
}

// Inverse of FlagsFor. A CSIZE other than CS5..CS7 reads as 8, and CSTOPB reads as 1.5 stop bits
// with 5 data bits, else as 2. On a failed read *line is left untouched.
bool ReadLine(int fd, LineSettings* line) {
  termios2 t{};
  if (Get(fd, &t)) return false;
  line->rate = RateOf(t);
  switch (t.c_cflag & CSIZE) {
    case CS5: line->byteSize = 5; break;
    case CS6: line->byteSize = 6; break;
    case CS7: line->byteSize = 7; break;
    default: line->byteSize = 8; break;
  }
  if (!(t.c_cflag & PARENB)) line->parity = NOPARITY;
  else if (t.c_cflag & CMSPAR) line->parity = (t.c_cflag & PARODD) ? MARKPARITY : SPACEPARITY;
  else line->parity = (t.c_cflag & PARODD) ? ODDPARITY : EVENPARITY;
  line->stopBits = !(t.c_cflag & CSTOPB) ? ONESTOPBIT : line->byteSize == 5 ? ONE5STOPBITS : TWOSTOPBITS;
  line->parityCheck = t.c_iflag & INPCK;
  line->ctsFlow = t.c_cflag & CRTSCTS;
  line->outX = t.c_iflag & IXON;
  line->inX = t.c_iflag & IXOFF;
  line->xonChar = static_cast<char>(t.c_cc[VSTART]);
  line->xoffChar = static_cast<char>(t.c_cc[VSTOP]);
  return true;
}

}  // namespace win32::detail
