#pragma once
// The two non-parameter fields of the saved state: the editor window's size
// ("editor-state") and the selected preset ("preset"), each a JSON text.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "framework/editor_state.hpp"
#include "framework/param_list.hpp"
#include "mrq_common/preset/selected.hpp"

namespace mrq {

using mrq_common::preset::Selected;
using mrq_common::preset::SharedSelected;

inline constexpr const char* kEditorStateField = "editor-state";
inline constexpr const char* kPresetField = "preset";

inline constexpr framework::WindowSize kDefaultEditorSize{1315, 250};
// A saved size is brought into this range per side, so a damaged state
// cannot ask for a window of zero or of millions of pixels.
inline constexpr std::uint32_t kMinEditorSide = 64;
inline constexpr std::uint32_t kMaxEditorSide = 16384;

// {"size":[W,H]}
std::string editor_state_to_json(framework::WindowSize size);
// {"size":[W,H]} (other members skipped) or [[W,H]], W and H unsigned 32-bit
// integers; the result is bounded to the sane range.
base::Result<framework::WindowSize> editor_state_from_json(std::string_view text);

framework::FieldMap serialize_persisted_fields(const framework::EditorWindowState& editor_state,
                                               const SharedSelected& selected);
// Each field replaces its record only when its text reads; any other key is ignored.
void deserialize_persisted_fields(const framework::FieldMap& fields, framework::EditorWindowState& editor_state,
                                  SharedSelected& selected);

}  // namespace mrq
