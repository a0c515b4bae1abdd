/*
 * Checks the JSON form of a selected preset: the exact compact text when written, its round trip,
 * and the object and array forms accepted on reading.
 */
#include "mrq_common/preset/selected.hpp"

#include <gtest/gtest.h>

namespace mrq_common::preset {
namespace {

TEST(Selected, JsonForms) {
  const Selected odd{"Cat \"quoted\"", "back\\slash \x01 é", true};
  const std::string text = selected_to_json(odd);
  EXPECT_EQ(text, "{\"category\":\"Cat \\\"quoted\\\"\",\"name\":\"back\\\\slash \\u0001 é\",\"user\":true}");
  const auto back = selected_from_json(text);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, odd);

  // Member order is free and an unknown member is skipped.
  EXPECT_EQ(*selected_from_json(R"({"user":false,"x":1,"name":"N","category":"C"})"), (Selected{"C", "N", false}));
  EXPECT_EQ(*selected_from_json(R"(["C","N",true])"), (Selected{"C", "N", true}));
  // Missing or repeated members, a wrong type and a wrong element count are errors.
  for (const char* bad : {R"({"name":"N"})", R"({"category":"C","name":"N","user":"yes"})", R"(["C","N"])",
                          R"(["C","N",true,1])", R"({"category":"C","name":"N","user":true,"name":"M"})", "42"}) {
    EXPECT_FALSE(selected_from_json(bad)) << bad;
  }
}

}  // namespace
}  // namespace mrq_common::preset
