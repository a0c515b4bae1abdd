/*
 * Parameters and persisted fields become a JSON record and come back from one. Saving runs
 * capture_state() and then write_state(); loading runs read_state(), which touches no parameter,
 * and then apply_state(), which changes the live ones. A record of the wrong overall form fails as
 * a whole, while a single bad entry is skipped with a message and the others still load. Values
 * carry their type, as in {"f32": 1.5}, and plain_from_value() fits them to the kind of the
 * parameter.
 */
#include "framework/state.hpp"

#include <cmath>

#include "base/format.hpp"
#include "framework/json.hpp"

namespace framework {
namespace {

using json::Json;

// The plain value a stored value gives a parameter of a given kind.
base::Result<double> plain_from_value(const Param& p, const StateValue& v) {
  switch (p.kind()) {
    case ParamKind::Float:
    case ParamKind::Int:
      // The two numeric kinds take each other's values, so a state still loads after a parameter
      // changes from one to the other. An f32 of 2.6 for an Int becomes 3 in set_plain().
      if (const auto* f = std::get_if<float>(&v)) return static_cast<double>(*f);
      if (const auto* i = std::get_if<std::int32_t>(&v)) return static_cast<double>(*i);
      break;
    case ParamKind::Bool:
      if (const auto* b = std::get_if<bool>(&v)) return *b ? 1.0 : 0.0;
      break;
    case ParamKind::Enum: {
      if (const auto* s = std::get_if<std::string>(&v)) {
        const auto variants = p.variants();
        for (std::size_t i = 0; i < variants.size(); ++i) {
          if (variants[i].id == *s) return static_cast<double>(i);
        }
        return base::fail("unknown variant \"" + *s + "\"");
      }
      // An index is accepted as well as an id; set_plain() later limits it to the variants there
      // are.
      if (const auto* i = std::get_if<std::int32_t>(&v)) return static_cast<double>(*i);
      break;
    }
  }
  return base::fail("value of the wrong kind");
}

}  // namespace

Json state_value_to_json(const StateValue& v) {
  struct Visit {
    // The inner braces are a name and value pair, which makes an object of one member rather than
    // an array.
    Json operator()(float f) const { return Json{{"f32", json::float_as_short_double(f)}}; }
    Json operator()(std::int32_t i) const { return Json{{"i32", i}}; }
    Json operator()(bool b) const { return Json{{"bool", b}}; }
    Json operator()(const std::string& s) const { return Json{{"string", s}}; }
  };
  return std::visit(Visit{}, v);
}

base::Result<StateValue> state_value_from_json(const Json& j) {
  // Exactly one member means begin() is valid and the type tag is unambiguous.
  if (!j.is_object() || j.size() != 1) return base::fail("not an object of one member");
  const std::string& key = j.begin().key();
  const Json& v = j.begin().value();
  if (key == "f32") {
    if (!v.is_number()) return base::fail("\"f32\" is not a number");
    float f;
    // is_number_integer() is true for unsigned values too, so this test has to come first;
    // otherwise a number above the signed 64-bit range would be read as signed.
    if (v.is_number_unsigned()) {
      f = static_cast<float>(v.get<std::uint64_t>());
    } else if (v.is_number_integer()) {
      f = static_cast<float>(v.get<std::int64_t>());
    } else {
      f = static_cast<float>(v.get<double>());
    }
    // 1e39 is finite as a double but overflows to infinity as a float, and is refused here.
    if (!std::isfinite(f)) return base::fail("\"f32\" is not a finite 32-bit value");
    return StateValue(f);
  }
  if (key == "i32") {
    if (const auto i = json::as_i32(v)) return StateValue(*i);
    return base::fail("\"i32\" is not a 32-bit integer");
  }
  if (key == "bool") {
    if (v.is_boolean()) return StateValue(v.get<bool>());
    return base::fail("\"bool\" is not true or false");
  }
  if (key == "string") {
    if (v.is_string()) return StateValue(v.get<std::string>());
    return base::fail("\"string\" is not a string");
  }
  return base::fail("unknown value kind \"" + key + "\"");
}

StateValue state_value(const Param& param) {
  const double v = param.plain();
  switch (param.kind()) {
    // conform() has already brought the value to 32 bits, so the cast loses nothing.
    case ParamKind::Float: return static_cast<float>(v);
    case ParamKind::Int: return static_cast<std::int32_t>(v);
    case ParamKind::Bool: return v >= 0.5;
    // The id is stored and not the index, so a saved state keeps its meaning when variants are
    // reordered.
    case ParamKind::Enum: return param.variants()[static_cast<std::size_t>(v)].id;
  }
  return 0.0f;
}

SavedState capture_state(const ParamList& list, const ParamSet& set, std::string version) {
  SavedState s;
  s.version = std::move(version);
  // emplace() keeps the first entry if an id occurs twice in the list.
  for (const auto& e : list) s.params.emplace(e.id, state_value(*e.param));
  s.fields = set.serialize_persisted_fields();
  return s;
}

std::string write_state(const SavedState& state) {
  Json params = Json::object();
  for (const auto& [id, v] : state.params) params[id] = state_value_to_json(v);
  Json fields = Json::object();
  for (const auto& [key, text] : state.fields) fields[key] = text;
  // Members in reading order: version, params, fields.
  nlohmann::ordered_json record;
  record["version"] = state.version;
  record["params"] = params;
  record["fields"] = fields;
  // Bytes that are not valid UTF-8 are written as the replacement character; the default handler
  // would throw.
  return record.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// The three sections are optional, and a missing one leaves its part of the result empty. A
// section of the wrong JSON type fails the whole read, whereas a bad entry within params or fields
// just lands in skipped.
base::Result<ReadState> read_state(std::string_view text) {
  auto parsed = json::parse_record(text);
  if (!parsed) return base::fail("not a JSON record: " + parsed.error());
  const Json& j = *parsed;
  if (!j.is_object()) return base::fail("not a JSON object");
  ReadState out;
  if (const auto it = j.find("version"); it != j.end()) {
    if (!it->is_string()) return base::fail("\"version\" is not a string");
    out.state.version = it->get<std::string>();
  }
  if (const auto it = j.find("params"); it != j.end()) {
    if (!it->is_object()) return base::fail("\"params\" is not an object");
    for (const auto& [id, v] : it->items()) {
      auto value = state_value_from_json(v);
      if (value) {
        out.state.params.insert_or_assign(id, std::move(*value));
      } else {
        out.skipped.push_back(base::format("parameter \"{}\": {}", id, value.error()));
      }
    }
  }
  if (const auto it = j.find("fields"); it != j.end()) {
    if (!it->is_object()) return base::fail("\"fields\" is not an object");
    for (const auto& [key, v] : it->items()) {
      if (v.is_string()) {
        out.state.fields.insert_or_assign(key, v.get<std::string>());
      } else {
        out.skipped.push_back(base::format("field \"{}\": not a string", key));
      }
    }
  }
  return out;
}

// Applies what fits and returns one message for each parameter entry that did not. Parameters are
// set one after another, so another thread can see a mix of old and new values meanwhile.
std::vector<std::string> apply_state(const SavedState& state, const ParamList& list, ParamSet& set) {
  std::vector<std::string> skipped;
  for (const auto& e : list) {
    const auto it = state.params.find(e.id);
    // A parameter the state does not mention keeps its present value.
    if (it == state.params.end()) continue;
    const auto plain = plain_from_value(*e.param, it->second);
    if (!plain) {
      skipped.push_back(base::format("parameter \"{}\": {}", e.id, plain.error()));
    } else if (!e.param->set_plain(*plain)) {
      skipped.push_back(base::format("parameter \"{}\": not a finite value", e.id));
    }
  }
  // The loop above starts from the parameters, so stored ids without a parameter have to be looked
  // for separately.
  for (const auto& [id, v] : state.params) {
    bool known = false;
    for (const auto& e : list) known = known || e.id == id;
    if (!known) skipped.push_back(base::format("parameter \"{}\": no such parameter", id));
  }
  set.deserialize_persisted_fields(state.fields);
  return skipped;
}

}  // namespace framework
