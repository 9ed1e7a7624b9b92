// Comm ports through the real calls against a pty: the port's node is the
// pty slave (named in the scratch program folder's platform file), the test
// plays the far end on the master.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32/win32.h"
#include "comm_probe_run.h"
#include "test_util.h"

// Defined in comm_line_rate.cpp, which is compiled on its own because its kernel termios2 header
// clashes with the <termios.h> included here.
bool ReadLineRate(int fd, unsigned* rate, bool* other);

using namespace win32;

namespace {

// The Win32 device path of port COM7, which SetUp maps to the pty slave through the program
// folder's KltPlatform.ini.
constexpr const char* kPort = "\\\\.\\COM7";

int OpenDescriptors() {
  int n = 0;
  // Counts the entries of /proc/self/fd other than . and .. so tests can show that opens and
  // closes leak no descriptor.
  if (DIR* d = ::opendir("/proc/self/fd")) {
    while (dirent* e = ::readdir(d))
      if (e->d_name[0] != '.') ++n;
    ::closedir(d);
  }
  // opendir holds a descriptor of its own while the count is taken, so it is subtracted.
  return n - 1;  // the directory's own
}

// The DWORD subtraction wraps modulo 2^32, so the difference stays right even if the tick count
// wraps between the two readings.
DWORD Elapsed(DWORD since) { return GetTickCount() - since; }

// A far end that is a real event: these waits are for the kernel, not for
// the clock.
constexpr auto kRealLimit = std::chrono::seconds(10);

// Each test gets a fresh pty. The port opens the slave, while the test reads and writes the master
// as the far end. It also gets a temporary program folder naming that slave as COM7.
class Comm : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[128] = {};
    // openpty fills name with the slave's path, which becomes the node that COM7 maps to.
    ASSERT_EQ(::openpty(&master_, &slave_, name, nullptr, nullptr), 0);
    node_ = name;
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    // The mapping is written into the temporary folder and that folder is made the program folder,
    // so CreateFileA on COM7 resolves to this test's pty.
    WriteText(dir_.File("KltPlatform.ini"), "[Comm]\nCOM7=" + node_ + "\n");
    SetProgramFolder(dir_.Path());
  }
  void TearDown() override {
    // Events and OVERLAPPED blocks outlive the port handles, because tests still query them after
    // CloseHandle. They are released only here.
    for (HANDLE e : events_) CloseHandle(e);
    SetProgramFolder("");
    // A test may close the master itself to hang up the line; it then sets master_ to -1 so the
    // master is not closed twice.
    if (master_ >= 0) ::close(master_);
    ::close(slave_);
  }

  // Opens with share mode 0. Passing flags 0 gives a synchronous handle, where ReadFile and
  // WriteFile take a null OVERLAPPED.
  HANDLE Open(DWORD flags = FILE_FLAG_OVERLAPPED) {
    return CreateFileA(kPort, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, flags, nullptr);
  }
  OVERLAPPED* NewOverlapped() {
    auto ov = std::make_unique<OVERLAPPED>();
    // A manual-reset event, initially unsignalled, so that a completed request leaves it set for
    // later WaitForSingleObject checks.
    ov->hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    events_.push_back(ov->hEvent);
    // unique_ptr keeps each OVERLAPPED at a fixed address while the vector grows, as a pending
    // request keeps pointing at it.
    overlapped_.push_back(std::move(ov));
    return overlapped_.back().get();
  }
  // The end of a request on an overlapped handle, pending or not.
  static bool Finish(HANDLE h, BOOL started, OVERLAPPED* ov, DWORD* n) {
    // A request that failed with anything but ERROR_IO_PENDING ends here with the error left in
    // GetLastError. Both a pending start and an immediate success are completed through a blocking
    // GetOverlappedResult.
    if (!started && GetLastError() != ERROR_IO_PENDING) return false;
    return GetOverlappedResult(h, ov, n, TRUE) != FALSE;
  }
  static void SetTimeouts(HANDLE h, DWORD interval, DWORD multiplier, DWORD constant, DWORD wm = 0, DWORD wc = 0) {
    // The fields go in Win32 order: read interval, read multiplier, read constant, write
    // multiplier, write constant. The write values default to 0.
    COMMTIMEOUTS t{interval, multiplier, constant, wm, wc};
    ASSERT_TRUE(SetCommTimeouts(h, &t));
  }

  // The bytes go to the master in one write; a short write fails the test.
  void Feed(const std::string& bytes) { ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), ssize_t(bytes.size())); }
  // Until the port's input queue holds n bytes.
  void AwaitInput(int n) {
    const auto end = std::chrono::steady_clock::now() + kRealLimit;
    int queued = 0;
    // TIOCINQ reports the bytes queued on the slave's input. Polling every real millisecond for up
    // to ten seconds lets the test read only once the kernel has delivered everything.
    while (::ioctl(slave_, TIOCINQ, &queued) == 0 && queued < n && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_GE(queued, n);
  }
  // What the far end receives: n bytes, or what came before the real limit.
  std::string Drain(size_t n) {
    std::string got;
    const auto end = std::chrono::steady_clock::now() + kRealLimit;
    while (got.size() < n && std::chrono::steady_clock::now() < end) {
      pollfd p{master_, POLLIN, 0};
      // A 10 ms poll that times out just tries again until the real limit passes.
      if (::poll(&p, 1, 10) <= 0) continue;
      char buf[256];
      // Each read is capped at what is still wanted, so bytes beyond n stay in the master for
      // FarEndHasNothing to see.
      ssize_t r = ::read(master_, buf, std::min(sizeof buf, n - got.size()));
      if (r > 0) got.append(buf, r);
    }
    return got;
  }
  bool FarEndHasNothing() {
    pollfd p{master_, POLLIN, 0};
    // True only when nothing becomes readable within 20 ms, which shows no stray bytes were sent.
    return ::poll(&p, 1, 20) == 0;
  }
  termios Line() {
    termios t{};
    ::tcgetattr(slave_, &t);
    return t;
  }
  // Opens COM7 from a process of its own.
  int Probe(const std::string& ownTerminal = "") { return RunCommProbe(dir_.Path(), kPort, ownTerminal); }

  TempDir dir_;
  int master_ = -1, slave_ = -1;
  std::string node_;
  std::vector<HANDLE> events_;
  std::vector<std::unique_ptr<OVERLAPPED>> overlapped_;
};

