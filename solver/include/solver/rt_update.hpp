#pragma once
// Update in place: a running block engine follows parameter changes without
// going back to its DC operating point.
//
// Two roads:
//   rt_blocks_update     elaborates and partitions the circuit again and
//                        brings every block up to date (build road, or the
//                        worker's equalizer refit);
//   rt_blocks_set_pot /  the real-time road for one potentiometer or
//   rt_blocks_set_resistance
//                        resistor: new conductances written into the bound
//                        elements, nothing elaborated, nothing allocated, no
//                        lock. A binding is made once, off the audio thread.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "solver/circuit.hpp"
#include "solver/elab_params.hpp"
#include "solver/rt_blocks.hpp"

namespace solver {

// Re-elaborates `circuit` with `params` and partitions it with `specs` (the
// table the engine was built with; at least one entry per block). A block
// whose structure is unchanged keeps its node values, capacitor histories and
// DC solution and takes the new element values; its fixed LU pattern is
// analysed again when the new elements reach outside it. A block whose
// structure changed is rebuilt from the engine's present node values.
// On failure the blocks before the failing one are updated, the failing one
// and the later ones are as they were; the engine stays steppable.
base::Status rt_blocks_update(BlockEngine& engine, const Circuit& circuit,
                              const ElabParams& params, std::span<const BlockSpec> specs);

// Adds v to one engine node owned by a block (one of its outputs), in every
// history, without changing any capacitor current. Does nothing for a node
// outside the engine, owned by no block, or not among the owner's outputs.
void rt_blocks_add_at_node(BlockEngine& engine, std::uint64_t node, double v) noexcept;

// Which block element follows which part of a bound value.
enum class RtValueRole : std::uint8_t {
  Track1,  // R: a resistor whole, or a potentiometer's pin 1 to wiper
  Track2,  // R: a potentiometer's wiper to pin 3
  Noise1,  // Noise of Track1's resistance
  Noise2,  // Noise of Track2's resistance
};

struct RtValueTarget {
  std::uint32_t block = 0;
  std::uint32_t element = 0;  // index in the block's element list
  RtValueRole role = RtValueRole::Track1;
};

// One potentiometer or resistor of an engine, bound to the block elements
// its value makes. Valid for the engine it was made for while no update
// rebuilds one of those blocks.
struct RtValueBinding {
  enum class Kind : std::uint8_t { Pot, Resistor };
  Kind kind = Kind::Pot;
  std::string reference;
  double tolerance = 1.0;              // multiplier of the nominal value
  double track_ohms = 0.0;             // Pot: nominal track × tolerance
  std::vector<RtValueTarget> targets;  // blocks ascending, elements ascending
  std::vector<std::uint32_t> blocks;   // the distinct blocks of targets, ascending
};

// Finds the elements of potentiometer or resistor `reference` in the engine
// built (or last updated) from circuit, params and specs, by partitioning
// the circuit at two probe values and checking that the value law reproduces
// the elaborated elements exactly. Errors: the reference is missing or not a
// potentiometer or plain resistor; its value does not read; the elements do
// not follow the law; the engine does not match the partition.
base::Result<RtValueBinding> rt_blocks_bind_value(const BlockEngine& engine,
                                                  const Circuit& circuit,
                                                  const ElabParams& params,
                                                  std::span<const BlockSpec> specs,
                                                  std::string_view reference);

// Real-time value changes: the bound elements get exactly the values an
// elaboration with that position (clamped to [1e-6, 0.999999] as there) or
// resistance would give them; the touched blocks drop their factored switch
// models so the next sample refactors. Node values and histories stay.
void rt_blocks_set_pot(BlockEngine& engine, const RtValueBinding& binding,
                       double position) noexcept;
// False, and nothing changed, for a resistance that is not positive and
// finite (which elaboration refuses too).
bool rt_blocks_set_resistance(BlockEngine& engine, const RtValueBinding& binding,
                              double ohms) noexcept;

}  // namespace solver
