// The host adapter driven through the ABI as a host would, around a fake plug-in.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "clap-abi/clap.h"
#include "framework/denormals.hpp"
#include "framework/log.hpp"
#include "framework/plugin.hpp"

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace framework {
namespace {

// One continuous parameter with a unit and a group, and one stepped one, since the adapter
// describes the two differently. The string "gain" is also the key in the saved JSON, and its hash
// is the id the host sees.
class FakeParams final : public ParamSet {
 public:
  ParamList list_params() override { return {{"gain", &gain, "G"}, {"mode", &mode, ""}}; }
  FloatParam gain{{.name = "Gain", .default_value = 0.0f, .min = -10.0f, .max = 10.0f, .unit = " dB"}};
  EnumParamBase mode{"Mode", {{"a", "A"}, {"b", "B"}}, 0};
};

// What one process() call saw on entry. The tests read these after the block to find out where the
// adapter cut it and what had been applied by then.
struct Piece {
  std::uint32_t frames;
  float gain;
  const clap_event_transport_t* transport;
  bool flush_to_zero;
};

// Doubles the audio in place, so the left output tells what happened: 2 was processed, 1 was
// passed through, and 9 was never written.
class FakePlugin final : public Plugin {
 public:
  ParamSet& params() noexcept override { return params_; }
  bool initialize(const AudioLayout& layout, const BufferConfig& config, InitContext& context) override {
    {
      // A test sets hold_initialize to park the calling thread here. in_initialize is raised and
      // announced first, so the test can wait until the call is truly inside. Both flags are
      // guarded by m, and the wait releases m so the test can take it.
      std::unique_lock lock(m);
      in_initialize = true;
      cv.notify_all();
      cv.wait(lock, [&] { return !hold_initialize; });
      in_initialize = false;
    }
    channels = layout.main_output_channels;
    rate = config.sample_rate;
    // Reports whatever the test put in latency beforehand; a later change shows up at the next
    // initialization.
    context.set_latency(latency);
    ++initializations;
    return config.sample_rate > 0.0f;
  }
  void reset() noexcept override { ++resets; }
  ProcessStatus process(AudioBlock block, ProcessContext& context) noexcept override {
    bool ftz = false;
#if defined(__SSE__)
    // Both bits of the SSE control register must be on: flush-to-zero for results and
    // denormals-are-zero for operands. In builds without SSE the flag stays false, and the test
    // that reads it is compiled out.
    ftz = (_mm_getcsr() & 0x8040) == 0x8040;
#endif
    // The gain is read before any audio is touched, so it shows which parameter events landed
    // ahead of this piece.
    pieces.push_back({block.frames, params_.gain.value(), context.transport(), ftz});
    for (float* c : block.channels) {
      for (std::uint32_t i = 0; i < block.frames; ++i) c[i] *= 2.0f;
    }
    return ProcessStatus::ContinueIfNotQuiet;
  }

  FakeParams params_;
  std::vector<Piece> pieces;
  std::uint32_t channels = 0;
  float rate = 0.0f;
  std::uint32_t latency = 0;
  int initializations = 0;
  int resets = 0;
  std::mutex m;
  std::condition_variable cv;
  bool hold_initialize = false;
  bool in_initialize = false;
};

// configs->select() takes an index into this list: 0 is stereo, 1 is mono.
constexpr AudioLayout kLayouts[] = {{"Stereo", 2, 2}, {"Mono", 1, 1}};

// An input event list as the ABI wants it. The callbacks find their way back through a pointer to
// this object, so it must not be copied or moved, and the list holds bare pointers, so the events
// have to outlive it.
struct Events {
  std::vector<const clap_event_header_t*> list;
  clap_input_events_t in{this,
                         [](const clap_input_events_t* l) noexcept {
                           return static_cast<std::uint32_t>(static_cast<Events*>(l->ctx)->list.size());
                         },
                         [](const clap_input_events_t* l, std::uint32_t i) noexcept {
                           return static_cast<Events*>(l->ctx)->list[i];
                         }};
};

clap_event_param_value_t param_event(std::uint32_t time, clap_id id, double value) {
  clap_event_param_value_t e{};
  e.header = {sizeof e, time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
  e.param_id = id;
  // In CLAP -1 addresses no particular note; the zero left by the initializer would name note 0.
  e.note_id = -1;
  e.value = value;
  return e;
}

clap_event_transport_t transport_event(std::uint32_t time, double tempo) {
  clap_event_transport_t e{};
  e.header = {sizeof e, time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_TRANSPORT, 0};
  // The tempo field counts only when its flag is set.
  e.flags = CLAP_TRANSPORT_HAS_TEMPO | CLAP_TRANSPORT_IS_PLAYING;
  e.tempo = tempo;
  return e;
}

// Plays the host. A test starts with a plug-in that is created and initialized but not active, so
// a test that processes audio calls activate() itself.
class Adapter : public ::testing::Test {
 protected:
  void SetUp() override {
    host_.clap_version = CLAP_VERSION_INIT;
    host_.host_data = this;
    host_.name = "test";
    // This host offers no extensions, so the tests also show that the adapter gets by without
    // them.
    host_.get_extension = [](const clap_host_t*, const char*) noexcept -> const void* { return nullptr; };
    // The ABI takes plain function pointers, which cannot capture, so the fixture is reached
    // through host_data.
    host_.request_restart = [](const clap_host_t* h) noexcept { static_cast<Adapter*>(h->host_data)->restarts++; };
    host_.request_process = [](const clap_host_t*) noexcept {};
    host_.request_callback = [](const clap_host_t* h) noexcept { static_cast<Adapter*>(h->host_data)->callbacks++; };
    // The factory keeps a bare pointer to the fake so that tests can look inside. The returned
    // unique_ptr owns it, which makes fake_ valid only until the plug-in is destroyed.
    info_ = {&descriptor_, kLayouts, "9.9", [this] {
               auto p = std::make_unique<FakePlugin>();
               fake_ = p.get();
               return p;
             }};
    // The host and the info are members of the fixture, so they are still alive when TearDown()
    // destroys the plug-in.
    plugin_ = create_clap_plugin(&host_, info_);
    ASSERT_NE(plugin_, nullptr);
    ASSERT_TRUE(plugin_->init(plugin_));
    params_ = static_cast<const clap_plugin_params_t*>(plugin_->get_extension(plugin_, CLAP_EXT_PARAMS));
    state_ = static_cast<const clap_plugin_state_t*>(plugin_->get_extension(plugin_, CLAP_EXT_STATE));
  }
  void TearDown() override {
    // GoogleTest runs TearDown() even when an ASSERT in SetUp() has failed, so the pointer may
    // still be null.
    if (plugin_) plugin_->destroy(plugin_);
  }

  // Sends one block through a stereo input and a stereo output port. A test that needs a block
  // transport passes it in; otherwise the block carries none.
  clap_process_status run(std::uint32_t frames, Events& events, const clap_event_transport_t* transport = nullptr) {
    // Left and right differ in sign, so swapped channels would show, and the 9 marks output
    // samples that nobody wrote.
    in_l_.assign(frames, 1.0f), in_r_.assign(frames, -1.0f), out_l_.assign(frames, 9.0f), out_r_.assign(frames, 9.0f);
    float* ins[] = {in_l_.data(), in_r_.data()};
    float* outs[] = {out_l_.data(), out_r_.data()};
    clap_audio_buffer_t in{ins, nullptr, 2, 0, 0};
    clap_audio_buffer_t out{outs, nullptr, 2, 0, 0};
    // Accepts the plug-in's output events and drops them.
    clap_output_events_t out_events{nullptr, [](const clap_output_events_t*, const clap_event_header_t*) noexcept {
                                      return true;
                                    }};
    const clap_process_t p{0, frames, transport, &in, &out, 1, 1, &events.in, &out_events};
    return plugin_->process(plugin_, &p);
  }

  // Asks for the id as a host would, through the parameter info, so the tests do not depend on how
  // it is computed.
  clap_id id_of(std::uint32_t index) {
    clap_param_info_t info{};
    EXPECT_TRUE(params_->get_info(plugin_, index, &info));
    return info.id;
  }

  bool load(const std::string& text) {
    struct Reader {
      const std::string& text;
      std::size_t pos;
    } reader{text, 0};
    const clap_istream_t s{&reader, [](const clap_istream_t* st, void* buf, std::uint64_t n) noexcept {
                             auto& r = *static_cast<Reader*>(st->ctx);
                             // Once the text is used up this is 0, which the ABI reads as the end
                             // of the stream.
                             const std::size_t k = std::min<std::size_t>(n, r.text.size() - r.pos);
                             std::memcpy(buf, r.text.data() + r.pos, k);
                             r.pos += k;
                             return static_cast<std::int64_t>(k);
                           }};
    return state_->load(plugin_, &s);
  }

  std::string save() {
    std::string out;
    const clap_ostream_t s{&out, [](const clap_ostream_t* st, const void* buf, std::uint64_t n) noexcept {
                             // Takes at most 5 bytes a call, as a host may.
                             const auto k = std::min<std::uint64_t>(n, 5);
                             // The count returned below is k and not n, so the adapter has to come
                             // back for the rest: 12 bytes take three calls of 5, 5 and 2.
                             static_cast<std::string*>(st->ctx)->append(static_cast<const char*>(buf), k);
                             return static_cast<std::int64_t>(k);
                           }};
    EXPECT_TRUE(state_->save(plugin_, &s));
    return out;
  }

  // A feature list ends with a null pointer; this one is empty.
  const char* features_[1] = {nullptr};
  clap_plugin_descriptor_t descriptor_{CLAP_VERSION_INIT, "test.fake", "Fake", "", "", "", nullptr, "1", "", features_};
  clap_host_t host_{};
  PluginInfo info_;
  const clap_plugin_t* plugin_ = nullptr;
  FakePlugin* fake_ = nullptr;
  const clap_plugin_params_t* params_ = nullptr;
  const clap_plugin_state_t* state_ = nullptr;
  int restarts = 0;
  int callbacks = 0;
  std::vector<float> in_l_, in_r_, out_l_, out_r_;
};

// Only the transport event at 100 cuts the block, giving 100 + 156 = 256 frames. The parameter
// events at 50, 150 and 200 are applied ahead of the piece they fall in, not at their own frame.
TEST_F(Adapter, PiecesEndOnlyAtTransportChangesWithTheirParameterEventsFirst) {
  ASSERT_TRUE(plugin_->activate(plugin_, 48000.0, 1, 512));
  ASSERT_TRUE(plugin_->start_processing(plugin_));
  const clap_id gain = id_of(0);
  // Handed over as the transport of the block itself and not in the event list, so it has to show
  // up in the first piece.
  const auto start = transport_event(0, 120.0);
  const auto p50 = param_event(50, gain, 1.0);
  const auto t100 = transport_event(100, 90.0);
  const auto p150 = param_event(150, gain, 2.0);
  const auto p200 = param_event(200, gain, 3.0);
  Events events;
  // The ABI wants events in order of time.
  events.list = {&p50.header, &t100.header, &p150.header, &p200.header};
  EXPECT_EQ(run(256, events, &start), CLAP_PROCESS_CONTINUE_IF_NOT_QUIET);

  ASSERT_EQ(fake_->pieces.size(), 2u);
  EXPECT_EQ(fake_->pieces[0].frames, 100u);
  EXPECT_EQ(fake_->pieces[0].gain, 1.0f) << "the event at 50 lands before the first piece";
  // Compares addresses, so the piece must carry this very event and not just an equal one.
  EXPECT_EQ(fake_->pieces[0].transport, &start);
  EXPECT_EQ(fake_->pieces[1].frames, 156u);
  EXPECT_EQ(fake_->pieces[1].gain, 3.0f) << "both later events land before the second piece";
  EXPECT_EQ(fake_->pieces[1].transport, &t100);
  // Exactly 2 and -2 up to the last frame means that neither piece skipped a sample or doubled one
  // twice at the cut.
  for (std::size_t i = 0; i < 256; ++i) {
    ASSERT_EQ(out_l_[i], 2.0f) << "input copied to the output, processed in place";
    ASSERT_EQ(out_r_[i], -2.0f);
  }
}

TEST_F(Adapter, ABlockWithoutTransportChangesIsOnePiece) {
  ASSERT_TRUE(plugin_->activate(plugin_, 48000.0, 1, 512));
  const auto t0 = transport_event(0, 120.0);
  Events events;
  events.list = {&t0.header};
  // No block transport is passed, so the one seen below can only come from the event at frame 0.
  // That event must not cut an empty piece in front of itself either.
  run(64, events);
  ASSERT_EQ(fake_->pieces.size(), 1u);
  EXPECT_EQ(fake_->pieces[0].frames, 64u);
  EXPECT_EQ(fake_->pieces[0].transport, &t0) << "a transport at the start belongs to the piece";
}

TEST_F(Adapter, AnOutputWithoutAChannelBufferIsAnErrorNotACrash) {
  ASSERT_TRUE(plugin_->activate(plugin_, 48000.0, 1, 512));
  std::vector<float> in_l(32, 1.0f), in_r(32, 1.0f), out_l(32, 9.0f);
  float* ins[] = {in_l.data(), in_r.data()};
  // The second channel has no buffer although the port declares two.
  float* outs[] = {out_l.data(), nullptr};
  clap_audio_buffer_t in{ins, nullptr, 2, 0, 0};
  clap_audio_buffer_t out{outs, nullptr, 2, 0, 0};
  Events events;
  // Built by hand because run() supplies complete buffers. The output event list is null here too.
  const clap_process_t p{0, 32, nullptr, &in, &out, 1, 1, &events.in, nullptr};
  EXPECT_EQ(plugin_->process(plugin_, &p), CLAP_PROCESS_ERROR);
  EXPECT_TRUE(fake_->pieces.empty());
  // The left channel was usable and still holds its marker, so the buffers are checked before
  // anything is copied.
  EXPECT_EQ(out_l[0], 9.0f) << "nothing written when the block is refused";
}

TEST_F(Adapter, FlushToZeroHoldsOnlyDuringProcess) {
#if defined(__SSE__)
  ASSERT_TRUE(plugin_->activate(plugin_, 48000.0, 1, 512));
  const unsigned before = _mm_getcsr();
  // With both bits cleared first, finding them on inside process() must be the adapter's work, and
  // finding them clear afterwards shows that it put the register back.
  _mm_setcsr(before & ~0x8040u);
  Events events;
  run(16, events);
  EXPECT_EQ(_mm_getcsr() & 0x8040u, 0u) << "restored after the call";
  // Restored before the ASSERT below, which could leave the test early and pass the changed
  // register on to later tests.
  _mm_setcsr(before);
  ASSERT_EQ(fake_->pieces.size(), 1u);
  EXPECT_TRUE(fake_->pieces[0].flush_to_zero);
  {
    ScopedFlushToZero ftz;
    // volatile keeps the product from being worked out at compile time, where the register has no
    // effect. The true result, 1e-41, is below the smallest normal float of about 1.18e-38 but
    // could still be held as a subnormal.
    volatile float tiny = 1e-38f;
    EXPECT_EQ(tiny * 1e-3f, 0.0f) << "a subnormal result becomes zero";
  }
#endif
}

TEST_F(Adapter, ParameterInfoValuesAndTexts) {
  ASSERT_EQ(params_->count(plugin_), 2u);
  clap_param_info_t info{};
  ASSERT_TRUE(params_->get_info(plugin_, 0, &info));
  EXPECT_STREQ(info.name, "Gain");
  EXPECT_STREQ(info.module, "G");
  // The numeric id is the hash of the string id, so it does not depend on the position in the
  // list.
  EXPECT_EQ(info.id, param_hash_id("gain"));
  EXPECT_EQ(info.flags, static_cast<clap_param_info_flags>(CLAP_PARAM_IS_AUTOMATABLE));
  EXPECT_EQ(info.min_value, -10.0);
  ASSERT_TRUE(params_->get_info(plugin_, 1, &info));
  EXPECT_EQ(info.flags, static_cast<clap_param_info_flags>(CLAP_PARAM_IS_AUTOMATABLE | CLAP_PARAM_IS_STEPPED |
                                                           CLAP_PARAM_IS_ENUM));
  // The valid indexes are 0 and 1; the count itself is already past the end.
  EXPECT_FALSE(params_->get_info(plugin_, 2, &info));

  // "2.50 dB" has seven characters, so with its terminator it just fills the buffer.
  char text[8];
  ASSERT_TRUE(params_->value_to_text(plugin_, id_of(0), 2.5, text, sizeof text));
  EXPECT_STREQ(text, "2.50 dB");
  // A size of 5 leaves four characters and the terminator, so "-2.50 dB" ends after "-2.5".
  ASSERT_TRUE(params_->value_to_text(plugin_, id_of(0), -2.5, text, 5));
  EXPECT_STREQ(text, "-2.5") << "cut to the buffer";
  double v = 0.0;
  // The value of an enum parameter is its index, so the second variant reads as 1.
  EXPECT_TRUE(params_->text_to_value(plugin_, id_of(1), "B", &v));
  EXPECT_EQ(v, 1.0);
  EXPECT_FALSE(params_->text_to_value(plugin_, id_of(0), "nan", &v));
  // An id that no parameter has.
  EXPECT_FALSE(params_->get_value(plugin_, 12345, &v));

  // A flush outside processing sets values; a NaN from the host is refused.
  const auto set = param_event(0, id_of(0), 4.0);
  const auto nan = param_event(0, id_of(0), std::numeric_limits<double>::quiet_NaN());
  Events events;
  // The NaN comes second, so a value of 4 afterwards shows that it was dropped and did not
  // overwrite what came before.
  events.list = {&set.header, &nan.header};
  params_->flush(plugin_, &events.in, nullptr);
  ASSERT_TRUE(params_->get_value(plugin_, id_of(0), &v));
  EXPECT_EQ(v, 4.0);
}

TEST_F(Adapter, StateRoundTripsAndReloadsAnActivePlugin) {
  ASSERT_TRUE(plugin_->activate(plugin_, 44100.0, 1, 256));
  // -7.25 has an exact binary form, so it can be compared for equality after the trip through
  // text.
  fake_->params_.gain.set_plain(-7.25);
  fake_->params_.mode.set_plain(1);
  const std::string text = save();
  EXPECT_NE(text.find("\"version\": \"9.9\""), std::string::npos) << text;
  // Both parameters are moved away after saving; otherwise a load that did nothing would pass too.
  fake_->params_.gain.set_plain(0.0);
  fake_->params_.mode.set_plain(0);
  // Counted after activate(), so the differences below belong to the load alone.
  const int inits = fake_->initializations, resets = fake_->resets;
  ASSERT_TRUE(load(text));
  EXPECT_EQ(fake_->params_.gain.value(), -7.25f);
  EXPECT_EQ(fake_->params_.mode.index(), 1);
  EXPECT_EQ(fake_->initializations, inits + 1) << "an active plug-in is initialized again";
  EXPECT_EQ(fake_->resets, resets + 1) << "and reset";
  // The saved state holds no sample rate, so the one given to activate() has to be used again.
  EXPECT_EQ(fake_->rate, 44100.0f);
}

TEST_F(Adapter, ABadStateIsRefusedLoggedAndChangesNothing) {
  fake_->params_.gain.set_plain(3.0);
  // Has to exist before the loads, since it records only what is logged during its lifetime. It
  // also opens the logger, so the test works with logging turned off in the environment.
  log::Capture capture;
  // The last closing brace is missing while the gain entry itself is well formed, so a gain that
  // stays at 3 shows that nothing is taken from a half-read record.
  EXPECT_FALSE(load(R"({"params": {"gain": {"f32": -1.0}})"));
  EXPECT_FALSE(load("\x01\x02 not json"));
  EXPECT_EQ(fake_->params_.gain.value(), 3.0f);
  const std::string logged = capture.text();
  EXPECT_NE(logged.find("error"), std::string::npos) << logged;
  EXPECT_NE(logged.find("state refused"), std::string::npos) << logged;
}

// The loader thread is parked inside initialize() while this thread plays the audio thread. Should
// process() wait for the load, the test would hang, because the load is released only afterwards.
TEST_F(Adapter, ProcessDuringAStateLoadPassesAudioThroughWithoutWaiting) {
  ASSERT_TRUE(plugin_->activate(plugin_, 48000.0, 1, 512));
  const std::string text = save();
  {
    // Set before the loader starts, so it cannot slip through initialize() unheld.
    std::lock_guard lock(fake_->m);
    fake_->hold_initialize = true;
  }
  std::thread loader([&] { EXPECT_TRUE(load(text)); });
  {
    std::unique_lock lock(fake_->m);
    // Without this wait the block could run before the load has begun and be processed in the
    // normal way.
    fake_->cv.wait(lock, [&] { return fake_->in_initialize; });
  }
  const auto set = param_event(0, id_of(0), 5.0);
  Events events;
  events.list = {&set.header};
  // The fake returns ContinueIfNotQuiet, so plain CONTINUE shows that the answer came from the
  // adapter itself.
  EXPECT_EQ(run(32, events), CLAP_PROCESS_CONTINUE);
  EXPECT_TRUE(fake_->pieces.empty()) << "the plug-in was not entered";
  EXPECT_EQ(out_l_[0], 1.0f) << "the input passed unchanged";
  EXPECT_EQ(fake_->params_.gain.value(), 5.0f) << "parameter events still land";
  {
    // The loader has to be let go before join(), or both threads would wait forever.
    std::lock_guard lock(fake_->m);
    fake_->hold_initialize = false;
  }
  fake_->cv.notify_all();
  loader.join();
}

TEST_F(Adapter, PortsConfigurationsAndLatency) {
  const auto* configs =
      static_cast<const clap_plugin_audio_ports_config_t*>(plugin_->get_extension(plugin_, CLAP_EXT_AUDIO_PORTS_CONFIG));
  const auto* ports = static_cast<const clap_plugin_audio_ports_t*>(plugin_->get_extension(plugin_, CLAP_EXT_AUDIO_PORTS));
  const auto* latency = static_cast<const clap_plugin_latency_t*>(plugin_->get_extension(plugin_, CLAP_EXT_LATENCY));
  ASSERT_TRUE(configs && ports && latency);
  EXPECT_EQ(plugin_->get_extension(plugin_, CLAP_EXT_GUI), nullptr) << "no editor yet";
  EXPECT_EQ(configs->count(plugin_), 2u);
  clap_audio_port_info_t info{};
  // The third argument tells input from output; false asks for the output port.
  ASSERT_TRUE(ports->get(plugin_, 0, false, &info));
  EXPECT_EQ(info.channel_count, 2u);
  EXPECT_STREQ(info.port_type, CLAP_PORT_STEREO);
  // Selecting a configuration while inactive takes effect at once, so the ports below already
  // report mono.
  ASSERT_TRUE(configs->select(plugin_, 1));
  ASSERT_TRUE(ports->get(plugin_, 0, true, &info));
  EXPECT_EQ(info.channel_count, 1u);
  EXPECT_STREQ(info.port_type, CLAP_PORT_MONO);

  // Set before activate(), because the fake passes its latency on during initialize().
  fake_->latency = 64;
  ASSERT_TRUE(plugin_->activate(plugin_, 48000.0, 1, 512));
  // The chosen layout has to reach the plug-in itself and not only the port list.
  EXPECT_EQ(fake_->channels, 1u);
  EXPECT_EQ(latency->get(plugin_), 64u);
  EXPECT_FALSE(configs->select(plugin_, 0)) << "no layout change while active";
  plugin_->deactivate(plugin_);
}

}  // namespace
}  // namespace framework

namespace framework {
namespace {

// As in the test of processing during a load, the loader is parked in initialize(), but here the
// host asks for a reset. The adapter has to remember the request, since it can neither wait for
// the load nor drop the reset.
TEST_F(Adapter, AResetDuringAStateLoadDoesNotWaitAndRunsAtTheNextProcess) {
  ASSERT_TRUE(plugin_->activate(plugin_, 48000.0, 1, 512));
  const std::string text = save();
  {
    std::lock_guard lock(fake_->m);
    fake_->hold_initialize = true;
  }
  std::thread loader([&] { EXPECT_TRUE(load(text)); });
  {
    std::unique_lock lock(fake_->m);
    fake_->cv.wait(lock, [&] { return fake_->in_initialize; });
  }
  // Taken while the loader is parked, so it does not change until the test lets the load go on.
  const int before = fake_->resets;
  plugin_->reset(plugin_);  // returns at once although the load holds the lock
  EXPECT_TRUE(plugin_->start_processing(plugin_));
  EXPECT_EQ(fake_->resets, before) << "nothing ran while the lock was held";
  {
    std::lock_guard lock(fake_->m);
    fake_->hold_initialize = false;
  }
  fake_->cv.notify_all();
  loader.join();
  // Read after the join, because the load does a reset of its own that must not be taken for the
  // deferred one.
  const int after_load = fake_->resets;
  Events none;
  run(32, none);
  EXPECT_EQ(fake_->resets, after_load + 1) << "the deferred reset ran once, before the block";
  // A second block shows that the request was cleared once served and does not repeat.
  run(32, none);
  EXPECT_EQ(fake_->resets, after_load + 1);
}

}  // namespace
}  // namespace framework
