#pragma once
// Theta-method companions of capacitors, shared by the engines: each
// capacitor between a and b is a conductance element (just before
// `source_element`) in parallel with a history current source (the Isrc at
// `source_element`). After a step to v, with beta = (1 − theta)/theta,
//   history <- beta·(G·v − history) + G·v.
// Everything here runs per sample: no allocation.
#include <cstddef>
#include <cstdint>
#include <span>

#include "solver/element.hpp"

namespace solver {

struct Companion {
  std::size_t source_element = 0;
  std::uint64_t a = 0, b = 0;  // nodes of the element list, 0 = ground
  double g = 0.0;              // C / (theta · dt), siemens
  double history = 0.0;        // amperes
};

// x: the unknowns (node k at x[k − 1], ground reads 0).

// Each companion's source element takes its present history current.
void companions_load_sources(std::span<Element> elements,
                             std::span<const Companion> companions) noexcept;

// The history after an accepted step to x (conductances as they stand).
void companions_advance(std::span<Element> elements, std::span<Companion> companions,
                        std::span<const double> x, double theta) noexcept;

// Conductances for the sub-step dt/k, keeping each capacitor's present current.
void companions_set_divisor(std::span<Element> elements, std::span<Companion> companions,
                            std::span<const double> x, double theta, std::uint64_t k) noexcept;

// False when the first companion's conductance is not at divisor 1 (its
// ratio to the companion's g, rounded, is not 1).
bool companions_at_full_step(std::span<Element> elements,
                             std::span<const Companion> companions) noexcept;

// Histories from `saved` (one per companion), conductances back to divisor 1.
void companions_restore(std::span<Element> elements, std::span<Companion> companions,
                        std::span<const double> saved) noexcept;

}  // namespace solver
