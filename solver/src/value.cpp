/*
 * Turns component-value text into doubles, accepting either a plain decimal number or letter
 * notation, where a multiplier letter stands in the place of the decimal point. The public
 * wrappers at the end trim the text and pick a letter table; parse_value then tries the table's
 * letters in order and falls back to parse_plain_number. Text that fits neither form gives an
 * empty optional, so callers must check before using the result. No state is kept between calls.
 */
#include "solver/value.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "base/utf8.hpp"

namespace solver {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool all_digits(std::string_view s) {
  for (char c : s)
    if (!is_digit(c)) return false;
  return true;
}

// Reads a digit run as a double, exactly as a decimal integer converts; a
// run beyond the double range reads as infinity.
double digits_value(std::string_view digits) {
  // Text that ends in its letter has no fraction digits, and the missing run counts as zero.
  if (digits.empty()) return 0.0;
  double v = 0.0;
  const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  if (r.ec == std::errc::result_out_of_range) return std::numeric_limits<double>::infinity();
  return v;
}

// Only a is folded to lower case, and only its ASCII letters, so b must be passed in lower case.
bool equals_ignore_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != b[i]) return false;
  }
  return true;
}

// Letter notation: digits, the letter, digits. The first occurrence decides.
std::optional<double> letter_value(std::string_view text, const MultiplierLetter& entry) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    // decode_utf8 advances pos past the character it reads, so start and pos bracket the letter
    // even when it takes several bytes.
    const char32_t c = base::decode_utf8(text, pos);
    if (c != entry.letter) continue;
    const std::string_view before = text.substr(0, start);
    const std::string_view after = text.substr(pos);
    // Digits are required before the letter but optional after it. A sign, point or space on
    // either side rejects the entry.
    if (before.empty() || !all_digits(before) || !all_digits(after)) return std::nullopt;
    const double whole = digits_value(before);
    // Dividing by ten to the digit count keeps leading zeros significant: after "05" it gives 5 /
    // 100 = 0.05. With multiplier 1000, "4" before and "7" after give 1000 * 4.7 = 4700.
    const double frac = digits_value(after) / std::pow(10.0, static_cast<double>(after.size()));
    return entry.multiplier * (whole + frac);
  }
  return std::nullopt;
}

// Rough decimal exponent of a well-formed unsigned number (digits, optional
// point, optional exponent): positive for huge values, negative for tiny ones.
long long decimal_magnitude(std::string_view s) {
  const std::size_t e = s.find_first_of("eE");
  const std::string_view mantissa = s.substr(0, e);
  long long exp = 0;
  if (e != std::string_view::npos) {
    std::size_t i = e + 1;
    // Reading s[i] needs the caller's earlier check that a digit follows the exponent letter and
    // its sign.
    const bool neg = s[i] == '-';
    if (s[i] == '-' || s[i] == '+') ++i;
    // The cap keeps a very long exponent from overflowing; its sign still decides the outcome.
    for (; i < s.size(); ++i) exp = std::min(exp * 10 + (s[i] - '0'), 1'000'000'000LL);
    if (neg) exp = -exp;
  }
  const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
  const std::size_t first = mantissa.find_first_not_of("0.");
  if (first == std::string_view::npos) return -1;  // zero
  // The value lies between 0.1 and 1 times ten to this shift: "123.4" gives 3, "0.001" gives -(4 -
  // 1 - 1) = -2.
  const long long shift = first < point ? static_cast<long long>(point - first)
                                        : -static_cast<long long>(first - point - 1);
  return exp + shift;
}

}  // namespace

std::optional<double> parse_plain_number(std::string_view text) {
  std::string_view s = text;
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (equals_ignore_case(s, "inf") || equals_ignore_case(s, "infinity")) {
    const double inf = std::numeric_limits<double>::infinity();
    return negative ? -inf : inf;
  }
  if (equals_ignore_case(s, "nan")) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    return negative ? -nan : nan;
  }
  // digits [. digits] [e [sign] digits], at least one mantissa digit.
  std::size_t i = 0, mantissa_digits = 0;
  while (i < s.size() && is_digit(s[i])) ++i, ++mantissa_digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && is_digit(s[i])) ++i, ++mantissa_digits;
  }
  // "5." and ".5" pass; a lone "." or an empty text does not.
  if (mantissa_digits == 0) return std::nullopt;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t exp_digits = 0;
    while (i < s.size() && is_digit(s[i])) ++i, ++exp_digits;
    if (exp_digits == 0) return std::nullopt;
  }
  // The whole text must be used up, so a trailing unit or space is refused.
  if (i != s.size()) return std::nullopt;
  // from_chars takes no '+' in the exponent; rewrite it away.
  std::string clean(s);
  if (const auto plus = clean.find("e+"); plus != std::string::npos) clean.erase(plus + 1, 1);
  if (const auto plus = clean.find("E+"); plus != std::string::npos) clean.erase(plus + 1, 1);
  double v = 0.0;
  const auto r = std::from_chars(clean.data(), clean.data() + clean.size(), v,
                                 std::chars_format::general);
  // from_chars reports too large and too small with the same code and leaves v untouched, so the
  // magnitude decides: "1e400" gives 401 and reads as infinity, "1e-400" gives -399 and reads as
  // zero.
  if (r.ec == std::errc::result_out_of_range) {
    // Correctly rounded, an overflow reads as infinity and an underflow as zero.
    v = decimal_magnitude(clean) > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (r.ec != std::errc() || r.ptr != clean.data() + clean.size()) {
    return std::nullopt;
  }
  return negative ? -v : v;
}

std::optional<double> parse_value(std::string_view text, MultiplierTable table) {
  for (const MultiplierLetter& entry : table) {
    // An entry that does not match only passes the turn to the next one; the first to yield a
    // value wins.
    if (auto v = letter_value(text, entry)) return v;
  }
  return parse_plain_number(text);
}

std::optional<double> parse_small_value(std::string_view text) {
  return parse_value(base::trim_white_space(text), CAPACITANCE_LETTERS);
}

std::optional<double> parse_inductance_value(std::string_view text) {
  return parse_value(base::trim_white_space(text), INDUCTANCE_LETTERS);
}

std::optional<double> parse_resistance_value(std::string_view text) {
  // Everything from the first slash on is dropped before parsing. Without a slash, find returns
  // npos and substr keeps the whole text.
  return parse_value(base::trim_white_space(text.substr(0, text.find('/'))), RESISTANCE_LETTERS);
}

}  // namespace solver