// ---- Opening ----

TEST_F(Comm, PtySlaveOpensRawAndPassesBytesUnchanged) {
  // Whatever the line was left in, the port opens raw, 8N1, without flow control.
  termios left = Line();
  // Cooked input, output post-processing, software flow control, parity checks and hardware flow
  // are all switched on. The open must undo each of them.
  left.c_lflag |= ICANON | ECHO | ISIG | IEXTEN;
  left.c_oflag |= OPOST | ONLCR;
  left.c_iflag |= ICRNL | IXON | IXOFF | IXANY | INPCK;
  left.c_cflag |= CSTOPB | CRTSCTS | PARODD | CMSPAR;
  left.c_cflag &= ~CLOCAL;
  ASSERT_EQ(::tcsetattr(slave_, TCSANOW, &left), 0);
  // Flags 0 give a synchronous handle, so the ReadFile and WriteFile below complete before they
  // return.
  HANDLE h = Open(0);
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
  const termios t = Line();
  EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ECHONL | ISIG | IEXTEN), 0u);
  EXPECT_EQ(t.c_oflag & OPOST, 0u);
  EXPECT_EQ(t.c_iflag & (ICRNL | INLCR | IGNCR | IXON | IXOFF | IXANY | INPCK | ISTRIP), 0u);
  EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD), tcflag_t(CLOCAL | CREAD));
  EXPECT_EQ(t.c_cflag & (CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS), tcflag_t(CS8));

  DCB dcb{};
  // DCBlength is zeroed on input to show that GetCommState fills it in itself.
  dcb.DCBlength = 0;
  ASSERT_TRUE(GetCommState(h, &dcb));
  EXPECT_EQ(dcb.DCBlength, sizeof(DCB));
  // 28 bytes is the Win32 DCB layout, which FieldsTheLineCannotHoldComeBackAsSet compares byte for
  // byte.
  EXPECT_EQ(sizeof(DCB), 28u);
  EXPECT_EQ(dcb.fBinary, 1u);
  EXPECT_EQ(dcb.ByteSize, 8);
  EXPECT_EQ(dcb.Parity, NOPARITY);
  EXPECT_EQ(dcb.StopBits, ONESTOPBIT);
  EXPECT_EQ(dcb.XonChar, 0x11);
  EXPECT_EQ(dcb.XoffChar, 0x13);

  // CR, LF, XON/XOFF and interrupt characters are data both ways.
  const std::string in("a\r\nb\x13\x11\x03\x7f\x04", 9);
  Feed(in);
  AwaitInput(static_cast<int>(in.size()));
  char buf[32] = {};
  DWORD n = 0;
  // Interval MAXDWORD with zero totals makes a read return at once with whatever is queued.
  SetTimeouts(h, MAXDWORD, 0, 0);
  ASSERT_TRUE(ReadFile(h, buf, sizeof buf, &n, nullptr));
  EXPECT_EQ(std::string(buf, n), in);
  const std::string out("x\ny\r\x03", 5);
  ASSERT_TRUE(WriteFile(h, out.data(), out.size(), &n, nullptr));
  EXPECT_EQ(n, out.size());
  EXPECT_EQ(Drain(out.size()), out);
  // With OPOST off no CR is added after the LF, so exactly the five bytes arrive.
  EXPECT_TRUE(FarEndHasNothing());
  EXPECT_TRUE(CloseHandle(h));
}

