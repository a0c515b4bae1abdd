#pragma once
// The plug-in's parameter set: 29 automatable parameters and the two
// persisted fields (editor window size, selected preset).
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "framework/editor_state.hpp"
#include "framework/param.hpp"
#include "framework/param_list.hpp"
#include "mrq/persisted_fields.hpp"

namespace mrq {

inline constexpr std::size_t kBandCount = 10;
inline constexpr float kBandGainMinDb = -15.0f;
inline constexpr float kBandGainMaxDb = 15.0f;
inline constexpr float kDefaultLevel = 0.4872f;  // reads +0.0 dB
inline constexpr double kSmoothingMs = 30.0;

enum class StereoMode : std::int32_t {
  Link = 0,    // the right channel follows the left
  Stereo = 1,  // each channel by its own parameters
};

// The drive into the output transformer.
enum class TransformerSaturation : std::int32_t { M12 = 0, Z0 = 1, P6 = 2, P12 = 3, P18 = 4 };

struct ChannelParams {
  std::array<framework::FloatParam, kBandCount> band;  // dB, 31.5 Hz .. 16 kHz
  framework::FloatParam level;                         // output level control, 0..1
  framework::BoolParam eq_on;                          // the equalizer switch
};

// Display prefix "L" or "R".
ChannelParams new_channel_params(std::string_view prefix);
// "band_1" .. "band_10", "level", "eq_on", without groups.
framework::ParamList list_channel_params(ChannelParams& channel);

class EqParams final : public framework::ParamSet {
 public:
  EqParams(std::shared_ptr<framework::EditorWindowState> editor_state, std::shared_ptr<SharedSelected> selected);

  framework::ParamList list_params() override;
  framework::FieldMap serialize_persisted_fields() const override;
  void deserialize_persisted_fields(const framework::FieldMap& fields) override;

  ChannelParams l;
  ChannelParams r;
  framework::BoolParam power;
  framework::EnumParam<StereoMode> mode;
  framework::IntParam os;  // oversampling choice 0..2
  framework::BoolParam xfmr;
  framework::EnumParam<TransformerSaturation> xsat;
  const std::shared_ptr<framework::EditorWindowState> editor_state;
  const std::shared_ptr<SharedSelected> selected;
};

// A fresh set: default values, editor 1315 × 250, nothing selected.
std::shared_ptr<EqParams> default_params();

// A band gain as the band fader's position 0..1.
double band_pot_position(double gain_db) noexcept;
// The oversampling factor 1, 2 or 4 of an `os` value (clamped to 0..2).
std::uint32_t oversampling_factor(std::int32_t os) noexcept;
// The transformer drive of an `xsat` index: 0, 6, 12, 18 dB for 1..4, else -12 dB.
double transformer_drive_db(std::int32_t xsat) noexcept;

}  // namespace mrq
