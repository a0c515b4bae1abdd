// The special functions on the device models' paths, against the library.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "solver/omega_table.hpp"
#include "solver/math_functions.hpp"

namespace {

// Times one-argument functions by summing each over the same kind of grid: 256 evenly spaced
// arguments, built before the timed loop starts. The function is a template parameter of run, so
// the timed call goes straight to it and not through a run-time pointer. Functions measured as a
// pair share one range, which keeps their figures comparable.
std::vector<double> arguments(double lo, double hi) {
  std::vector<double> x(256);
  for (std::size_t i = 0; i < x.size(); ++i) {
    // The upper end is left out: for -30 to 30 the step is 60/256 = 0.234375 and the last argument
    // is 29.765625.
    x[i] = lo + (hi - lo) * static_cast<double>(i) / static_cast<double>(x.size());
  }
  return x;
}

template <double (*F)(double)>
void run(benchmark::State& state, double lo, double hi) {
  const std::vector<double> x = arguments(lo, hi);
  for (auto _ : state) {
    double acc = 0.0;
    for (double v : x) acc += F(v);
    benchmark::DoNotOptimize(acc);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * x.size()));
}

// The standard functions are overloaded, so plain double(double) wrappers give the template one
// definite function to name.
double lib_exp(double x) { return std::exp(x); }
double lib_log(double x) { return std::log(x); }
double lookup(double x) { return solver::omega_lookup(x); }

void BM_TableExp(benchmark::State& s) { run<solver::table_exp>(s, -30.0, 30.0); }
void BM_LibraryExp(benchmark::State& s) { run<lib_exp>(s, -30.0, 30.0); }
// The low end stays above zero for the logarithm. The grid is linear, with a step of about 3906,
// so only the first argument is below 1.
void BM_FastLn(benchmark::State& s) { run<solver::fast_ln>(s, 1e-6, 1e6); }
void BM_LibraryLog(benchmark::State& s) { run<lib_log>(s, 1e-6, 1e6); }
void BM_WrightOmega(benchmark::State& s) { run<solver::wright_omega>(s, -20.0, 60.0); }
void BM_OmegaLookup(benchmark::State& s) { run<lookup>(s, -20.0, 60.0); }
BENCHMARK(BM_TableExp);
BENCHMARK(BM_LibraryExp);
BENCHMARK(BM_FastLn);
BENCHMARK(BM_LibraryLog);
BENCHMARK(BM_WrightOmega);
BENCHMARK(BM_OmegaLookup);

}  // namespace
