/*
 * Defines the plug-in's parameters with their names, ranges, defaults and text conversions, and
 * lists them under the ids that presets use. Each channel group is built by new_channel_params and
 * listed by list_channel_params, and list_params joins both groups with the parameters that apply
 * to the whole plug-in. List entries point into the EqParams object, so it must outlive any list
 * made from it. The last functions turn parameter values into the numbers used elsewhere, such as
 * factors and decibels.
 */
#include "mrq/params.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "base/num.hpp"
#include "mrq/persisted_fields.hpp"
#include "mrq/texts.hpp"

namespace mrq {
namespace {

constexpr std::array<std::string_view, kBandCount> kBandLabels = {
    "31.5 Hz", "63 Hz", "125 Hz", "250 Hz", "500 Hz", "1 kHz", "2 kHz", "4 kHz", "8 kHz", "16 kHz",
};

// The index must be below kBandCount. Prefix "L" with index 0 gives the name "L 31.5 Hz".
framework::FloatParam band_param(std::string_view prefix, std::size_t index) {
  return framework::FloatParam({
      .name = std::string(prefix) + " " + std::string(kBandLabels[index]),
      .default_value = 0.0f,
      .min = kBandGainMinDb,
      .max = kBandGainMaxDb,
      .smoothing_ms = kSmoothingMs,
      .unit = " dB",
      .to_text = format_band_gain,
      .from_text = parse_band_gain,
  });
}

// Expanding the index pack builds each array element directly from band_param in band order, so
// FloatParam needs no default constructor.
template <std::size_t... I>
std::array<framework::FloatParam, kBandCount> band_params(std::string_view prefix, std::index_sequence<I...>) {
  return {band_param(prefix, I)...};
}

// The entry of the band array's next element, "band_" and its 1-based index
// (the bands come first in a channel's list).
void next_band_param(framework::ParamList& out, framework::FloatParam& band) {
  // The number comes from the list's size, so the list may hold nothing but bands at this point.
  // With seven entries present the next id is "band_8".
  out.push_back({"band_" + std::to_string(out.size() + 1), &band, ""});
}

std::vector<framework::EnumVariant> stereo_mode_variants() {
  return {{"link", "Link"}, {"stereo", "Stereo"}};
}

std::vector<framework::EnumVariant> saturation_variants() {
  // The order matters: transformer_drive_db maps a variant's position to its decibels, so a change
  // here needs the same change there.
  return {{"m12", "-12 dB"}, {"z0", "0 dB"}, {"p6", "+6 dB"}, {"p12", "+12 dB"}, {"p18", "+18 dB"}};
}

// One channel group's entries under its id prefix and group, then the
// parameters of the plug-in as a whole.
framework::ParamList list_params_body(EqParams& p) {
  framework::ParamList out;
  // The prefixes turn "band_8" into "l_band_8" and "r_band_8", the ids written in the factory
  // presets. Renaming them would cut those presets off from the parameters.
  framework::append_nested(out, list_channel_params(p.l), "l_", "L");
  framework::append_nested(out, list_channel_params(p.r), "r_", "R");
  out.push_back({"power", &p.power, ""});
  out.push_back({"mode", &p.mode, ""});
  out.push_back({"os", &p.os, ""});
  out.push_back({"xfmr", &p.xfmr, ""});
  out.push_back({"xsat", &p.xsat, ""});
  return out;
}

}  // namespace

ChannelParams new_channel_params(std::string_view prefix) {
  return ChannelParams{
      band_params(prefix, std::make_index_sequence<kBandCount>{}),
      framework::FloatParam({
          .name = std::string(prefix) + " Level",
          .default_value = kDefaultLevel,
          .min = 0.0f,
          .max = 1.0f,
          .smoothing_ms = kSmoothingMs,
          .to_text = format_level,
          .from_text = parse_level,
      }),
      framework::BoolParam(std::string(prefix) + " EQ On", true),
  };
}

framework::ParamList list_channel_params(ChannelParams& channel) {
  framework::ParamList out;
  // Bands go in before level and eq_on, as next_band_param derives their ids from the list size.
  for (auto& band : channel.band) next_band_param(out, band);
  out.push_back({"level", &channel.level, ""});
  out.push_back({"eq_on", &channel.eq_on, ""});
  return out;
}

EqParams::EqParams(std::shared_ptr<framework::EditorWindowState> editor_state_in,
                   std::shared_ptr<SharedSelected> selected_in)
    : l(new_channel_params("L")),
      r(new_channel_params("R")),
      power("Power", true),
      mode("Stereo Mode", stereo_mode_variants(), StereoMode::Stereo),
      os(framework::IntParamSpec{
          .name = "Oversampling",
          .default_value = 1,
          .min = 0,
          .max = 2,
          .to_text = format_oversampling,
          .from_text = parse_oversampling,
      }),
      xfmr("Output Transformer", false),
      xsat("Transformer Saturation", saturation_variants(), TransformerSaturation::P6),
      editor_state(std::move(editor_state_in)),
      selected(std::move(selected_in)) {}

framework::ParamList EqParams::list_params() { return list_params_body(*this); }

framework::FieldMap EqParams::serialize_persisted_fields() const {
  // The channel groups and band arrays have no fields of their own.
  return mrq::serialize_persisted_fields(*editor_state, *selected);
}

void EqParams::deserialize_persisted_fields(const framework::FieldMap& fields) {
  mrq::deserialize_persisted_fields(fields, *editor_state, *selected);
}

// Each call creates its own window state and preset selection, so two plug-in instances share
// neither.
std::shared_ptr<EqParams> default_params() {
  return std::make_shared<EqParams>(std::make_shared<framework::EditorWindowState>(kDefaultEditorSize),
                                    std::make_shared<SharedSelected>());
}

// Maps the gain range linearly to 0 to 1: the minimum gives 0, the middle 0.5, the maximum 1, and
// gains outside are held at the ends.
double band_pot_position(double gain_db) noexcept {
  return base::clamp_keep_nan((gain_db - kBandGainMinDb) / (kBandGainMaxDb - kBandGainMinDb), 0.0, 1.0);
}

// The default setting 1 gives a factor of 2. Clamping keeps the table index valid, so a value of 7
// gives 4 and -1 gives 1.
std::uint32_t oversampling_factor(std::int32_t os) noexcept {
  constexpr std::uint32_t kFactors[] = {1, 2, 4};
  return kFactors[std::clamp(os, 0, 2)];
}

double transformer_drive_db(std::int32_t xsat) noexcept {
  constexpr double kDriveDb[] = {0.0, 6.0, 12.0, 18.0};
  // Choices 1 to 4 read the table, so 3 gives 12 dB. Choice 0 and any value out of range fall to
  // -12 dB.
  return xsat >= 1 && xsat <= 4 ? kDriveDb[xsat - 1] : -12.0;
}

}  // namespace mrq
