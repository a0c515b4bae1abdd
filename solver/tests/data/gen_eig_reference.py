#!/usr/bin/python3
"""Writes eig_reference.txt: reference eigenvalues from LAPACK (numpy's
dgeev) for the random matrices that eig_test.cpp builds.

Both sides build each matrix from the same seed with the same integer
generator and exact floating-point steps, so the data file only carries the
eigenvalues; a hash of the matrix bytes lets the test notice a generator
that drifted from this one.

Families:
  dense      uniform entries in [-1, 1): real eigenvalues and complex pairs
  symmetric  (R + Rᵀ)/2: real eigenvalues only
  graded     dense, then S⁻¹·A·S with S diagonal powers of two up to 2^±20
  similar    block diagonal integer matrix with repeated real eigenvalues and
             repeated complex pairs, mixed by integer elementary similarities
             and a permutation (its eigenvalues are known exactly)
  scaled     similar, then a power-of-two diagonal similarity up to 2^±8
  defective  similar with some 2×2 Jordan blocks

Per eigenvalue the file holds a tolerance (see tolerances()): both solvers
balance and are then backward stable, so each lies within about n·ε·‖B‖·κ of
the exact value, B the balanced matrix and κ = ‖x‖·‖y‖/|yᴴx| the condition
number from the right and left eigenvectors. For the families with known
eigenvalues the script checks LAPACK against them within the same tolerance.

Run from anywhere with Debian's python3 and python3-numpy:
  /usr/bin/python3 gen_eig_reference.py
"""

import os
import struct
import sys

import numpy as np

MASK = (1 << 64) - 1
FNV_OFFSET = 0xCBF29CE484222325
FNV_PRIME = 0x100000001B3
EPS = 2.0**-52


class Rng:
    """splitmix64, the same as the test's."""

    def __init__(self, seed):
        self.state = seed & MASK

    def next(self):
        self.state = (self.state + 0x9E3779B97F4A7C15) & MASK
        z = self.state
        z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & MASK
        z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & MASK
        return z ^ (z >> 31)

    def below(self, k):
        return self.next() % k

    def uniform(self):
        """Uniform in [-1, 1), exact: a 53-bit integer times 2^-52, less 1."""
        return float(self.next() >> 11) * 2.0**-52 - 1.0


def dense(rng, n):
    return [[rng.uniform() for _ in range(n)] for _ in range(n)]


def symmetric(rng, n):
    r = dense(rng, n)
    return [[(r[i][j] + r[j][i]) / 2.0 for j in range(n)] for i in range(n)]


def scale_similar(a, rng, span):
    """S⁻¹·A·S with S = diag(2^k), k in [-span, span]: exact."""
    n = len(a)
    k = [rng.below(2 * span + 1) - span for _ in range(n)]
    return [[a[i][j] * 2.0 ** (k[j] - k[i]) for j in range(n)] for i in range(n)]


def graded(rng, n):
    return scale_similar(dense(rng, n), rng, 20)


LIMIT = 2.0**24


def similar(rng, n, jordan):
    """Integer block diagonal B mixed by exact integer similarities; returns
    the matrix and its exact eigenvalues."""
    a = [[0.0] * n for _ in range(n)]
    eig = []
    i = 0
    while i < n:
        kind = rng.below(4 if jordan else 3) if i + 1 < n else 0
        if kind <= 1:
            r = float(rng.below(9)) - 4.0
            a[i][i] = r
            eig.append(complex(r, 0.0))
            i += 1
        elif kind == 2:
            re = float(rng.below(7)) - 3.0
            im = float(rng.below(3)) + 1.0
            a[i][i] = re
            a[i][i + 1] = im
            a[i + 1][i] = -im
            a[i + 1][i + 1] = re
            eig += [complex(re, im), complex(re, -im)]
            i += 2
        else:
            r = float(rng.below(5)) - 2.0
            a[i][i] = r
            a[i][i + 1] = 1.0
            a[i + 1][i + 1] = r
            eig += [complex(r, 0.0), complex(r, 0.0)]
            i += 2
    # E·A·E⁻¹ with E = I + c·e_i·e_jᵀ: row i += c·row j, then column j −= c·column i.
    for _ in range(2 * n if n > 1 else 0):
        i = rng.below(n)
        j = rng.below(n - 1)
        if j >= i:
            j += 1
        c = 1.0 if rng.below(2) else -1.0
        b = [row[:] for row in a]
        for col in range(n):
            b[i][col] += c * b[j][col]
        for row in range(n):
            b[row][j] -= c * b[row][i]
        if max(abs(x) for row in b for x in row) <= LIMIT:
            a = b
    # permutation similarity (Fisher–Yates)
    perm = list(range(n))
    for i in range(n - 1, 0, -1):
        j = rng.below(i + 1)
        perm[i], perm[j] = perm[j], perm[i]
    a = [[a[perm[i]][perm[j]] for j in range(n)] for i in range(n)]
    return a, eig


