// The best of several timed runs: the one least disturbed by the host.
#pragma once

#include <chrono>

template <class F>
double BestSeconds(int rounds, F&& work) {
  double best = 1e30;
  for (int r = 0; r < rounds; ++r) {
    const auto t0 = std::chrono::steady_clock::now();
    work();
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (s < best) best = s;
  }
  return best;
}
