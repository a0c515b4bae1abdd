/*
 * Checks the JSON text of the editor size and of the selected preset: what is written, which forms
 * are accepted and what a failed read leaves behind. The size converters are tried on their own
 * first. Then both fields go through the field map, on one editor state and one selection that
 * carry their values from step to step.
 */
#include "mrq/persisted_fields.hpp"

#include <gtest/gtest.h>

namespace mrq {
namespace {

using framework::WindowSize;

TEST(PersistedFields, EditorStateForms) {
  EXPECT_EQ(editor_state_to_json({1315, 250}), R"({"size":[1315,250]})");
  struct Case {
    const char* text;
    std::optional<WindowSize> size;
  };
  // An object may hold unknown keys, and an array must hold the size as its single item. Sides are
  // whole numbers of 32 bits: 4294967295 is read and then bounded, while 4294967296 and -1 are
  // refused. A repeated key, a third number or trailing text also fails.
  for (const Case& c : {
           Case{R"({"size":[1052,206]})", WindowSize{1052, 206}},
           Case{R"( { "other": [1], "size" : [ 1052 , 206 ] } )", WindowSize{1052, 206}},
           Case{R"([[1052,206]])", WindowSize{1052, 206}},
           // Bounded to the sane range per side.
           Case{R"({"size":[0,4294967295]})", WindowSize{kMinEditorSide, kMaxEditorSide}},
           Case{R"({"size":[-1,206]})", std::nullopt},
           Case{R"({"size":[1052,206,3]})", std::nullopt},
           Case{R"({"size":"1052x206"})", std::nullopt},
           Case{R"({"size":[1052.5,206]})", std::nullopt},
           Case{R"({"size":[4294967296,206]})", std::nullopt},
           Case{R"({"size":[1,2],"size":[3,4]})", std::nullopt},
           Case{R"({"width":1052})", std::nullopt},
           Case{R"({"size":[1052,206]} x)", std::nullopt},
           Case{R"([[1052,206],[1,1]])", std::nullopt},
           Case{"not json", std::nullopt},
       }) {
    const auto got = editor_state_from_json(c.text);
    if (c.size) {
      ASSERT_TRUE(got) << c.text << ": " << got.error();
      EXPECT_EQ(*got, *c.size) << c.text;
    } else {
      EXPECT_FALSE(got) << c.text;
    }
  }
}

TEST(PersistedFields, ReadingReplacesOnlyWhatParses) {
  framework::EditorWindowState editor(kDefaultEditorSize);
  SharedSelected selected;
  selected.write({"Factory", "Init", false});
  const framework::FieldMap written = serialize_persisted_fields(editor, selected);
  ASSERT_EQ(written.size(), 2u);
  EXPECT_EQ(written.begin()->first, "editor-state") << "ordered by key";

  // Both texts are valid JSON but don't fit their field, so the earlier values must survive.
  deserialize_persisted_fields({{"editor-state", R"({"size":[-1,5]})"}, {"preset", R"({"name":"only"})"}}, editor,
                               selected);
  EXPECT_EQ(editor.size(), kDefaultEditorSize);
  EXPECT_EQ(selected.read(), (Selected{"Factory", "Init", false}));

  // Keys must match in full: a prefixed one is not taken for the editor state.
  deserialize_persisted_fields({{"l_editor-state", R"({"size":[900,200]})"}, {"other", "{}"}}, editor, selected);
  EXPECT_EQ(editor.size(), kDefaultEditorSize) << "other keys change nothing";

  deserialize_persisted_fields({}, editor, selected);
  EXPECT_EQ(selected.read(), (Selected{"Factory", "Init", false}));

  // Both fields also accept the array form, with the members in order.
  deserialize_persisted_fields({{"preset", R"(["User","Mine",true])"}, {"editor-state", "[[2630,500]]"}}, editor,
                               selected);
  EXPECT_EQ(editor.size(), (WindowSize{2630, 500}));
  EXPECT_EQ(selected.read(), (Selected{"User", "Mine", true}));
}

}  // namespace
}  // namespace mrq
