/*
 * Wraps a single value change in its own begin and end, so no gesture stays open after the call.
 */
#include "gui/gui_context.hpp"

namespace gui {

void edit_param(GuiContext& context, const framework::Param& param, double normalized) {
  context.begin_edit(param);
  context.set_normalized(param, normalized);
  context.end_edit(param);
}

void toggle_bool_param(GuiContext& context, const framework::BoolParam& param) {
  edit_param(context, param, param.value() ? 0.0 : 1.0);
}

}  // namespace gui
