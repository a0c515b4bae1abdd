/*
 * Writes C++ source for LU solvers without loops, in which the index lists of a FixedLu become
 * literal subscripts. For each block that has an LU, emit_kernels derives a function name and has
 * emit_kernel write the text: a length check, forward elimination, then back substitution. The
 * written function works in place: it overwrites jm with the eliminated matrix and f with the
 * solution, and returns false when a pivot is below the floor.
 */
#include "solver/kernel_emit.hpp"

#include <string>

#include "base/utf8.hpp"
#include "solver/internal_error.hpp"

namespace solver {
namespace {

std::string hex16(std::uint64_t v) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(16, '0');
  // Fills from the right, so leading zeros stay and the width is fixed: 0x1f ends in "1f" after
  // fourteen zeros.
  for (std::size_t i = 16; i-- > 0; v >>= 4) out[i] = kDigits[v & 0xF];
  return out;
}

// Unsigned decimal literal.
std::string lit(std::size_t v) { return std::to_string(v); }

// The pivot's ranges must lie inside the lists the lines are written from.
void check_ranges(const FixedLu& lu, const LuPivot& pv) {
  require(pv.r_lo <= pv.r_hi && pv.r_hi <= lu.rows().size(),
          "emit_kernel: pivot rows range outside the row records");
  // The ranges are half open, so an end equal to the size is allowed. One column range indexes
  // both cks and pks, hence the two size tests.
  require(pv.ck_lo <= pv.ck_hi && pv.ck_hi <= lu.cks().size() && pv.ck_hi <= lu.pks().size(),
          "emit_kernel: pivot column range outside cks/pks");
}

}  // namespace

std::string emit_kernel(const FixedLu& lu, std::string_view function_name) {
  const std::size_t n = lu.n();
  const std::string name(function_name);
  const auto& cks = lu.cks();
  const auto& pks = lu.pks();
  std::string s;

  // documentation, warning marker, head, length check
  s += "/// Vygenerované `FixedLu::emit_kernel` (Q47), odtlačok 0x" + hex16(lu.fingerprint()) +
       ", n = " + lit(n) + ". NEUPRAVOVAŤ RUČNE.\n";
  s += "// NOLINTBEGIN\n"
       "#pragma GCC diagnostic push\n"
       "#pragma GCC diagnostic ignored \"-Wunused-variable\"\n"
       "#pragma GCC diagnostic ignored \"-Wunused-but-set-variable\"\n"
       "#pragma GCC diagnostic ignored \"-Wfloat-equal\"\n"
       "#pragma GCC diagnostic ignored \"-Wtype-limits\"\n";
  s += "bool " + name + "(std::span<double> jm, std::span<double> f, double floor) noexcept {\n";
  // The written code uses raw pointers after this check. For n = 3 it asks for 9 matrix elements
  // and 3 right-hand values.
  s += "  solver::require(jm.size() >= " + lit(n * n) + " && f.size() >= " + lit(n) + ", \"" +
       name + ": jm shorter than " + lit(n * n) + " or f shorter than " + lit(n) + "\");\n";

  // unchecked block over raw element addresses
  s += "  {\n"
       "    double* const j = jm.data();\n"
       "    double* const fp = f.data();\n"
       "    double d = 0.0;\n"
       "    double m = 0.0;\n";

  // forward: pivot test, then each row update whose multiplier is not zero
  for (const LuPivot& pv : lu.piv()) {
    check_ranges(lu, pv);
    // When the written code returns false here, earlier pivots have already changed jm and f, so
    // the caller can't reuse them as the original system.
    s += "    d = j[" + lit(pv.diag) + "]; if (std::abs(d) < floor) return false;\n";
    for (std::uint32_t r = pv.r_lo; r < pv.r_hi; ++r) {
      const LuRowUpdate& ru = lu.rows()[r];
      s += "    m = j[" + lit(ru.mi) + "] / d; if (m != 0.0) {";
      // cks holds offsets shared by both rows: with pjn 6, pin 3 and an offset of 2, the text is
      // j[8] -= m * j[5].
      for (std::uint32_t i = pv.ck_lo; i < pv.ck_hi; ++i)
        s += " j[" + lit(std::size_t{ru.pjn} + cks[i]) + "] -= m * j[" +
             lit(std::size_t{pv.pin} + cks[i]) + "];";
      s += " fp[" + lit(ru.pj) + "] -= m * fp[" + lit(pv.pi) + "]; }\n";
    }
  }

  // backward, last pivot first
  for (std::size_t p = lu.piv().size(); p-- > 0;) {
    const LuPivot& pv = lu.piv()[p];
    s += "    m = fp[" + lit(pv.pi) + "];";
    for (std::uint32_t i = pv.ck_lo; i < pv.ck_hi; ++i)
      s += " m -= j[" + lit(std::size_t{pv.pin} + cks[i]) + "] * fp[" + lit(pks[i]) + "];";
    s += " fp[" + lit(pv.pi) + "] = m / j[" + lit(pv.diag) + "];\n";
  }

  s += "  }\n"
       "  return true;\n"
       "}\n"
       "#pragma GCC diagnostic pop\n"
       "// NOLINTEND\n";
  return s;
}

std::string kernel_function_name(std::string_view block_name) {
  // The prefix keeps the result a valid identifier even when the block name starts with a digit:
  // "2-x" gives lu_2_x.
  std::string out = "lu_";
  for (std::size_t pos = 0; pos < block_name.size();) {
    const char c = block_name[pos];
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (alnum) {
      out += c;
      ++pos;
    } else {
      (void)base::decode_utf8(block_name, pos);  // one character, however many bytes
      out += '_';
    }
  }
  return out;
}

std::vector<EmittedKernel> emit_kernels(std::span<const SolverBlock> blocks) {
  std::vector<EmittedKernel> out;
  for (const SolverBlock& block : blocks) {
    if (!block.newton.lu) continue;
    const FixedLu& lu = *block.newton.lu;
    out.push_back({block.name, emit_kernel(lu, kernel_function_name(block.name)),
                   lu.fingerprint(), lu.has_kernel()});
  }
  return out;
}

}  // namespace solver
