// The plug-in's process allocates nothing in real-time operation: blocks of
// audio with level moves, refits fitted on the worker and installed with
// their crossfade, a Link switch and an oversampling change with its model crossfade. The global
// allocation functions count (alloc_guard) on this thread; the worker's
// builds and fits run on its own thread and are not counted.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <numbers>
#include <thread>
#include <vector>

#include "alloc_guard/counting_alloc.hpp"
#include "mrq/plugin.hpp"

namespace mrq {
namespace {

struct Latency final : framework::InitContext {
  void set_latency(std::uint32_t) override {}
};
struct Context final : framework::ProcessContext {
  const clap_event_transport_t* transport() const noexcept override { return nullptr; }
  void set_latency(std::uint32_t) noexcept override {}
};

TEST(PluginRealtime, ProcessAllocatesNothing) {
  constexpr std::uint32_t kBlock = 128;
  EqualizerPlugin plugin;
  EqParams& p = *plugin.eq_params();
  p.os.set_plain(0);
  Latency init;
  ASSERT_TRUE(plugin.initialize(audio_layouts()[0], {48000.0f, 1, kBlock, framework::ProcessMode::Realtime}, init));
  std::vector<float> l(kBlock), r(kBlock);
  float* ptrs[2] = {l.data(), r.data()};
  Context context;
  std::uint64_t phase = 0;
  std::size_t installs = 0;
  bool crossfaded = false;
  alloc_guard::AllocScope scope;
  for (int b = 0; b < 1500; ++b) {
    if (b % 100 == 10) p.l.band[static_cast<std::size_t>(b / 100) % 10].set_plain((b / 100) % 2 ? 9.0 : -6.0);
    if (b % 50 == 0) p.l.level.set_plain(0.3 + 0.4 * ((b / 50) % 2));
    if (b == 700) p.mode.set_plain(static_cast<double>(StereoMode::Link));
    if (b == 1000) p.os.set_plain(1);  // the worker builds, process crossfades
    for (std::uint32_t i = 0; i < kBlock; ++i, ++phase)
      l[i] = r[i] = 0.2f * static_cast<float>(std::sin(2.0 * std::numbers::pi * 1000.0 * double(phase) / 48000.0));
    const auto* before = plugin.model()->left.corrector.get();
    plugin.process({std::span<float* const>(ptrs, 2), kBlock}, context);
    if (plugin.model()->left.corrector.get() != before) ++installs;
    crossfaded = crossfaded || plugin.fade_model() != nullptr;
    // give the worker time to fit, as a host's audio period would
    std::this_thread::sleep_for(std::chrono::microseconds(300));
  }
  EXPECT_EQ(scope.allocations(), 0u);
  EXPECT_GE(installs, 5u) << "refits arrived and were installed";
  EXPECT_TRUE(crossfaded);
  EXPECT_TRUE(std::isfinite(l[0]));
}

// A fit that arrives without its copy while both channels wait for its
// settings (each asked on its own) is installed without copying it.
TEST(PluginRealtime, AFitForBothChannelsWithoutACopyAllocatesNothing) {
  auto params = default_params();
  auto built = new_circuit_model(48000.0, 1, *params);
  ASSERT_TRUE(built) << built.error();
  CircuitModel& m = **built;
  ChannelSettings s;
  s.band_gain_db[3] = 4.0f;
  const RefitRequest q{m.left.internal_rate(), s};
  m.left.pending = s;
  m.right.pending = s;
  auto solver = new_refit_solver();
  ASSERT_TRUE(solver);
  auto fit = build_corrector_model(*solver, q);
  ASSERT_TRUE(fit) << fit.error();
  CorrectorBox box = std::make_unique<CorrectorModel>(std::move(*fit));
  std::vector<CorrectorBox> disposed;
  disposed.reserve(4);
  auto dispose = [&](CorrectorBox c) noexcept { disposed.push_back(std::move(c)); };
  alloc_guard::AllocScope scope;
  on_refit_result(m, q, std::move(box), nullptr, dispose);
  EXPECT_EQ(scope.allocations(), 0u);
}

}  // namespace
}  // namespace mrq
