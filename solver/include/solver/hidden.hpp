#pragma once
// Stored texts of the solver: netlists and name lists kept as readable files
// under solver/data/, embedded into the library when it is built. Nothing in
// them is secret; they are stored plainly and "unscrambling" is a copy with a
// UTF-8 check.
//
// Every stored name or list is a lazily built constant of its user: a
// function-local static whose initialiser reads the text once, e.g.
//
//   const std::string& rail_net() {
//     static const std::string name = hidden_name("solver_names.txt", "rail_positive");
//     return name;
//   }
//
// (C++ guarantees one initialiser run; concurrent first users wait.)
//
// Name files hold sections: a line "[section]" starts one, then names
// separated by white space; '#' starts a comment running to the end of the line.
// Netlist files are stored whole.
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace solver {

// The stored bytes of a data file (its path under solver/data/). Asks for a
// file that is not embedded are a program error.
std::span<const unsigned char> stored_file(std::string_view file);

// A stored block as text, same length in bytes. Not valid UTF-8: fatal
// error "skr" (names) or "netlist" (netlist texts).
std::string unscramble(std::span<const unsigned char> stored);
std::string unscramble_string(std::span<const unsigned char> stored);

// The names of one section of a name file, in order. A missing section is a
// program error.
std::vector<std::string> hidden_list(std::string_view file, std::string_view section);
// The single name of a section (a program error unless it holds exactly one).
std::string hidden_name(std::string_view file, std::string_view section);
// A whole netlist text.
std::string hidden_netlist(std::string_view file);

// How many stored blocks have been turned into text in this process.
std::size_t hidden_decode_count() noexcept;

// The ZEL_NOFAST switch: true (switch mode allowed) unless the environment
// variable ZEL_NOFAST is set to valid Unicode text, empty included. Read on
// first use; later changes of the environment have no effect.
bool nofast_switch() noexcept;
// The initialiser: reads the environment now.
bool read_nofast() noexcept;

// Diodes elaborated with is_ = 1e-14 A, n = 1.0 whatever their value.
const std::vector<std::string>& plain_diode_refs();
// Single-stage op-amps whose gain is capped at 300.
const std::vector<std::string>& gain_capped_opamp_refs();

}  // namespace solver