TEST_F(Comm, RefusesWhatIsNoPortAndNeverAsksTheIoManager) {
  // Records every name the general device namespace is asked to open. An empty list at the end
  // shows that COM names never fall through to it.
  struct Recorder : DeviceNamespace {
    std::vector<std::string> names;
    std::unique_ptr<DeviceFile> Open(const std::string& name, DWORD, DWORD, DWORD* error) override {
      names.push_back(name);
      *error = ERROR_FILE_NOT_FOUND;
      return nullptr;
    }
  } recorder;
  SetDeviceNamespace(&recorder);
  WriteText(dir_.File("plain.bin"), "x");
  ::mkdir(dir_.File("folder").c_str(), 0755);
  // COM8 to COM11 are mapped to a regular file, a non-terminal device, a missing path and a
  // relative folder, to give the cases below.
  WriteText(dir_.File("KltPlatform.ini"), "[Comm]\nCOM7=" + node_ + "\nCOM8=" + dir_.File("plain.bin") +
                                              "\nCOM9=/dev/null\nCOM10=" + dir_.File("missing") +
                                              "\nCOM11=folder\n");
  struct {
    const char* path;
    DWORD error;
  } cases[] = {
      {"\\\\.\\COM8", ERROR_INVALID_NAME},      // a regular file
      {"\\\\.\\COM9", ERROR_INVALID_NAME},      // a device that is no terminal
      {"\\\\.\\COM10", ERROR_FILE_NOT_FOUND},   // no node
      {"\\\\.\\COM11", ERROR_ACCESS_DENIED},    // a folder, relative to the program folder
      {"\\\\.\\COM0", ERROR_FILE_NOT_FOUND},    // no port number
      {"\\\\.\\COM256", ERROR_FILE_NOT_FOUND},
      {"\\\\.\\COM07", ERROR_FILE_NOT_FOUND},
      {"\\\\.\\COM7x", ERROR_FILE_NOT_FOUND},
      {"\\\\.\\COM7/x", ERROR_FILE_NOT_FOUND},
      {"\\\\.\\COM7\\..\\x", ERROR_FILE_NOT_FOUND},
  };
  const int before = OpenDescriptors();
  for (auto& c : cases) {
    EXPECT_EQ(CreateFileA(c.path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE)
        << c.path;
    EXPECT_EQ(GetLastError(), c.error) << c.path;
  }
  // Refused opens must leave no descriptor behind.
  EXPECT_EQ(OpenDescriptors(), before);
  // Port names are not case-sensitive.
  HANDLE h = CreateFileA("\\\\.\\com7", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  EXPECT_TRUE(recorder.names.empty());
  SetDeviceNamespace(nullptr);

  // CommPortNode resolves a port name without opening anything. An unmapped COMn gives
  // /dev/ttyS(n-1), as COM5 gives /dev/ttyS4, relative entries are taken from the program folder,
  // and a name carrying a path gives an empty string.
  EXPECT_EQ(CommPortNode("COM7"), node_);
  EXPECT_EQ(CommPortNode("COM5"), "/dev/ttyS4");  // no entry
  EXPECT_EQ(CommPortNode("COM1"), "/dev/ttyS0");
  EXPECT_EQ(CommPortNode("COM11"), dir_.File("folder"));
  EXPECT_EQ(CommPortNode("COM7/.."), "");
}

TEST_F(Comm, OpenIsExclusiveInThisProcessAndOthers) {
  // The first probe shows the port is free before this process opens it.
  ASSERT_EQ(Probe(), 0);
  HANDLE h = Open();
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(Open(), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  // The probe's exit status carries the low byte of its error, and ERROR_ACCESS_DENIED fits in
  // that byte unchanged.
  EXPECT_EQ(Probe(), int(ERROR_ACCESS_DENIED));
  CloseHandle(h);
  EXPECT_EQ(Probe(), 0);
  h = Open();
  EXPECT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
}

// The probe runs in a session of its own with the pty as its controlling
// terminal. A port on that terminal gives the line back as it found it;
// /dev/tty (here the same terminal) and /dev/ptmx are no port and are left
// untouched.
TEST_F(Comm, TheLineGetsItsSettingsBackAndTerminalAliasesAreNoPort) {
  // A cooked line at 38400 with VMIN 4 makes any setting the probe fails to restore show up in the
  // comparisons below.
  termios cooked = Line();
  cooked.c_lflag |= ICANON | ECHO | ISIG | IEXTEN;
  cooked.c_oflag |= OPOST | ONLCR;
  cooked.c_iflag |= ICRNL | IXON | IXANY;
  cooked.c_cflag |= CSTOPB | PARODD;
  cooked.c_cc[VMIN] = 4;
  ASSERT_EQ(::cfsetspeed(&cooked, B38400), 0);
  ASSERT_EQ(::tcsetattr(slave_, TCSANOW, &cooked), 0);
  const termios before = Line();
  struct {
    std::string node;
    int status;
  } cases[] = {
      {"/dev/tty", int(ERROR_INVALID_NAME)},
      {"/dev/ptmx", int(ERROR_INVALID_NAME)},
      {node_, 0},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.node);
    WriteText(dir_.File("KltPlatform.ini"), "[Comm]\nCOM7=" + c.node + "\n");
    // The probe takes node_ as its controlling terminal, so in its process /dev/tty is this same
    // pty.
    EXPECT_EQ(Probe(node_), c.status);
    const termios after = Line();
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(std::memcmp(after.c_cc, before.c_cc, sizeof after.c_cc), 0);
    EXPECT_EQ(::cfgetospeed(&after), speed_t(B38400));
  }
}

TEST_F(Comm, CloseLeavesNoDescriptorBehind) {
  const int before = OpenDescriptors();
  for (int round = 0; round < 3; ++round) {
    HANDLE h = Open();
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    OVERLAPPED* ov = NewOverlapped();
    char buf[4];
    // With no time-outs set and no input, the read stays pending until CloseHandle ends it.
    EXPECT_FALSE(ReadFile(h, buf, sizeof buf, nullptr, ov));  // pending until the close
    EXPECT_EQ(GetLastError(), ERROR_IO_PENDING);
    ASSERT_TRUE(CloseHandle(h));
    DWORD n = 0;
    // The close aborted the read, so its result reports failure.
    EXPECT_FALSE(GetOverlappedResult(h, ov, &n, TRUE));
    EXPECT_EQ(OpenDescriptors(), before);
  }
}

// ---- Line settings ----

TEST_F(Comm, DcbSetsTheLine) {
  HANDLE h = Open();
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  struct {
    DWORD rate;
    BYTE size, parity, stop;
    // The 250000 and 31250 rates have no B constant, so the line must take them by number.
    speed_t speed;  // 0: set by rate (BOTHER)
    tcflag_t cflag;
  } cases[] = {
      {9600, 8, NOPARITY, ONESTOPBIT, B9600, CS8},
      {19200, 7, EVENPARITY, ONESTOPBIT, B19200, CS7 | PARENB},
      {250000, 8, NOPARITY, ONESTOPBIT, 0, CS8},
      {115200, 6, ODDPARITY, TWOSTOPBITS, B115200, CS6 | PARENB | PARODD | CSTOPB},
      {9600, 8, MARKPARITY, ONESTOPBIT, B9600, CS8 | PARENB | PARODD | CMSPAR},
      {9600, 7, SPACEPARITY, TWOSTOPBITS, B9600, CS7 | PARENB | CMSPAR | CSTOPB},
      {1200, 5, NOPARITY, ONE5STOPBITS, B1200, CS5 | CSTOPB},
      {31250, 5, EVENPARITY, ONESTOPBIT, 0, CS5 | PARENB},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << " " << int(c.size) << " " << int(c.parity) << " " << int(c.stop));
    DCB dcb;
    ASSERT_TRUE(GetCommState(h, &dcb));
    dcb.BaudRate = c.rate;
    dcb.ByteSize = c.size;
    dcb.Parity = c.parity;
    dcb.StopBits = c.stop;
    ASSERT_TRUE(SetCommState(h, &dcb)) << GetLastError();
    detail::LineSettings asked;
    asked.byteSize = c.size;
    asked.parity = c.parity;
    asked.stopBits = c.stop;
    // FlagsFor gives the cflag that the requested framing maps to. The case's cflag is checked
    // here in full, since the pty itself keeps only part of it.
    EXPECT_EQ(detail::FlagsFor(asked).cflag, c.cflag);
    // A pty forces CS8 without PARENB; the rest of the framing reaches it.
    const termios t = Line();
    EXPECT_EQ(t.c_cflag & (PARODD | CMSPAR | CSTOPB), c.cflag & (PARODD | CMSPAR | CSTOPB));
    unsigned rate = 0;
    bool other = false;
    ASSERT_TRUE(ReadLineRate(slave_, &rate, &other));
    EXPECT_EQ(rate, c.rate);
    // other is true exactly when the kernel holds the rate as BOTHER, which is the case for the
    // rates without a B constant.
    EXPECT_EQ(other, c.speed == 0);
    if (c.speed) {
      EXPECT_EQ(cfgetospeed(&t), c.speed);
    }
    DCB back;
    // Reading the state back must return the framing as requested, including parity and size the
    // pty does not keep.
    ASSERT_TRUE(GetCommState(h, &back));
    EXPECT_EQ(back.BaudRate, c.rate);
    EXPECT_EQ(back.ByteSize, c.size);
    EXPECT_EQ(back.Parity, c.parity);
    EXPECT_EQ(back.StopBits, c.stop);
  }

  // Flow control: CTS, XON/XOFF with their characters.
  DCB dcb;
  ASSERT_TRUE(GetCommState(h, &dcb));
  dcb.fOutxCtsFlow = 1;
  dcb.fOutX = 1;
  dcb.fInX = 1;
  // fParity turns on INPCK, checked alongside the XON/XOFF flags below.
  dcb.fParity = 1;
  dcb.XonChar = 'Q';
  dcb.XoffChar = 'S';
  ASSERT_TRUE(SetCommState(h, &dcb));
  termios t = Line();
  EXPECT_TRUE(t.c_cflag & CRTSCTS);
  EXPECT_EQ(t.c_iflag & (IXON | IXOFF | INPCK), tcflag_t(IXON | IXOFF | INPCK));
  EXPECT_EQ(t.c_cc[VSTART], 'Q');
  EXPECT_EQ(t.c_cc[VSTOP], 'S');
  // Turning the flow flags off must clear CRTSCTS, IXON and IXOFF from the line again.
  dcb.fOutxCtsFlow = 0;
  dcb.fOutX = 0;
  dcb.fInX = 0;
  ASSERT_TRUE(SetCommState(h, &dcb));
  t = Line();
  EXPECT_FALSE(t.c_cflag & CRTSCTS);
  EXPECT_EQ(t.c_iflag & (IXON | IXOFF), 0u);
  CloseHandle(h);
}

TEST_F(Comm, RefusedSettingsChangeNothing) {
  HANDLE h = Open();
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DCB good;
  ASSERT_TRUE(GetCommState(h, &good));
  good.BaudRate = 250000;
  good.ByteSize = 7;
  good.Parity = ODDPARITY;
  good.fOutX = 1;
  good.EofChar = 'E';
  // A non-default state, rate 250000 with 7 data bits, odd parity, XON/XOFF and EofChar 'E'. Every
  // refused change is compared against it.
  ASSERT_TRUE(SetCommState(h, &good));
  const termios before = Line();
  struct {
    const char* what;
    void (*change)(DCB&);
  } cases[] = {
      {"4 data bits", [](DCB& d) { d.ByteSize = 4; }},
      {"9 data bits", [](DCB& d) { d.ByteSize = 9; }},
      {"1.5 stop bits with 8 data bits", [](DCB& d) { d.ByteSize = 8, d.StopBits = ONE5STOPBITS; }},
      {"1.5 stop bits with 6 data bits", [](DCB& d) { d.ByteSize = 6, d.StopBits = ONE5STOPBITS; }},
      {"2 stop bits with 5 data bits", [](DCB& d) { d.ByteSize = 5, d.StopBits = TWOSTOPBITS; }},
      {"stop-bit code 3", [](DCB& d) { d.StopBits = 3; }},
      {"parity code 5", [](DCB& d) { d.Parity = 5; }},
      {"rate 0", [](DCB& d) { d.BaudRate = 0; }},
      {"XON equal to XOFF", [](DCB& d) { d.XonChar = d.XoffChar; }},
  };
  for (auto& c : cases) {
    DCB bad = good;
    c.change(bad);
    // Each bad DCB also carries changes that are valid on their own: the EofChar, and the rate
    // unless the case is about rate 0. Applying any part of the DCB would show up below.
    bad.EofChar = 'X';
    bad.BaudRate = bad.BaudRate ? 9600 : 0;  // a valid change alongside must not happen either
    EXPECT_FALSE(SetCommState(h, &bad)) << c.what;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER) << c.what;
    const termios after = Line();
    EXPECT_EQ(after.c_cflag, before.c_cflag) << c.what;
    EXPECT_EQ(after.c_iflag, before.c_iflag) << c.what;
    EXPECT_EQ(std::memcmp(after.c_cc, before.c_cc, sizeof after.c_cc), 0) << c.what;
    DCB now;
    ASSERT_TRUE(GetCommState(h, &now));
    // Still the good state's rate, data bits and EofChar, although the refused DCB asked for 9600
    // and 'X'.
    EXPECT_EQ(now.BaudRate, 250000u) << c.what;
    EXPECT_EQ(now.ByteSize, 7) << c.what;
    EXPECT_EQ(now.EofChar, 'E') << c.what;
  }
  CloseHandle(h);
}

