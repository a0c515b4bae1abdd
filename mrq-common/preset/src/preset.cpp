/*
 * Turns preset text into a Preset and back. Parsing goes through read_record, which checks size,
 * syntax, repeated members and types, and then parse_preset checks that the record belongs to this
 * product and isn't too new. Writing builds the JSON by hand with a fixed member order and
 * indentation, and format_f32 gives floats one fixed spelling. The record is accepted as an object
 * or as an array of seven values in the order of kMembers.
 */
#include "mrq_common/preset/preset.hpp"

#include <charconv>
#include <cmath>
#include <set>
#include <vector>

#include "base/format.hpp"
#include "framework/json.hpp"
#include "mrq_common/preset/product.hpp"

namespace mrq_common::preset {
namespace {

using framework::json::Json;

// The record may name a member only once, and so may a value object; the
// ids inside "params" may repeat (the later value wins), and members that
// are skipped are not looked into. The reader's callback sees the text as a
// stream of events, so it keeps the role of every open container.
class DuplicateCheck {
 public:
  // Called by the parser for each event; returning true keeps every value, so the check only
  // observes. A start event pushes a frame and its end event pops it, which keeps frames_.back()
  // the innermost open container.
  bool operator()(int /*depth*/, Json::parse_event_t event, const Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start:
      case Json::parse_event_t::array_start:
        open(event == Json::parse_event_t::object_start);
        break;
      case Json::parse_event_t::object_end:
      case Json::parse_event_t::array_end:
        frames_.pop_back();
        break;
      case Json::parse_event_t::key: {
        Frame& f = frames_.back();
        f.key = parsed.get<std::string>();
        // Only the first repeat is remembered, and the parse runs on; read_record turns it into an
        // error afterwards.
        if ((f.role == Role::Record || f.role == Role::Value) && !f.keys.insert(f.key).second && repeated_.empty()) {
          repeated_ = f.key;
        }
        break;
      }
      case Json::parse_event_t::value:
        // Scalars advance the position in an array here; containers do so in open, since they
        // raise no value event.
        if (!frames_.empty() && !frames_.back().object) ++frames_.back().index;
        break;
    }
    return true;
  }
  const std::string& repeated() const noexcept { return repeated_; }

 private:
  enum class Role { Record, Params, Value, Other };
  struct Frame {
    bool object;
    Role role;
    std::set<std::string> keys = {};
    std::string key = {};   // the member being read, in an object
    std::size_t index = 0;  // the element being read, in an array
  };
  // Must stay the position of "params" in kMembers.
  static constexpr std::size_t kParamsIndex = 6;  // in the array form of the record

  // The role follows from the parent's role and from where the container sits in it. In the array
  // form, six elements before the last bring index to 6, so the container that follows is Params;
  // an object inside it is then a Value, and anything deeper is Other.
  void open(bool object) {
    Role role = Role::Other;
    if (frames_.empty()) {
      role = Role::Record;
    } else {
      Frame& parent = frames_.back();
      if (parent.role == Role::Record &&
          (parent.object ? parent.key == "params" : parent.index == kParamsIndex)) {
        role = Role::Params;
      } else if (parent.role == Role::Params && parent.object) {
        role = Role::Value;
      }
      // Advanced only after the role was chosen, because the test above needs this container's own
      // position. parent is not used past the push below, which may move the frames.
      if (!parent.object) ++parent.index;
    }
    frames_.push_back(Frame{object, role});
  }

