#pragma once
// What the preset bar needs of the plug-in framework's GUI context: the
// current plug-in state, and parameter edits that reach the host as one
// begin / set / end gesture each.
#include "framework/param_list.hpp"
#include "framework/state.hpp"

namespace mrq_common::gui {

class PresetHost {
 public:
  virtual ~PresetHost() = default;
  // The plain value of every parameter by id, and the persisted fields.
  virtual framework::SavedState current_state() = 0;
  virtual void begin_edit(const framework::ParamEntry& param) = 0;
  virtual void set_normalised(const framework::ParamEntry& param, float normalised) = 0;
  virtual void end_edit(const framework::ParamEntry& param) = 0;
};

}  // namespace mrq_common::gui
