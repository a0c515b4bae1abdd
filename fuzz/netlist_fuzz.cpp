// Netlist text from disk: any bytes must give a result or an error.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "solver/netlist.hpp"
#include "solver/value.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)solver::read_sexpr(text);
  if (auto nl = solver::parse_kicad_netlist(text)) {
    for (const auto& c : nl->components) {
      (void)solver::parse_resistance_value(c.value);
      (void)solver::parse_small_value(c.value);
      (void)solver::parse_inductance_value(c.value);
    }
  }
  (void)solver::parse_value(text, solver::RESISTANCE_LETTERS);
  (void)solver::parse_plain_number(text);
  return 0;
}
