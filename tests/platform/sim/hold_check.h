// For the fixtures of tests that hold requests at a simulated adapter: a
// hold that waited out its bound belongs to a test that forgot to release
// it, which fails rather than passing late.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/sim/sim.h"

namespace simtest {

inline void ExpectNoHoldRanOut() {
  for (const std::string& id : sim::TakeRunOutHolds())
    ADD_FAILURE() << "a request held at adapter " << id << " waited out its bound: the test never released it";
}

}  // namespace simtest
