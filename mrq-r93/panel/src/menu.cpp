/*
 * Builds the equalizer's context menu and carries out the action behind a chosen item. The check
 * marks are worked out from the parameters and window width passed in, so a menu is a snapshot and
 * has to be built again after a change. A chosen action goes to carry_out, which edits a parameter
 * through the GUI context or requests a window size; its result says whether the menu closes and
 * whether the about panel opens.
 */
#include "panel/menu.hpp"

#include <cmath>
#include <cstdlib>

#include "base/num.hpp"

namespace mrq {
namespace {

constexpr std::uint32_t kDefaultWidth = 1315;
constexpr std::uint32_t kTopBarHeight = 30;

bool width_near(std::uint32_t width, std::uint32_t target) {
  // Widening to signed 64 bits keeps the difference from wrapping when width is below target. For
  // target 1052, widths 1050 to 1054 match.
  return std::abs(static_cast<std::int64_t>(width) - static_cast<std::int64_t>(target)) < 3;
}

// An index outside 1..4 reads as the lowest drive.
std::int32_t saturation_index(const EqParams& params) {
  const std::int32_t i = params.xsat.index();
  return i >= 1 && i <= 4 ? i : 0;
}

bool stereo(const EqParams& params) { return params.mode.value() == StereoMode::Stereo; }

}  // namespace

Menu build_menu(const EqParams& params, std::uint32_t window_width) {
  const std::int32_t os = params.os.value();
  const bool trafo = params.xfmr.value();
  const std::int32_t sat = saturation_index(params);
  const bool st = stereo(params);
  return {{
      {"SCALE",
       {{"80", width_near(window_width, 1052), SetScale{0.8f}}, {"100", width_near(window_width, 1315), SetScale{1.0f}}}},
      {"OVERSAMPLING",
       {{"OFF", os == 0, SetOversampling{0}}, {"2x", os == 1, SetOversampling{1}}, {"4x", os == 2, SetOversampling{2}}}},
      {"TRAFO", {{"OFF", !trafo, SetTrafo{false}}, {"ON", trafo, SetTrafo{true}}}},
      {"SATURATION dB",
       {{"-12", sat == 0, SetSaturation{0}},
        {"0", sat == 1, SetSaturation{1}},
        {"+6", sat == 2, SetSaturation{2}},
        {"+12", sat == 3, SetSaturation{3}},
        {"+18", sat == 4, SetSaturation{4}}}},
      {"MODE", {{"LINK", !st, SetMode{false}}, {"STEREO", st, SetMode{true}}}},
      {"ZEL", {{"ABOUT", false, OpenAbout{}}}},
  }};
}

framework::WindowSize scale_window_size(float factor) noexcept {
  // A factor of 0.8 gives width 1052, then 175.41 rounded up to 176, and 206 with the top bar. The
  // saturating cast turns a negative or NaN factor into width 0.
  const auto width = base::saturating_cast<std::uint32_t>(std::round(static_cast<float>(kDefaultWidth) * factor));
  const float panel_height = std::ceil(static_cast<float>(width) * 58.025f / 348.0f - 0.01f);
  const auto height = base::saturating_cast<std::uint32_t>(static_cast<double>(panel_height) + kTopBarHeight);
  return {width, height};
}

void link_copy(gui::GuiContext& context, const EqParams& params) {
  for (std::size_t b = 0; b < kBandCount; ++b) gui::edit_param(context, params.r.band[b], params.l.band[b].normalized());
  gui::edit_param(context, params.r.level, params.l.level.normalized());
  // Bands and level are sent even when equal, but the switch only when it differs, so a copy makes
  // 11 or 12 edits.
  if (params.r.eq_on.value() != params.l.eq_on.value())
    gui::edit_param(context, params.r.eq_on, params.l.eq_on.value() ? 1.0 : 0.0);
}

ActionResult carry_out(const MenuAction& action, const EqParams& params, framework::EditorWindowState& window,
                       gui::GuiContext& context) {
  struct Visitor {
    const EqParams& params;
    framework::EditorWindowState& window;
    gui::GuiContext& context;

    ActionResult operator()(SetScale a) const {
      window.request_size(scale_window_size(a.factor));
      return {true, false};
    }
    ActionResult operator()(SetOversampling a) const {
      if (params.os.value() != a.os) gui::edit_param(context, params.os, params.os.plain_to_normalized(a.os));
      return {true, false};
    }
    ActionResult operator()(SetTrafo a) const {
      if (params.xfmr.value() != a.on) gui::edit_param(context, params.xfmr, a.on ? 1.0 : 0.0);
      return {};
    }
    ActionResult operator()(SetSaturation a) const {
      // Comparing through saturation_index means that choosing "-12" while the stored index is out
      // of range edits nothing, matching the mark in the menu.
      if (saturation_index(params) != a.index)
        gui::edit_param(context, params.xsat, params.xsat.plain_to_normalized(a.index));
      return {};
    }
    ActionResult operator()(SetMode a) const {
      if (stereo(params) != a.stereo) {
        // While linked, the right faders show the left values. Copying before the mode edit means
        // they keep their positions once they read the right channel.
        if (a.stereo) link_copy(context, params);
        gui::edit_param(context, params.mode, params.mode.plain_to_normalized(a.stereo ? 1 : 0));
      }
      return {};
    }
    ActionResult operator()(OpenAbout) const { return {true, true}; }
  };
  // The alternative held by action picks the overload, so a new action type without one fails to
  // compile.
  return std::visit(Visitor{params, window, context}, action);
}

}  // namespace mrq
