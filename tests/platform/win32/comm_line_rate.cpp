// The rate a line runs at, as termios2 tells it (kept apart from <termios.h>,
// whose struct termios clashes with the kernel's).
#include <asm/termbits.h>
#include <sys/ioctl.h>

// *rate: the output rate; *other: set by rate (BOTHER), not by a B constant.
bool ReadLineRate(int fd, unsigned* rate, bool* other) {
  termios2 t{};
  if (::ioctl(fd, TCGETS2, &t) != 0) return false;
  *rate = t.c_ospeed;
  *other = (t.c_cflag & CBAUD) == BOTHER;
  return true;
}
