#!/usr/bin/python3
"""Writes solver/tests/data/wright_omega_ref.txt: reference values of the Wright omega function.

Run from the repository root with Debian's python3 (python3-mpmath):
    /usr/bin/python3 solver/tools/gen_omega_reference.py > solver/tests/data/wright_omega_ref.txt

For real x, omega(x) = W0(e^x) (principal Lambert W); evaluated at 60 digits and rounded to
the nearest double. Each line: x and omega(x), both as shortest round-trip decimals.
The grid covers the start-value branches (x <= 3, x > 3), the table range [-24, 72) off and
on its nodes, and the exponential branch below -25.
"""
import mpmath

mpmath.mp.dps = 60


def omega(x):
    return mpmath.lambertw(mpmath.exp(mpmath.mpf(x))).real


def grid():
    xs = set()
    xs.update(-30.0 + k * 0.125 for k in range(0, 1041))      # -30 ... 100, exact steps
    xs.update(-24.0 + k * 0.03125 for k in range(0, 3074, 7))  # table nodes
    xs.update(-24.0 + (k + 0.37) * 0.03125 for k in range(0, 3072, 13))  # between nodes
    xs.update([-25.0, -24.999999, 2.999999, 3.0, 3.000001, 1e-9, -1e-9, 0.5, 700.0, 1e4, 1e8])
    return sorted(xs)


def main():
    print("# x omega(x)  (mpmath lambertw(exp(x)), 60 digits, rounded to double)")
    for x in grid():
        print(f"{x!r} {float(omega(x))!r}")


if __name__ == "__main__":
    main()
