#include "solver/netlist.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "base/utf8.hpp"

namespace solver {

Sexpr::~Sexpr() {
  if (!is_list() || std::get<1>(node).empty()) return;
  std::vector<List> pending;
  pending.push_back(std::move(std::get<1>(node)));
  while (!pending.empty()) {
    List current = std::move(pending.back());
    pending.pop_back();
    for (Sexpr& child : current) {
      if (child.is_list() && !child.list().empty()) pending.push_back(std::move(std::get<1>(child.node)));
    }
  }
}

namespace {

// The lexer walks the text one character at a time; lists still open at the
// end are dropped, and the last complete top-level list is the result.
class SexprReader {
 public:
  explicit SexprReader(std::string_view text) : text_(text) {}

  base::Result<Sexpr::List> run() {
    while (pos_ < text_.size()) {
      std::size_t next = pos_;
      const char32_t c = base::decode_utf8(text_, next);
      if (base::is_white_space(c)) {
        pos_ = next;
      } else if (c == U'(') {
        stack_.emplace_back();
        pos_ = next;
      } else if (c == U')') {
        pos_ = next;
        if (stack_.empty()) return base::fail("nevyvážená )");
        Sexpr::List done = std::move(stack_.back());
        stack_.pop_back();
        if (stack_.empty()) {
          result_ = std::move(done);
          has_result_ = true;
        } else {
          stack_.back().push_back(Sexpr{std::move(done)});
        }
      } else {
        std::string atom = c == U'"' ? quoted(next) : bare();
        if (stack_.empty()) return base::fail("atóm mimo zoznamu");
        stack_.back().push_back(Sexpr{std::move(atom)});
      }
    }
    if (!has_result_) return base::fail("prázdny vstup");
    return std::move(result_);
  }

 private:
  // Starts after the opening quote; a backslash takes the next character literally.
  std::string quoted(std::size_t after_quote) {
    pos_ = after_quote;
    std::string out;
    while (pos_ < text_.size()) {
      const char b = text_[pos_];
      if (b == '"') {
        ++pos_;
        return out;
      }
      if (b == '\\') {
        ++pos_;
        if (pos_ >= text_.size()) return out;
      }
      append_char(out);
    }
    return out;
  }

  std::string bare() {
    std::string out;
    while (pos_ < text_.size()) {
      std::size_t next = pos_;
      const char32_t c = base::decode_utf8(text_, next);
      if (c == U'(' || c == U')' || base::is_white_space(c)) break;
      out.append(text_.substr(pos_, next - pos_));
      pos_ = next;
    }
    return out;
  }

  void append_char(std::string& out) {
    std::size_t next = pos_;
    base::decode_utf8(text_, next);
    out.append(text_.substr(pos_, next - pos_));
    pos_ = next;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  std::vector<Sexpr::List> stack_;
  Sexpr::List result_;
  bool has_result_ = false;
};

// The first element of `list` that is a non-empty list headed by atom `key`.
const Sexpr::List* entry(const Sexpr::List& list, std::string_view key) {
  for (const Sexpr& e : list) {
    if (!e.is_list()) continue;
    const auto& l = e.list();
    if (!l.empty() && l.front().is_atom() && l.front().atom() == key) return &l;
  }
  return nullptr;
}

// The second element of entry `key` when it is an atom, else "".
std::string entry_value(const Sexpr::List& list, std::string_view key) {
  const Sexpr::List* e = entry(list, key);
  if (e && e->size() >= 2 && (*e)[1].is_atom()) return (*e)[1].atom();
  return {};
}

bool headed_by(const Sexpr& e, std::string_view head) {
  return e.is_list() && !e.list().empty() && e.list().front().is_atom() &&
         e.list().front().atom() == head;
}

}  // namespace

base::Result<Sexpr::List> read_sexpr(std::string_view text) {
  // The lexer decodes UTF-8; malformed text is refused before it.
  if (!base::is_valid_utf8(text)) return base::fail("text nie je platné UTF-8");
  return SexprReader(text).run();
}

base::Result<Netlist> parse_kicad_netlist(std::string_view text) {
  auto root = read_sexpr(text);
  if (!root) return root.failure();

  Netlist nl;
  const Sexpr::List* components = entry(*root, "components");
  if (!components) return base::fail("netlist: časť 1");
  for (const Sexpr& e : *components) {
    if (!headed_by(e, "comp")) continue;
    const auto& comp = e.list();
    Component c{entry_value(comp, "ref"), entry_value(comp, "value"), {}};
    if (const Sexpr::List* lib = entry(comp, "libsource")) c.part = entry_value(*lib, "part");
    nl.components.push_back(std::move(c));
  }

  const Sexpr::List* nets = entry(*root, "nets");
  if (!nets) return base::fail("netlist: časť 2");
  for (const Sexpr& e : *nets) {
    if (!headed_by(e, "net")) continue;
    const auto& net = e.list();
    std::string name = entry_value(net, "name");
    name.erase(0, std::min(name.find_first_not_of('/'), name.size()));
    std::vector<std::string> pins;
    for (const Sexpr& n : net) {
      if (!headed_by(n, "node")) continue;
      std::string key = entry_value(n.list(), "ref") + "." + entry_value(n.list(), "pin");
      nl.pin_nets[key] = name;
      pins.push_back(std::move(key));
    }
    nl.nets[std::move(name)] = std::move(pins);
  }
  return nl;
}

base::Result<Netlist> read_netlist_file(const std::string& path) {
  errno = 0;
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) return base::fail(std::strerror(errno ? errno : ENOENT));
  // A failed read (a directory, an I/O error) is reported as such, never
  // parsed as the text read so far.
  std::string text;
  char chunk[1 << 16];
  errno = 0;
  for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, file.get())) > 0;) text.append(chunk, got);
  if (std::ferror(file.get())) return base::fail(std::strerror(errno ? errno : EIO));
  // As a platform read of UTF-8 text does, invalid bytes are an I/O error.
  if (!base::is_valid_utf8(text)) return base::fail("stream did not contain valid UTF-8");
  return parse_kicad_netlist(text);
}

}  // namespace solver
