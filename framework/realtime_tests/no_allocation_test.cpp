// The audio-thread paths of the framework allocate nothing: process with
// parameter and transport events, scheduling on the worker, the bounded
// queue and parameter smoothing. Every allocation function of the program is
// replaced by one that counts while a guard is up.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "clap-abi/clap.h"
#include "framework/bounded_queue.hpp"
#include "framework/plugin.hpp"
#include "framework/worker.hpp"

namespace {
// Swaps in global allocation functions that count, then runs the framework's audio paths inside a
// Guard and expects the count to stay at zero. The first test drives a small gain plug-in through
// the CLAP interface as a host would; the second floods a Worker and uses a BoundedQueue directly.
// Whatever a test needs is built before its Guard goes up, because setup may allocate. The flag is
// thread-local while the counter is shared, so allocations on the worker's own thread are not
// counted.
thread_local bool g_guarded = false;
std::atomic<int> g_allocations{0};

void* counted(std::size_t n) {
  if (g_guarded) g_allocations.fetch_add(1);
  // malloc(0) may return null, which would look like exhausted memory here, so an empty request
  // asks for one byte.
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}

// Clears the count before raising the flag, so earlier allocations never show. The destructor
// lowers the flag even when a failed ASSERT returns early from the test.
struct Guard {
  Guard() {
    g_allocations = 0;
    g_guarded = true;
  }
  ~Guard() { g_guarded = false; }
};
}  // namespace

void* operator new(std::size_t n) { return counted(n); }
void* operator new[](std::size_t n) { return counted(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return g_guarded ? nullptr : std::malloc(n); }
// Memory from operator new comes from malloc, so the delete forms must hand it to free. Frees are
// not counted.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace framework {
namespace {

class Params final : public ParamSet {
 public:
  // The entries point at this object's own members, so the list is good only while the object
  // stays alive and in place.
  ParamList list_params() override { return {{"gain", &gain, ""}, {"on", &on, ""}}; }
  // At 48000 Hz, 10 ms is 480 samples, longer than one 256-frame block.
  FloatParam gain{{.name = "Gain", .min = -1.0f, .max = 1.0f, .smoothing_ms = 10.0}};
  BoolParam on{"On", true};
};

class Smoothing final : public Plugin {
 public:
  ParamSet& params() noexcept override { return params_; }
  bool initialize(const AudioLayout&, const BufferConfig&, InitContext&) override { return true; }
  void reset() noexcept override {}
  ProcessStatus process(AudioBlock block, ProcessContext& context) noexcept override {
    for (std::uint32_t i = 0; i < block.frames; ++i) {
      // Taken once per frame, outside the channel loop: both channels get the same gain and the
      // ramp does not advance twice per frame.
      const float g = params_.gain.next_smoothed();
      for (float* c : block.channels) c[i] *= g;
    }
    context.set_latency(block.frames);  // changes: the host is asked for a callback
    return ProcessStatus::Continue;
  }
  Params params_;
};

constexpr AudioLayout kStereo[] = {{"Stereo", 2, 2}};

TEST(NoAllocation, ProcessWithParameterAndTransportEvents) {
  const char* features[] = {nullptr};
  const clap_plugin_descriptor_t desc{CLAP_VERSION_INIT, "t", "t", "", "", "", nullptr, "1", "", features};
  clap_host_t host{};
  host.clap_version = CLAP_VERSION_INIT;
  // This host offers no extensions, and its callbacks do nothing, so they add no allocations of
  // their own.
  host.get_extension = [](const clap_host_t*, const char*) noexcept -> const void* { return nullptr; };
  host.request_callback = [](const clap_host_t*) noexcept {};
  host.request_restart = [](const clap_host_t*) noexcept {};
  const PluginInfo info{&desc, kStereo, "1", [] { return std::make_unique<Smoothing>(); }};
  const clap_plugin_t* plugin = create_clap_plugin(&host, info);
  ASSERT_TRUE(plugin && plugin->init(plugin) && plugin->activate(plugin, 48000.0, 1, 256));
  ASSERT_TRUE(plugin->start_processing(plugin));

  // With an input of all ones, each output sample equals the gain applied to it.
  std::vector<float> l(256, 1.0f), r(256, 1.0f), ol(256), orr(256);
  float* ins[] = {l.data(), r.data()};
  float* outs[] = {ol.data(), orr.data()};
  clap_audio_buffer_t in{ins, nullptr, 2, 0, 0}, out{outs, nullptr, 2, 0, 0};
  clap_event_param_value_t set{};
  set.header = {sizeof set, 10, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
  set.param_id = param_hash_id("gain");
  set.value = 0.5;
  clap_event_transport_t transport{};
  // The transport event at frame 100 splits the 256-frame block into pieces of 100 and 156 frames,
  // so the latency set by process differs from one piece to the next.
  transport.header = {sizeof transport, 100, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_TRANSPORT, 0};
  // Ordered by time, 10 before 100, as CLAP requires of input events.
  const clap_event_header_t* list[] = {&set.header, &transport.header};
  const clap_input_events_t events{list, [](const clap_input_events_t*) noexcept -> std::uint32_t { return 2; },
                                   [](const clap_input_events_t* e, std::uint32_t i) noexcept {
                                     return static_cast<const clap_event_header_t* const*>(e->ctx)[i];
                                   }};
  const clap_output_events_t out_events{nullptr, [](const clap_output_events_t*, const clap_event_header_t*) noexcept {
                                          return true;
                                        }};
  const clap_process_t block{0, 256, nullptr, &in, &out, 1, 1, &events, &out_events};
  {
    Guard guard;
    // Repeating the block covers the first call after activation as well as the later ones.
    for (int i = 0; i < 8; ++i) ASSERT_EQ(plugin->process(plugin, &block), CLAP_PROCESS_CONTINUE);
    EXPECT_EQ(g_allocations.load(), 0);
  }
  // Shows that audio really passed through the gain, so a process call that did nothing could not
  // pass.
  EXPECT_GT(ol[255], 0.0f);
  plugin->deactivate(plugin);
  plugin->destroy(plugin);
}

// The unique_ptr makes this move-only, so a task has to be moved all the way into the queue, and
// dropping it frees the model.
struct Payload {
  double rate;
  std::unique_ptr<int> model;
};

class Sink final : public TaskExecutor<Payload> {
 public:
  void run_task(Payload) override { ran.fetch_add(1); }
  std::atomic<int> ran{0};
};

TEST(NoAllocation, SchedulingOnTheWorkerAndTheQueue) {
  // 200 tasks against 64 slots exercise the full-queue path as well as the accepting one.
  Worker worker(64);
  auto sink = std::make_shared<Sink>();
  std::vector<std::unique_ptr<int>> models;
  for (int i = 0; i < 200; ++i) models.push_back(std::make_unique<int>(i));
  BoundedQueue<std::unique_ptr<int>> queue(4);
  auto spare = std::make_unique<int>(7);
  int accepted = 0;
  {
    Guard guard;
    // Some fit, the rest are dropped and freed here: neither allocates.
    for (auto& m : models) accepted += worker.schedule<Payload>(sink, Payload{48000.0, std::move(m)}) ? 1 : 0;
    EXPECT_TRUE(queue.try_push(spare));
    EXPECT_TRUE(queue.try_pop());
    EXPECT_EQ(g_allocations.load(), 0);
  }
  // How many fit depends on how fast the worker drains the queue, so only a lower bound can be
  // checked.
  EXPECT_GT(accepted, 0);
}

}  // namespace
}  // namespace framework