TEST_F(Comm, FieldsTheLineCannotHoldComeBackAsSet) {
  HANDLE h = Open();
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DCB dcb;
  ASSERT_TRUE(GetCommState(h, &dcb));
  dcb.BaudRate = 4800;
  dcb.fBinary = 1;
  dcb.fOutxDsrFlow = 1;
  dcb.fDtrControl = DTR_CONTROL_HANDSHAKE;
  dcb.fDsrSensitivity = 1;
  dcb.fTXContinueOnXoff = 1;
  dcb.fErrorChar = 1;
  dcb.fNull = 1;
  dcb.fRtsControl = RTS_CONTROL_TOGGLE;
  dcb.fAbortOnError = 1;
  // 0x1ABCD uses the high bit of the 17-bit fDummy2 field, so dropping any reserved bit would show
  // up.
  dcb.fDummy2 = 0x1ABCD;
  dcb.wReserved = 7;
  dcb.XonLim = 100;
  dcb.XoffLim = 200;
  dcb.ErrorChar = '?';
  dcb.EofChar = 0x1A;
  dcb.EvtChar = '\n';
  dcb.wReserved1 = 9;
  ASSERT_TRUE(SetCommState(h, &dcb));
  DCB back;
  ASSERT_TRUE(GetCommState(h, &back));
  // Fields with no termios counterpart are stored and returned as they were set, so the whole
  // structure matches byte for byte.
  EXPECT_EQ(std::memcmp(&back, &dcb, sizeof dcb), 0);
  CloseHandle(h);
}

