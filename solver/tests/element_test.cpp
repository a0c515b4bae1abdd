/*
 * These tests fix the text form of numbers and elements, the tagging and access of the Element
 * variant, and the starting state of MnaSystem. The golden comparisons of the elaborator are built
 * from the same two formatting functions, so a change of format here reaches those files too. The
 * formatting tests are tables of value and exact text; the others build small objects and check
 * their state directly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <type_traits>

#include "solver/element.hpp"

namespace {

using namespace solver;

// NaN never compares equal, not even to itself, so its rows can only be checked through the
// formatted text.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Magnitudes from 1e-4 up to but not including 1e16 are written positionally and always with a
// decimal point, so 20 becomes "20.0". Outside that range an exponent is used and no ".0" is
// added, as in "1e16". The digits are the shortest that read back to the same double, and the sign
// of zero is kept.
TEST(FmtElementFloat, Rule) {
  struct Case {
    double x;
    const char* text;
  } cases[] = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {20.0, "20.0"},
      {-3.0, "-3.0"},
      {0.001, "0.001"},
      {1.7, "1.7"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1e-4, "0.0001"},  // the boundary itself is positional
      {9.999999999999999e-5, "9.999999999999999e-5"},
      {-2.5e-9, "-2.5e-9"},
      {1e-16, "1e-16"},
      {1.225e-15, "1.225e-15"},
      {5e-324, "5e-324"},
      {9999999999999998.0, "9999999999999998.0"},
      {1e16, "1e16"},
      {1.5e300, "1.5e300"},
      {-1e16, "-1e16"},
      {kNaN, "NaN"},
      {kInf, "inf"},
      {-kInf, "-inf"},
  };
  for (const auto& c : cases) EXPECT_EQ(fmt_element_float(c.x), c.text) << c.text;
}

TEST(FmtElement, OneLinePerKind) {
  // Both forms of the optional fields appear: vz with a value and as None, lin as a pair. Numbers
  // inside elements follow the float rule, so 4.2e-4 prints as 0.00042 and 1.0 / 48000.0 as
  // 2.0833333333333333e-5.
  struct Case {
    Element e;
    const char* text;
  } cases[] = {
      {el::R{3, 0, 0.001}, "R { a: 3, b: 0, g: 0.001 }"},
      {el::Diode{5, 2, 1e-9, 1.7, 15.7}, "Diode { a: 5, k: 2, is_: 1e-9, n: 1.7, vz: Some(15.7) }"},
      {el::Diode{1, 0, 2.5e-9, 1.75, std::nullopt}, "Diode { a: 1, k: 0, is_: 2.5e-9, n: 1.75, vz: None }"},
      {el::Bjt{1, 2, 3, 1e-14, 1.0, 100.0, 5.0, false, 3.204353268e-19, 0.0, -0.0, std::pair{kNaN, kNaN}},
       "Bjt { c: 1, b: 2, e: 3, is_: 1e-14, nf: 1.0, bf: 100.0, br: 5.0, npn: false, nq: 3.204353268e-19, "
       "xc: 0.0, xb: -0.0, lin: Some((NaN, NaN)) }"},
      {el::Bjt{4, 5, 0, 1.1e-11, 1.33, 162.0, 5.0, true, 0.0, 0.0, 0.0, std::pair{0.65, -9.5}},
       "Bjt { c: 4, b: 5, e: 0, is_: 1.1e-11, nf: 1.33, bf: 162.0, br: 5.0, npn: true, nq: 0.0, xc: 0.0, "
       "xb: 0.0, lin: Some((0.65, -9.5)) }"},
      {el::Pmos{9, 1, 7, 4.2e-4, -1.0, 0.01}, "Pmos { d: 9, g: 1, s: 7, kp: 0.00042, vt: -1.0, lambda: 0.01 }"},
      {el::DiodeRs{2, 1, 4.1e-9, 1.93, 0.66}, "DiodeRs { a: 2, k: 1, is_: 4.1e-9, n: 1.93, rs: 0.66 }"},
      {el::Njfet{1, 2, 3, 0.001, -2.5, 0.02, 0.038778, 1.6567788e-20, 0.0},
       "Njfet { d: 1, g: 2, s: 3, beta: 0.001, vp: -2.5, lambda: 0.02, ns: 0.038778, nb: 1.6567788e-20, "
       "xn: 0.0 }"},
      {el::OpAmp{3, 2, 6, 45000.0, 13.0, 0.01}, "OpAmp { p: 3, m: 2, o: 6, gain: 45000.0, vmax: 13.0, gout: 0.01 }"},
      {el::OpAmp2{1, 2, 7, 3, 0.01, 0.010185916357881302, 1e6, 0.01, -0.0011617597659139502, 0.005, 0.5,
                  1.225e-15, 0.0, 0.0},
       "OpAmp2 { p: 1, m: 2, x: 7, o: 3, gm: 0.01, ilim: 0.010185916357881302, vmax: 1000000.0, gout: 0.01, "
       "voff: -0.0011617597659139502, vdb: 0.005, kdb: 0.5, vn2: 1.225e-15, xn: 0.0, inj: 0.0 }"},
      {el::Isrc{4, 0, kInf}, "Isrc { a: 4, b: 0, i: inf }"},
      {el::Noise{1, 2, 1.6567788e-24, -kInf}, "Noise { a: 1, b: 2, s2: 1.6567788e-24, x: -inf }"},
      {el::Noise1f{3, 0, 2.5e-17, 1.0 / 48000.0, 0.0, {1.0, -2.0, 1e-5, 1e16, 0.5, kNaN}, 0.0},
       "Noise1f { a: 3, b: 0, amp2: 2.5e-17, dt: 2.0833333333333333e-5, a0: 0.0, "
       "y: [1.0, -2.0, 1e-5, 1e16, 0.5, NaN], x: 0.0 }"},
      {el::Gyr{1, 0, 5, 0, 0.001}, "Gyr { a: 1, b: 0, c: 5, d: 0, g: 0.001 }"},
      {el::NlCap{1, 2, 1e-6, 2e-5, 0.0, 0.0, 123456789.0},
       "NlCap { a: 1, b: 2, c0: 1e-6, q_sat: 2e-5, q_prev: 0.0, i_prev: 0.0, k: 123456789.0 }"},
  };
  for (const auto& c : cases) EXPECT_EQ(fmt_element(c.e), c.text);

  // This overload appends to the string it is given, so the prefix has to survive.
  std::string sink = "> ";
  fmt_element(sink, Element{el::R{0, 0, 0.0}});
  EXPECT_EQ(sink, "> R { a: 0, b: 0, g: 0.0 }");
}

TEST(Element, KindTagsFollowDeclarationOrder) {
  EXPECT_EQ(Element{el::R{}}.kind(), ElementKind::R);
  EXPECT_EQ(Element{el::NlCap{}}.kind(), ElementKind::NlCap);
  // Counted from zero, eight kinds come before Isrc. Inserting or moving a kind ahead of it
  // changes this number.
  EXPECT_EQ(static_cast<int>(Element{el::Isrc{}}.kind()), 8);
  EXPECT_STREQ(element_kind_name(ElementKind::Noise1f), "Noise1f");

  Element e{el::Isrc{2, 0, 0.0}};
  // as returns a reference into the element, so the value changes in place with no need to build a
  // new element.
  e.as<el::Isrc>().i = 1e-3;  // the engines drive their inputs this way
  EXPECT_EQ(e.as<el::Isrc>().i, 1e-3);
  EXPECT_EQ(e.get_if<el::R>(), nullptr);
  // std::visit accepts an Element directly and passes the held record itself; the check on the
  // type shows that no wrapper gets in between.
  EXPECT_TRUE(std::visit([](const auto& r) { return std::is_same_v<decltype(r), const el::Isrc&>; }, e));
}

TEST(MnaSystem, FromElements) {
  std::vector<Element> elements = {el::R{1, 0, 1.0}, el::Isrc{1, 0, 1.0}};
  MnaSystem s = MnaSystem::from_elements(elements, 4);
  // Four nodes include ground, which has no unknown of its own, so three are left.
  EXPECT_EQ(s.n, 3u);
  EXPECT_EQ(s.elements.size(), 2u);
  EXPECT_FALSE(s.linear_part);
  EXPECT_EQ(s.bypass_tol, 0.0);
  EXPECT_TRUE(s.bypass_cache.empty());
  EXPECT_FALSE(s.fast_exp || s.pmos_symmetric || s.jfet_symmetric);

  // Only ground: no unknowns.
  EXPECT_EQ(MnaSystem::from_elements({}, 1).n, 0u);

  // Copies carry the cache and the flags.
  const MnaSystem& view = s;
  // The cache can be resized and written through a const reference, so code that holds a const
  // system can still update it. Constness therefore does not protect the cache when a system is
  // shared.
  view.bypass_cache.assign(2, BypassEntry{});
  view.bypass_cache[1][3] = 0.25;
  s.fast_exp = true;
  // Taken after the cache and the flag were set, so the checks below tell a real copy from a
  // system with default state.
  MnaSystem copy = s;
  EXPECT_EQ(copy.bypass_cache.size(), 2u);
  EXPECT_EQ(copy.bypass_cache[1][3], 0.25);
  EXPECT_TRUE(copy.fast_exp);
}

}  // namespace
