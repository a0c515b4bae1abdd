#include "solver/eig.hpp"

#include <algorithm>
#include <cmath>

#include "solver/internal_error.hpp"

namespace solver {
namespace {

using Index = std::ptrdiff_t;

constexpr double kEps = 0x1p-52;

// Row-major square matrix over a caller's buffer.
struct Square {
  double* data;
  Index n;
  double& operator()(Index i, Index j) const noexcept { return data[i * n + j]; }
};

// Radix-2 balancing: H = S⁻¹·A·S with S diagonal powers of two (exact), so
// that row and column norms are alike. s receives S.
void balance(Square h, std::span<double> s) {
  const Index n = h.n;
  bool changed = true;
  while (changed) {
    changed = false;
    for (Index i = 0; i < n; ++i) {
      double c = 0.0;
      double r = 0.0;
      for (Index j = 0; j < n; ++j) {
        if (j == i) continue;
        c += std::fabs(h(j, i));
        r += std::fabs(h(i, j));
      }
      if (c == 0.0 || r == 0.0) continue;
      // An infinite c with a finite r would never leave the second loop;
      // the finiteness test at the end reports such a matrix.
      if (!std::isfinite(c) || !std::isfinite(r)) continue;
      double g = r / 2.0;
      double f = 1.0;
      const double t = c + r;
      while (c < g) {
        f *= 2.0;
        c *= 4.0;
      }
      g = r * 2.0;
      while (c > g) {
        f /= 2.0;
        c /= 4.0;
      }
      if ((c + r) / f < 0.95 * t) {
        s[i] *= f;
        const double inv = 1.0 / f;
        for (Index j = 0; j < n; ++j) h(i, j) *= inv;
        for (Index j = 0; j < n; ++j) h(j, i) *= f;
        changed = true;
      }
    }
  }
}

// Householder reduction to upper Hessenberg form (orthes), then the
// accumulated transformations into V (ortran). The Householder vectors stay
// below the subdiagonal of H; the QR sweeps never read them.
void hessenberg(Square h, Square v) {
  const Index n = h.n;
  for (Index i = 0; i < n; ++i)
    for (Index j = 0; j < n; ++j) v(i, j) = i == j ? 1.0 : 0.0;
  if (n <= 2) return;
  const Index high = n - 1;
  std::vector<double> ort(static_cast<std::size_t>(n), 0.0);
  for (Index m = 1; m <= high - 1; ++m) {
    double scale = 0.0;
    for (Index i = m; i <= high; ++i) scale += std::fabs(h(i, m - 1));
    if (scale == 0.0) continue;
    double hh = 0.0;
    for (Index i = high; i >= m; --i) {
      ort[i] = h(i, m - 1) / scale;
      hh += ort[i] * ort[i];
    }
    double g = std::sqrt(hh);
    if (ort[m] > 0) g = -g;
    hh -= ort[m] * g;
    ort[m] -= g;
    // H = (I − u·uᵀ/h)·H·(I − u·uᵀ/h)
    for (Index j = m; j < n; ++j) {
      double f = 0.0;
      for (Index i = high; i >= m; --i) f += ort[i] * h(i, j);
      f /= hh;
      for (Index i = m; i <= high; ++i) h(i, j) -= f * ort[i];
    }
    for (Index i = 0; i <= high; ++i) {
      double f = 0.0;
      for (Index j = high; j >= m; --j) f += ort[j] * h(i, j);
      f /= hh;
      for (Index j = m; j <= high; ++j) h(i, j) -= f * ort[j];
    }
    ort[m] *= scale;
    h(m, m - 1) = scale * g;
  }
  for (Index m = high - 1; m >= 1; --m) {
    if (h(m, m - 1) == 0.0) continue;
    for (Index i = m + 1; i <= high; ++i) ort[i] = h(i, m - 1);
    for (Index j = m; j <= high; ++j) {
      double g = 0.0;
      for (Index i = m; i <= high; ++i) g += ort[i] * v(i, j);
      // Two divisions: the product ort[m]·H[m][m−1] may underflow.
      g = (g / ort[m]) / h(m, m - 1);
      for (Index i = m; i <= high; ++i) v(i, j) += g * ort[i];
    }
  }
}

// Sum of |H[i][j]| over the Hessenberg part (j ≥ i − 1).
double hessenberg_norm(Square h) {
  double norm = 0.0;
  for (Index i = 0; i < h.n; ++i)
    for (Index j = std::max<Index>(i - 1, 0); j < h.n; ++j) norm += std::fabs(h(i, j));
  return norm;
}

// Francis double-shift QR of the Hessenberg H to real Schur form, with the
// transformations accumulated into V (the iteration part of hqr2). False when
// more than 100·n sweeps are needed.
bool schur_qr(Square h, Square v, std::span<double> wr, std::span<double> wi, double norm) {
  const Index nn = h.n;
  const std::size_t limit = 100 * static_cast<std::size_t>(nn);
  std::size_t total = 0;
  double exshift = 0.0;
  double p = 0.0, q = 0.0, r = 0.0, s = 0.0, z = 0.0;
  double w = 0.0, x = 0.0, y = 0.0;
  int iter = 0;  // sweeps since the last deflation
  Index k = nn - 1;
  while (k >= 0) {
    // deflation point: a negligible subdiagonal entry
    Index l = k;
    while (l > 0) {
      s = std::fabs(h(l - 1, l - 1)) + std::fabs(h(l, l));
      if (s == 0.0) s = norm;
      if (std::fabs(h(l, l - 1)) < kEps * s) break;
      --l;
    }

    if (l == k) {
      // one root
      h(k, k) += exshift;
      wr[k] = h(k, k);
      wi[k] = 0.0;
      --k;
      iter = 0;
    } else if (l == k - 1) {
      // two roots
      w = h(k, k - 1) * h(k - 1, k);
      p = (h(k - 1, k - 1) - h(k, k)) / 2.0;
      q = p * p + w;
      z = std::sqrt(std::fabs(q));
      h(k, k) += exshift;
      h(k - 1, k - 1) += exshift;
      x = h(k, k);
      if (q >= 0) {
        // real pair, then the rotation that makes the block triangular
        z = p >= 0 ? p + z : p - z;
        wr[k - 1] = x + z;
        wr[k] = z != 0.0 ? x - w / z : x + z;
        wi[k - 1] = 0.0;
        wi[k] = 0.0;
        x = h(k, k - 1);
        s = std::fabs(x) + std::fabs(z);
        p = x / s;
        q = z / s;
        r = std::sqrt(p * p + q * q);
        p /= r;
        q /= r;
        for (Index j = k - 1; j < nn; ++j) {
          z = h(k - 1, j);
          h(k - 1, j) = q * z + p * h(k, j);
          h(k, j) = q * h(k, j) - p * z;
        }
        for (Index i = 0; i <= k; ++i) {
          z = h(i, k - 1);
          h(i, k - 1) = q * z + p * h(i, k);
          h(i, k) = q * h(i, k) - p * z;
        }
        for (Index i = 0; i < nn; ++i) {
          z = v(i, k - 1);
          v(i, k - 1) = q * z + p * v(i, k);
          v(i, k) = q * v(i, k) - p * z;
        }
      } else {
        // complex pair
        wr[k - 1] = x + p;
        wr[k] = x + p;
        wi[k - 1] = z;
        wi[k] = -z;
      }
      k -= 2;
      iter = 0;
    } else {
      // shift
      x = h(k, k);
      y = 0.0;
      w = 0.0;
      if (l < k) {
        y = h(k - 1, k - 1);
        w = h(k, k - 1) * h(k - 1, k);
      }
      if (iter == 10) {
        // Wilkinson's exceptional shift
        exshift += x;
        for (Index i = 0; i <= k; ++i) h(i, i) -= x;
        s = std::fabs(h(k, k - 1)) + std::fabs(h(k - 1, k - 2));
        x = y = 0.75 * s;
        w = -0.4375 * s * s;
      }
      if (iter == 30) {
        // the later exceptional shift
        s = (y - x) / 2.0;
        s = s * s + w;
        if (s > 0) {
          s = std::sqrt(s);
          if (y < x) s = -s;
          s = x - w / ((y - x) / 2.0 + s);
          for (Index i = 0; i <= k; ++i) h(i, i) -= s;
          exshift += s;
          x = y = w = 0.964;
        }
      }
      if (++total > limit) return false;
      ++iter;

      // start of the sweep: two consecutive small subdiagonal entries
      Index m = k - 2;
      while (m >= l) {
        z = h(m, m);
        r = x - z;
        s = y - z;
        p = (r * s - w) / h(m + 1, m) + h(m, m + 1);
        q = h(m + 1, m + 1) - z - r - s;
        r = h(m + 2, m + 1);
        s = std::fabs(p) + std::fabs(q) + std::fabs(r);
        p /= s;
        q /= s;
        r /= s;
        if (m == l) break;
        if (std::fabs(h(m, m - 1)) * (std::fabs(q) + std::fabs(r)) <
            kEps * (std::fabs(p) * (std::fabs(h(m - 1, m - 1)) + std::fabs(z) +
                                    std::fabs(h(m + 1, m + 1)))))
          break;
        --m;
      }
      for (Index i = m + 2; i <= k; ++i) {
        h(i, i - 2) = 0.0;
        if (i > m + 2) h(i, i - 3) = 0.0;
      }

      // double-shift step over rows l … k and columns m … k
      for (Index pos = m; pos <= k - 1; ++pos) {
        const bool notlast = pos != k - 1;
        if (pos != m) {
          p = h(pos, pos - 1);
          q = h(pos + 1, pos - 1);
          r = notlast ? h(pos + 2, pos - 1) : 0.0;
          x = std::fabs(p) + std::fabs(q) + std::fabs(r);
          if (x == 0.0) continue;
          p /= x;
          q /= x;
          r /= x;
        }
        s = std::sqrt(p * p + q * q + r * r);
        if (p < 0) s = -s;
        if (s == 0) continue;
        if (pos != m) {
          h(pos, pos - 1) = -s * x;
        } else if (l != m) {
          h(pos, pos - 1) = -h(pos, pos - 1);
        }
        p += s;
        x = p / s;
        y = q / s;
        z = r / s;
        q /= p;
        r /= p;
        for (Index j = pos; j < nn; ++j) {
          p = h(pos, j) + q * h(pos + 1, j);
          if (notlast) {
            p += r * h(pos + 2, j);
            h(pos + 2, j) -= p * z;
          }
          h(pos, j) -= p * x;
          h(pos + 1, j) -= p * y;
        }
        // the same reflection on columns pos … pos+2 of H and of V
        const auto reflect_columns = [&](Square mat, Index rows) {
          for (Index i = 0; i < rows; ++i) {
            double t = x * mat(i, pos) + y * mat(i, pos + 1);
            if (notlast) {
              t += z * mat(i, pos + 2);
              mat(i, pos + 2) -= t * r;
            }
            mat(i, pos) -= t;
            mat(i, pos + 1) -= t * q;
          }
        };
        reflect_columns(h, std::min(k, pos + 3) + 1);
        reflect_columns(v, nn);
      }
    }
  }
  return true;
}

struct Complex {
  double re;
  double im;
};

// (xr + i·xi) / (yr + i·yi) by Smith's method.
Complex cdiv(double xr, double xi, double yr, double yi) noexcept {
  if (std::fabs(yr) > std::fabs(yi)) {
    const double r = yi / yr;
    const double d = yr + r * yi;
    return {(xr + r * xi) / d, (xi - r * xr) / d};
  }
  const double r = yr / yi;
  const double d = yi + r * yr;
  return {(r * xr + xi) / d, (r * xi - xr) / d};
}

// Eigenvectors of the quasi-triangular H by back-substitution, written into
// H's upper part (the vector part of hqr2).
void schur_vectors(Square h, std::span<const double> wr, std::span<const double> wi,
                   double norm) {
  const Index nn = h.n;
  double r = 0.0, s = 0.0, z = 0.0, t = 0.0, w = 0.0, x = 0.0, y = 0.0;
  for (Index k = nn - 1; k >= 0; --k) {
    const double p = wr[k];
    double q = wi[k];
    if (q == 0) {
      // real vector
      Index l = k;
      h(k, k) = 1.0;
      for (Index i = k - 1; i >= 0; --i) {
        w = h(i, i) - p;
        r = 0.0;
        for (Index j = l; j <= k; ++j) r += h(i, j) * h(j, k);
        if (wi[i] < 0.0) {
          z = w;
          s = r;
          continue;
        }
        l = i;
        if (wi[i] == 0.0) {
          h(i, k) = w != 0.0 ? -r / w : -r / (kEps * norm);
        } else {
          // 2×2 diagonal block, solved together
          x = h(i, i + 1);
          y = h(i + 1, i);
          q = (wr[i] - p) * (wr[i] - p) + wi[i] * wi[i];
          t = (x * s - z * r) / q;
          h(i, k) = t;
          h(i + 1, k) = std::fabs(x) > std::fabs(z) ? (-r - w * t) / x : (-s - y * t) / z;
        }
        // overflow control
        t = std::fabs(h(i, k));
        if ((kEps * t) * t > 1) {
          for (Index j = i; j <= k; ++j) h(j, k) /= t;
        }
      }
    } else if (q < 0) {
      // complex vector of the pair (k − 1, k), in columns k − 1 and k
      Index l = k - 1;
      // last component imaginary, so the block is triangular
      if (std::fabs(h(k, k - 1)) > std::fabs(h(k - 1, k))) {
        h(k - 1, k - 1) = q / h(k, k - 1);
        h(k - 1, k) = -(h(k, k) - p) / h(k, k - 1);
      } else {
        const Complex c = cdiv(0.0, -h(k - 1, k), h(k - 1, k - 1) - p, q);
        h(k - 1, k - 1) = c.re;
        h(k - 1, k) = c.im;
      }
      h(k, k - 1) = 0.0;
      h(k, k) = 1.0;
      for (Index i = k - 2; i >= 0; --i) {
        double ra = 0.0;
        double sa = 0.0;
        for (Index j = l; j <= k; ++j) {
          ra += h(i, j) * h(j, k - 1);
          sa += h(i, j) * h(j, k);
        }
        w = h(i, i) - p;
        if (wi[i] < 0.0) {
          z = w;
          r = ra;
          s = sa;
          continue;
        }
        l = i;
        if (wi[i] == 0) {
          const Complex c = cdiv(-ra, -sa, w, q);
          h(i, k - 1) = c.re;
          h(i, k) = c.im;
        } else {
          // 2×2 diagonal block in complex arithmetic
          x = h(i, i + 1);
          y = h(i + 1, i);
          double vr = (wr[i] - p) * (wr[i] - p) + wi[i] * wi[i] - q * q;
          const double vi = (wr[i] - p) * 2.0 * q;
          if (vr == 0.0 && vi == 0.0) {
            vr = kEps * norm *
                 (std::fabs(w) + std::fabs(q) + std::fabs(x) + std::fabs(y) + std::fabs(z));
          }
          const Complex c =
              cdiv(x * r - z * ra + q * sa, x * s - z * sa - q * ra, vr, vi);
          h(i, k - 1) = c.re;
          h(i, k) = c.im;
          if (std::fabs(x) > std::fabs(z) + std::fabs(q)) {
            h(i + 1, k - 1) = (-ra - w * h(i, k - 1) + q * h(i, k)) / x;
            h(i + 1, k) = (-sa - w * h(i, k) - q * h(i, k - 1)) / x;
          } else {
            const Complex e = cdiv(-r - y * h(i, k - 1), -s - y * h(i, k), z, q);
            h(i + 1, k - 1) = e.re;
            h(i + 1, k) = e.im;
          }
        }
        // overflow control
        t = std::max(std::fabs(h(i, k - 1)), std::fabs(h(i, k)));
        if ((kEps * t) * t > 1) {
          for (Index j = i; j <= k; ++j) {
            h(j, k - 1) /= t;
            h(j, k) /= t;
          }
        }
      }
    }
  }
}

// V = V·(the upper part of H): eigenvectors of the balanced matrix.
void back_transform(Square h, Square v) {
  const Index nn = h.n;
  for (Index j = nn - 1; j >= 0; --j) {
    for (Index i = 0; i < nn; ++i) {
      double z = 0.0;
      for (Index m = 0; m <= j; ++m) z += v(i, m) * h(m, j);
      v(i, j) = z;
    }
  }
}

bool all_finite(std::span<const double> xs) {
  return std::all_of(xs.begin(), xs.end(), [](double x) { return std::isfinite(x); });
}

}  // namespace

std::optional<EigDecomposition> eig_qr(std::span<const double> a, std::size_t n) {
  require(a.size() >= n * n, "eig_qr: matrix shorter than n·n");
  std::vector<double> hbuf(a.begin(), a.begin() + static_cast<Index>(n * n));
  std::vector<double> scale(n, 1.0);
  EigDecomposition out{std::vector<double>(n, 0.0), std::vector<double>(n, 0.0),
                       std::vector<double>(n * n, 0.0)};
  const Square h{hbuf.data(), static_cast<Index>(n)};
  const Square v{out.v.data(), static_cast<Index>(n)};

  balance(h, scale);
  hessenberg(h, v);
  const double norm = hessenberg_norm(h);
  // A zero Hessenberg form is the zero matrix: every eigenvalue is 0 and the
  // accumulated V (the identity) holds, where the iteration would divide 0/0.
  if (norm != 0.0) {
    if (!schur_qr(h, v, out.wr, out.wi, norm)) return std::nullopt;
    schur_vectors(h, out.wr, out.wi, norm);
    back_transform(h, v);
  }
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j) out.v[i * n + j] *= scale[i];

