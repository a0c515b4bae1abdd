#pragma once
// A named set of stored parameter values. The factory presets and the user
// preset files share this record and its JSON text.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "framework/state.hpp"

namespace mrq_common::preset {

struct ProductPresetInfo;

// F32, I32, Bool or String: the kinds of the saved plug-in state, so values
// pass between a preset and a state one to one.
using PresetValue = framework::StateValue;
// Parameter id -> value, in ascending byte order of the ids.
using PresetValues = std::map<std::string, PresetValue>;

inline constexpr std::string_view kPresetFormat = "zel-preset";
inline constexpr std::uint32_t kPresetFormatVersion = 1;
// A preset of every parameter is a few KiB; a larger text is refused unread.
inline constexpr std::size_t kMaxPresetBytes = std::size_t{1} << 20;

// Members in the order of the written text.
struct Preset {
  std::string format;
  std::uint32_t format_version = 0;
  std::string plugin;
  std::string name;
  std::string category;  // "" when a file has none
  std::string note;      // "" when a file has none
  PresetValues params;
  friend bool operator==(const Preset&, const Preset&) = default;
};

// Reads one preset and checks it belongs to the product: "poškodený preset: …"
// for a text that is not JSON or does not fit the record, then in this order
// "toto nie je preset ZEL", "preset patrí inému pluginu (<its plugin>)" and
// "preset je z novšej verzie pluginu". Parameter ids and value kinds are not
// checked here.
base::Result<Preset> parse_preset(const ProductPresetInfo& product, std::string_view text);

// The file text: two-space indentation, LF line breaks, no final line break,
// members in record order, parameters in ascending id order.
std::string write_preset(const Preset& preset);

// A float as preset files write it: the shortest digits that read back as
// the same float, plain for decimal exponents -6..12 (15.0, 0.001234),
// exponent form otherwise (1e-7, 2.5e+13); null when not finite.
std::string format_f32(float value);

}  // namespace mrq_common::preset