// ---- Time-outs ----

TEST_F(Comm, ReadsEndAsTheTimeoutsSay) {
  HANDLE h = Open(0);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  struct {
    const char* what;
    COMMTIMEOUTS t;
    std::string there;
    DWORD ask;
    // took must be at least atLeast and below `below`. UINT32_MAX leaves the upper end open.
    DWORD atLeast, below;  // clock milliseconds the read takes
  } cases[] = {
      {"data there returns at once", {MAXDWORD, 0, 3000}, "hello", 16, 0, 3000},
      {"silence ends after the constant", {MAXDWORD, 0, 3000}, "", 1, 3000, UINT32_MAX},
      {"at once with nothing", {MAXDWORD, 0, 0}, "", 8, 0, 1000},
      {"at once with something", {MAXDWORD, 0, 0}, "xy", 8, 0, 1000},
      {"first byte form, data there", {MAXDWORD, MAXDWORD, 3000}, "q", 8, 0, 3000},
      {"first byte form, silence", {MAXDWORD, MAXDWORD, 500}, "", 8, 500, UINT32_MAX},
      {"total with multiplier", {0, 10, 100}, "", 5, 150, UINT32_MAX},
      {"total waits for the whole count", {0, 0, 400}, "abc", 8, 400, UINT32_MAX},
      {"interval after the last byte", {20, 0, 0}, "ab", 10, 20, 3000},
      {"no time-outs, whole count there", {0, 0, 0}, "abcd", 4, 0, 1000},
  };
  for (auto& c : cases) {
    COMMTIMEOUTS t = c.t;
    ASSERT_TRUE(SetCommTimeouts(h, &t));
    if (!c.there.empty()) {
      Feed(c.there);
      AwaitInput(static_cast<int>(c.there.size()));
    }
    char buf[32] = {};
    // 99 shows that ReadFile writes the count even when it reads nothing.
    DWORD n = 99;
    const DWORD start = GetTickCount();
    EXPECT_TRUE(ReadFile(h, buf, c.ask, &n, nullptr)) << c.what;
    const DWORD took = Elapsed(start);
    EXPECT_EQ(std::string(buf, n), c.there) << c.what;
    EXPECT_GE(took, c.atLeast) << c.what;
    EXPECT_LT(took, c.below) << c.what;
  }
  // All three read values at MAXDWORD are refused. The previous settings stay, which the last case
  // set to zeros, and that is why both fields read back 0.
  COMMTIMEOUTS all{MAXDWORD, MAXDWORD, MAXDWORD, 0, 0};
  EXPECT_FALSE(SetCommTimeouts(h, &all));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  COMMTIMEOUTS back{};
  ASSERT_TRUE(GetCommTimeouts(h, &back));
  EXPECT_EQ(back.ReadIntervalTimeout, 0u);
  EXPECT_EQ(back.ReadTotalTimeoutConstant, 0u);
  CloseHandle(h);
}