  std::vector<Frame> frames_;
  std::string repeated_;
};

base::Result<std::string> text_member(const Json& j, const char* name) {
  if (!j.is_string()) return base::fail(base::format("\"{}\" is not a string", name));
  return j.get<std::string>();
}

// The JSON record as a Preset, without the product's checks.
base::Result<Preset> read_record(std::string_view text) {
  if (text.size() > kMaxPresetBytes) {
    return base::fail(base::format("the text is larger than {} bytes", kMaxPresetBytes));
  }
  // The reader would skip a byte order mark; a preset file with one is not JSON to us.
  if (text.starts_with("\xEF\xBB\xBF")) return base::fail("a byte order mark before the value");
  DuplicateCheck check;
  Json j;
  try {
    // Passed by reference because the parser stores a copy of its callback, and the repeats found
    // would stay in that copy. The two flags turn exceptions on and comments off.
    j = Json::parse(text.begin(), text.end(), std::ref(check), true, false);
  } catch (const Json::exception& e) {
    return base::fail(e.what());
  }
  // Needed because the parsed object keeps one value per key and no longer shows a repeat.
  if (!check.repeated().empty()) return base::fail("duplicate member \"" + check.repeated() + "\"");

  constexpr const char* kMembers[] = {"format", "format_version", "plugin", "name", "category", "note", "params"};
  constexpr std::size_t kCount = std::size(kMembers);
  // One pointer per member, in the order of kMembers, so both forms share the checks below. A null
  // pointer means that an object lacks the member.
  const Json* m[kCount] = {};
  if (j.is_object()) {
    for (std::size_t i = 0; i < kCount; ++i) {
      if (const auto it = j.find(kMembers[i]); it != j.end()) m[i] = &*it;
    }
  } else if (j.is_array()) {
    if (j.size() != kCount) return base::fail(base::format("an array of {} values, not {}", j.size(), kCount));
    for (std::size_t i = 0; i < kCount; ++i) m[i] = &j[i];
  } else {
    return base::fail("not a preset object");
  }
  // "category" and "note" (4 and 5) may be absent from an object and then keep the Preset's own
  // initial value; the array form always fills all seven.
  for (std::size_t i : {0, 1, 2, 3, 6}) {
    if (!m[i]) return base::fail(base::format("missing member \"{}\"", kMembers[i]));
  }

  Preset p;
  auto format = text_member(*m[0], "format");
  if (!format) return format.failure();
  p.format = std::move(*format);
  const auto version = framework::json::as_u32(*m[1]);
  if (!version) return base::fail("\"format_version\" is not an unsigned 32-bit integer");
  p.format_version = *version;
  // Indexed like kMembers; the first two slots are unused because the loop starts at 2.
  std::string* texts[] = {nullptr, nullptr, &p.plugin, &p.name, &p.category, &p.note};
  for (std::size_t i = 2; i < 6; ++i) {
    if (!m[i]) continue;
    auto t = text_member(*m[i], kMembers[i]);
    if (!t) return t.failure();
    *texts[i] = std::move(*t);
  }
  if (!m[6]->is_object()) return base::fail("\"params\" is not an object");
  for (const auto& [id, v] : m[6]->items()) {
    auto value = framework::state_value_from_json(v);
    if (!value) return base::fail(base::format("parameter \"{}\": {}", id, value.error()));
    p.params.insert_or_assign(id, std::move(*value));
  }
  return p;
}

// A JSON string: '"' and '\' escaped, \b \t \n \f \r, other control
// characters as \u00xx, everything else as UTF-8 (malformed bytes as U+FFFD).
std::string json_string(std::string_view text) {
  return Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string value_text(const PresetValue& v) {
  struct Visit {
    std::string operator()(float f) const { return format_f32(f); }
    std::string operator()(std::int32_t i) const { return std::to_string(i); }
    std::string operator()(bool b) const { return b ? "true" : "false"; }
    std::string operator()(const std::string& s) const { return json_string(s); }
  };
  return std::visit(Visit{}, v);
}

// Indexed by the variant's active alternative, so kKeys must follow the order of the types in
// PresetValue.
std::string_view kind_key(const PresetValue& v) {
  constexpr std::string_view kKeys[] = {"f32", "i32", "bool", "string"};
  return kKeys[v.index()];
}

}  // namespace

// The checks run from general to specific, so a foreign file is reported as such before its
// plug-in or version is looked at. Older and equal versions pass; only a higher one is refused.
base::Result<Preset> parse_preset(const ProductPresetInfo& product, std::string_view text) {
  auto read = read_record(text);
  if (!read) return base::fail("poškodený preset: " + read.error());
  if (read->format != kPresetFormat) return base::fail("toto nie je preset ZEL");
  if (read->plugin != product.plugin_id) return base::fail(base::format("preset patrí inému pluginu ({})", read->plugin));
  if (read->format_version > kPresetFormatVersion) return base::fail("preset je z novšej verzie pluginu");
  return read;
}

// Takes the shortest digits that read back as the same float and places the decimal point itself.
// Plain notation is used for exponents from -6 to 12, and a whole number in it keeps a ".0". JSON
// has no infinity or NaN, so those become null.
std::string format_f32(float value) {
  if (!std::isfinite(value)) return "null";
  if (value == 0.0f) return std::signbit(value) ? "-0.0" : "0.0";
  // Shortest round-trip digits in the form d.ddde±XX.
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific);
  const std::string_view sci(buf, static_cast<std::size_t>(r.ptr - buf));
  const std::size_t e_pos = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e_pos)) {
    if (c != '.') digits += c;
  }
  int e = 0;
  const std::string_view exp_text = sci.substr(e_pos + 1);
  // from_chars accepts a minus sign but no plus, so a plus is stepped over.
  std::from_chars(exp_text.data() + (exp_text[0] == '+' ? 1 : 0), exp_text.data() + exp_text.size(), e);
  const int n = static_cast<int>(digits.size());

  std::string out = value < 0.0f ? "-" : "";
  if (e >= -6 && e <= 12) {
    // The digits end at or before the units place: 1500 gives digits "15" and e = 3, so two zeros
    // and ".0" make "1500.0".
    if (e >= n - 1) {
      out += digits + std::string(static_cast<std::size_t>(e - n + 1), '0') + ".0";
    } else if (e >= 0) {
      // The point falls inside the digits: 12.5 has "125" and e = 1, giving "12" and "5".
      out += digits.substr(0, static_cast<std::size_t>(e + 1)) + "." + digits.substr(static_cast<std::size_t>(e + 1));
    } else {
      // Below one, -e - 1 zeros follow the point: 0.05 has "5" and e = -2, so one zero gives
      // "0.05".
      out += "0." + std::string(static_cast<std::size_t>(-e - 1), '0') + digits;
    }
  } else {
    // Outside that range the exponent is written without padding: 2.5e-07 becomes "2.5e-7", and
    // 1e13 becomes "1e+13".
    out += digits.substr(0, 1);
    if (n > 1) out += "." + digits.substr(1);
    out += e < 0 ? "e-" : "e+";
    out += std::to_string(e < 0 ? -e : e);
  }
  return out;
}

std::string write_preset(const Preset& preset) {
  std::string out = "{\n";
  // The last member must be marked by the caller, since JSON allows no trailing comma.
  const auto member = [&](std::string_view key, const std::string& value, bool last = false) {
    out += "  " + json_string(key) + ": " + value + (last ? "\n" : ",\n");
  };
  member("format", json_string(preset.format));
  member("format_version", std::to_string(preset.format_version));
  member("plugin", json_string(preset.plugin));
  member("name", json_string(preset.name));
  member("category", json_string(preset.category));
  member("note", json_string(preset.note));
  if (preset.params.empty()) {
    member("params", "{}", true);
  } else {
    out += "  \"params\": {\n";
    std::size_t left = preset.params.size();
    for (const auto& [id, v] : preset.params) {
      out += "    " + json_string(id) + ": {\n";
      out += "      \"" + std::string(kind_key(v)) + "\": " + value_text(v) + "\n";
      // Counts down to know the last entry, the one closed without a comma.
      out += --left ? "    },\n" : "    }\n";
    }
    out += "  }\n";
  }
  out += "}";
  return out;
}

}  // namespace mrq_common::preset
