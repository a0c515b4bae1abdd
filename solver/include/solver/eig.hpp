#pragma once
// Dense real nonsymmetric eigen decomposition, for diagonalising the state
// matrices of linearised circuit sections when a model is fitted (never per
// sample).
//
// eig_qr: radix-2 balancing, Householder reduction to upper Hessenberg form,
// Francis double-shift QR to real Schur form and eigenvector back-substitution
// (the EISPACK orthes/ortran/hqr2 road), at most 100·n sweeps in all.
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace solver {

// What callers report when the routines below fail.
inline constexpr std::string_view kEigQrFailed = "eig: QR nekonvergovalo";
inline constexpr std::string_view kEigVectorsSingular = "eig: vlastné vektory sú singulárne";

// Eigenvalues and eigenvectors of a real n×n matrix.
//
// A complex-conjugate pair occupies indices k, k+1 with wr[k] = wr[k+1],
// wi[k] > 0, wi[k+1] = −wi[k]; columns k and k+1 of v hold the real and the
// imaginary part of the eigenvector of wr[k] + i·wi[k]. A real eigenvalue
// (wi[k] = 0) has column k as its eigenvector. So A·V = V·D with D block
// diagonal: wr[k] for a real eigenvalue, (wr[k], wi[k]; −wi[k], wr[k]) for a
// pair. Eigenvectors are not normalised; each eigenvalue sits at the diagonal
// position where the iteration deflated it.
struct EigDecomposition {
  std::vector<double> wr;  // n: real parts
  std::vector<double> wi;  // n: imaginary parts
  std::vector<double> v;   // n·n, row-major: eigenvector matrix
};

// True when index k with imaginary part wi starts a complex pair (a NaN
// counts as non-zero), the rule every walk over the modes follows.
constexpr bool starts_pair(double wi) noexcept { return wi != 0.0; }

// a: at least n·n values, row-major; not modified. Nothing when the
// iteration runs out of sweeps or the result is not finite (infinite or NaN
// input ends there). The zero matrix gives zero eigenvalues and V = I.
std::optional<EigDecomposition> eig_qr(std::span<const double> a, std::size_t n);

// The inverse of m (at least n·n values, row-major) by LU with partial
// pivoting; nothing on an exactly zero pivot or a non-finite result.
std::optional<std::vector<double>> eig_vectors(std::span<const double> m, std::size_t n);

}  // namespace solver
