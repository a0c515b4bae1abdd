/*
 * Builds message strings from a pattern and typed arguments, with std::to_chars for floats so that
 * the C locale has no say. vformat walks the pattern once, left to right, and hands the options of
 * each placeholder to append_to of the next argument, which adds to the same output string. Floats
 * then go to one of the fmt functions, where NaN and infinities are answered before to_chars runs.
 */
#include "base/format.hpp"

#include <cassert>
#include <charconv>
#include <cmath>
#include <system_error>

namespace base {
namespace {

bool special(double x, std::string& out) {
  if (std::isnan(x)) {
    out = "NaN";
    return true;
  }
  if (std::isinf(x)) {
    out = x > 0 ? "inf" : "-inf";
    return true;
  }
  return false;
}

// Rewrites "3.10e-07" (to_chars) as "3.10e-7".
std::string tidy_exponent(std::string_view s) {
  const auto e = s.find('e');
  if (e == std::string_view::npos) return std::string(s);
  std::string out(s.substr(0, e + 1));
  std::size_t i = e + 1;
  if (s[i] == '-') out += '-';
  if (s[i] == '-' || s[i] == '+') ++i;
  while (i + 1 < s.size() && s[i] == '0') ++i;
  // The zero-skipping loop stops before the last digit, so "e+00" becomes "e0" and "1.234e+04"
  // becomes "1.234e4".
  out += s.substr(i);
  return out;
}

}  // namespace

std::string fmt_shortest(double x) {
  std::string out;
  if (special(x, out)) return out;
  // The largest double has 309 digits in fixed form and 5e-324 takes 326 characters, so 400 holds
  // either with a sign.
  char buf[400];
  const auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed);
  assert(r.ec == std::errc());
  return std::string(buf, r.ptr);
}

std::string fmt_fixed(double x, int decimals) {
  std::string out;
  if (special(x, out)) return out;
  // Sign, 309 digits and the point can take 311 of the 464 characters, which leaves 153 decimals
  // for the largest values.
  char buf[400 + 64];
  const auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, decimals);
  assert(r.ec == std::errc());
  return std::string(buf, r.ptr);
}

std::string fmt_exp(double x, int decimals) {
  std::string out;
  if (special(x, out)) return out;
  char buf[128];
  const auto r = decimals < 0
                     ? std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific)
                     : std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific,
                                     decimals);
  assert(r.ec == std::errc());
  return tidy_exponent(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
}

void FmtArg::append_to(std::string& out, std::string_view options) const {
  // Options matter for floats alone; the other kinds return without reading them.
  switch (kind_) {
    case Kind::Int:
      out += std::to_string(i_);
      return;
    case Kind::UInt:
      out += std::to_string(u_);
      return;
    case Kind::Char:
      out += c_;
      return;
    case Kind::Str:
      out += s_;
      return;
    case Kind::Float:
      break;
  }
  // "+" in front of any float options: a sign also for positive values (not NaN)
  if (!options.empty() && options.front() == '+') {
    options.remove_prefix(1);
    // Negative values and -0.0 bring their own minus from to_chars, while 0.0 and infinity get the
    // plus here.
    if (!std::signbit(f_) && !std::isnan(f_)) out += '+';
  }
  if (options.empty()) {
    out += fmt_shortest(f_);
    return;
  }
  if (options == "e") {
    out += fmt_exp(f_, -1);
    return;
  }
  // ".N" or ".Ne"
  assert(options.front() == '.');
  int decimals = 0;
  std::size_t i = 1;
  while (i < options.size() && options[i] >= '0' && options[i] <= '9') decimals = decimals * 10 + (options[i++] - '0');
  if (i < options.size() && options[i] == 'e') {
    out += fmt_exp(f_, decimals);
  } else {
    out += fmt_fixed(f_, decimals);
  }
}

std::string vformat(std::string_view pattern, std::initializer_list<FmtArg> args) {
  std::string out;
  out.reserve(pattern.size() + 16 * args.size());
  auto next = args.begin();
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    // Doubled braces are tested before a single '{', which would otherwise open a placeholder.
    if (c == '{' && i + 1 < pattern.size() && pattern[i + 1] == '{') {
      out += '{';
      ++i;
    } else if (c == '}' && i + 1 < pattern.size() && pattern[i + 1] == '}') {
      out += '}';
      ++i;
    } else if (c == '{') {
      const auto close = pattern.find('}', i);
      assert(close != std::string_view::npos && "unclosed placeholder");
      // For "{:.3}" at i = 0, close is 4 and the options shrink from ":.3" to ".3".
      std::string_view options = pattern.substr(i + 1, close - i - 1);
      if (!options.empty() && options.front() == ':') options.remove_prefix(1);
      assert(next != args.end() && "too few format arguments");
      if (next != args.end()) (next++)->append_to(out, options);
      i = close;
    } else {
      out += c;
    }
  }
  assert(next == args.end() && "too many format arguments");
  return out;
}

}  // namespace base
