#pragma once
// Straight-line factorisation kernels written as C++ source.
//
// A FixedLu replays its index lists on every factorisation. The emitter turns
// those lists into one function per Jacobian shape with every index written
// as a literal, doing exactly what FixedLu::factor_solve does, operation for
// operation. Compiled into a build and passed to register_kernel under the
// shape's fingerprint, such a function replaces the lists in every FixedLu of
// that shape built afterwards. Emission runs on the build road, never per
// sample.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "solver/fixed_lu.hpp"
#include "solver/rt_blocks_block.hpp"

namespace solver {

// What a source file holding emitted kernels includes before them.
inline constexpr std::string_view kKernelIncludes =
    "#include <cmath>\n"
    "#include <span>\n"
    "\n"
    "#include \"solver/internal_error.hpp\"\n";

// The source of one kernel named `function_name`, a solver::LuKernel:
//   bool function_name(std::span<double> jm, std::span<double> f, double floor) noexcept
// It stops the program when jm holds fewer than n² or f fewer than n values.
std::string emit_kernel(const FixedLu& lu, std::string_view function_name);

// "lu_" and the block name with every character that is not an ASCII letter
// or digit replaced by one "_" (per character, whatever its UTF-8 length; a
// malformed byte counts as one character).
std::string kernel_function_name(std::string_view block_name);

struct EmittedKernel {
  std::string name;          // the block's name, unchanged
  std::string code;          // the emitted function
  std::uint64_t fingerprint; // FixedLu::fingerprint of the block's factorisation
  bool registered;           // that factorisation already runs a kernel
};

// One item per block that holds a FixedLu, blocks in the given (engine) order.
std::vector<EmittedKernel> emit_kernels(std::span<const SolverBlock> blocks);

}  // namespace solver
