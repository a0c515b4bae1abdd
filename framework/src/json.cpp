/*
 * Wraps the JSON library so that outside text is read strictly and numbers are taken only when
 * they fit. parse_record turns parse errors into a failed result instead of an exception. The
 * integer readers answer with an empty optional rather than rounding or wrapping. dump_compact and
 * float_as_short_double serve the writing side and keep the output on one line and its numbers
 * short.
 */
#include "framework/json.hpp"

#include <charconv>
#include <limits>
#include <set>

namespace framework::json {

base::Result<Json> parse_record(std::string_view text) {
  // The reader would skip a byte order mark; outside input with one is not JSON to us.
  if (text.starts_with("\xEF\xBB\xBF")) return base::fail("a byte order mark before the value");
  // The library lets a repeated key overwrite the earlier value silently, so keys are noted during
  // the parse. Depth 1 is the outermost object; repeats further inside are not looked for.
  std::set<std::string> top_keys;
  std::string repeated;
  const Json::parser_callback_t note_keys = [&](int depth, Json::parse_event_t event, Json& parsed) {
    if (event == Json::parse_event_t::key && depth == 1 && parsed.is_string()) {
      if (!top_keys.insert(parsed.get<std::string>()).second && repeated.empty()) {
        repeated = parsed.get<std::string>();
      }
    }
    return true;
  };
  try {
    // The last two arguments make errors throw and comments count as errors.
    Json value = Json::parse(text.begin(), text.end(), note_keys, true, false);
    if (!repeated.empty()) return base::fail("duplicate member \"" + repeated + "\"");
    return value;
  } catch (const Json::exception& e) {
    return base::fail(e.what());
  }
}

std::string dump_compact(const Json& value) {
  // -1 means no line breaks; invalid UTF-8 becomes the replacement character instead of throwing.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::optional<std::uint32_t> as_u32(const Json& value) {
  // Parsed non-negative integers are stored as unsigned, so -1 and 3.0 both fail here.
  if (value.is_number_unsigned()) {
    const auto v = value.get<std::uint64_t>();
    if (v <= std::numeric_limits<std::uint32_t>::max()) return static_cast<std::uint32_t>(v);
  }
  return std::nullopt;
}

std::optional<std::int32_t> as_i32(const Json& value) {
  // Must come first, since is_number_integer is also true for unsigned values. 2147483648 fails
  // the limit and ends empty.
  if (value.is_number_unsigned()) {
    const auto v = value.get<std::uint64_t>();
    if (v <= static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) return static_cast<std::int32_t>(v);
  } else if (value.is_number_integer()) {
    const auto v = value.get<std::int64_t>();
    if (v >= std::numeric_limits<std::int32_t>::min() && v <= std::numeric_limits<std::int32_t>::max()) {
      return static_cast<std::int32_t>(v);
    }
  }
  return std::nullopt;
}

// Widening 0.1f directly gives 0.10000000149; going through its shortest text, "0.1", gives the
// double 0.1.
double float_as_short_double(float value) noexcept {
  char buf[64];
  const auto w = std::to_chars(buf, buf + sizeof buf, value);
  double d = value;
  std::from_chars(buf, w.ptr, d);
  return d;
}

}  // namespace framework::json
