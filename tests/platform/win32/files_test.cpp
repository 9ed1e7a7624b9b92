/*
 * These tests check the file and event calls of the win32 layer on a real temporary folder, where
 * each test makes its own TempDir. They cover synchronous writes and reads with a file pointer and
 * end of file, the errors and last-error values of each creation disposition, and conversion of a
 * Shift-JIS name to its UTF-8 name on disk. They also cover overlapped writes and reads at an
 * offset that either complete at once or pend, signal an event, and are collected with
 * GetOverlappedResult. The last test checks auto-reset and manual-reset events with time-outs.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win32/win32.h"
#include "test_util.h"

using namespace win32;

namespace {

TEST(Files, SynchronousWriteReadAndPointer) {
  TempDir dir;
  const std::string f = dir.File("data.bin");
  HANDLE h = CreateFileA(f.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD n = 0;
  ASSERT_TRUE(WriteFile(h, "hello world", 11, &n, nullptr));
  EXPECT_EQ(n, 11u);
  EXPECT_EQ(GetFileSize(h, nullptr), 11u);
  // SetFilePointer returns the new position, 6, so a 16-byte read of the 11-byte file returns only
  // the 5 remaining bytes.
  EXPECT_EQ(SetFilePointer(h, 6, nullptr, FILE_BEGIN), 6u);
  char buf[16] = {};
  ASSERT_TRUE(ReadFile(h, buf, sizeof buf, &n, nullptr));
  EXPECT_EQ(std::string(buf, n), "world");
  ASSERT_TRUE(ReadFile(h, buf, sizeof buf, &n, nullptr));  // end of file: success, nothing read
  EXPECT_EQ(n, 0u);
  EXPECT_TRUE(CloseHandle(h));
  // Closing the same handle value a second time fails, because the first close already released
  // it.
  EXPECT_FALSE(CloseHandle(h));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(Files, OpenErrors) {
  TempDir dir;
  // Each case pairs a path and a disposition with the error expected: a missing file, a file in a
  // missing folder, the folder itself, an empty path, and a device name that nothing opens.
  struct {
    std::string path;
    DWORD disposition;
    DWORD error;
  } cases[] = {
      {dir.File("missing"), OPEN_EXISTING, ERROR_FILE_NOT_FOUND},
      {dir.File("missing/x"), CREATE_ALWAYS, ERROR_FILE_NOT_FOUND},
      {dir.Path(), OPEN_EXISTING, ERROR_ACCESS_DENIED},
      {"", OPEN_EXISTING, ERROR_PATH_NOT_FOUND},
      {"\\\\.\\NoSuchDevice0", OPEN_EXISTING, ERROR_FILE_NOT_FOUND},
  };
  for (auto& c : cases) {
    HANDLE h = CreateFileA(c.path.c_str(), GENERIC_READ, 0, nullptr, c.disposition, 0, nullptr);
    EXPECT_EQ(h, INVALID_HANDLE_VALUE) << c.path;
    EXPECT_EQ(GetLastError(), c.error) << c.path;
  }
  WriteText(dir.File("exists"), "x");
  EXPECT_EQ(CreateFileA(dir.File("exists").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr),
            INVALID_HANDLE_VALUE);
  // CREATE_NEW refuses a file that is already there.
  EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
  HANDLE h = CreateFileA(dir.File("exists").c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // OPEN_ALWAYS opens the existing file and still sets ERROR_ALREADY_EXISTS, although the call
  // succeeds.
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  CloseHandle(h);
}

TEST(Files, ShiftJisNamesBecomeUtf8OnDisk) {
  TempDir dir;
  // "データ.bin" in Shift-JIS; the folder separator may be written the Windows way.
  const std::string ansi = dir.Path() + "\\\x83\x66\x81\x5B\x83\x5E.bin";
  HANDLE h = CreateFileA(ansi.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  // The check looks for the UTF-8 form of the same name under a '/' separator, so the name was
  // converted both in its encoding and in its separator.
  EXPECT_TRUE(std::filesystem::exists(dir.Path() + "/\xE3\x83\x87\xE3\x83\xBC\xE3\x82\xBF.bin"));
}

TEST(Files, OverlappedReadAndWritePendThenComplete) {
  TempDir dir;
  const std::string f = dir.File("ov.bin");
  HANDLE h = CreateFileA(f.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_FLAG_OVERLAPPED,
                         nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // This event resets itself, so the wait after a pending write consumes the signal.
  HANDLE ev = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  std::vector<char> data(100000);
  // Each byte holds i*7 cut to 8 bits, so byte 37 holds 259 mod 256 = 3; a read from the wrong
  // offset or in the wrong order would not compare equal.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);

  OVERLAPPED ov{};
  ov.hEvent = ev;
  // The write starts at offset 10, so the file grows to 100010 bytes, and the read below starts at
  // the same offset.
  ov.Offset = 10;
  DWORD n = 0;
  BOOL ok = WriteFile(h, data.data(), static_cast<DWORD>(data.size()), &n, &ov);
  // The write may complete inside WriteFile, which then returns TRUE; only a FALSE return with
  // ERROR_IO_PENDING needs the wait.
  if (!ok) {
    ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
    ASSERT_EQ(WaitForSingleObject(ev, INFINITE), WAIT_OBJECT_0);
  }
  ASSERT_TRUE(GetOverlappedResult(h, &ov, &n, TRUE));
  EXPECT_EQ(n, data.size());

  std::vector<char> back(data.size());
  OVERLAPPED rov{};
  rov.hEvent = ev;
  rov.Offset = 10;
  ok = ReadFile(h, back.data(), static_cast<DWORD>(back.size()), &n, &rov);
  if (!ok) {
    ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
  }
  ASSERT_TRUE(GetOverlappedResult(h, &rov, &n, TRUE));  // waits without the event
  EXPECT_EQ(n, data.size());
  EXPECT_EQ(back, data);

  // Reading past the end of an overlapped file reports end of file.
  OVERLAPPED eof{};
  // 1 << 20 is 1048576, which lies past the 100010-byte file, and this OVERLAPPED has no event.
  eof.Offset = 1 << 20;
  // The read may already have ended when ReadFile returns: then it says so at once.
  ok = ReadFile(h, back.data(), 10, &n, &eof);
  EXPECT_FALSE(ok);
  const DWORD first = GetLastError();
  EXPECT_TRUE(first == ERROR_IO_PENDING || first == ERROR_HANDLE_EOF) << first;
  // Whether the read pended or ended at once, collecting its result fails with ERROR_HANDLE_EOF.
  EXPECT_FALSE(GetOverlappedResult(h, &eof, &n, TRUE));
  EXPECT_EQ(GetLastError(), ERROR_HANDLE_EOF);
  CloseHandle(ev);
  CloseHandle(h);
}

TEST(Events, AutoAndManualReset) {
  // The event is created signalled, and the first wait with no time-out takes the signal.
  HANDLE autoEv = CreateEventA(nullptr, FALSE, TRUE, nullptr);
  EXPECT_EQ(WaitForSingleObject(autoEv, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(autoEv, 0), WAIT_TIMEOUT);  // consumed
  HANDLE manual = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  SetEvent(manual);
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);  // stays set
  ResetEvent(manual);
  const std::int64_t before = clock::NowMs();
  EXPECT_EQ(WaitForSingleObject(manual, 3000), WAIT_TIMEOUT);
  EXPECT_GE(clock::NowMs() - before, 3000);  // a time-out means the clock has moved on
  // A null handle is not a waitable object, so the wait fails rather than timing out.
  EXPECT_EQ(WaitForSingleObject(nullptr, 0), WAIT_FAILED);
  // An event that is given a name is not created.
  EXPECT_EQ(CreateEventA(nullptr, FALSE, FALSE, "named"), nullptr);
  CloseHandle(autoEv);
  CloseHandle(manual);
}

}  // namespace
