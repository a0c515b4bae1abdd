#include "base/unicode_case.hpp"

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "base/utf8.hpp"

namespace base {
namespace {

// Code points first..last, every stride-th, map to themselves plus delta.
struct LowerRun {
  char32_t first;
  char32_t last;
  std::uint8_t stride;
  std::int32_t delta;
};
struct CodeRange {
  char32_t first;
  char32_t last;
};

#include "unicode_case_tables.inc"

template <class T>
const T* find_range(std::span<const T> table, char32_t c) noexcept {
  const auto it = std::upper_bound(table.begin(), table.end(), c, [](char32_t v, const T& r) { return v < r.first; });
  if (it == table.begin()) return nullptr;
  const T& r = *(it - 1);
  return c <= r.last ? &r : nullptr;
}

bool in(std::span<const CodeRange> table, char32_t c) noexcept { return find_range(table, c) != nullptr; }

char32_t simple_lower(char32_t c) noexcept {
  const LowerRun* r = find_range(std::span<const LowerRun>(kLowerRuns), c);
  if (!r || (c - r->first) % r->stride != 0) return c;
  return static_cast<char32_t>(static_cast<std::int64_t>(c) + r->delta);
}

// A capital sigma ends a word when a cased letter precedes it and none
// follows it, case-ignorable characters skipped on both sides.
bool ends_word(const std::vector<char32_t>& cps, std::size_t i) noexcept {
  std::size_t j = i;
  bool cased_before = false;
  while (j > 0) {
    const char32_t c = cps[--j];
    if (in(kCaseIgnorable, c)) continue;
    cased_before = in(kCased, c);
    break;
  }
  if (!cased_before) return false;
  for (std::size_t k = i + 1; k < cps.size(); ++k) {
    const char32_t c = cps[k];
    if (in(kCaseIgnorable, c)) continue;
    return !in(kCased, c);
  }
  return true;
}

}  // namespace

std::string to_lower_full(std::string_view text) {
  std::vector<char32_t> cps;
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = decode_utf8(text, pos);
    cps.push_back(c == kInvalidCodePoint ? U'\uFFFD' : c);
  }
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < cps.size(); ++i) {
    const char32_t c = cps[i];
    if (c == U'\u0130') {  // capital I with dot above: i and a combining dot
      append_utf8(out, U'i');
      append_utf8(out, U'\u0307');
    } else if (c == U'\u03A3') {
      append_utf8(out, ends_word(cps, i) ? U'\u03C2' : U'\u03C3');
    } else {
      append_utf8(out, simple_lower(c));
    }
  }
  return out;
}

}  // namespace base
