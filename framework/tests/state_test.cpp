/*
 * Exercises the path of a saved state: parameters and fields are captured, written as JSON text,
 * read back and applied to a parameter set. Reading has two levels of failure, refusing a
 * malformed record whole but skipping single entries that do not fit. Applying skips entries too,
 * and reports them in its result. FakeSet supplies the parameters and the field that the cases go
 * through.
 */
#include "framework/state.hpp"

#include <gtest/gtest.h>

#include "framework/json.hpp"

namespace framework {
namespace {

// One parameter of each kind and one field that takes any text.
class FakeSet final : public ParamSet {
 public:
  ParamList list_params() override {
    // The first string is the key under "params" in the saved text; the display names below, such
    // as "Gain", do not appear there.
    return {{"gain", &gain, "G"}, {"steps", &steps, ""}, {"on", &on, ""}, {"colour", &colour, ""}};
  }
  FieldMap serialize_persisted_fields() const override { return {{"note", note}}; }
  void deserialize_persisted_fields(const FieldMap& fields) override {
    ++deserialized;
    // Without a saved note the old text stays, so an empty map changes only the counter.
    if (const auto it = fields.find("note"); it != fields.end()) note = it->second;
  }

  FloatParam gain{{.name = "Gain", .default_value = 0.0f, .min = -15.0f, .max = 15.0f}};
  IntParam steps{{.name = "Steps", .default_value = 1, .min = 0, .max = 2}};
  BoolParam on{"On", true};
  EnumParamBase colour{"Colour", {{"red", "Red"}, {"green", "Green"}}, 0};
  std::string note = "{}";
  int deserialized = 0;
};

TEST(State, CaptureWriteReadApplyRoundTrips) {
  FakeSet a;
  // All four values differ from their defaults (0, 1, true, index 0), so the fresh set b can match
  // only if the state carried them over.
  ASSERT_TRUE(a.gain.set_plain(-3.7));
  ASSERT_TRUE(a.steps.set_plain(2));
  ASSERT_TRUE(a.on.set_plain(0));
  ASSERT_TRUE(a.colour.set_plain(1));
  a.note = R"({"x":"a \"quoted\" text"})";
  const std::string text = write_state(capture_state(a.list_params(), a, "1.2.1"));

  const auto j = json::Json::parse(text);
  EXPECT_EQ(j["version"], "1.2.1");
  EXPECT_EQ(j["params"]["gain"], json::Json::parse(R"({"f32": -3.7})"));
  EXPECT_EQ(j["params"]["steps"], json::Json::parse(R"({"i32": 2})"));
  EXPECT_EQ(j["params"]["on"], json::Json::parse(R"({"bool": false})"));
  EXPECT_EQ(j["params"]["colour"], json::Json::parse(R"({"string": "green"})"));
  EXPECT_EQ(j["fields"]["note"], a.note) << "a field is a JSON text stored as a string";

  const auto read = read_state(text);
  ASSERT_TRUE(read) << read.error();
  EXPECT_TRUE(read->skipped.empty());
  FakeSet b;
  EXPECT_TRUE(apply_state(read->state, b.list_params(), b).empty());
  EXPECT_EQ(b.gain.value(), -3.7f);
  EXPECT_EQ(b.steps.value(), 2);
  EXPECT_FALSE(b.on.value());
  EXPECT_EQ(b.colour.index(), 1);
  EXPECT_EQ(b.note, a.note);
}

TEST(State, MalformedRecordsAreRefusedWhole) {
  // The first three are not complete JSON; the others parse as far as syntax goes but have a wrong
  // type at the root or in a section, or repeat a key.
  for (const char* text : {
           "",
           "{\"params\": {\"gain\": {\"f32\": 1.0}}",  // truncated
           "garbage",
           "[1, 2]",
           R"({"version": 3})",
           R"({"params": []})",
           R"({"fields": "x"})",
           R"({"params": {}, "params": {}})",
       }) {
    EXPECT_FALSE(read_state(text)) << text;
  }
}

TEST(State, EntriesThatDoNotFitAreSkippedOthersKept) {
  // One reason per entry: 1e39 is beyond the largest float (about 3.4e38), 2147483648 is one above
  // the int32 maximum, 1 is not a bool, "F32" differs in case from the known tag, and "extra" has
  // two tags.
  const auto read = read_state(R"({
    "params": {
      "gain": {"f32": 1e39},
      "steps": {"i32": 2147483648},
      "on": {"bool": 1},
      "colour": {"F32": 1.0},
      "extra": {"f32": 2.0, "i32": 2},
      "kept": {"f32": 4}
    },
    "fields": {"note": {"not": "a string"}, "other": "{}"}
  })");
  ASSERT_TRUE(read) << read.error();
  // Five parameters and the note, whose value is an object instead of a string.
  EXPECT_EQ(read->skipped.size(), 6u);
  EXPECT_EQ(read->state.params.size(), 1u);
  EXPECT_EQ(std::get<float>(read->state.params.at("kept")), 4.0f) << "an integer reads as an f32";
  EXPECT_EQ(read->state.fields.size(), 1u);
  EXPECT_TRUE(read->state.version.empty()) << "the version is optional";
}

TEST(State, ApplySetsWhatItHasAndReportsWhatItCannotTake) {
  FakeSet s;
  ASSERT_TRUE(s.steps.set_plain(2));
  SavedState state;
  state.params["gain"] = 40.0f;                  // clamped like a host value
  state.params["on"] = std::int32_t{1};          // wrong kind
  state.params["colour"] = std::string("blue");  // no such variant
  state.params["ghost"] = true;                  // no such parameter
  const auto skipped = apply_state(state, s.list_params(), s);
  // On, colour and ghost; the clamped gain counts as applied.
  EXPECT_EQ(skipped.size(), 3u);
  EXPECT_EQ(s.gain.value(), 15.0f);
  EXPECT_EQ(s.steps.value(), 2) << "absent from the state: unchanged";
  EXPECT_TRUE(s.on.value());
  EXPECT_EQ(s.colour.index(), 0);
  EXPECT_EQ(s.deserialized, 1) << "the fields are handed over even when empty";
  EXPECT_EQ(s.note, "{}");
}

TEST(State, EnumsAlsoTakeTheirIndex) {
  FakeSet s;
  SavedState state;
  // Index 1 is "green", away from the default 0, so the change shows.
  state.params["colour"] = std::int32_t{1};
  EXPECT_TRUE(apply_state(state, s.list_params(), s).empty());
  EXPECT_EQ(s.colour.index(), 1);
}

}  // namespace
}  // namespace framework
