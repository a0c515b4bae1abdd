/*
 * Finds text files embedded in the program by path, checks that they are UTF-8, and hands them out
 * as name lists, single names or netlist text. A request for names goes from a binary search of
 * the file table through decoding and the cut of one section to a split at white space; a netlist
 * request stops after decoding. Failures on this path end in fatal, which does not return, so
 * callers get no error value to test. The functions at the end keep their first result in a
 * static.
 */
#include "solver/hidden.hpp"

#include <algorithm>
#include <atomic>
#include <cstdlib>

#include "base/utf8.hpp"
#include "embedded_data.hpp"
#include "fatal.hpp"

namespace solver {
namespace {

std::atomic<std::size_t> g_decode_count{0};

using detail::fatal;

[[noreturn]] void fatal_with(std::string_view what, std::string_view detail) {
  std::string message(what);
  message += ": ";
  message += detail;
  fatal(message);
}

std::string decode(std::span<const unsigned char> stored, const char* failure) {
  // Relaxed order is enough because the counter orders no other data. It counts attempts, so text
  // that then fails the UTF-8 test is counted too.
  g_decode_count.fetch_add(1, std::memory_order_relaxed);
  std::string text(reinterpret_cast<const char*>(stored.data()), stored.size());
  if (!base::is_valid_utf8(text)) fatal(failure);
  return text;
}

// The text of one "[section]" of a name file, comments removed.
std::string section_text(std::string_view text, std::string_view section, std::string_view file) {
  std::string body;
  bool inside = false;
  bool found = false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    // The comment goes before the header test, so "[a] # note" still opens section a.
    if (const auto hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
    const std::string_view bare = base::trim_white_space(line);
    if (bare.size() >= 2 && bare.front() == '[' && bare.back() == ']') {
      inside = bare.substr(1, bare.size() - 2) == section;
      if (inside && found) fatal_with("stored names: section twice", section);
      found = found || inside;
      continue;
    }
    if (inside) {
      body += line;
      // Keeps the last name of one line apart from the first name of the next.
      body += '\n';
    }
  }
  if (!found) fatal_with("stored names: no such section", std::string(file) + " [" + std::string(section) + "]");
  return body;
}

std::vector<std::string> split_white_space(std::string_view text) {
  std::vector<std::string> names;
  std::size_t pos = 0;
  std::size_t start = std::string_view::npos;
  while (pos < text.size()) {
    // decode_utf8 moves pos past the character, so its first byte is remembered here. In "ab c"
    // the space is at 2, and the name is the bytes from 0 up to 2.
    const std::size_t at = pos;
    const char32_t c = base::decode_utf8(text, pos);
    if (base::is_white_space(c)) {
      if (start != std::string_view::npos) names.emplace_back(text.substr(start, at - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = at;
    }
  }
  if (start != std::string_view::npos) names.emplace_back(text.substr(start));
  return names;
}

}  // namespace

std::span<const unsigned char> stored_file(std::string_view file) {
  const embedded::EmbeddedFile* begin = embedded::kFiles;
  const embedded::EmbeddedFile* end = begin + embedded::kFileCount;
  // The search needs kFiles sorted by path in ascending order; otherwise a file that is present
  // could be reported missing.
  const auto it = std::lower_bound(begin, end, file,
                                   [](const embedded::EmbeddedFile& f, std::string_view p) { return f.path < p; });
  if (it == end || it->path != file) fatal_with("stored file missing", file);
  return {it->bytes, it->size};
}

std::string unscramble(std::span<const unsigned char> stored) { return decode(stored, "skr"); }

std::string unscramble_string(std::span<const unsigned char> stored) { return decode(stored, "netlist"); }

std::vector<std::string> hidden_list(std::string_view file, std::string_view section) {
  return split_white_space(section_text(unscramble(stored_file(file)), section, file));
}

std::string hidden_name(std::string_view file, std::string_view section) {
  std::vector<std::string> names = hidden_list(file, section);
  if (names.size() != 1) fatal_with("stored names: expected one name", section);
  return std::move(names.front());
}

std::string hidden_netlist(std::string_view file) { return unscramble_string(stored_file(file)); }

std::size_t hidden_decode_count() noexcept { return g_decode_count.load(std::memory_order_relaxed); }

// True when the variable is unset or is not valid UTF-8; a value such as "0" gives false just as
// "1" does.
bool read_nofast() noexcept {
  const char* value = std::getenv("ZEL_NOFAST");
  return value == nullptr || !base::is_valid_utf8(value);
}

bool nofast_switch() noexcept {
  // The environment is read at the first call only, so later changes to it have no effect.
  static const bool allowed = read_nofast();
  return allowed;
}

const std::vector<std::string>& plain_diode_refs() {
  static const std::vector<std::string> refs = hidden_list("solver_names.txt", "plain_diode_refs");
  return refs;
}

const std::vector<std::string>& gain_capped_opamp_refs() {
  static const std::vector<std::string> refs = hidden_list("solver_names.txt", "gain_capped_opamp_refs");
  return refs;
}

}  // namespace solver