// Bytes that arrive while a read waits end it: at clock speed, so that the
// far end's real write lands well inside the time-out.
TEST_F(Comm, WaitingReadsTakeBytesAsTheyArrive) {
  // The other tests run at scale 0, where a time-out would expire at once. Real time lets the far
  // end's write land inside the 60000 ms constant.
  const double scale = clock::Scale();
  clock::SetScale(1.0);
  HANDLE h = Open();
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  struct {
    COMMTIMEOUTS t;
    DWORD ask;
    std::string sent, got;
  } cases[] = {
      {{MAXDWORD, 0, 60000}, 1, "Z", "Z"},               // one byte at a time, as a script reads
      {{MAXDWORD, MAXDWORD, 60000}, 10, "ab", "ab"},     // the first bytes end it
      {{MAXDWORD, 0, 60000}, 3, "abc", "abc"},           // the whole count
  };
  for (auto& c : cases) {
    COMMTIMEOUTS t = c.t;
    ASSERT_TRUE(SetCommTimeouts(h, &t));
    OVERLAPPED* ov = NewOverlapped();
    char buf[16] = {};
    const DWORD start = GetTickCount();
    EXPECT_FALSE(ReadFile(h, buf, c.ask, nullptr, ov));
    EXPECT_EQ(GetLastError(), ERROR_IO_PENDING);
    Feed(c.sent);
    DWORD n = 0;
    EXPECT_EQ(WaitForSingleObject(ov->hEvent, INFINITE), WAIT_OBJECT_0);
    EXPECT_TRUE(GetOverlappedResult(h, ov, &n, TRUE));
    EXPECT_EQ(std::string(buf, n), c.got);
    // Well under the 60000 ms constant, which shows the arriving bytes ended the read rather than
    // the time-out.
    EXPECT_LT(Elapsed(start), 30000u);
  }
  CloseHandle(h);
  clock::SetScale(scale);
}

TEST_F(Comm, XoffFromTheFarEndHoldsWritesUntilTheirTimeout) {
  HANDLE h = Open();
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DCB dcb;
  ASSERT_TRUE(GetCommState(h, &dcb));
  dcb.fOutX = 1;
  ASSERT_TRUE(SetCommState(h, &dcb));
  // Write multiplier 10 and constant 100 give 16 × 10 + 100 = 260 ms for the 16-byte write, the
  // lower bound checked below.
  SetTimeouts(h, MAXDWORD, 0, 0, 10, 100);
  Feed("\x13k");  // XOFF, then a byte that shows the XOFF has been taken
  // Only one byte is awaited, since the port's flow control takes the XOFF and just 'k' reaches
  // the input queue.
  AwaitInput(1);
  OVERLAPPED* ov = NewOverlapped();
  DWORD n = 99;
  const DWORD start = GetTickCount();
  ASSERT_TRUE(Finish(h, WriteFile(h, "0123456789abcdef", 16, nullptr, ov), ov, &n));
  // The XOFF held all of the 16 bytes until the write time-out ended the request.
  EXPECT_EQ(n, 0u);
  EXPECT_GE(Elapsed(start), 10u * 16 + 100);
  EXPECT_TRUE(FarEndHasNothing());

  // Without a write time-out the write waits for XON.
  SetTimeouts(h, MAXDWORD, 0, 0, 0, 0);
  OVERLAPPED* ov2 = NewOverlapped();
  EXPECT_FALSE(WriteFile(h, "wxyz", 4, nullptr, ov2));
  EXPECT_EQ(GetLastError(), ERROR_IO_PENDING);
  // Still incomplete: the write waits for XON, with no time-out to end it.
  EXPECT_FALSE(GetOverlappedResult(h, ov2, &n, FALSE));
  EXPECT_EQ(GetLastError(), ERROR_IO_INCOMPLETE);
  Feed("\x11");
  ASSERT_TRUE(GetOverlappedResult(h, ov2, &n, TRUE));
  EXPECT_EQ(n, 4u);
  EXPECT_EQ(Drain(4), "wxyz");

  // The escape functions stop and start output as XOFF and XON do.
  SetTimeouts(h, MAXDWORD, 0, 0, 0, 50);
  // With a 50 ms write constant the held write ends after its time-out, successfully but with 0
  // bytes sent.
  ASSERT_TRUE(EscapeCommFunction(h, SETXOFF));
  ASSERT_TRUE(WriteFile(h, "held", 4, &n, nullptr));
  EXPECT_EQ(n, 0u);
  ASSERT_TRUE(EscapeCommFunction(h, SETXON));
  ASSERT_TRUE(WriteFile(h, "sent", 4, &n, nullptr));
  EXPECT_EQ(n, 4u);
  EXPECT_EQ(Drain(4), "sent");
  CloseHandle(h);
}

