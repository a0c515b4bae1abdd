/*
 * Converts the selected preset to compact JSON and back. Reading accepts an object or a
 * three-element array, points category, name and user at the matching values, and runs the same
 * checks on both forms before building a result, so a caller never receives a partly filled
 * selection.
 */
#include "mrq_common/preset/selected.hpp"

#include "framework/json.hpp"

namespace mrq_common::preset {

using framework::json::Json;

std::string selected_to_json(const Selected& selected) {
  Json j = Json::object();
  j["category"] = selected.category;
  j["name"] = selected.name;
  j["user"] = selected.user;
  return framework::json::dump_compact(j);
}

base::Result<Selected> selected_from_json(std::string_view text) {
  auto parsed = framework::json::parse_record(text);
  if (!parsed) return parsed.failure();
  const Json& j = *parsed;
  const Json *category = nullptr, *name = nullptr, *user = nullptr;
  if (j.is_object()) {
    // Null marks an absent member, which is reported apart from one of the wrong type.
    const auto member = [&](const char* key) -> const Json* {
      const auto it = j.find(key);
      return it == j.end() ? nullptr : &*it;
    };
    category = member("category");
    name = member("name");
    user = member("user");
  } else if (j.is_array() && j.size() == 3) {
    category = &j[0];
    name = &j[1];
    user = &j[2];
  } else {
    return base::fail("not a selection record");
  }
  if (!category || !name || !user) return base::fail("a member is missing");
  // No conversion is attempted: 1 or "true" for user is refused.
  if (!category->is_string() || !name->is_string() || !user->is_boolean()) return base::fail("a member has the wrong type");
  return Selected{category->get<std::string>(), name->get<std::string>(), user->get<bool>()};
}

}  // namespace mrq_common::preset
