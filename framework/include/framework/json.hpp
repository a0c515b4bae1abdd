#pragma once
// JSON reading and writing for outside input (saved state, persisted fields):
// never throws, never asserts.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.hpp"

namespace framework::json {

using Json = nlohmann::json;

// One JSON value: nothing may come before it (a byte order mark neither),
// only blanks after it, and an object at the top may not name a member twice. The failure text names the fault and where it is.
base::Result<Json> parse_record(std::string_view text);

// Compact text without blanks; texts are written as UTF-8, with '"', '\',
// and control characters escaped; malformed UTF-8 is replaced by U+FFFD.
std::string dump_compact(const Json& value);

// An integer of the JSON text that fits the type; none for anything else
// (fractions and exponents included).
std::optional<std::uint32_t> as_u32(const Json& value);
std::optional<std::int32_t> as_i32(const Json& value);

// The double whose shortest text is the float's shortest text, so that a
// float is written as 0.4872 rather than 0.48719999194145203 and reads back
// as the same float.
double float_as_short_double(float value) noexcept;

}  // namespace framework::json
