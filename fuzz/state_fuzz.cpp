// The plug-in's saved state as a host hands it back: any bytes through the
// state extension's load, from a state of non-default values. A refused load
// leaves the whole state as it was; an accepted one changes only what the
// text holds and reads, keeps every value in its range, and saves a state
// that loads back to itself.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "clap-abi/ext/params.h"
#include "clap-abi/ext/state.h"
#include "clap-abi/host.h"
#include "framework/plugin.hpp"
#include "framework/state.hpp"
#include "fuzz_check.hpp"
#include "mrq/persisted_fields.hpp"
#include "mrq/plugin.hpp"
#include "mrq_common/preset/selected.hpp"

namespace {

// The state the test host saved after setting a band on each side, an EQ
// switch, the mode, oversampling, transformer and saturation, with a window
// size and a selected preset added: every field differs from its default.
constexpr std::string_view kBaseline = R"({"version":"1.2.1","params":{
"l_band_1":{"f32":0.0},"l_band_2":{"f32":0.0},"l_band_3":{"f32":0.0},"l_band_4":{"f32":0.0},
"l_band_5":{"f32":0.0},"l_band_6":{"f32":3.5},"l_band_7":{"f32":0.0},"l_band_8":{"f32":0.0},
"l_band_9":{"f32":0.0},"l_band_10":{"f32":0.0},"l_level":{"f32":0.4872},"l_eq_on":{"bool":false},
"r_band_1":{"f32":0.0},"r_band_2":{"f32":0.0},"r_band_3":{"f32":0.0},"r_band_4":{"f32":0.0},
"r_band_5":{"f32":0.0},"r_band_6":{"f32":0.0},"r_band_7":{"f32":0.0},"r_band_8":{"f32":0.0},
"r_band_9":{"f32":0.0},"r_band_10":{"f32":-7.25},"r_level":{"f32":0.4872},"r_eq_on":{"bool":true},
"power":{"bool":true},"mode":{"string":"link"},"os":{"i32":2},"xfmr":{"bool":true},"xsat":{"string":"p18"}},
"fields":{"editor-state":"{\"size\":[1052,206]}","preset":"{\"category\":\"Mastering\",\"name\":\"Air\",\"user\":false}"}})";

class Instance {
 public:
  Instance() {
    host_.clap_version = CLAP_VERSION_INIT;
    host_.name = "fuzz";
    host_.get_extension = [](const clap_host_t*, const char*) noexcept -> const void* { return nullptr; };
    host_.request_restart = [](const clap_host_t*) noexcept {};
    host_.request_process = [](const clap_host_t*) noexcept {};
    host_.request_callback = [](const clap_host_t*) noexcept {};
    plugin_ = framework::create_clap_plugin(&host_, mrq::plugin_info());
    ZEL_FUZZ_CHECK(plugin_ && plugin_->init(plugin_), "the plug-in starts");
    state_ = static_cast<const clap_plugin_state_t*>(plugin_->get_extension(plugin_, CLAP_EXT_STATE));
    params_ = static_cast<const clap_plugin_params_t*>(plugin_->get_extension(plugin_, CLAP_EXT_PARAMS));
    ZEL_FUZZ_CHECK(state_ && params_, "the plug-in has state and parameters");
  }

  // In pieces of at most 1000 bytes, as a host's stream may give them.
  bool load(std::string_view text) const {
    struct Reader {
      std::string_view text;
    } reader{text};
    const clap_istream_t s{&reader, [](const clap_istream_t* st, void* buf, std::uint64_t n) noexcept {
                             auto& r = *static_cast<Reader*>(st->ctx);
                             const std::size_t k = std::min<std::size_t>({n, r.text.size(), 1000});
                             std::memcpy(buf, r.text.data(), k);
                             r.text.remove_prefix(k);
                             return static_cast<std::int64_t>(k);
                           }};
    return state_->load(plugin_, &s);
  }

  std::string save() const {
    std::string out;
    const clap_ostream_t s{&out, [](const clap_ostream_t* st, const void* buf, std::uint64_t n) noexcept {
                             static_cast<std::string*>(st->ctx)->append(static_cast<const char*>(buf), n);
                             return static_cast<std::int64_t>(n);
                           }};
    ZEL_FUZZ_CHECK(state_->save(plugin_, &s), "the state saves");
    return out;
  }

  // Every parameter's value is finite and inside its range.
  bool values_in_range() const {
    const std::uint32_t count = params_->count(plugin_);
    for (std::uint32_t i = 0; i < count; ++i) {
      clap_param_info_t info{};
      double v = 0;
      if (!params_->get_info(plugin_, i, &info) || !params_->get_value(plugin_, info.id, &v)) return false;
      if (!std::isfinite(v) || v < info.min_value || v > info.max_value) return false;
    }
    return true;
  }

 private:
  clap_host_t host_{};
  const clap_plugin_t* plugin_ = nullptr;
  const clap_plugin_state_t* state_ = nullptr;
  const clap_plugin_params_t* params_ = nullptr;
};

const Instance& instance() {
  static const Instance* const inst = new Instance();
  return *inst;
}

framework::SavedState read_saved(const std::string& text) {
  auto read = framework::read_state(text);
  ZEL_FUZZ_CHECK(read.has_value() && read->skipped.empty(), "a saved state reads whole");
  return std::move(read->state);
}

// Whether a field's text in a loaded state is one the plug-in takes.
bool field_reads(const framework::SavedState& state, const char* key) {
  const auto it = state.fields.find(key);
  if (it == state.fields.end()) return false;
  if (std::string_view(key) == mrq::kEditorStateField) return mrq::editor_state_from_json(it->second).has_value();
  return mrq_common::preset::selected_from_json(it->second).has_value();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("ZEL_LOG", "off", 1);  // every refusal would be logged
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const Instance& plugin = instance();
  static const std::string baseline = [&] {
    ZEL_FUZZ_CHECK(plugin.load(kBaseline), "the baseline state loads");
    return plugin.save();
  }();
  static const framework::SavedState baseline_state = read_saved(baseline);
  // A refused input left the baseline as it was; an accepted one changed it.
  static bool changed = false;
  if (changed) ZEL_FUZZ_CHECK(plugin.load(baseline), "the baseline state loads");
  changed = false;

  const auto read = framework::read_state(text);
  const bool loaded = plugin.load(text);
  ZEL_FUZZ_CHECK(loaded == read.has_value(), "a state loads exactly when it reads");
  ZEL_FUZZ_CHECK(plugin.values_in_range(), "every value stays finite and in range");
  const std::string after = plugin.save();
  if (!loaded) {
    ZEL_FUZZ_CHECK(after == baseline, "a refused state changes nothing");
    return 0;
  }

  changed = true;
  const framework::SavedState now = read_saved(after);
  for (const auto& [id, value] : baseline_state.params) {
    if (!read->state.params.contains(id)) {
      ZEL_FUZZ_CHECK(now.params.at(id) == value, "a parameter the state does not hold keeps its value");
    }
  }
  for (const char* key : {mrq::kEditorStateField, mrq::kPresetField}) {
    if (!field_reads(read->state, key)) {
      ZEL_FUZZ_CHECK(now.fields.at(key) == baseline_state.fields.at(key), "a field that does not read keeps its value");
    }
  }
  ZEL_FUZZ_CHECK(plugin.load(after), "a saved state loads");
  ZEL_FUZZ_CHECK(plugin.save() == after, "a saved state loads back to itself");
  return 0;
}