def build(family, n, seed):
    """The matrix and, where known, its exact eigenvalues."""
    rng = Rng(seed)
    if family == "dense":
        return dense(rng, n), None
    if family == "symmetric":
        return symmetric(rng, n), None
    if family == "graded":
        return graded(rng, n), None
    if family == "similar":
        return similar(rng, n, False)
    if family == "scaled":
        a, eig = similar(rng, n, False)
        return scale_similar(a, rng, 8), eig
    if family == "defective":
        return similar(rng, n, True)
    raise ValueError(family)


def matrix_hash(a):
    h = FNV_OFFSET
    for row in a:
        for x in row:
            for byte in struct.pack("<d", x):
                h = ((h ^ byte) * FNV_PRIME) & MASK
    return h


# (family, sizes), in the order the seeds are handed out
FAMILIES = [
    ("dense", range(1, 61)),
    ("symmetric", range(1, 61, 2)),
    ("graded", range(2, 61, 2)),
    ("similar", range(2, 61)),
    ("scaled", range(3, 61, 2)),
    ("defective", range(2, 61, 3)),
]


def cases():
    out = []
    for family, sizes in FAMILIES:
        for n in sizes:
            out.append((family, n, len(out) + 1))
    return out


def balanced(a):
    """Radix-2 balancing, D⁻¹·A·D with D diagonal powers of two (exact): the
    matrix whose rounding both solvers see."""
    b = a.copy()
    n = b.shape[0]
    changed = True
    while changed:
        changed = False
        for i in range(n):
            c = np.sum(np.abs(b[:, i])) - abs(b[i, i])
            r = np.sum(np.abs(b[i, :])) - abs(b[i, i])
            if c == 0.0 or r == 0.0:
                continue
            g, f, t = r / 2.0, 1.0, c + r
            while c < g:
                f, c = f * 2.0, c * 4.0
            g = r * 2.0
            while c > g:
                f, c = f / 2.0, c / 4.0
            if (c + r) / f < 0.95 * t:
                b[i, :] /= f
                b[:, i] *= f
                changed = True
    return b


def tolerances(a):
    """Per eigenvalue of the balanced B: 64·n·ε·‖B‖_F·κ, at least
    64·n·ε·‖B‖_F. A multiple eigenvalue has no meaningful κ (first-order
    theory fails, its computed eigenvectors are dependent) and moves by O(√ε)
    when defective: an eigenvalue with another within √(n·ε)·‖B‖_F, and any
    whose bound is larger, gets 16·√(n·ε)·‖B‖_F."""
    n = a.shape[0]
    b = balanced(a)
    norm = np.linalg.norm(b)
    w, v = np.linalg.eig(b)
    with np.errstate(all="ignore"):
        try:
            y = np.linalg.inv(v)  # rows: left eigenvectors with y_i·x_i = 1
            kappa = np.linalg.norm(v, axis=0) * np.linalg.norm(y, axis=1)
        except np.linalg.LinAlgError:
            kappa = np.full(n, np.inf)
        kappa = np.nan_to_num(kappa, nan=np.inf)
    floor = 64.0 * n * EPS * norm
    ceiling = 16.0 * np.sqrt(n * EPS) * norm
    tol_b = np.clip(64.0 * n * EPS * norm * kappa, floor, ceiling)
    for i in range(n):
        gaps = np.abs(w - w[i])
        gaps[i] = np.inf
        if n > 1 and gaps.min() <= ceiling / 16.0:
            tol_b[i] = ceiling
    return w, tol_b


def check_exact(family, n, seed, w, tol, exact):
    left = list(exact)
    for lam, t in zip(w, tol):
        k = min(range(len(left)), key=lambda i: abs(left[i] - lam))
        if abs(left[k] - lam) > t:
            sys.exit(f"{family} n={n} seed={seed}: LAPACK {lam} is not within {t} of {left[k]}")
        left.pop(k)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    lines = ["# Reference eigenvalues from LAPACK dgeev; written by gen_eig_reference.py.",
             "# case <family> <n> <seed> <FNV-1a of the matrix bytes>, then n lines: re im tolerance"]
    for family, n, seed in cases():
        a, exact = build(family, n, seed)
        m = np.array(a, dtype=np.float64)
        w = np.linalg.eigvals(m)
        wb, tol_b = tolerances(m)
        # the balanced matrix's eigenvalues are the same; carry their tolerances over
        tol = np.empty(n)
        free = list(range(n))
        for i, lam in enumerate(w):
            k = min(free, key=lambda j: abs(wb[j] - lam))
            tol[i] = tol_b[k]
            free.remove(k)
        if exact is not None:
            check_exact(family, n, seed, w, tol, exact)
        lines.append(f"case {family} {n} {seed} {matrix_hash(a):016x}")
        for lam, t in zip(w, tol):
            lines.append(f"{float(lam.real)!r} {float(lam.imag)!r} {float(t):.3e}")
    with open(os.path.join(here, "eig_reference.txt"), "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
