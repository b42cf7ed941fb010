#!/usr/bin/env python3
"""Reference p-values of the exact two-sided Poisson test (minimum
likelihood), plain and mid-p, for the tests of poisson_2sided_core.

    /usr/bin/python3 tools/gen_poisson_test_fixtures.py

Writes tests/cpp/fixtures/poisson_2sided.csv, and the same table as
tests/testthat/fixtures/poisson_2sided.csv for the R tests (the package
build leaves tests/cpp out), with the columns
    x, lambda_hi, lambda_lo, tie, near_tie,
    p_hi, p_lo, logp_hi, logp_lo, midp_hi, midp_lo, logmidp_hi, logmidp_lo
where lambda = hi + lo exactly, and tie is 1 when a count on the other side
of the mean is exactly as probable as x (which can only happen when x is
one of two modes), and near_tie is 1 on the rows of the near-ties below.

Method, from first principles: the log-densities k ln lambda - lambda -
ln k! at 440 bits decide which counts are at most as probable as x; where
two differ by less than 2^-300 the decision is made exactly, comparing
lambda^(y - x) x! with y! in rational arithmetic.  The log-density is
concave, so those counts are the tail beyond x and the tail beyond the
first count y on the other side of the mean with P(y) <= P(x) (found by
bisection).  The tails come from tools/tail_reference.py.  Under mid-p, x
and any count exactly as probable enter with weight 1/2.

Also written: near-ties, lambdas (as the DoubleDouble nearest to
(y!/x!)^(1/(y - x))) for which P(y) and P(x) agree to about 1e-31, so that
only an exact comparison can tell which is larger.
"""
import math
import os
from fractions import Fraction

import mpmath
from mpmath import mpf

import tail_reference as ref

HERE = os.path.dirname(os.path.abspath(__file__))
OUTS = [os.path.join(HERE, "..", "tests", d, "fixtures", "poisson_2sided.csv")
        for d in ("cpp", "testthat")]
CLOSE = mpf(2) ** -300


def lam_fraction(hi, lo):
    return Fraction(hi) + Fraction(lo)


def log_density(k, lam):
    return ref.pois_log_density(k, lam)


def sign_vs_x(x, y, lam, lamq, lx):
    """sign of P(y) - P(x), exact."""
    d = log_density(y, lam) - lx
    if abs(d) > CLOSE:
        return 1 if d > 0 else -1
    # P(y)/P(x) = lambda^(y - x) x!/y!, compared with 1 exactly
    if y >= x:
        lhs = lamq ** (y - x)
        rhs = Fraction(math.prod(range(x + 1, y + 1)))
    else:
        lhs = Fraction(math.prod(range(y + 1, x + 1)))
        rhs = lamq ** (x - y)
    return (lhs > rhs) - (lhs < rhs)


def pvalue(x, hi, lo):
    """(plain, midp) as mpf logs, and the tie flag."""
    lam = ref.as_mpf(hi, lo)
    lamq = lam_fraction(hi, lo)
    if lam == 0:
        if x > 0:
            return mpf("-inf"), mpf("-inf"), 0
        return mpf(0), -mpmath.log(2), 0
    lx = log_density(x, lam)
    if lamq > x + 1:
        side = "below"
    elif lamq < x:
        side = "above"
    else:
        # x is a mode
        two = lamq == x or lamq == x + 1
        f = lx if two else lx - mpmath.log(2)
        return mpf(0), mpmath.log1p(-mpmath.exp(f)), int(two)
    if side == "below":
        t1 = ref.pois_log_tail(x, lam, upper=False)        # P(X <= x)
        v = math.floor(lamq) + 1                            # > lambda
        # the first y >= v with P(y) <= P(x)
        lo_y, step = v, 1
        if sign_vs_x(x, lo_y, lam, lamq, lx) <= 0:
            y = lo_y
        else:
            hi_y = lo_y + 1
            while sign_vs_x(x, hi_y, lam, lamq, lx) > 0:
                lo_y = hi_y
                step *= 2
                hi_y = lo_y + step
            while hi_y - lo_y > 1:
                mid = (lo_y + hi_y) // 2
                if sign_vs_x(x, mid, lam, lamq, lx) > 0:
                    lo_y = mid
                else:
                    hi_y = mid
            y = hi_y
        t2 = ref.pois_log_tail(y - 1, lam, upper=True)      # P(X >= y)
    else:
        t1 = ref.pois_log_tail(x - 1, lam, upper=True)      # P(X >= x)
        w = math.ceil(lamq) - 1                             # < lambda
        if sign_vs_x(x, w, lam, lamq, lx) <= 0:
            y = w
        elif sign_vs_x(x, 0, lam, lamq, lx) > 0:
            y = None                                        # none below
        else:
            lo_y, hi_y = 0, w      # P(lo_y) <= P(x) < P(hi_y)
            while hi_y - lo_y > 1:
                mid = (lo_y + hi_y) // 2
                if sign_vs_x(x, mid, lam, lamq, lx) <= 0:
                    lo_y = mid
                else:
                    hi_y = mid
            y = lo_y
        t2 = None if y is None else ref.pois_log_tail(y, lam, upper=False)
    tie = 0 if y is None else int(sign_vs_x(x, y, lam, lamq, lx) == 0)
    p = mpmath.exp(t1) + (0 if t2 is None else mpmath.exp(t2))
    half = mpmath.exp(lx) / 2
    mid = p - half
    if tie:
        mid -= mpmath.exp(log_density(y, lam)) / 2
    return mpmath.log(p), mpmath.log(mid), tie


