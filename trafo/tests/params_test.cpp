// The parameter text: the built-in sets, comments, bad values, repeated and
// missing keys.
#include <gtest/gtest.h>

#include "trafo/params.hpp"

namespace trafo {
namespace {

TEST(TrafoParams, BuiltInSetsHoldTheTableValues) {
  EXPECT_EQ(trafo_builtin_text(true).size(), 291u);
  EXPECT_EQ(trafo_builtin_text(false).size(), 291u);
  EXPECT_TRUE(trafo_builtin_text(true).starts_with("n1 = 3.131711e+03\n"));
  const TrafoParams& b = trafo_builtin_params(true);
  const double want_b[] = {3.131711e+03, 9.026709e-01, 3.240000e-05, 8.860000e-02, 9.900000e-06, 2.455348e+02,
                           3.793627e+02, 1.466667e+04, 6.744129e-02, 1.926818e-10, 2.582303e+06, 2.000000e+02,
                           1.174443e+06, 9.011723e-01, 3.497333e+00, 6.314058e-02};
  const double got_b[] = {b.n1, b.ratio, b.ae, b.le, b.lg, b.rp, b.rsec, b.rl, b.llk, b.cs, b.rc, b.rs, b.ms, b.a, b.k, b.c};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(got_b[i], want_b[i]) << kTrafoParamKeys[i];
  const TrafoParams& a = trafo_builtin_params(false);
  const double want_a[] = {6.980798e+03, 1.240000e+01, 3.240000e-05, 8.860000e-02, 1.051695e-05, 1.220000e+03,
                           2.075760e+03, 5.664842e+05, 3.350986e-01, 1.021072e-12, 1.283081e+07, 2.000000e+02,
                           5.781703e+05, 7.820252e-01, 6.249882e-01, 1.154868e-01};
  const double got_a[] = {a.n1, a.ratio, a.ae, a.le, a.lg, a.rp, a.rsec, a.rl, a.llk, a.cs, a.rc, a.rs, a.ms, a.a, a.k, a.c};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(got_a[i], want_a[i]) << kTrafoParamKeys[i];
}

std::string set_b_without(std::string_view key) {
  std::string out;
  std::string_view text = trafo_builtin_text(true);
  while (!text.empty()) {
    const std::size_t lf = text.find('\n');
    const std::string_view line = text.substr(0, lf + 1);
    text.remove_prefix(lf + 1);
    if (!line.starts_with(std::string(key) + " =")) out += line;
  }
  return out;
}

TEST(TrafoParams, MissingKeyFailsWithItsName) {
  const auto r = parse_trafo_params(set_b_without("ms"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "params.txt: chýba `ms`");
  const auto first = parse_trafo_params("");
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error(), "params.txt: chýba `n1`");  // keys are looked up in field order
}

TEST(TrafoParams, LinesCommentsAndValues) {
  const std::string base = set_b_without("k");
  struct Case {
    const char* extra;
    bool ok;
    double k;
  };
  const Case cases[] = {
      {"k=1 # pinning\n", true, 1.0},
      {"  k = 2.5e+00\r\n", true, 2.5},
      {"k = 3\nk = 4\n", true, 4.0},              // a later line replaces
      {"k = 3\nk = soft\n", true, 3.0},           // a bad value is skipped
      {"k = 3\nk = 4x\n", true, 3.0},             // trailing text: not a number
      {"k = 3\nk = nan\n", true, 3.0},            // non-finite: not a value
      {"# k = 3\nk 5\n", false, 0.0},             // comment and a line without '='
      {"k = \n", false, 0.0},
      {"kk = 3\n", false, 0.0},                   // unknown keys are ignored
      {"k = +7 = 8\n", false, 0.0},               // the value is all after the first '='
      {"\xC2\xA0k\xE2\x80\x83= 6 #x\n", true, 6.0},  // Unicode white space is trimmed
      {"k = -1.5", true, -1.5},                   // no line feed at the end
  };
  for (const Case& c : cases) {
    const auto r = parse_trafo_params(base + c.extra);
    ASSERT_EQ(bool(r), c.ok) << c.extra;
    if (c.ok) {
      EXPECT_EQ(r->k, c.k) << c.extra;
    } else {
      EXPECT_EQ(r.error(), "params.txt: chýba `k`");
    }
  }
}

TEST(TrafoParams, MapHoldsOnlyKnownKeys) {
  const TrafoParamMap map = parse_trafo_param_map("x = 1\nms = 2\n=3\n");
  EXPECT_EQ(map.size(), 1u);
  EXPECT_EQ(*trafo_param(map, "ms"), 2.0);
  EXPECT_FALSE(trafo_param(map, "x"));
}

}  // namespace
}  // namespace trafo
