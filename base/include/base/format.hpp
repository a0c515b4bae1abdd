#pragma once
// Locale-independent message formatting.
//
// Patterns use positional placeholders:
//   {}      integers in decimal, texts as they are, floats as the shortest
//           decimal that reads back as the same value, positional (never an
//           exponent), no fraction for whole numbers: 3, 0.25, 0.0000001;
//           NaN, inf, -inf.
//   {:.N}   floats with N decimals: {:.3} of 2.5 is 2.500.
//   {:.Ne}  floats in exponent form with N mantissa decimals: {:.2e} of
//           3.1e-7 is 3.10e-7 (no '+', no leading zeros in the exponent).
//   {:e}    shortest exponent form: 3.1e-7.
//   {:+...} any float form above with a sign also before positive values:
//           {:+.3} of 0.5 is +0.500.
//   {{, }}  literal braces.
#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace base {

std::string fmt_shortest(double x);
std::string fmt_fixed(double x, int decimals);
// decimals < 0 means the shortest mantissa.
std::string fmt_exp(double x, int decimals);

class FmtArg {
 public:
  template <std::signed_integral I>
  FmtArg(I v) : kind_(Kind::Int), i_(v) {}
  template <std::unsigned_integral U>
    requires(!std::same_as<U, bool>)
  FmtArg(U v) : kind_(Kind::UInt), u_(v) {}
  FmtArg(bool v) : kind_(Kind::Str), s_(v ? "true" : "false") {}
  FmtArg(char v) : kind_(Kind::Char), c_(v) {}
  FmtArg(double v) : kind_(Kind::Float), f_(v) {}
  FmtArg(float v) : kind_(Kind::Float), f_(v) {}
  FmtArg(std::string_view v) : kind_(Kind::Str), s_(v) {}
  FmtArg(const std::string& v) : kind_(Kind::Str), s_(v) {}
  FmtArg(const char* v) : kind_(Kind::Str), s_(v) {}

  // Appends the argument under the given options (the text between ':' and '}').
  void append_to(std::string& out, std::string_view options) const;

 private:
  enum class Kind { Int, UInt, Float, Char, Str };
  Kind kind_;
  union {
    std::int64_t i_;
    std::uint64_t u_;
    double f_;
    char c_;
  };
  std::string_view s_;
};

std::string vformat(std::string_view pattern, std::initializer_list<FmtArg> args);

template <class... Args>
std::string format(std::string_view pattern, const Args&... args) {
  return vformat(pattern, {FmtArg(args)...});
}

}  // namespace base
