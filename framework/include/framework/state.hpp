#pragma once
// The saved plug-in state: the plain value of every parameter by id and the
// persisted fields, as one JSON record
//   {"version": "1.2.1",
//    "params": {"l_band_1": {"f32": 0.0}, "os": {"i32": 1}, "power": {"bool": true},
//               "mode": {"string": "stereo"}, ...},
//    "fields": {"editor-state": "{\"size\":[1315,250]}", ...}}
// Floats are stored as "f32", integers as "i32", bools as "bool" and enums by
// variant id as "string".
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/result.hpp"
#include "framework/param_list.hpp"

namespace framework {

// One stored value: F32, I32, Bool or String.
using StateValue = std::variant<float, std::int32_t, bool, std::string>;

struct SavedState {
  std::string version;
  std::map<std::string, StateValue> params;
  FieldMap fields;
};

// A state as read, with the entries that were left out and why.
struct ReadState {
  SavedState state;
  std::vector<std::string> skipped;
};

// One value as the one-member JSON object {"f32": 0.5}, {"i32": 1},
// {"bool": true} or {"string": "stereo"}; saved states and presets share it.
nlohmann::json state_value_to_json(const StateValue& value);
// Refuses another shape or key, an "i32" outside the 32-bit range and an
// "f32" that is not finite as a 32-bit float. An integer "f32" is rounded
// to the nearest float directly, any other number through a double.
base::Result<StateValue> state_value_from_json(const nlohmann::json& value);

// The stored value of a parameter's present plain value.
StateValue state_value(const Param& param);

// Every listed parameter's present value and the set's persisted fields.
SavedState capture_state(const ParamList& list, const ParamSet& set, std::string version);

std::string write_state(const SavedState& state);

// Refuses a text that is not a JSON object or whose "version", "params" or
// "fields" has the wrong type (nothing of it is to be used then). Inside
// "params" and "fields" an entry that does not fit is skipped and named in
// `skipped`; a missing "params" or "fields" reads as empty. A float that is
// not finite as a 32-bit value is skipped, not clamped.
base::Result<ReadState> read_state(std::string_view text);

// Sets every listed parameter that the state holds (the others keep their
// values), then hands the fields to the set. Returns the entries that were
// not taken, and why.
std::vector<std::string> apply_state(const SavedState& state, const ParamList& list, ParamSet& set);

}  // namespace framework
