#pragma once
// Per-sample device noise: draws for the noise terms of the device models,
// written into the elements (Bjt xc, xb; Njfet and OpAmp2 xn; Noise and
// Noise1f x and the 1/f filter states).
#include <cstdint>
#include <span>

#include "solver/element.hpp"

namespace solver {

// xorshift64 (13, 7, 17). A state of 0 stays 0 and draws −√3.
inline std::uint64_t xorshift64_next(std::uint64_t& state) noexcept {
  std::uint64_t s = state;
  s ^= s << 13;
  s ^= s >> 7;
  s ^= s << 17;
  state = s;
  return s;
}

// Uniform on [−√3, √3): unit variance.
inline double unit_noise_draw(std::uint64_t& state) noexcept {
  const std::uint64_t s = xorshift64_next(state);
  return (2.0 * static_cast<double>(s >> 11) * 1.1102230246251565e-16 - 1.0) * 1.7320508075688772;
}

// Draws this sample's noise for every element in list order. a: the Nyquist
// frequency 0.5/dt (Hz); b: amplitude (1 physical, 0 silences every draw but
// still advances the generator). White sources get variance b²·density·a.
void device_noise(std::span<Element> elements, std::uint64_t& state, double a, double b) noexcept;

}  // namespace solver
