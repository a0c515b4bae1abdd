// "clap.params": parameter info, values, texts and flushes.
#include <algorithm>
#include <cstring>

#include "clap_plugin.hpp"

namespace framework::detail {
namespace {

// Stepped marks the kinds that hold whole numbers, so Bool carries two flags and Enum three. A
// kind without a case falls through to 0, which is not even automatable.
clap_param_info_flags flags_of(const Param& p) {
  switch (p.kind()) {
    case ParamKind::Float: return CLAP_PARAM_IS_AUTOMATABLE;
    case ParamKind::Int:
    case ParamKind::Bool: return CLAP_PARAM_IS_AUTOMATABLE | CLAP_PARAM_IS_STEPPED;
    case ParamKind::Enum: return CLAP_PARAM_IS_AUTOMATABLE | CLAP_PARAM_IS_STEPPED | CLAP_PARAM_IS_ENUM;
  }
  return 0;
}

}  // namespace

// Binary search in by_id_, whose second half is an index into params_. Searching for (id, 0) lands
// on the first pair with that id, as no index is below 0. With pairs (5, 2) and (9, 0), id 7 stops
// at (9, 0), does not match and gives null.
Param* ClapPlugin::find_param(clap_id id) const noexcept {
  const auto it = std::lower_bound(by_id_.begin(), by_id_.end(), std::pair<clap_id, std::uint32_t>(id, 0));
  return it != by_id_.end() && it->first == id ? params_[it->second].param : nullptr;
}

void ClapPlugin::apply_event(const clap_event_header_t& e) noexcept {
  // Type numbers mean something only within their event space, and the size must cover the whole
  // struct before the cast below may read it.
  if (e.space_id != CLAP_CORE_EVENT_SPACE_ID || e.type != CLAP_EVENT_PARAM_VALUE ||
      e.size < sizeof(clap_event_param_value_t)) {
    return;
  }
  const auto& v = reinterpret_cast<const clap_event_param_value_t&>(e);
  // A value that is not finite is refused by the parameter itself.
  if (Param* p = find_param(v.param_id)) p->set_plain(v.value);
}

// Serves flush, where events have no timing. process walks its list itself because it has to cut
// the block at transport events.
void ClapPlugin::apply_events(const clap_input_events_t* events) noexcept {
  if (!events || !events->size || !events->get) return;
  const std::uint32_t n = events->size(events);
  for (std::uint32_t i = 0; i < n; ++i) {
    if (const auto* e = events->get(events, i)) apply_event(*e);
  }
}

const clap_plugin_params_t ClapPlugin::kParamsExtension = {
    // count
    [](const clap_plugin_t* p) noexcept { return static_cast<std::uint32_t>(of(p).params_.size()); },
    // get_info
    [](const clap_plugin_t* p, std::uint32_t index, clap_param_info_t* info) noexcept {
      const auto& params = of(p).params_;
      if (!info || index >= params.size()) return false;
      const ParamEntry& e = params[index];
      *info = clap_param_info_t{};
      // The same hash fills by_id_, so an id handed out here is found again by find_param.
      info->id = param_hash_id(e.id);
      info->flags = flags_of(*e.param);
      // apply_event never reads the cookie back; it looks the parameter up by id.
      info->cookie = e.param;
      copy_text(e.param->name(), info->name, sizeof info->name);
      copy_text(e.group, info->module, sizeof info->module);
      info->min_value = e.param->min();
      info->max_value = e.param->max();
      info->default_value = e.param->default_plain();
      return true;
    },
    // get_value
    [](const clap_plugin_t* p, clap_id id, double* out) noexcept {
      const Param* param = of(p).find_param(id);
      if (!param || !out) return false;
      *out = param->plain();
      return true;
    },
    // value_to_text
    [](const clap_plugin_t* p, clap_id id, double value, char* out, std::uint32_t capacity) noexcept {
      return guarded("params.value_to_text", false, [&] {
        const Param* param = of(p).find_param(id);
        // With no room even for the terminator copy_text would write nothing, so success must not
        // be reported.
        if (!param || !out || capacity == 0) return false;
        copy_text(param->text_for(value, true), out, capacity);
        return true;
      });
    },
    // text_to_value
    [](const clap_plugin_t* p, clap_id id, const char* text, double* out) noexcept {
      return guarded("params.text_to_value", false, [&] {
        const Param* param = of(p).find_param(id);
        if (!param || !text || !out) return false;
        const auto v = param->parse_text(text);
        // Text the parameter cannot read leaves *out untouched.
        if (!v) return false;
        *out = *v;
        return true;
      });
    },
    // flush
    [](const clap_plugin_t* p, const clap_input_events_t* in, const clap_output_events_t* out) noexcept {
      // Host values land before the editor's queue is sent; process does these two in the opposite
      // order.
      of(p).apply_events(in);
      of(p).push_gui_events(out);
    },
};

}  // namespace framework::detail
