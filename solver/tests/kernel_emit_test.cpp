// Emitted factorisation kernels, compiled for real: the emitted text of a few
// FixedLu shapes is built into a shared object with the system compiler,
// loaded, and must reproduce FixedLu's own factor_solve bit for bit (jm and f
// alike, on success and on a pivot below the floor).
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "rt_blocks_fixtures.hpp"
#include "solver/fixed_lu.hpp"
#include "solver/kernel_emit.hpp"
#include "solver/lu_kernels.hpp"
#include "solver/rt_blocks.hpp"

namespace {

using solver::FixedLu;
using Vec = std::vector<double>;

// Reproducible values in [0.5, 1.5) with a random sign.
struct Lcg {
  std::uint64_t state;
  double next() {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    const double u = static_cast<double>(state >> 11) * 0x1p-53;
    return (state >> 7 & 1U) != 0U ? 0.5 + u : -(0.5 + u);
  }
};

// A shape by its structural entries; diagonal dominance keeps the samples
// regular.
struct Shape {
  const char* name;
  std::size_t n;
  std::vector<std::pair<std::size_t, std::size_t>> entries;  // off-diagonal (row, col)
  bool zero_diagonal_first = false;  // row 0 has no diagonal entry
};

Vec sample_of(const Shape& s, Lcg& rng) {
  Vec jm(s.n * s.n, 0.0);
  for (std::size_t i = 0; i < s.n; ++i) jm[s.n * i + i] = 4.0 + rng.next();
  for (const auto& [r, c] : s.entries) jm[s.n * r + c] = rng.next();
  if (s.zero_diagonal_first) jm[0] = 0.0;
  return jm;
}

std::vector<Shape> shapes() {
  std::vector<Shape> out;
  out.push_back({"lu_full2", 2, {{0, 1}, {1, 0}}});
  // an arrow with a one-way coupling: fill below and right of the hub
  out.push_back({"lu_arrow5", 5, {{0, 1}, {0, 2}, {0, 3}, {0, 4}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {2, 4}}});
  // a zero first pivot: the symmetric order fails and rows are pivoted
  out.push_back({"lu_pivoted3", 3, {{0, 1}, {1, 0}, {1, 2}, {2, 1}}, true});
  // a sparse unsymmetric 12×12: a ring, a few chords and one-way couplings
  Shape ring{"lu_ring12", 12, {}};
  for (std::size_t i = 0; i < 12; ++i) {
    ring.entries.push_back({i, (i + 1) % 12});
    ring.entries.push_back({(i + 1) % 12, i});
  }
  for (auto e : {std::pair<std::size_t, std::size_t>{0, 6}, {3, 9}, {5, 11}, {7, 2}, {10, 4}})
    ring.entries.push_back(e);
  out.push_back(ring);
  return out;
}

bool same_bits(const Vec& a, const Vec& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

std::string run(const std::string& command) {
  const int rc = std::system(command.c_str());
  return rc == 0 ? std::string() : command + " -> " + std::to_string(rc);
}

// The engine whose blocks emit_kernels reads: the two-stage op-amp fixture in
// two blocks, the first with a name that needs mending.
solver::BlockEngine opamp_engine() {
  solver::ElabParams p = rt_test::fixture_params();
  p.two_stage_opamps = true;
  const std::vector<solver::BlockSpec> specs = {
      {{}, "in-1 β", {"in", "fb1", "o1", "U1_x1"}, {}, false},
      {{}, "out", {"m2", "out", "U1_x7"}, {}, false}};
  auto e = solver::rt_blocks_new(rt_test::load_circuit("rt_opamp"), p, specs, 1.0 / 48000.0);
  if (!e) ADD_FAILURE() << e.error();
  return e ? std::move(*e) : solver::BlockEngine{};
}

// Emits every shape and the engine's blocks into one source, compiles it
// once per test binary and loads it (never unloaded: registered kernels live
// as long as the registry).
class CompiledKernels : public ::testing::Test {
 protected:
  struct Compiled {
    std::string error;  // empty when loaded
    void* handle = nullptr;
    std::vector<Shape> shapes;
    std::vector<Vec> samples;
    std::vector<FixedLu> lus;  // built before any registration: they run their lists
    solver::BlockEngine engine;
    std::vector<solver::EmittedKernel> engine_kernels;
  };

  static Compiled& compiled() {
    static Compiled c = compile();
    return c;
  }

  static Compiled compile() {
    Compiled c;
    c.shapes = shapes();
    Lcg rng{42};
    std::string source(solver::kKernelIncludes);
    source += "\nusing Kernel = bool (*)(std::span<double>, std::span<double>, double) noexcept;\n";
    for (const Shape& s : c.shapes) {
      c.samples.push_back(sample_of(s, rng));
      auto lu = FixedLu::analyse(c.samples.back(), s.n);
      if (!lu) {
        c.error = std::string(s.name) + ": singular sample";
        return c;
      }
      source += "\n" + solver::emit_kernel(*lu, s.name);
      c.lus.push_back(std::move(*lu));
    }
    c.engine = opamp_engine();
    c.engine_kernels = solver::emit_kernels(c.engine.blocks);
    for (const auto& k : c.engine_kernels) source += "\n" + k.code;
    // C names to look the kernels up by
    source += "\nextern \"C\" {\n";
    for (const Shape& s : c.shapes)
      source += "__attribute__((visibility(\"default\"))) Kernel get_" + std::string(s.name) +
                "() { return &" + s.name + "; }\n";
    source += "}\n";

    char dir_template[] = "/tmp/zel_kernel_emit_XXXXXX";
    if (mkdtemp(dir_template) == nullptr) {
      c.error = "mkdtemp failed";
      return c;
    }
    const std::filesystem::path dir(dir_template);
    const auto cpp = dir / "kernels.cpp";
    const auto so = dir / "kernels.so";
    std::ofstream(cpp) << source;
    const char* cxx = std::getenv("CXX");
    const std::string src = ZEL_SOURCE_DIR;
    // No contraction into fused multiply-adds: the library is built without it.
    c.error = run(std::string(cxx != nullptr ? cxx : "g++") +
                  " -std=c++20 -O2 -fPIC -shared -ffp-contract=off -Wall -Wextra -Werror -I" +
                  src + "/solver/include " + cpp.string() + " " + src +
                  "/solver/src/internal_error.cpp -o " + so.string());
    if (c.error.empty()) {
      c.handle = dlopen(so.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (c.handle == nullptr) c.error = dlerror();
    }
    if (c.error.empty()) std::filesystem::remove_all(dir);  // kept to look at on failure
    return c;
  }

  static solver::LuKernel kernel(const char* name) {
    using Getter = solver::LuKernel (*)();
    void* sym = dlsym(compiled().handle, (std::string("get_") + name).c_str());
    return sym != nullptr ? reinterpret_cast<Getter>(sym)() : nullptr;
  }
};

TEST_F(CompiledKernels, MatchFactorSolveBitForBit) {
  const Compiled& c = compiled();
  ASSERT_TRUE(c.error.empty()) << c.error;
  EXPECT_NE(c.lus[2].row_order(), c.lus[2].col_order()) << "the pivoted shape should pivot rows";
  Lcg rng{7};
  for (std::size_t s = 0; s < c.shapes.size(); ++s) {
    const Shape& shape = c.shapes[s];
    const FixedLu& lu = c.lus[s];
    const solver::LuKernel k = kernel(shape.name);
    ASSERT_NE(k, nullptr) << shape.name;
    int below_floor = 0;
    for (int trial = 0; trial < 40; ++trial) {
      Vec jm = sample_of(shape, rng);
      Vec f(shape.n);
      for (double& v : f) v = rng.next();
      // exact zeros in the pattern skip updates; a NaN passes through; a
      // tiny diagonal falls under the floor
      if (trial % 5 == 1) jm[shape.n * shape.entries[0].first + shape.entries[0].second] = 0.0;
      if (trial % 5 == 2) jm[shape.n * shape.entries.back().first + shape.entries.back().second] =
          std::numeric_limits<double>::quiet_NaN();
      if (trial % 5 == 3) jm[lu.piv().front().diag] = 1e-300;
      Vec jm_k = jm, f_k = f;
      const bool ok = lu.factor_solve(jm, f);
      const bool ok_k = k(jm_k, f_k, lu.floor());
      EXPECT_EQ(ok, ok_k) << shape.name << " trial " << trial;
      below_floor += ok ? 0 : 1;
      EXPECT_TRUE(same_bits(jm, jm_k)) << shape.name << " trial " << trial;
      EXPECT_TRUE(same_bits(f, f_k)) << shape.name << " trial " << trial;
    }
    EXPECT_GE(below_floor, 8) << shape.name << ": the floor path ran";
  }
}

TEST_F(CompiledKernels, RegisteredKernelIsUsedByLaterBuilds) {
  const Compiled& c = compiled();
  ASSERT_TRUE(c.error.empty()) << c.error;
  const Shape& shape = c.shapes[3];
  const FixedLu& lists = c.lus[3];
  solver::register_kernel(lists.fingerprint(), kernel(shape.name));
  auto with_kernel = FixedLu::analyse(c.samples[3], shape.n);
  ASSERT_TRUE(with_kernel.has_value());
  EXPECT_TRUE(with_kernel->has_kernel());
  EXPECT_FALSE(lists.has_kernel());  // built before: keeps its lists

  Lcg rng{99};
  Vec jm = sample_of(shape, rng), f(shape.n, 1.0);
  Vec jm_k = jm, f_k = f;
  ASSERT_TRUE(lists.factor_solve(jm, f));
  ASSERT_TRUE(with_kernel->factor_solve(jm_k, f_k));
  EXPECT_TRUE(same_bits(f, f_k));
  // a solve through the kernel's factors works like one through the lists'
  Vec g(shape.n, 0.5), g_k(shape.n, 0.5);
  lists.solve_factored(jm, g);
  with_kernel->solve_factored(jm_k, g_k);
  EXPECT_TRUE(same_bits(g, g_k));
}

TEST_F(CompiledKernels, EngineBlocksEmitOneNamedKernelEach) {
  const Compiled& c = compiled();
  ASSERT_TRUE(c.error.empty()) << c.error;  // the engine kernels compiled too
  ASSERT_EQ(c.engine_kernels.size(), 2u);
  EXPECT_EQ(c.engine_kernels[0].name, "in-1 β");
  EXPECT_NE(c.engine_kernels[0].code.find("bool lu_in_1__(std::span<double> jm"),
            std::string::npos);
  EXPECT_EQ(c.engine_kernels[1].name, "out");
  for (std::size_t b = 0; b < 2; ++b) {
    const FixedLu& lu = *c.engine.blocks[b].newton.lu;
    EXPECT_EQ(c.engine_kernels[b].fingerprint, lu.fingerprint());
    EXPECT_FALSE(c.engine_kernels[b].registered);
  }
}

TEST(KernelEmit, FunctionNames) {
  EXPECT_EQ(solver::kernel_function_name("in-1 β"), "lu_in_1__");
  EXPECT_EQ(solver::kernel_function_name("amp2"), "lu_amp2");
  EXPECT_EQ(solver::kernel_function_name(""), "lu_");
  EXPECT_EQ(solver::kernel_function_name("a\xff" "b"), "lu_a_b");  // a malformed byte
  EXPECT_EQ(solver::kernel_function_name("€_"), "lu___");
}

TEST(KernelEmit, BlocksWithoutFactorisationAreSkipped) {
  std::vector<solver::SolverBlock> blocks(2);
  blocks[0].name = "none";
  blocks[1].name = "one";
  const Vec jm = {2.0};
  blocks[1].newton.lu = FixedLu::analyse(jm, 1);
  const auto items = solver::emit_kernels(blocks);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].name, "one");
  EXPECT_EQ(items[0].code, solver::emit_kernel(*blocks[1].newton.lu, "lu_one"));
}

std::string golden(const std::string& fingerprint_hex, std::size_t n, const std::string& name,
                   const std::string& check, const std::string& body) {
  return "/// Vygenerované `FixedLu::emit_kernel` (Q47), odtlačok 0x" + fingerprint_hex +
         ", n = " + std::to_string(n) +
         ". NEUPRAVOVAŤ RUČNE.\n"
         "// NOLINTBEGIN\n"
         "#pragma GCC diagnostic push\n"
         "#pragma GCC diagnostic ignored \"-Wunused-variable\"\n"
         "#pragma GCC diagnostic ignored \"-Wunused-but-set-variable\"\n"
         "#pragma GCC diagnostic ignored \"-Wfloat-equal\"\n"
         "#pragma GCC diagnostic ignored \"-Wtype-limits\"\n"
         "bool " + name + "(std::span<double> jm, std::span<double> f, double floor) noexcept {\n" +
         check +
         "  {\n"
         "    double* const j = jm.data();\n"
         "    double* const fp = f.data();\n"
         "    double d = 0.0;\n"
         "    double m = 0.0;\n" +
         body +
         "  }\n"
         "  return true;\n"
         "}\n"
         "#pragma GCC diagnostic pop\n"
         "// NOLINTEND\n";
}

std::string hex(std::uint64_t v) {
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
  return buf;
}

TEST(KernelEmit, GoldenTexts) {
  struct Case {
    Vec sample;
    std::size_t n;
    const char* name;
    const char* check;
    const char* body;
  } cases[] = {
      // n = 0: the header, a check for 0 and 0, no lines, true
      {{}, 0, "lu_e",
       "  solver::require(jm.size() >= 0 && f.size() >= 0, \"lu_e: jm shorter than 0 or f shorter "
       "than 0\");\n",
       ""},
      // 1×1: one pivot line, one back-substitution line
      {{2.0}, 1, "lu_one",
       "  solver::require(jm.size() >= 1 && f.size() >= 1, \"lu_one: jm shorter than 1 or f shorter "
       "than 1\");\n",
       "    d = j[0]; if (std::abs(d) < floor) return false;\n"
       "    m = fp[0]; fp[0] = m / j[0];\n"},
      // 2×2 full: one row update with its column, back substitution from the end
      {{4.0, 1.0, 2.0, 3.0}, 2, "lu_two",
       "  solver::require(jm.size() >= 4 && f.size() >= 2, \"lu_two: jm shorter than 4 or f shorter "
       "than 2\");\n",
       "    d = j[0]; if (std::abs(d) < floor) return false;\n"
       "    m = j[2] / d; if (m != 0.0) { j[3] -= m * j[1]; fp[1] -= m * fp[0]; }\n"
       "    d = j[3]; if (std::abs(d) < floor) return false;\n"
       "    m = fp[1]; fp[1] = m / j[3];\n"
       "    m = fp[0]; m -= j[1] * fp[1]; fp[0] = m / j[0];\n"},
  };
  for (const Case& c : cases) {
    const auto lu = FixedLu::analyse(c.sample, c.n);
    ASSERT_TRUE(lu.has_value()) << c.name;
    EXPECT_EQ(solver::emit_kernel(*lu, c.name),
              golden(hex(lu->fingerprint()), c.n, c.name, c.check, c.body));
  }
  // the empty shape's fingerprint is the basis mixed with n = 0
  EXPECT_EQ(FixedLu::analyse(Vec{}, 0)->fingerprint(), 0xcbf29ce484222325ULL * 0x100000001b3ULL);
}

}  // namespace
