#pragma once
// What one assembly writes into: node voltages in, Jacobian and residual
// accumulated. Node 0 is ground: its voltage is 0 and its rows and columns
// are skipped. Stamping only adds; the caller clears. Every stamp checks its
// element's nodes once (check_nodes); the accessors then trust them.
#include <cstddef>
#include <span>

#include "solver/element.hpp"
#include "solver/internal_error.hpp"

namespace solver {

class StampView {
 public:
  // x: n node voltages; jm: n² row-major Jacobian; f: n residuals.
  StampView(std::span<const double> x, std::span<double> jm, std::span<double> f,
            std::size_t n) noexcept
      : x_(x.data()), jm_(jm.data()), f_(f.data()), n_(n) {
    require(x.size() >= n && jm.size() >= n * n && f.size() >= n,
            "assembly: storage shorter than the unknowns");
  }

  std::size_t n() const noexcept { return n_; }

  // Stops unless every node is ground or an unknown.
  template <class... Nodes>
  void check_nodes(Nodes... k) const noexcept {
    require(((k <= n_) && ...), "assembly: node beyond the unknowns");
  }

  // v(k): x[k − 1], 0 for ground.
  double v(NodeId k) const noexcept { return k == 0 ? 0.0 : x_[k - 1]; }
  // F(r) += i
  void add_f(NodeId r, double i) noexcept {
    if (r != 0) f_[r - 1] += i;
  }
  // J(r, c) += g
  void add_j(NodeId r, NodeId c, double g) noexcept {
    if (r != 0 && c != 0) jm_[(r - 1) * n_ + (c - 1)] += g;
  }
  // T(a, b, i, g): current i from a to b with conductance g.
  void two_terminal(NodeId a, NodeId b, double i, double g) noexcept {
    add_f(a, i);
    add_f(b, -i);
    add_j(a, a, g);
    add_j(b, b, g);
    add_j(a, b, -g);
    add_j(b, a, -g);
  }

 private:
  const double* x_;
  double* jm_;
  double* f_;
  std::size_t n_;
};

}  // namespace solver
