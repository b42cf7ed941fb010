#!/usr/bin/env python3
"""Reference values of the Poisson distribution function for the tests of
ppois_dd, ppois_double and ppois_cpp.

    /usr/bin/python3 tools/gen_ppois_fixtures.py

Writes tests/cpp/fixtures/ppois.csv.  Each row is one (q, lambda), lambda
given as hi + lo, with eight reference values, each as a pair of hex
doubles (hi = the nearest double, lo = the nearest double to the rest;
subnormal values carry lo = 0):

    lower_p, lower_l     P(X <= q) and its natural logarithm
    upper_p, upper_l     P(X > q) and its logarithm
    mlower_p, mlower_l   P(X < q) + P(X = q)/2 and its logarithm
    mupper_p, mupper_l   P(X > q) + P(X = q)/2 and its logarithm

The tails come from tools/tail_reference.py at 440 bits (direct sums of the
exact terms, or quadrature of the gamma integral near the mean of a large
lambda); the other tail is the complement at full precision.  The cases
cover small, moderate and huge lambda (to 2^900), q across the centre and
both far tails (on the probability scale down to and through the subnormal
range), integer lambdas, and lambdas with a low part.
"""
import math
import os
from fractions import Fraction

import mpmath
from mpmath import mpf

import tail_reference as ref

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "tests", "cpp", "fixtures", "ppois.csv")
NAMES = ["lower_p", "lower_l", "upper_p", "upper_l",
         "mlower_p", "mlower_l", "mupper_p", "mupper_l"]


def pair(v):
    """(hi, lo) of an mpf; infinities and zero pass through."""
    if mpmath.isinf(v):
        return float(v), 0.0
    if abs(v) < mpf(2) ** -1080:  # rounds to zero; spare the huge Fraction
        return (-0.0 if v < 0 else 0.0), 0.0
    f = ref.to_fraction(v)
    hi = float(f)  # correctly rounded, subnormals included
    lo = float(f - Fraction(hi)) if abs(hi) >= 2.2250738585072014e-308 else 0.0
    return hi, lo


def values(q, lam):
    """The eight reference values (as mpf) for whole q >= 0, lam > 0."""
    upper_small, v = ref.pois_smaller_tail(q, lam)
    d = ref.pois_log_density(q, lam)
    half = d - mpmath.log(2)
    # in logarithms throughout: e^T itself underflows mpmath for T near
    # -2^900
    if upper_small:
        ul = v
        ll = mpmath.log1p(-mpmath.exp(v))
        mul = ul + mpmath.log1p(mpmath.exp(half - ul))
        mll = mpmath.log1p(-mpmath.exp(mul))
    else:
        ll = v
        ul = mpmath.log1p(-mpmath.exp(v))
        mll = ll + mpmath.log1p(-mpmath.exp(half - ll))
        mul = mpmath.log1p(-mpmath.exp(mll))
    out = []
    for l in (ll, ul, mll, mul):
        out += [mpmath.exp(l), l]
    return out


def grid(lam):
    sd = math.sqrt(lam)
    qs = set()
    for k in [-40, -12, -5, -3.1, -2.9, -1, -0.3, 0, 0.3, 1, 2.9, 3.1, 5,
              12, 40]:
        q = math.floor(lam + k * sd)
        if 0 <= q < 2**53:
            qs.add(float(q))
    return sorted(qs)


def far_upper(lam, lo, hi):
    """q whose upper tail ln P(X > q) lies in [lo, hi] (the subnormal band)."""
    out = []
    q = math.floor(lam)
    step = max(1, int(math.sqrt(lam)))
    # walk up in strides until the tail is below hi, then one by one
    while ref.pois_log_tail(q + step, mpf(lam), True) > hi:
        q += step
    while True:
        t = ref.pois_log_tail(q, mpf(lam), True)
        if t < lo:
            break
        if t <= hi:
            out.append(float(q))
        q += 1
    return out[:: max(1, len(out) // 6)]


def main():
    cases = []
    for lam in [0.001, 0.5, 1.0, 3.7, 10.0, 42.5, 99.5, 127.0, 500.0, 1000.0,
                3333.3, 1e4, 12345.6789, 1e5, 7.7e5, 1e6, 1e8, 1e9,
                2.0**40 + 0.5, 2.0**50]:
        for q in grid(lam):
            cases.append((q, lam, 0.0))
    # counts far above lambda: upper tails through the subnormal range
    for lam in [1.0, 10.0, 1000.0, 1e5]:
        for q in far_upper(lam, -750, -700):
            cases.append((q, lam, 0.0))
    # lower tails through the subnormal range: P(X <= q) about e^-lambda
    for lam in [700.0, 709.5, 720.0, 740.0, 745.0, 746.0]:
        for q in [0.0, 1.0, 3.0]:
            cases.append((q, lam, 0.0))
    # integer lambdas: q = lambda - 1 and lambda (both modes)
    for lam in [1.0, 7.0, 150.0, 4096.0, 250000.0]:
        for q in [lam - 1, lam]:
            cases.append((q, lam, 0.0))
    # lambdas with a low part (the side follows the DoubleDouble order)
    for q, hi, lo in [(5.0, 5.0, 1e-17), (5.0, 5.0, -1e-17),
                      (1000.0, 1000.0, 1e-13), (999.0, 1000.0, -1e-13),
                      (1e6, 1e6, 1e-10), (1e6, 1e6, -1e-10),
                      (3.0, 2.5, 1e-16), (123456.0, 123456.5, -3e-12)]:
        cases.append((q, hi, lo))
    # where the kernels change method: the expansion from q + 1 = 30 on and
    # within |lambda - (q + 1)| <= 0.3 (q + 1), the short direct sums, and
    # the continued fractions beyond the band
    for s in [29.0, 30.0, 31.0, 1000.0, 1e5, 1e7]:
        for f in [0.69, 0.71, 1.29, 1.31]:
            cases.append((s - 1.0, s * f, 0.0))
    for q, lam in [(40.0, 100.0), (57.0, 100.0), (123.0, 100.0),
                   (300.0, 1000.0), (600.0, 1000.0), (1500.0, 1000.0),
                   (3000.0, 1000.0), (30000.0, 1e5), (60000.0, 1e5),
                   (150000.0, 1e5), (300000.0, 1e5)]:
        cases.append((q, lam, 0.0))
    # huge lambda, small to large q
    for lam in [1e20, 1e100, 2.0**900]:
        for q in [0.0, 1.0, 100.0, 1e6, 1e15, 2.0**53 - 1]:
            cases.append((q, lam, 0.0))

    with open(OUT, "w") as f:
        f.write("# written by tools/gen_ppois_fixtures.py; rerun it instead "
                "of editing\n")
        cols = ["q", "lambda_hi", "lambda_lo"]
        for n in NAMES:
            cols += [n + "_hi", n + "_lo"]
        f.write(",".join(cols) + "\n")
        for q, hi, lo in cases:
            # the log-density is about -lambda: keep 440 bits below its units
            extra = max(0, math.frexp(hi)[1])
            with mpmath.workprec(ref.PREC + extra):
                lam = ref.as_mpf(hi, lo)
                vals = values(q, lam)
            row = [q.hex(), float(hi).hex(), float(lo).hex()]
            for v in vals:
                a, b = pair(v)
                row += [a.hex(), b.hex()]
            f.write(",".join(row) + "\n")


if __name__ == "__main__":
    main()
