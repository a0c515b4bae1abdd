#pragma once
// Element records: the flat list of elements that describes a circuit to the
// numerical core, and the MnaSystem that wraps such a list.
//
// Node fields are node numbers (0 is ground, k is unknown k - 1); values are
// SI units, resistances held as conductances. An Element is a std::variant of
// small records, one per kind, in the fixed kind order (variant index = kind
// tag), so a list of elements is one contiguous array and the assembly loops
// dispatch on kind() with a switch.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace solver {

using NodeId = std::size_t;

// Kind tags 0..12, in declaration order.
enum class ElementKind : std::uint8_t {
  R,
  Diode,
  Bjt,
  Pmos,
  DiodeRs,
  Njfet,
  OpAmp,
  OpAmp2,
  Isrc,
  Noise,
  Noise1f,
  Gyr,
  NlCap,
};
inline constexpr std::size_t kElementKindCount = 13;

// One record per kind; fields in the order of their text form.
namespace el {

// Conductance g (S) between a and b.
struct R {
  NodeId a = 0, b = 0;
  double g = 0.0;
};

// Junction diode from anode a to cathode k; vz: reverse breakdown voltage of a Zener.
struct Diode {
  NodeId a = 0, k = 0;
  double is_ = 0.0, n = 0.0;
  std::optional<double> vz;
};

// Bipolar transistor. nq: shot-noise scale (2q with noise, else 0); xc, xb:
// noise draws of the current sample; lin: frozen operating point (vbe, vbc),
// polarity-corrected, (NaN, NaN) until the partition fills it.
struct Bjt {
  NodeId c = 0, b = 0, e = 0;
  double is_ = 0.0, nf = 0.0, bf = 0.0, br = 0.0;
  bool npn = true;
  double nq = 0.0, xc = 0.0, xb = 0.0;
  std::optional<std::pair<double, double>> lin;
};

// P-channel MOS transistor: kp (A/V^2), vt (V, negative), lambda (1/V).
struct Pmos {
  NodeId d = 0, g = 0, s = 0;
  double kp = 0.0, vt = 0.0, lambda = 0.0;
};

// Diode with series resistance rs (ohm), solved in closed form.
struct DiodeRs {
  NodeId a = 0, k = 0;
  double is_ = 0.0, n = 0.0, rs = 0.0;
};

// N-channel JFET: beta (A/V^2), vp (V), lambda (1/V), smoothing width ns (V),
// channel-noise density nb (4kT with noise, else 0), noise draw xn.
struct Njfet {
  NodeId d = 0, g = 0, s = 0;
  double beta = 0.0, vp = 0.0, lambda = 0.0, ns = 0.0, nb = 0.0, xn = 0.0;
};

// Single-stage op-amp: tanh-limited output at vmax, output conductance gout.
struct OpAmp {
  NodeId p = 0, m = 0, o = 0;
  double gain = 0.0, vmax = 0.0, gout = 0.0;
};

// Two-stage op-amp with internal node x. inj: current injected at the output.
struct OpAmp2 {
  NodeId p = 0, m = 0, x = 0, o = 0;
  double gm = 0.0, ilim = 0.0, vmax = 0.0, gout = 0.0, voff = 0.0, vdb = 0.0, kdb = 0.0, vn2 = 0.0,
         xn = 0.0, inj = 0.0;
};

// Current source driving i (A) into a, out of b.
struct Isrc {
  NodeId a = 0, b = 0;
  double i = 0.0;
};

// White noise current: density s2 (A^2/Hz), draw x (A) of the current sample.
struct Noise {
  NodeId a = 0, b = 0;
  double s2 = 0.0, x = 0.0;
};

// 1/f noise current: dt, a0 and the filter states y belong to the generator.
struct Noise1f {
  NodeId a = 0, b = 0;
  double amp2 = 0.0, dt = 0.0, a0 = 0.0;
  std::array<double, 6> y{};
  double x = 0.0;
};

// Gyrator of conductance g between port a-b and port c-d.
struct Gyr {
  NodeId a = 0, b = 0, c = 0, d = 0;
  double g = 0.0;
};

// tanh-saturating capacitor with its companion state.
struct NlCap {
  NodeId a = 0, b = 0;
  double c0 = 0.0, q_sat = 0.0, q_prev = 0.0, i_prev = 0.0, k = 0.0;
};

}  // namespace el

