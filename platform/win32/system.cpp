// Locale queries, beeps and the caret's blink.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "win32.h"

extern char** environ;

namespace win32 {
namespace {

// "ja_JP.UTF-8" -> language "ja", country "JP"; C/POSIX count as English.
std::string LocaleName() {
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(var);
    if (v && *v) return v;
  }
  return "C";
}

std::atomic<BeepObserver> beepObserver{nullptr};

// A short tone as a WAV file: one pitch and length per beep kind.
std::string ToneWav(double hz, int ms) {
  const int rate = 22050;
  const int samples = rate * ms / 1000;
  std::string data;
  data.reserve(static_cast<size_t>(samples) * 2);
  for (int i = 0; i < samples; ++i) {
    double fade = std::min(1.0, std::min(i, samples - i) / (rate * 0.005));
    auto s = static_cast<std::int16_t>(8000 * fade * std::sin(2 * M_PI * hz * i / rate));
    data.push_back(static_cast<char>(s & 0xFF));
    data.push_back(static_cast<char>((s >> 8) & 0xFF));
  }
  auto le32 = [](std::uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
  auto le16 = [](std::uint16_t v) { return std::string{char(v), char(v >> 8)}; };
  std::string wav = "RIFF" + le32(36 + static_cast<std::uint32_t>(data.size())) + "WAVEfmt " + le32(16) + le16(1) +
                    le16(1) + le32(rate) + le32(rate * 2) + le16(2) + le16(16) + "data" +
                    le32(static_cast<std::uint32_t>(data.size()));
  return wav + data;
}

bool HaveSoundDevice() { return ::access("/dev/snd", F_OK) == 0; }

// Plays through aplay when there is a sound device; otherwise silent.
void Play(UINT type) {
  if (!HaveSoundDevice()) return;
  double hz = 880;
  int ms = 120;
  switch (type) {
    case MB_ICONHAND: hz = 220; ms = 400; break;
    case MB_ICONQUESTION: hz = 660; ms = 200; break;
    case MB_ICONEXCLAMATION: hz = 440; ms = 300; break;
    case MB_ICONASTERISK: hz = 990; ms = 200; break;
    case MB_OK: hz = 880; ms = 150; break;
    default: hz = 1000; ms = 80; break;
  }
  std::string wav = ToneWav(hz, ms);
  std::thread([wav] {
    char name[] = "/tmp/klt-beep-XXXXXX";
    int fd = ::mkstemp(name);
    if (fd < 0) return;
    bool ok = ::write(fd, wav.data(), wav.size()) == static_cast<ssize_t>(wav.size());
    ::close(fd);
    if (ok) {
      char* argv[] = {const_cast<char*>("aplay"), const_cast<char*>("-q"), name, nullptr};
      posix_spawn_file_actions_t actions;
      posix_spawn_file_actions_init(&actions);
      posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
      pid_t pid;
      if (posix_spawnp(&pid, "aplay", &actions, nullptr, argv, environ) == 0) ::waitpid(pid, nullptr, 0);
      posix_spawn_file_actions_destroy(&actions);
    }
    ::unlink(name);
  }).detach();
}

}  // namespace

int GetLocaleInfoA(LCID, LCTYPE type, LPSTR data, int size) {
  std::string name = LocaleName();
  std::string lang = "en", country = "US";
  if (name != "C" && name != "POSIX") {
    size_t end = name.find_first_of("_.@");
    lang = name.substr(0, end);
    if (end != std::string::npos && name[end] == '_') {
      size_t cend = name.find_first_of(".@", end + 1);
      country = name.substr(end + 1, cend == std::string::npos ? std::string::npos : cend - end - 1);
    } else {
      country.clear();
    }
  }
  std::string value;
  if (type == LOCALE_SISO639LANGNAME) value = lang;
  else if (type == LOCALE_SISO3166CTRYNAME) value = country;
  else {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const int needed = static_cast<int>(value.size()) + 1;
  if (size == 0) return needed;  // the size the caller needs
  if (!data || size < needed) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(data, value.c_str(), static_cast<size_t>(needed));
  return needed;
}

UINT GetCaretBlinkTime() {
  constexpr UINT kDefault = 530;  // as a Windows desktop starts
  char value[32] = {};
  GetPrivateProfileStringA("Desktop", "CursorBlinkRate", "", value, sizeof value, PlatformSettingsFile().c_str());
  char* end = nullptr;
  errno = 0;
  const long ms = std::strtol(value, &end, 10);
  if (end == value || *end || errno) return kDefault;
  if (ms == -1) return INFINITE;
  // A minute is slower than any desktop offers; beyond it is a typing error.
  return ms > 0 && ms <= 60000 ? static_cast<UINT>(ms) : kDefault;
}

void SetBeepObserver(BeepObserver observer) { beepObserver.store(observer); }

BOOL MessageBeep(UINT type) {
  if (BeepObserver observer = beepObserver.load()) observer(type);
  Play(type);
  return TRUE;
}

}  // namespace win32