// ---- Ending pending requests ----

TEST_F(Comm, HangUpFailsPendingAndLaterRequestsAtOnce) {
  HANDLE h = Open();
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  OVERLAPPED* ov = NewOverlapped();
  char buf[8];
  DWORD n = 0;
  EXPECT_FALSE(ReadFile(h, buf, sizeof buf, nullptr, ov));
  EXPECT_EQ(GetLastError(), ERROR_IO_PENDING);
  ::close(master_);
  master_ = -1;
  EXPECT_FALSE(GetOverlappedResult(h, ov, &n, TRUE));
  EXPECT_EQ(GetLastError(), ERROR_BROKEN_PIPE);
  // The failed request still signals its event, so waiters are released.
  EXPECT_EQ(WaitForSingleObject(ov->hEvent, 0), WAIT_OBJECT_0);
  // No time-outs are set: only the hang-up can end these.
  for (bool reading : {true, false}) {
    OVERLAPPED* next = NewOverlapped();
    // Later reads and writes fail at once with ERROR_BROKEN_PIPE, whether they are reported as
    // pending or as refused.
    EXPECT_FALSE(Finish(h, reading ? ReadFile(h, buf, sizeof buf, nullptr, next) : WriteFile(h, "x", 1, nullptr, next),
                        next, &n));
    EXPECT_EQ(GetLastError(), ERROR_BROKEN_PIPE);
  }
  CloseHandle(h);
}