  if (!all_finite(out.wr) || !all_finite(out.wi) || !all_finite(out.v)) return std::nullopt;
  return out;
}

std::optional<std::vector<double>> eig_vectors(std::span<const double> m, std::size_t n) {
  require(m.size() >= n * n, "eig_vectors: matrix shorter than n·n");
  std::vector<double> lu(m.begin(), m.begin() + static_cast<Index>(n * n));
  std::vector<std::size_t> perm(n);
  for (std::size_t i = 0; i < n; ++i) perm[i] = i;
  const auto at = [&](std::size_t i, std::size_t j) -> double& { return lu[i * n + j]; };

  // factor, multipliers kept below the diagonal
  for (std::size_t l = 0; l < n; ++l) {
    std::size_t piv = l;
    for (std::size_t row = l + 1; row < n; ++row)
      if (std::fabs(at(row, l)) > std::fabs(at(piv, l))) piv = row;
    if (at(piv, l) == 0.0) return std::nullopt;
    if (piv != l) {
      for (std::size_t c = 0; c < n; ++c) std::swap(at(l, c), at(piv, c));
      std::swap(perm[l], perm[piv]);
    }
    for (std::size_t w = l + 1; w < n; ++w) {
      at(w, l) /= at(l, l);
      const double f = at(w, l);
      if (f == 0.0) continue;
      for (std::size_t c = l + 1; c < n; ++c) at(w, c) -= at(l, c) * f;
    }
  }

  // solve for each unit vector
  std::vector<double> inv(n * n, 0.0);
  std::vector<double> e(n);
  for (std::size_t j = 0; j < n; ++j) {
    for (std::size_t i = 0; i < n; ++i) e[i] = perm[i] == j ? 1.0 : 0.0;
    for (std::size_t row = 0; row < n; ++row)
      for (std::size_t u = 0; u < row; ++u) e[row] -= at(row, u) * e[u];
    for (std::size_t row = n; row-- > 0;) {
      for (std::size_t u = row + 1; u < n; ++u) e[row] -= at(row, u) * e[u];
      e[row] /= at(row, row);
    }
    for (std::size_t i = 0; i < n; ++i) inv[i * n + j] = e[i];
  }
  if (!all_finite(inv)) return std::nullopt;
  return inv;
}

}  // namespace solver
