// Netlist text from disk: any bytes must give a result or an error, through
// reading, node numbering and elaboration in both modes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "solver/circuit.hpp"
#include "solver/elab_params.hpp"
#include "solver/elaborate.hpp"
#include "solver/netlist.hpp"
#include "solver/value.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)solver::read_sexpr(text);
  (void)solver::parse_value(text, solver::RESISTANCE_LETTERS);
  auto nl = solver::parse_kicad_netlist(text);
  if (!nl) return 0;
  for (const auto& c : nl->components) {
    (void)solver::parse_resistance_value(c.value);
    (void)solver::parse_small_value(c.value);
    (void)solver::parse_inductance_value(c.value);
  }
  const solver::Circuit circuit = solver::netlist_to_circuit(std::move(*nl));
  const solver::ElabParams params = solver::ElabParams::make();
  (void)solver::elaborate(circuit, params, solver::ElabMode::Engine);
  (void)solver::elaborate(circuit, params, solver::ElabMode::Dc);
  return 0;
}
