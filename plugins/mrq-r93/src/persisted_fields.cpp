/*
 * Converts the editor size and the selected preset to and from the JSON text fields saved with the
 * plug-in's state. Writing emits both fields, while reading takes each one separately. A field
 * that is absent or fails to parse leaves its current value in place, so one damaged entry does
 * not cost the other.
 */
#include "mrq/persisted_fields.hpp"

#include <algorithm>

#include "framework/json.hpp"

namespace mrq {

using framework::json::Json;

std::string editor_state_to_json(framework::WindowSize size) {
  // A window of 800 by 600 becomes {"size":[800,600]}.
  return framework::json::dump_compact(Json{{"size", {size.width, size.height}}});
}

base::Result<framework::WindowSize> editor_state_from_json(std::string_view text) {
  auto parsed = framework::json::parse_record(text);
  if (!parsed) return parsed.failure();
  const Json& j = *parsed;
  const Json* size = nullptr;
  if (j.is_object()) {
    const auto it = j.find("size");
    if (it == j.end()) return base::fail("\"size\" is missing");
    size = &*it;
  } else if (j.is_array() && j.size() == 1) {
    // The record is also accepted as a one-element array holding the pair, as in [[800,600]].
    size = &j[0];
  } else {
    return base::fail("not an editor state record");
  }
  // This check has to precede the two element reads below.
  if (!size->is_array() || size->size() != 2) return base::fail("\"size\" is not a pair");
  const auto w = framework::json::as_u32((*size)[0]);
  const auto h = framework::json::as_u32((*size)[1]);
  if (!w || !h) return base::fail("\"size\" holds a value that is not an unsigned 32-bit integer");
  // Sizes outside the limits are pulled to the nearest limit rather than refused, so a stored 0
  // opens at the minimum side.
  return framework::WindowSize{std::clamp(*w, kMinEditorSide, kMaxEditorSide),
                               std::clamp(*h, kMinEditorSide, kMaxEditorSide)};
}

framework::FieldMap serialize_persisted_fields(const framework::EditorWindowState& editor_state,
                                               const SharedSelected& selected) {
  return {
      {kEditorStateField, editor_state_to_json(editor_state.size())},
      {kPresetField, mrq_common::preset::selected_to_json(selected.read())},
  };
}

void deserialize_persisted_fields(const framework::FieldMap& fields, framework::EditorWindowState& editor_state,
                                  SharedSelected& selected) {
  if (const auto it = fields.find(kEditorStateField); it != fields.end()) {
    if (const auto size = editor_state_from_json(it->second)) editor_state.set_size(*size);
  }
  if (const auto it = fields.find(kPresetField); it != fields.end()) {
    if (auto s = mrq_common::preset::selected_from_json(it->second)) selected.write(std::move(*s));
  }
}

}  // namespace mrq
