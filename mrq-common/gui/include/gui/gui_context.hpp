#pragma once
// What the editor needs of the plug-in framework while it runs: the plug-in's
// state, and parameter changes that reach the host as one begin-edit,
// set-value, end-edit gesture. The parameter objects themselves give the
// current normalised value and the plain-to-normalised mapping.
#include "framework/param.hpp"
#include "framework/state.hpp"

namespace gui {

class GuiContext {
 public:
  virtual ~GuiContext() = default;
  virtual framework::SavedState state() const = 0;
  virtual void begin_edit(const framework::Param& param) = 0;
  // normalized in 0..1.
  virtual void set_normalized(const framework::Param& param, double normalized) = 0;
  virtual void end_edit(const framework::Param& param) = 0;
};

// One complete change within a frame: begin, set, end.
void edit_param(GuiContext& context, const framework::Param& param, double normalized);

// Begin edit, set 0 when the parameter is on and 1 when it is off, end edit.
void toggle_bool_param(GuiContext& context, const framework::BoolParam& param);

}  // namespace gui
