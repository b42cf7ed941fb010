#!/usr/bin/env python3
"""Reference values for the uniform asymptotic tail expansions and their
supporting functions (erfcx, ln(1 + x) - x, the continued fraction).

    /usr/bin/python3 tools/gen_uniform_asymptotic_fixtures.py

Writes tests/cpp/fixtures/uniform_asymptotic_<kind>.csv for the kinds erfcx,
log1pmx, log_cf, pois and beta.  Every value is computed with mpmath at 440
bits from its definition: erfcx(x) = e^(x^2) erfc(x), ln(1 + x) - x, the sum
of y^k/(i + 2k), the regularised incomplete gamma function for the Poisson
tails (P(X <= x - 1) = Q(x, lambda), P(X >= x) = P(x, lambda)) and the
regularised incomplete beta function for I_x(a, b), both from
tools/tail_reference.py (direct sums or quadrature of the defining
integrals).  Arguments are doubles (the lambda of a Poisson case may carry a
low part); the reference is written as a pair of hex doubles (hi, lo), the
nearest double and the nearest double to the remainder, so that the tests
can measure errors far below one ulp of the result.

Columns: the arguments of the kind (see TABLES), then ref_hi, ref_lo.
"""
import os
from fractions import Fraction

import mpmath
from mpmath import mpf

import tail_reference  # sets mpmath's working precision to 440 bits

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "tests", "cpp", "fixtures")


def exact(x):
    """mpf holding the double (or Fraction) x exactly."""
    if isinstance(x, Fraction):
        return mpf(x.numerator) / x.denominator
    return mpf(x)


def split(v):
    """v as (hi, lo): the nearest double and the nearest to the remainder."""
    v = mpmath.mpf(v)
    if mpmath.isinf(v):
        return float(v), 0.0
    f = tail_reference.to_fraction(v)
    hi = float(f)
    if hi in (float("inf"), float("-inf")):
        return hi, 0.0
    lo = float(f - Fraction(hi))
    return hi, lo


def h(x):
    return float(x).hex()


TABLES = {
    "erfcx": ["x"],
    "log1pmx": ["x"],
    "log_cf": ["y", "i"],
    "pois": ["x", "lambda_hi", "lambda_lo"],
    "beta": ["a", "b", "z"],
}
rows = {kind: [] for kind in TABLES}


def add(kind, args, ref):
    hi, lo = split(ref)
    rows[kind].append([h(a) for a in args] + [h(hi), h(lo)])


def erfcx(x):
    x = exact(x)
    if x > 1e5:
        # asymptotic series 1/(x sqrt(pi)) sum (-1)^n (2n-1)!!/(2x^2)^n,
        # its terms below 2^-300 after a few: e^(x^2) overflows mpmath here
        s, t, n = mpf(0), mpf(1), 0
        while abs(t) > mpf(2)**-320:
            s += t
            n += 1
            t *= -(2 * n - 1) / (2 * x * x)
        return s / (x * mpmath.sqrt(mpmath.pi))
    return mpmath.exp(x * x) * mpmath.erfc(x)


def log1pmx(x):
    x = exact(x)
    return mpmath.log1p(x) - x


def log_cf(y, i):
    y = exact(y)
    return mpmath.nsum(lambda k: y**k / (i + 2 * k), [0, mpmath.inf])


def pois_tail(x, lam_hi, lam_lo):
    """ln P(X >= x) if lambda <= x, ln P(X <= x - 1) otherwise."""
    lam = tail_reference.as_mpf(lam_hi, lam_lo)
    return tail_reference.pois_log_tail(x - 1, lam, upper=(lam <= x))


def beta_tail(a, b, z):
    a, b, z = exact(a), exact(b), exact(z)
    return tail_reference.beta_log_lower(a, b, (a - z) / (a + b))


def main():
    for x in [0.0, 1e-300, 0.1, -0.1, 0.46875, 0.46875000000000006, -0.46875,
              -0.46875000000000006, 0.75, 1.0, 2.5, 3.9999999999999996, 4.0,
              4.000000000000001, 7.5, 26.0, 1e3, 1e6, 6.7099999999999985e7,
              6.71e7, 1e10, 1e200, -0.75, -3.0, -10.0, -26.0]:
        add("erfcx", [x], erfcx(x))

    for x in [1e-10, -1e-10, 0.004, 0.009999999999999998, 0.01, -0.01,
              0.3, -0.3, 0.9, 1.0, 1.0000000000000002, 2.0, 1e3,
              -0.79149064, -0.7914906400000001, -0.79149063, -0.95,
              -0.999999]:
        add("log1pmx", [x], log1pmx(x))

    for y in [0.0, 1e-3, 0.1, 0.25, 0.4285]:
        add("log_cf", [y, 3.0], log_cf(y, 3))

    # Poisson cases: x, lambda = x + k sqrt(x), inside the region where the
    # callers use the expansion (x >= 99, (lambda - x)^2 < 9 lambda, or
    # |lambda - x| <= 0.03 x), plus lambdas with a low part.
    for x in [100.0, 101.0, 1000.0, 12345.0, 1e6, 1e9, 2.0**40]:
        for k in [-2.9, -1.5, -0.4, 0.0, 0.4, 1.5, 2.9]:
            lam = x + k * float(mpmath.sqrt(x))
            add("pois", [x, lam, 0.0], pois_tail(x, lam, 0.0))
    for x, lam in [(100.0, 80.0), (100.0, 130.0), (1e6, 1.03e6),
                   (1e6, 0.97e6), (1e9, 1.03e9)]:
        add("pois", [x, lam, 0.0], pois_tail(x, lam, 0.0))
    for x, lo in [(1000.0, 1e-13), (1000.0, -1e-13), (1e6, 5e-11)]:
        add("pois", [x, x, lo], pois_tail(x, x, lo))

    # Beta cases: a, b, z = a y - b x >= 0.
    for a, b, z in [(150.0, 300.0, 1.5), (1000.0, 1000.0, 0.0),
                    (1000.0, 1000.0, 20.0), (500.0, 2000.0, 10.0),
                    (2000.0, 500.0, 10.0), (1e5, 3e5, 100.0),
                    (1e5, 3e5, 500.0), (3e6, 1e6, 0.5)]:
        add("beta", [a, b, z], beta_tail(a, b, z))

    for kind, columns in TABLES.items():
        path = os.path.join(OUT, "uniform_asymptotic_%s.csv" % kind)
        with open(path, "w") as f:
            f.write("# written by tools/gen_uniform_asymptotic_fixtures.py; "
                    "rerun it instead of editing\n")
            f.write(",".join(columns + ["ref_hi", "ref_lo"]) + "\n")
            for r in rows[kind]:
                f.write(",".join(r) + "\n")

if __name__ == "__main__":
    main()
