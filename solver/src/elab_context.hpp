#pragma once
// Internal to the elaborator: what every part kind's emitter sees, and the
// value readers they share.
#include <array>
#include <optional>
#include <span>
#include <string_view>

#include "base/result.hpp"
#include "solver/elaborate.hpp"
#include "solver/part_names.hpp"

namespace solver::elab {

struct Context {
  const Circuit& circuit;
  const ElabParams& params;
  ElabMode mode;
  std::span<const CompCap> comp_caps;
  std::span<const CompNetwork> comp_networks;
  ElabOutput& out;

  bool engine() const noexcept { return mode == ElabMode::Engine; }

  std::optional<NodeId> pin(const Component& c, std::string_view pin_text) const {
    return pin_node(circuit, params.pin_overrides, c.ref, pin_text);
  }

  // All pins or nothing: a model with a pin on no net is left out.
  template <std::size_t N>
  std::optional<std::array<NodeId, N>> pins(const Component& c,
                                            const std::array<std::string_view, N>& texts) const {
    std::array<NodeId, N> nodes{};
    for (std::size_t i = 0; i < N; ++i) {
      const auto node = pin(c, texts[i]);
      if (!node) return std::nullopt;
      nodes[i] = *node;
    }
    return nodes;
  }

  void add(Element e) { out.elements.push_back(std::move(e)); }
  void add_cap(NodeId a, NodeId b, double c) { out.capacitors.push_back(CapEntry{a, b, c}); }
};

// Emitters, one per family of part kinds. Each resolves its pins first and
// leaves the component out, silently, when one is on no net.
base::Status emit_passive(Context& ctx, PartKind kind, const Component& c);
base::Status emit_device(Context& ctx, PartKind kind, const Component& c);
base::Status emit_opamp(Context& ctx, PartKind kind, const Component& c);

// "{ref}: hodnota '{value}'" with the whole value text as written.
base::Failure bad_value(const Component& c);

// Values read from the netlist text, refused where the solver would compute
// nonsense. The text readers give nothing for a text that is not such a value.
std::optional<double> read_capacitance(std::string_view value);  // finite, >= 0
base::Result<double> resistance_of(const ElabParams& params, const Component& c);
base::Result<double> capacitance_of(const ElabParams& params, const Component& c);
base::Result<double> inductance_of(const ElabParams& params, const Component& c);

bool contains(std::span<const std::string> list, std::string_view text);

// The squared 1/f amplitude listed for a part in `flicker` (the first entry).
std::optional<double> flicker_amp2(const ElabParams& params, std::string_view reference);

// 4kT at 300 K (J): thermal noise density of a conductance g is 4kT*g.
inline constexpr double kFourKT = 1.6567788e-20;
// 2q (C): shot-noise scale of the transistors.
inline constexpr double kTwoQ = 3.204353268e-19;

}  // namespace solver::elab