using ElementVariant = std::variant<el::R, el::Diode, el::Bjt, el::Pmos, el::DiodeRs, el::Njfet, el::OpAmp,
                                    el::OpAmp2, el::Isrc, el::Noise, el::Noise1f, el::Gyr, el::NlCap>;
static_assert(std::variant_size_v<ElementVariant> == kElementKindCount);

// One element. Build as Element{el::R{3, 0, 1e-3}}; read with kind() and
// as<el::R>() (checked by assertion), get_if, or std::visit.
struct Element : ElementVariant {
  using ElementVariant::ElementVariant;
  using ElementVariant::operator=;

  ElementKind kind() const noexcept { return static_cast<ElementKind>(index()); }

  template <class T>
  T& as() noexcept {
    T* p = std::get_if<T>(this);
    assert_kind(p != nullptr);
    return *p;
  }
  template <class T>
  const T& as() const noexcept {
    const T* p = std::get_if<T>(this);
    assert_kind(p != nullptr);
    return *p;
  }
  template <class T>
  T* get_if() noexcept {
    return std::get_if<T>(this);
  }
  template <class T>
  const T* get_if() const noexcept {
    return std::get_if<T>(this);
  }

 private:
  static void assert_kind(bool ok) noexcept;
};

// Element lists are copied and cleared freely; no element owns memory.
static_assert(std::is_trivially_destructible_v<Element> && std::is_nothrow_copy_constructible_v<Element>);

// Name of a kind as in the text form ("R", "OpAmp2", ...).
const char* element_kind_name(ElementKind kind) noexcept;

// Text form of an element, e.g. R { a: 3, b: 0, g: 0.001 } or
// Diode { a: 5, k: 2, is_: 1e-9, n: 1.7, vz: Some(15.7) }.
void fmt_element(std::string& out, const Element& e);
std::string fmt_element(const Element& e);

// The float rule of the text form: shortest round-trip decimal, ".0" on whole
// numbers (20.0), exponent form when the magnitude is below 1e-4 (zero
// excepted) or at least 1e16 (2.5e-9, 1e16); NaN, inf, -inf.
std::string fmt_element_float(double x);

// A capacitor the engines turn into a companion model (b = 0: to ground).
struct CapEntry {
  NodeId a = 0, b = 0;
  double c = 0.0;  // farads, tolerance applied
};

// Result of elaboration: elements and (engine mode) capacitors, both in
// creation order, which is behaviour: it fixes the element indices.
struct ElabOutput {
  std::vector<Element> elements;
  std::vector<CapEntry> capacitors;
};

// A dense linear sub-network stamped after the elements.
struct LinearPart {
  std::vector<NodeId> nodes;    // k node numbers
  std::vector<double> matrix;   // k*k, row-major
  std::vector<double> sources;  // k
};

// One bypass slot set per element (slot meanings belong to the device models).
using BypassEntry = std::array<double, 8>;

struct MnaSystem {
  std::vector<Element> elements;  // position = element index
  std::optional<LinearPart> linear_part;
  std::size_t n = 0;        // number of unknowns
  double bypass_tol = 0.0;  // volts; 0 = bypass off
  // The device-bypass cache is refreshed by every assembly while the rest of
  // the system is only read. A system is used by one thread at a time, so it
  // is a plain mutable member: no lock, no atomic.
  mutable std::vector<BypassEntry> bypass_cache;
  bool fast_exp = false;        // DiodeRs uses the Wright omega table
  bool pmos_symmetric = false;  // symmetric source/drain form of Pmos
  bool jfet_symmetric = false;  // symmetric source/drain form of Njfet

  // elements with n = node_count - 1, no linear part, bypass off, flags false.
  static MnaSystem from_elements(std::vector<Element> elements, std::size_t node_count);
};

}  // namespace solver
