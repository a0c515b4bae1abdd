/*
 * Builds the Jacobian and residual for one Newton iteration from a circuit's element list. Each
 * newton_assemble variant wraps the caller's buffers in a StampView and hands them to one shared
 * loop, which dispatches on the element kind and ends with the linear part. The variants differ in
 * whether they add gmin, use limiting memory or skip resistors. Limiting memory and the bypass
 * cache are both indexed by element position, so the cache has to be rebuilt through
 * set_bypass_tolerance when the list changes.
 */
#include "solver/mna.hpp"

#include <cmath>
#include <limits>

#include "solver/devices.hpp"

namespace solver {
namespace {

// Every element in list order, then the linear part; limiting only with_mem.
bool assemble(const MnaSystem& system, StampView& s, std::span<double> mem, bool with_mem,
              double lambda, bool skip_resistors = false) noexcept {
  // Elements past the end of the cache get an empty Bypass instead of an out-of-range entry: with
  // 5 entries and 7 elements, elements 5 and 6 are stamped without one.
  const std::size_t cached = system.bypass_tol > 0.0 ? system.bypass_cache.size() : 0;
  const OmegaTable* table = nullptr;
  bool limited = false;
  // The index is the element's position in the whole list, not its rank among limiting devices.
  // The size check runs only when a diode or op-amp asks for its slot.
  const auto slot = [&](std::size_t e) noexcept -> device::LimitSlot {
    if (!with_mem) return nullptr;
    require(e < mem.size(), "assembly: limiting memory shorter than the elements");
    return &mem[e];
  };
  for (std::size_t e = 0; e < system.elements.size(); ++e) {
    const Element& el = system.elements[e];
    const device::Bypass bypass =
        e < cached ? device::Bypass{&system.bypass_cache[e], system.bypass_tol} : device::Bypass{};
    switch (el.kind()) {
      case ElementKind::R:
        if (!skip_resistors) device::stamp_resistor(*el.get_if<el::R>(), s);
        break;
      case ElementKind::Diode:
        // The |= does not short-circuit, so the stamp runs even when an earlier device has already
        // limited.
        limited |= device::stamp_diode(*el.get_if<el::Diode>(), s, slot(e), bypass);
        break;
      case ElementKind::Bjt:
        device::stamp_bjt(*el.get_if<el::Bjt>(), s);
        break;
      case ElementKind::Pmos:
        device::stamp_pmos(*el.get_if<el::Pmos>(), s, system.pmos_symmetric, bypass);
        break;
      case ElementKind::DiodeRs:
        if (system.fast_exp && table == nullptr) table = &omega_table();
        device::stamp_diode_rs(*el.get_if<el::DiodeRs>(), s, table);
        break;
      case ElementKind::Njfet:
        device::stamp_njfet(*el.get_if<el::Njfet>(), s, system.jfet_symmetric);
        break;
      case ElementKind::OpAmp:
        limited |= device::stamp_opamp(*el.get_if<el::OpAmp>(), s, slot(e));
        break;
      case ElementKind::OpAmp2:
        device::stamp_opamp2(*el.get_if<el::OpAmp2>(), s);
        break;
      case ElementKind::Isrc:
        device::stamp_isrc(*el.get_if<el::Isrc>(), s, lambda);
        break;
      case ElementKind::Noise: {
        const auto& n = *el.get_if<el::Noise>();
        device::stamp_noise_current(n.a, n.b, n.x, s);
        break;
      }
      case ElementKind::Noise1f: {
        const auto& n = *el.get_if<el::Noise1f>();
        device::stamp_noise_current(n.a, n.b, n.x, s);
        break;
      }
      case ElementKind::Gyr:
        device::stamp_gyrator(*el.get_if<el::Gyr>(), s);
        break;
      case ElementKind::NlCap:
        device::stamp_nlcap(*el.get_if<el::NlCap>(), s);
        break;
    }
  }
  if (system.linear_part) device::stamp_linear_part(*system.linear_part, s, lambda);
  return limited;
}

// J(i, i) += gmin, F(i) += gmin·v(i): keeps floating nodes solvable.
void add_gmin(StampView& s) noexcept {
  // Both terms are needed together: gmin is the derivative of gmin·v(i), so the Jacobian still
  // matches the residual. Index 0 gets no entry.
  for (NodeId i = 1; i <= s.n(); ++i) {
    s.add_j(i, i, device::GMIN);
    s.add_f(i, device::GMIN * s.v(i));
  }
}

}  // namespace

bool newton_assemble(const MnaSystem& system, std::span<const double> x, double lambda,
                     std::span<double> jm, std::span<double> f) noexcept {
  StampView s(x, jm, f, system.n);
  add_gmin(s);
  return assemble(system, s, {}, false, lambda);
}

// Returns true when a diode or op-amp stamp reported limiting in this pass.
bool newton_assemble(const MnaSystem& system, std::span<const double> x,
                     std::span<double> limit_mem, double lambda, std::span<double> jm,
                     std::span<double> f) noexcept {
  StampView s(x, jm, f, system.n);
  add_gmin(s);
  return assemble(system, s, limit_mem, true, lambda);
}

void newton_assemble_block(const MnaSystem& system, std::span<const double> x, double lambda,
                           std::span<double> jm, std::span<double> f) noexcept {
  StampView s(x, jm, f, system.n);
  assemble(system, s, {}, false, lambda);
}

// Leaves out gmin and the R elements only; the linear part is still stamped.
void newton_assemble_devices(const MnaSystem& system, std::span<const double> x, double lambda,
                             std::span<double> jm, std::span<double> f) noexcept {
  StampView s(x, jm, f, system.n);
  assemble(system, s, {}, false, lambda, /*skip_resistors=*/true);
}

void set_bypass_tolerance(MnaSystem& system, double tol) {
  // A tolerance of zero or below leaves the cache empty, which turns bypass off in assemble.
  system.bypass_tol = tol;
  system.bypass_cache = {};
  if (tol > 0.0 && !system.elements.empty()) {
    BypassEntry fresh;
    fresh.fill(std::numeric_limits<double>::quiet_NaN());  // the first comparison misses
    system.bypass_cache.assign(system.elements.size(), fresh);
  }
}

}  // namespace solver
