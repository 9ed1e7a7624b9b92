// One option password check, right and wrong, and the making of a new
// digest: wall time (best of the rounds) and the memory the hash asks for.
#include <sodium.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>

#include "app/OptionFrm.h"
#include "bench/common/BestSeconds.h"

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  const AnsiString digest = MakePasswordDigest("correct horse");
  if (digest.empty()) {
    std::fprintf(stderr, "no digest\n");
    return 1;
  }
  bool ok = true;
  const double make = BestSeconds(rounds, [] { (void)MakePasswordDigest("correct horse"); });
  const double right = BestSeconds(rounds, [&] {
    AnsiString stored = digest;
    ok = MatchPassword(stored, "correct horse") && ok;
  });
  const double wrong = BestSeconds(rounds, [&] {
    AnsiString stored = digest;
    ok = !MatchPassword(stored, "wrong horse") && ok;
  });
  const double legacy = BestSeconds(rounds, [&] {
    AnsiString stored = "correct horse";  // an older clear value: compared, then digested
    ok = MatchPassword(stored, "correct horse") && ok;
  });
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("password check (Argon2id, opslimit %llu, memlimit %zu MiB), best of %d:\n",
              static_cast<unsigned long long>(crypto_pwhash_OPSLIMIT_INTERACTIVE),
              static_cast<std::size_t>(crypto_pwhash_MEMLIMIT_INTERACTIVE >> 20), rounds);
  std::printf("  new digest       %8.1f ms\n", make * 1e3);
  std::printf("  check, right     %8.1f ms\n", right * 1e3);
  std::printf("  check, wrong     %8.1f ms\n", wrong * 1e3);
  std::printf("  legacy + upgrade %8.1f ms\n", legacy * 1e3);
  std::printf("  peak RSS         %8ld MiB\n", usage.ru_maxrss / 1024);
  return ok ? 0 : 1;
}