def pair(v):
    if mpmath.isinf(v):
        return float(v), 0.0
    if abs(v) < mpf(2) ** -1080:
        return (-0.0 if v < 0 else 0.0), 0.0
    f = ref.to_fraction(v)
    hi = float(f)
    lo = float(f - Fraction(hi)) if abs(hi) >= 2.2250738585072014e-308 else 0.0
    return hi, lo


def dd_nearest(v):
    f = ref.to_fraction(v)
    hi = float(f)
    return hi, float(f - Fraction(hi))


def main():
    cases = []
    near_ties = set()
    for lam in [0.3, 2.5, 10.0, 42.75, 100.0, 1e3, 1e5, 1e7, 1e9, 2.0**40,
                2.0**50 - 1.0]:
        sd = math.sqrt(lam)
        xs = {0}
        for k in [-30, -8, -3, -1, -0.2, 0.2, 1, 3, 8, 30]:
            x = math.floor(lam + k * sd)
            if x >= 0:
                xs.add(x)
        for x in sorted(xs):
            cases.append((x, lam, 0.0))
    # x = 0 far below a large mean; x far below the mean
    for x, lam in [(0, 1e6), (10, 1e6), (3, 700.0), (0, 745.5)]:
        cases.append((x, lam, 0.0))
    # integer lambdas: x = k - 1 and k are both modes; neighbours
    for k in [1, 3, 150, 10**6]:
        for x in [k - 2, k - 1, k, k + 1]:
            if x >= 0:
                cases.append((x, float(k), 0.0))
    # unique mode, lambda with a low part
    for x, hi, lo in [(2, 2.5, 0.0), (1000, 1000.0, 1e-13),
                      (1000, 1000.0, -1e-13), (999, 1000.0, -1e-13),
                      (999, 1000.0, 1e-13), (5, 5.0, 4e-16), (4, 5.0, -4e-16)]:
        cases.append((x, hi, lo))
    # near-ties: lambda^(y - x) = y!/x! to DoubleDouble accuracy
    for x, y in [(3, 10), (20, 31), (100, 140), (1000, 1100)]:
        root = mpmath.root(mpf(math.prod(range(x + 1, y + 1))), y - x)
        hi, lo = dd_nearest(root)
        near_ties.add((x, hi, lo))  # x below the mean, y the candidate
        near_ties.add((y, hi, lo))  # y above the mean, x the candidate
        cases.append((x, hi, lo))
        cases.append((y, hi, lo))
    # P(y)/P(x) = 1 + eps: ratios that the double-precision log-densities
    # can or cannot order (the first comparison of the test), around the
    # width of its undecided band (about 2^-44 of the log-densities)
    for x, y in [(3, 10), (1000, 1100), (99000, 101000)]:
        root = mpmath.root(mpf(math.prod(range(x + 1, y + 1))), y - x)
        for eps in [1e-15, -1e-15, 1e-12, -1e-12, 1e-10, -1e-10]:
            hi, lo = dd_nearest(root * (1 + mpf(eps) / (y - x)))
            cases.append((x, hi, lo))
            cases.append((y, hi, lo))
    # around the band of 8 standard deviations inside which the probability
    # scale takes the double-precision tails, and the observed counts of
    # bench/poisson_test.R
    for lam in [200.5, 1e5, 1e7, 2.0**40 + 0.5]:
        sd = math.sqrt(lam)
        for k in [-8.2, -7.9, 7.9, 8.2, -4, -1.5, 1.5, 4]:
            cases.append((math.floor(lam + k * sd), lam, 0.0))

    lines = ["# written by tools/gen_poisson_test_fixtures.py; rerun it "
             "instead of editing\n",
             "x,lambda_hi,lambda_lo,tie,near_tie,p_hi,p_lo,logp_hi,logp_lo,"
             "midp_hi,midp_lo,logmidp_hi,logmidp_lo\n"]
    for x, hi, lo in cases:
        lp, lm, tie = pvalue(x, hi, lo)
        row = ["%d" % x, float(hi).hex(), float(lo).hex(), "%d" % tie,
               "%d" % ((x, hi, lo) in near_ties)]
        for v in (mpmath.exp(lp), lp, mpmath.exp(lm), lm):
            a, b = pair(v)
            row += [a.hex(), b.hex()]
        lines.append(",".join(row) + "\n")
    for out in OUTS:
        with open(out, "w") as f:
            f.writelines(lines)


if __name__ == "__main__":
    main()
