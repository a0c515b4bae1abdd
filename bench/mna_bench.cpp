// Assembly cost: per element kind, and one whole Newton assembly of a small
// mixed circuit (the size of an engine block).
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "solver/assembly.hpp"
#include "solver/element.hpp"
#include "solver/mna.hpp"
#include "solver/noise.hpp"

namespace {

using namespace solver;

// Builds circuits straight from element lists and times their assembly into a dense Jacobian and a
// residual at fixed node voltages. The per-kind benchmarks chain 32 elements of one kind, which
// makes the cost of a single stamp readable. The mixed block is assembled through a recorded
// pattern, with or without a bypass tolerance, and also serves the noise benchmark. No system is
// solved here, so the voltages stay the same from one pass to the next.
constexpr std::size_t CHAIN = 32;  // elements per kind benchmark

// Node voltages that put junctions and channels in conduction.
std::vector<double> voltages(std::size_t n) {
  std::vector<double> x(n);
  // The sine keeps each value between 0.45 and 0.65 while making neighbours differ: node index 0
  // gets 0.55 and index 1 about 0.614.
  for (std::size_t i = 0; i < n; ++i) x[i] = 0.55 + 0.1 * std::sin(0.7 * static_cast<double>(i));
  return x;
}

Element element_of(ElementKind kind, NodeId i) {
  // Terminals are consecutive nodes, so neighbouring elements of a chain overlap. The highest
  // number used is i + 3, which is 35 for the last element of 32; chain_of must size the system
  // for it.
  const NodeId a = i, b = i + 1, c = i + 2, d = i + 3;
  switch (kind) {
    case ElementKind::R: return el::R{a, b, 1e-3};
    case ElementKind::Diode: return el::Diode{a, 0, 1e-14, 1.0, {}};
    case ElementKind::Bjt: return el::Bjt{a, b, 0, 1e-14, 1.0, 100.0, 5.0, true, 0.0, 0.0, 0.0, {}};
    case ElementKind::Pmos: return el::Pmos{a, b, c, 2e-3, -1.0, 0.02};
    case ElementKind::DiodeRs: return el::DiodeRs{a, 0, 1e-12, 1.5, 10.0};
    case ElementKind::Njfet: return el::Njfet{a, b, c, 1.5e-3, -2.0, 0.02, 0.0, 0.0, 0.0};
    case ElementKind::OpAmp: return el::OpAmp{a, b, c, 1e5, 12.0, 0.1};
    case ElementKind::OpAmp2:
      return el::OpAmp2{a, b, c, d, 1e-3, 1e-4, 12.0, 0.1, 1e-3, 0.05, 0.5, 0.0, 0.0, 0.0};
    case ElementKind::Isrc: return el::Isrc{a, 0, 1e-3};
    case ElementKind::Noise: return el::Noise{a, 0, 1e-20, 1e-9};
    case ElementKind::Noise1f: return el::Noise1f{a, 0, 1e-12};
    case ElementKind::Gyr: return el::Gyr{a, b, c, d, 1e-3};
    case ElementKind::NlCap: return el::NlCap{a, 0, 1e-6, 1e-6, 0.0, 0.0, 1e4};
  }
  // Reached only when the value matches none of the cases, so the function still returns an
  // element.
  return el::R{};
}

MnaSystem chain_of(ElementKind kind) {
  std::vector<Element> els;
  for (NodeId i = 1; i <= CHAIN; ++i) els.push_back(element_of(kind, i));
  // The count includes node 0: 32 + 4 + 1 = 37 covers numbers 0 to 36, above the highest terminal,
  // 35.
  return MnaSystem::from_elements(std::move(els), CHAIN + 4 + 1);
}

// newton_assemble_block of a chain into storage that is never cleared
// (clearing is not part of a stamp's cost).
void assemble_chain(benchmark::State& state, const MnaSystem& sys) {
  const std::vector<double> x = voltages(sys.n);
  // The Jacobian is a dense square of sys.n rows, allocated outside the loop so that allocation is
  // not timed.
  std::vector<double> jm(sys.n * sys.n, 0.0);
  std::vector<double> f(sys.n, 0.0);
  for (auto _ : state) {
    newton_assemble_block(sys, x, 1.0, jm, f);
    // Exposing the residual's address and then clobbering memory makes the compiler treat the
    // stored results as observed, so the writes cannot be dropped.
    benchmark::DoNotOptimize(f.data());
    benchmark::ClobberMemory();
  }
  // One item is one element, not one assembly, so the reported rate is per stamp.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * CHAIN));
}

void BM_AssembleKind(benchmark::State& state) {
  const auto kind = static_cast<ElementKind>(state.range(0));
  assemble_chain(state, chain_of(kind));
  state.SetLabel(element_kind_name(kind));
}
// The arguments are cast straight to ElementKind. The 13 values match the 13 cases of element_of,
// so a new kind needs both a case there and a wider range here.
BENCHMARK(BM_AssembleKind)->DenseRange(0, 12);

void BM_AssembleDiodeRsTable(benchmark::State& state) {
  MnaSystem sys = chain_of(ElementKind::DiodeRs);
  // Only this flag differs from the DiodeRs run of BM_AssembleKind, so the two times can be
  // compared directly.
  sys.fast_exp = true;
  assemble_chain(state, sys);
}
BENCHMARK(BM_AssembleDiodeRsTable);

// A 20-node block of 40 elements: the kinds a channel section holds.
MnaSystem mixed_block() {
  std::vector<Element> els;
  // Twelve resistors join nodes 1 to 13 in a row, with values rising from 1e-3 to 12e-3 so that
  // the entries differ.
  for (NodeId i = 1; i <= 12; ++i) els.push_back(el::R{i, i + 1, 1e-3 * static_cast<double>(i)});
  for (NodeId i = 1; i <= 6; ++i) els.push_back(el::R{i, 0, 1e-5});
  // These diodes reach from nodes 2 to 5 across to nodes 10 to 13, which couples distant rows of
  // the matrix.
  for (NodeId i = 2; i <= 5; ++i) els.push_back(el::Diode{i, i + 8, 1e-14, 1.0, {}});
  els.push_back(el::Bjt{14, 15, 16, 1e-14, 1.0, 200.0, 5.0, true, 0.0, 0.0, 0.0, {}});
  els.push_back(el::Bjt{17, 15, 18, 1e-14, 1.0, 200.0, 5.0, false, 0.0, 0.0, 0.0, {}});
  els.push_back(el::Njfet{19, 20, 3, 1.5e-3, -2.0, 0.02, 0.0, 0.0, 0.0});
  els.push_back(el::Pmos{4, 5, 6, 2e-3, -1.0, 0.02});
  els.push_back(el::OpAmp2{7, 8, 9, 10, 1e-3, 1e-4, 12.0, 0.1, 1e-3, 0.05, 0.5, 0.0, 0.0, 0.0});
  els.push_back(el::OpAmp2{11, 12, 13, 14, 1e-3, 1e-4, 12.0, 0.1, 1e-3, 0.05, 0.5, 0.0, 0.0, 0.0});
  els.push_back(el::OpAmp{15, 16, 17, 1e5, 12.0, 0.1});
  for (NodeId i = 1; i <= 4; ++i) els.push_back(el::Gyr{i, 0, i + 10, 0, 1e-4});
  els.push_back(el::Isrc{1, 0, 1e-4});
  els.push_back(el::Isrc{12, 0, 1e-4});
  els.push_back(el::Noise{2, 0, 1e-20, 0.0});
  els.push_back(el::Noise1f{3, 0, 1e-12});
  for (NodeId i = 18; i <= 20; ++i) els.push_back(el::NlCap{i, 0, 1e-6, 0.0, 0.0, 0.0, 1e4});
  // 21 counts node 0 together with nodes 1 to 20; a higher node number in the list above needs a
  // larger count.
  return MnaSystem::from_elements(std::move(els), 21);
}

// The per-iteration work of a Newton step's assembly: clear the recorded
// pattern and the residual, assemble with gmin.
void BM_NewtonAssembleMixedBlock(benchmark::State& state) {
  MnaSystem sys = mixed_block();
  // The tolerance is set before the first assembly, so the untimed pass below already runs with
  // it.
  if (state.range(0) != 0) set_bypass_tolerance(sys, 1e-6);
  const std::vector<double> x = voltages(sys.n);
  std::vector<double> jm(sys.n * sys.n, 0.0);
  std::vector<double> f(sys.n, 0.0);
  JacobianPattern pattern;
  // This untimed pass fills the pattern that the timed passes start from. As x never changes
  // afterwards, a bypassing run sees voltages equal to the previous ones, within the 1e-6
  // tolerance.
  assemble_with_pattern(sys, x, 1.0, jm, f, pattern);
  for (auto _ : state) {
    assemble_with_pattern(sys, x, 1.0, jm, f, pattern);
    benchmark::DoNotOptimize(f.data());
    benchmark::ClobberMemory();
  }
  // Here an item is one assembly of the whole block, unlike the per-element count of the chains.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
  state.SetLabel(state.range(0) != 0 ? "bypass hits" : "no bypass");
}
BENCHMARK(BM_NewtonAssembleMixedBlock)->Arg(0)->Arg(1);

void BM_DeviceNoiseMixedBlock(benchmark::State& state) {
  MnaSystem sys = mixed_block();
  std::uint64_t seed = 1;
  for (auto _ : state) {
    // The full list of 40 elements is passed, not just the Noise and Noise1f entries, so walking
    // the list is part of the time.
    device_noise(sys.elements, seed, 24000.0, 1.0);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_DeviceNoiseMixedBlock);

}  // namespace
