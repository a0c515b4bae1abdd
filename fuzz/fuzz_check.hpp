#pragma once
// An invariant a fuzz target checks: a broken one stops the run with its
// message, so libFuzzer keeps the input as a crash.
#include <cstdio>
#include <cstdlib>

#define ZEL_FUZZ_CHECK(cond, message)                                          \
  do {                                                                         \
    if (!(cond)) {                                                             \
      std::fputs("fuzz invariant broken: " message " (" #cond ")\n", stderr); \
      std::abort();                                                            \
    }                                                                          \
  } while (false)
