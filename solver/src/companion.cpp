/*
 * Keeps the history currents of theta-method companions, each a conductance with a current source,
 * in step with the solution. The source sits at source_element and its resistor one place before
 * it. companions_load_sources copies the histories into the sources, and companions_advance
 * derives the next ones from a solution x. The other functions change the conductances for a
 * divided step, test for the full step and go back to it.
 */
#include "solver/companion.hpp"

#include <cmath>

#include "rt_blocks_elements.hpp"

namespace solver {
namespace {

double node_value(std::span<const double> x, std::uint64_t node) noexcept {
  return node == 0 ? 0.0 : x[node - 1];
}

double voltage(std::span<const double> x, const Companion& c) noexcept {
  return node_value(x, c.a) - node_value(x, c.b);
}

// Present conductance of a companion: its R element's, else its own g.
double conductance(std::span<Element> elements, const Companion& c) noexcept {
  const double* g = rt_detail::resistor_conductance(elements[c.source_element - 1]);
  return g ? *g : c.g;
}

}  // namespace

void companions_load_sources(std::span<Element> elements,
                             std::span<const Companion> companions) noexcept {
  for (const Companion& c : companions)
    if (double* i = rt_detail::isrc_current(elements[c.source_element])) *i = c.history;
}

void companions_advance(std::span<Element> elements, std::span<Companion> companions,
                        std::span<const double> x, double theta) noexcept {
  // Theta must not be 0. Theta 0.5 (trapezoidal) gives beta 1, theta 1 (backward Euler) gives beta
  // 0.
  const double beta = (1.0 - theta) / theta;
  for (Companion& c : companions) {
    const double ig = conductance(elements, c) * voltage(x, c);
    // The companion's current is ig - history. With beta 1, ig 2 and history 0.5 the current is
    // 1.5 and the new history 3.5.
    c.history = beta * (ig - c.history) + ig;
  }
}

void companions_set_divisor(std::span<Element> elements, std::span<Companion> companions,
                            std::span<const double> x, double theta, std::uint64_t k) noexcept {
  const double beta = (1.0 - theta) / theta;
  for (Companion& c : companions) {
    const double v = voltage(x, c);
    // Read before the resistor is overwritten below, because the stored history was built with
    // this conductance.
    const double g_cur = conductance(elements, c);
    const double g_new = static_cast<double>(k) * c.g;
    if (double* g = rt_detail::resistor_conductance(elements[c.source_element - 1])) *g = g_new;
    if (beta > 0.0) {
      // Undoes the formula of companions_advance to get the current back, so x must be the
      // solution last advanced with. For beta 1, history 3.5, v 2 and g going from 1 to 4, ic is
      // 1.5 and the new history 9.5.
      const double ic = (c.history - g_cur * v) / beta;
      c.history = ic * beta + g_new * v;
    } else {
      c.history = g_new * v;
    }
  }
}

bool companions_at_full_step(std::span<Element> elements,
                             std::span<const Companion> companions) noexcept {
  if (companions.empty()) return true;
  const Companion& first = companions.front();
  const double* g = rt_detail::resistor_conductance(elements[first.source_element - 1]);
  // The first companion speaks for all, since companions_set_divisor gives them one common k.
  // Rounding absorbs floating-point error in the ratio.
  return !g || std::round(*g / first.g) == 1.0;
}

void companions_restore(std::span<Element> elements, std::span<Companion> companions,
                        std::span<const double> saved) noexcept {
  // saved needs one history per companion, in the same order.
  for (std::size_t i = 0; i < companions.size(); ++i) {
    Companion& c = companions[i];
    c.history = saved[i];
    if (double* g = rt_detail::resistor_conductance(elements[c.source_element - 1])) *g = c.g;
  }
}

}  // namespace solver