TEST_F(Comm, CancelPurgeAndCloseAbortPendingRequests) {
  struct {
    const char* what;
    bool write;
    bool (*end)(HANDLE);
  } cases[] = {
      {"CancelIo", false, [](HANDLE h) { return CancelIo(h) != FALSE; }},
      {"PurgeComm", false, [](HANDLE h) { return PurgeComm(h, PURGE_RXABORT | PURGE_RXCLEAR) != FALSE; }},
      {"CloseHandle", false, [](HANDLE h) { return CloseHandle(h) != FALSE; }},
      {"PurgeComm, write", true, [](HANDLE h) { return PurgeComm(h, PURGE_TXABORT | PURGE_TXCLEAR) != FALSE; }},
      {"CancelIo, write", true, [](HANDLE h) { return CancelIo(h) != FALSE; }},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    HANDLE h = Open();
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    if (c.write) {
      // XOFF holds the write pending, as a read is held by the lack of input.
      ASSERT_TRUE(EscapeCommFunction(h, SETXOFF));  // holds the write
    }
    OVERLAPPED* ov = NewOverlapped();
    char buf[8];
    DWORD n = 0;
    EXPECT_FALSE(c.write ? WriteFile(h, "payload", 7, nullptr, ov) : ReadFile(h, buf, sizeof buf, nullptr, ov));
    EXPECT_EQ(GetLastError(), ERROR_IO_PENDING);
    // Aborting the other direction leaves it alone.
    EXPECT_TRUE(PurgeComm(h, c.write ? PURGE_RXABORT : PURGE_TXABORT));
    // The pending request is unaffected by the purge of the other direction.
    EXPECT_FALSE(GetOverlappedResult(h, ov, &n, FALSE));
    EXPECT_EQ(GetLastError(), ERROR_IO_INCOMPLETE);
    ASSERT_TRUE(c.end(h));
    EXPECT_FALSE(GetOverlappedResult(h, ov, &n, TRUE));
    EXPECT_EQ(GetLastError(), ERROR_OPERATION_ABORTED);
    // An aborted request reports zero bytes and still signals its event.
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(WaitForSingleObject(ov->hEvent, 0), WAIT_OBJECT_0);
    // After CloseHandle the handle cannot be used again, so that case stops here.
    if (std::string(c.what) == "CloseHandle") continue;
    // The port goes on working.
    if (c.write) EscapeCommFunction(h, SETXON);
    Feed("ok");
    AwaitInput(2);
    SetTimeouts(h, MAXDWORD, 0, 0);
    // The same OVERLAPPED is used again once its earlier request has been aborted.
    ASSERT_TRUE(Finish(h, ReadFile(h, buf, sizeof buf, nullptr, ov), ov, &n));
    EXPECT_EQ(std::string(buf, n), "ok");
    CloseHandle(h);
  }
  // PurgeComm on an invalid handle fails with ERROR_INVALID_HANDLE.
  EXPECT_FALSE(PurgeComm(INVALID_HANDLE_VALUE, PURGE_RXABORT));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

// ---- Modem lines ----

TEST_F(Comm, DsrFlowHoldsOutputWhileDsrIsOff) {
  HANDLE h = Open();
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // Modem lines the test controls are set on the port. The held write below shows DSR starts off.
  auto lines = std::make_shared<CommLinesStandIn>();
  ASSERT_TRUE(SetCommLines(h, lines));
  DCB dcb;
  ASSERT_TRUE(GetCommState(h, &dcb));
  dcb.fOutxDsrFlow = 1;
  ASSERT_TRUE(SetCommState(h, &dcb));
  // A 200 ms write constant ends the held write, and 200 ms is also its lower bound.
  SetTimeouts(h, MAXDWORD, 0, 0, 0, 200);
  DWORD n = 99;
  const DWORD start = GetTickCount();
  ASSERT_TRUE(WriteFile(h, "held", 4, &n, nullptr));
  EXPECT_EQ(n, 0u);
  EXPECT_GE(Elapsed(start), 200u);
  EXPECT_TRUE(FarEndHasNothing());

  SetTimeouts(h, MAXDWORD, 0, 0, 0, 0);
  OVERLAPPED* ov = NewOverlapped();
  EXPECT_FALSE(WriteFile(h, "go", 2, nullptr, ov));
  EXPECT_EQ(GetLastError(), ERROR_IO_PENDING);
  EXPECT_FALSE(GetOverlappedResult(h, ov, &n, FALSE));
  // Raising DSR releases the pending write, and both bytes go out.
  lines->SetInput(MS_DSR_ON);
  ASSERT_TRUE(GetOverlappedResult(h, ov, &n, TRUE));
  EXPECT_EQ(n, 2u);
  EXPECT_EQ(Drain(2), "go");

  // Without DSR flow, DSR off does not matter.
  lines->SetInput(0);
  dcb.fOutxDsrFlow = 0;
  ASSERT_TRUE(SetCommState(h, &dcb));
  ASSERT_TRUE(WriteFile(h, "free", 4, &n, nullptr));
  EXPECT_EQ(n, 4u);
  EXPECT_EQ(Drain(4), "free");
  CloseHandle(h);
}

TEST_F(Comm, EscapeFunctionsStatusAndBreakDriveTheLines) {
  auto lines = std::make_shared<CommLinesStandIn>();
  std::string askedPort, askedNode;
  // The factory is called during the open with the port name and the node it resolved to. It is
  // cleared right after, so later opens do not use it.
  SetCommLinesFactory([&](const std::string& port, const std::string& node) {
    askedPort = port;
    askedNode = node;
    return lines;
  });
  HANDLE h = Open();
  SetCommLinesFactory(nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(askedPort, "COM7");
  EXPECT_EQ(askedNode, node_);

  lines->SetInput(MS_CTS_ON | MS_RLSD_ON);
  DWORD status = 0;
  ASSERT_TRUE(GetCommModemStatus(h, &status));
  EXPECT_EQ(status, MS_CTS_ON | MS_RLSD_ON);

  DCB dcb;
  ASSERT_TRUE(GetCommState(h, &dcb));
  dcb.fDtrControl = DTR_CONTROL_ENABLE;
  dcb.fRtsControl = RTS_CONTROL_DISABLE;
  ASSERT_TRUE(SetCommState(h, &dcb));
  // DTR enabled with RTS disabled leaves only DTR raised. The next SetCommState swaps the two.
  EXPECT_EQ(lines->Output(), COMM_LINE_DTR);
  dcb.fDtrControl = DTR_CONTROL_DISABLE;
  dcb.fRtsControl = RTS_CONTROL_ENABLE;
  ASSERT_TRUE(SetCommState(h, &dcb));
  EXPECT_EQ(lines->Output(), COMM_LINE_RTS);

  struct {
    DWORD function;
    DWORD output;
    bool brk;
  } steps[] = {
      {SETDTR, COMM_LINE_DTR | COMM_LINE_RTS, false}, {CLRRTS, COMM_LINE_DTR, false},
      {SETBREAK, COMM_LINE_DTR, true},                {CLRDTR, 0, true},
      {CLRBREAK, 0, false},                           {SETRTS, COMM_LINE_RTS, false},
  };
  for (auto& s : steps) {
    ASSERT_TRUE(EscapeCommFunction(h, s.function)) << s.function;
    EXPECT_EQ(lines->Output(), s.output) << s.function;
    EXPECT_EQ(lines->BreakOn(), s.brk) << s.function;
  }
  ASSERT_TRUE(SetCommBreak(h));
  EXPECT_TRUE(lines->BreakOn());
  ASSERT_TRUE(ClearCommBreak(h));
  EXPECT_FALSE(lines->BreakOn());
  // A function code outside those used above is refused with ERROR_INVALID_PARAMETER.
  EXPECT_FALSE(EscapeCommFunction(h, 7));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

  // A line under handshake is the driver's.
  dcb.fRtsControl = RTS_CONTROL_HANDSHAKE;
  dcb.fDtrControl = DTR_CONTROL_HANDSHAKE;
  ASSERT_TRUE(SetCommState(h, &dcb));
  // Under handshake control the escape functions may not set or clear RTS or DTR.
  for (DWORD f : {SETRTS, CLRRTS, SETDTR, CLRDTR}) {
    EXPECT_FALSE(EscapeCommFunction(h, f)) << f;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER) << f;
  }

  // A pty has no modem lines of its own.
  ASSERT_TRUE(SetCommLines(h, nullptr));
  EXPECT_FALSE(GetCommModemStatus(h, &status));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_FUNCTION);
  CloseHandle(h);
  // After the close, the same call fails because of the handle instead.
  EXPECT_FALSE(GetCommModemStatus(h, &status));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

}  // namespace
