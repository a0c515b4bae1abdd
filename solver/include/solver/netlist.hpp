#pragma once
// Reader for the KiCad S-expression netlist export: the "components" and
// "nets" sections, nothing else.
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "base/result.hpp"

namespace solver {

// A node of an S-expression tree: an atom (bare or quoted, not recorded
// which) or a list.
struct Sexpr {
  using List = std::vector<Sexpr>;
  std::variant<std::string, List> node;

  Sexpr() = default;
  explicit Sexpr(std::string atom) : node(std::move(atom)) {}
  explicit Sexpr(List list) : node(std::move(list)) {}
  Sexpr(Sexpr&&) noexcept = default;
  Sexpr& operator=(Sexpr&&) noexcept = default;
  Sexpr(const Sexpr&) = default;
  Sexpr& operator=(const Sexpr&) = default;
  // Iterative, so that deeply nested input cannot overflow the stack.
  ~Sexpr();

  bool is_atom() const noexcept { return node.index() == 0; }
  bool is_list() const noexcept { return node.index() == 1; }
  const std::string& atom() const { return std::get<0>(node); }
  const List& list() const { return std::get<1>(node); }
};

struct Component {
  std::string ref;    // reference designator, e.g. R12
  std::string value;  // value field as written, e.g. 4k7
  std::string part;   // library part name from libsource/part
};

struct Netlist {
  std::vector<Component> components;                               // in document order
  std::unordered_map<std::string, std::vector<std::string>> nets;  // net name -> pin keys "ref.pin"
  std::unordered_map<std::string, std::string> pin_nets;           // pin key -> net name
};

// Reads the whole document; returns the last complete top-level list.
base::Result<Sexpr::List> read_sexpr(std::string_view text);

base::Result<Netlist> parse_kicad_netlist(std::string_view text);

// Reads a file as UTF-8 text and parses it.
base::Result<Netlist> read_netlist_file(const std::string& path);

}  // namespace solver
