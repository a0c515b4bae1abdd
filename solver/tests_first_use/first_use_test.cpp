// Process-wide statics on their first use. Kept in a binary of its own so
// that nothing has forced them before these tests run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <latch>
#include <thread>
#include <vector>

#include "solver/elab_params.hpp"
#include "solver/hidden.hpp"
#include "solver/model_tables.hpp"

namespace {

// Runs f on `threads` threads released together; returns what each returned.
template <class F>
auto on_threads_at_once(int threads, F f) {
  using R = decltype(f());
  struct Slot {  // one object per thread (a std::vector<bool> would share bytes)
    R value{};
  };
  std::latch start(threads);
  std::vector<Slot> slots(static_cast<std::size_t>(threads));
  std::vector<std::thread> pool;
  for (int i = 0; i < threads; ++i) {
    pool.emplace_back([&, i] {
      start.arrive_and_wait();
      slots[static_cast<std::size_t>(i)].value = f();
    });
  }
  for (auto& t : pool) t.join();
  std::vector<R> results;
  for (const Slot& s : slots) results.push_back(s.value);
  return results;
}

TEST(FirstUse, ConcurrentForcingBuildsOnce) {
  const std::size_t before = solver::hidden_decode_count();
  const auto tables = on_threads_at_once(8, [] { return &solver::default_tolerance_table(); });
  // One stored text decoded, one table built, the same table for everyone.
  EXPECT_EQ(solver::hidden_decode_count(), before + 1);
  for (const auto* t : tables) EXPECT_EQ(t, tables.front());
  EXPECT_EQ(tables.front()->size(), 101u);

  const std::size_t mid = solver::hidden_decode_count();
  const auto names = on_threads_at_once(8, [] { return &solver::hidden_name_b(); });
  EXPECT_EQ(solver::hidden_decode_count(), mid + 1);
  for (const auto* n : names) EXPECT_EQ(n, names.front());
  EXPECT_EQ(*names.front(), "out_2");

  // Forced again: nothing more is decoded.
  solver::default_tolerance_table();
  solver::hidden_name_b();
  EXPECT_EQ(solver::hidden_decode_count(), mid + 1);
}

TEST(FirstUse, NofastIsReadOnce) {
  ASSERT_EQ(setenv("ZEL_NOFAST", "", 1), 0);
  const auto first = on_threads_at_once(4, [] { return solver::nofast_switch(); });
  for (bool v : first) EXPECT_FALSE(v);
  ASSERT_EQ(unsetenv("ZEL_NOFAST"), 0);
  EXPECT_FALSE(solver::nofast_switch());  // the later change has no effect
}

}  // namespace
