#pragma once
// What the block engine needs to know about element kinds: which node fields
// carry an element's own current, which are only read, which matrix positions
// a kind can stamp, and the linear and switch tests. Kept in one place so the
// partition, the block build and the step agree.
#include <array>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "solver/element.hpp"

namespace solver::rt_detail {

// Up to four node numbers of one element.
struct NodeList {
  std::array<std::uint64_t, 4> v{};
  std::size_t size = 0;
  std::span<const std::uint64_t> span() const noexcept { return {v.data(), size}; }
  // Iterable, so that a range-for over a returned list keeps it alive.
  const std::uint64_t* begin() const noexcept { return v.data(); }
  const std::uint64_t* end() const noexcept { return v.data() + size; }
};

// Nodes through which the element's own current flows.
NodeList current_nodes(const Element& e) noexcept;
// Every node field of the element's kind.
NodeList all_nodes(const Element& e) noexcept;
// Same kind on the same nodes: the Jacobian positions the two can stamp agree.
bool same_kind_and_nodes(const Element& a, const Element& b) noexcept;
// Replaces every node field k by map[k].
void renumber_nodes(Element& e, std::span<const std::uint64_t> map) noexcept;

// Appends (row, col) node pairs (ground included) of every Jacobian position
// the element's kind can stamp, whatever its operating point.
void structural_positions(const Element& e, std::vector<std::pair<std::uint64_t, std::uint64_t>>& out);

bool is_linear_element(const Element& e) noexcept;
// Diode, Bjt, Pmos, DiodeRs, Njfet, OpAmp, OpAmp2, NlCap.
bool is_junction(const Element& e) noexcept;
bool is_opamp2(const Element& e) noexcept;
// Isrc or Noise: a current the switch-mode model keeps apart from its constant part.
bool is_source(const Element& e) noexcept;

Element make_resistor(std::uint64_t a, std::uint64_t b, double g);
Element make_isrc(std::uint64_t a, std::uint64_t b, double i);
// The conductance of an R, the current of an Isrc; nullptr for other kinds.
double* resistor_conductance(Element& e) noexcept;
double* isrc_current(Element& e) noexcept;
// Current of a source_list element (Isrc i, Noise draw x) and its two nodes.
struct SourceTerm {
  std::uint64_t a = 0, b = 0;
  double current = 0.0;
};
SourceTerm source_term(const Element& e) noexcept;

// Frozen transistors (lin present with a NaN value) take their operating
// point from the DC solution x_dc (index = node number).
void freeze_transistors(std::span<Element> elements, std::span<const double> x_dc) noexcept;

// Step acceptance of one junction element: new values x, predicted values
// x_pred (unknown i = node i + 1, ground reads 0).
bool junction_passes(const Element& e, std::span<const double> x, std::span<const double> x_pred,
                     double max_junction_step) noexcept;

// Jacobian reuse test of one junction element: its controlling voltages at
// x are near those at `point`, where the held Jacobian was factored (or the
// junction is off at both). Unknown i = node i + 1, ground reads 0.
bool reuse_passes(const Element& e, std::span<const double> x, std::span<const double> point,
                  double tolerance) noexcept;

// The per-sample noise draws of a device (Bjt xc, xb; Njfet, OpAmp2 xn)
// copied to its copy in a reduced system.
void copy_noise_draws(const Element& from, Element& to) noexcept;

// OpAmp2 parameters the switch topology passes need.
struct SwitchParams {
  std::uint64_t p = 0, m = 0, x = 0;
  double gm = 0.0, ilim = 0.0, vmax = 0.0, voff = 0.0, xn = 0.0;
};
SwitchParams switch_params(const Element& e) noexcept;
// The linear test, except that an OpAmp2 with kdb = 0 passes whatever its limits.
bool passes_switch_test(const Element& e) noexcept;

}  // namespace solver::rt_detail
