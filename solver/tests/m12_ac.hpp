#pragma once
// Small-signal AC response of an elaborated linear section, for tests: a
// dense complex nodal solve over the nodes its elements touch. Elements are
// taken in their linear region (op-amps unclamped); DC sources drop out.
#include <cmath>
#include <complex>
#include <cstddef>
#include <map>
#include <numbers>
#include <vector>

#include "solver/element.hpp"

namespace m12_test {

using cplx = std::complex<double>;

class AcSection {
 public:
  // input: node driven by a unit source behind 1/input_g (the elaborated
  // source resistor is already among the elements).
  AcSection(const solver::ElabOutput& out, solver::NodeId input, double input_g)
      : out_(out), input_(input), input_g_(input_g) {
    for (const auto& e : out.elements) std::visit([&](const auto& r) { touch(r); }, static_cast<const solver::ElementVariant&>(e));
    for (const auto& c : out.capacitors) {
      add(c.a);
      add(c.b);
    }
  }

  // Node voltages at f (Hz) by global node number; 0 for untouched nodes.
  std::map<solver::NodeId, cplx> solve(double f) const {
    const std::size_t n = local_.size();
    std::vector<cplx> y(n * n), rhs(n);
    auto at = [&](solver::NodeId r, solver::NodeId c) -> cplx* {
      if (r == 0 || c == 0) return nullptr;
      return &y[local_.at(r) * n + local_.at(c)];
    };
    auto stamp = [&](solver::NodeId r, solver::NodeId c, cplx v) {
      if (cplx* p = at(r, c)) *p += v;
    };
    auto admittance = [&](solver::NodeId a, solver::NodeId b, cplx g) {
      stamp(a, a, g);
      stamp(b, b, g);
      stamp(a, b, -g);
      stamp(b, a, -g);
    };
    for (const auto& e : out_.elements) {
      if (const auto* r = e.get_if<solver::el::R>()) {
        admittance(r->a, r->b, r->g);
      } else if (const auto* o = e.get_if<solver::el::OpAmp2>()) {
        // input stage: gm (vp - vm) into x; output stage: gout (v(o) - v(x)) out of o
        stamp(o->x, o->p, -o->gm);
        stamp(o->x, o->m, o->gm);
        stamp(o->o, o->o, o->gout);
        stamp(o->o, o->x, -o->gout);
      } else if (const auto* g = e.get_if<solver::el::Gyr>()) {
        stamp(g->a, g->c, g->g);
        stamp(g->a, g->d, -g->g);
        stamp(g->b, g->c, -g->g);
        stamp(g->b, g->d, g->g);
        stamp(g->c, g->a, -g->g);
        stamp(g->c, g->b, g->g);
        stamp(g->d, g->a, g->g);
        stamp(g->d, g->b, -g->g);
      }
    }
    const double w = 2 * std::numbers::pi * f;
    for (const auto& c : out_.capacitors) admittance(c.a, c.b, cplx(0, w * c.c));
    rhs[local_.at(input_)] = input_g_;
    // Gaussian elimination with partial pivoting
    for (std::size_t k = 0; k < n; ++k) {
      std::size_t piv = k;
      for (std::size_t i = k + 1; i < n; ++i)
        if (std::abs(y[i * n + k]) > std::abs(y[piv * n + k])) piv = i;
      if (piv != k) {
        for (std::size_t j = 0; j < n; ++j) std::swap(y[k * n + j], y[piv * n + j]);
        std::swap(rhs[k], rhs[piv]);
      }
      for (std::size_t i = k + 1; i < n; ++i) {
        const cplx m = y[i * n + k] / y[k * n + k];
        if (m == cplx(0)) continue;
        for (std::size_t j = k; j < n; ++j) y[i * n + j] -= m * y[k * n + j];
        rhs[i] -= m * rhs[k];
      }
    }
    std::vector<cplx> v(n);
    for (std::size_t k = n; k-- > 0;) {
      cplx s = rhs[k];
      for (std::size_t j = k + 1; j < n; ++j) s -= y[k * n + j] * v[j];
      v[k] = s / y[k * n + k];
    }
    std::map<solver::NodeId, cplx> by_node;
    for (const auto& [node, i] : local_) by_node[node] = v[i];
    return by_node;
  }

  bool all_linear_kinds() const {
    for (const auto& e : out_.elements) {
      const auto k = e.kind();
      if (k != solver::ElementKind::R && k != solver::ElementKind::OpAmp2 && k != solver::ElementKind::Isrc &&
          k != solver::ElementKind::Gyr)
        return false;
    }
    return true;
  }

 private:
  void add(solver::NodeId node) {
    if (node != 0 && !local_.contains(node)) local_.emplace(node, local_.size());
  }
  template <class T>
  void touch(const T& r) {
    if constexpr (requires { r.a; r.b; }) {
      add(r.a);
      add(r.b);
    }
    if constexpr (requires { r.p; r.m; r.x; r.o; }) {
      add(r.p);
      add(r.m);
      add(r.x);
      add(r.o);
    }
    if constexpr (requires { r.c; r.d; }) {
      if constexpr (std::is_integral_v<decltype(r.c)>) {
        add(r.c);
        add(r.d);
      }
    }
  }

  const solver::ElabOutput& out_;
  solver::NodeId input_;
  double input_g_;
  std::map<solver::NodeId, std::size_t> local_;
};

inline double db(cplx z) { return 20 * std::log10(std::abs(z)); }

}  // namespace m12_test
