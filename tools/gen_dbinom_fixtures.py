#!/usr/bin/env python3
"""Writes tests/testthat/fixtures/dbinom_reference.csv: binomial densities
P[X = x], X ~ Bin(size, prob), correctly rounded to doubles on both scales.

    /usr/bin/python3 tools/gen_dbinom_fixtures.py

Method: for sizes up to 1100, P itself in exact rational arithmetic
(C(size, x) prob^x (1 - prob)^(size - x)) and its logarithm at 400 bits.
Above, ln P = lgamma(size + 1) - lgamma(x + 1) - lgamma(size - x + 1)
+ x ln prob + (size - x) log1p(-prob), with prob and 1 - prob exact (the
double prob is an exact rational; log1p of -prob never rounds 1 - prob).
mpmath works at 400 + 4 log2(size) bits, which covers the cancellation of
the log-gammas (each near size ln size) down to the smallest log-density
with some 300 bits to spare; every row is computed a second time with 64
further bits and both roundings must agree, or the script stops.  The
roundings to double go through fractions.Fraction, whose float() is
correctly rounded, subnormal results included; log-densities below -800
give the density 0 without forming e^(ln P).

Columns (all hex floats, float.hex(), which R's as.numeric() reads exactly):
x, size, prob, density, log_density; a first line starting with # names
this script.

Cases: small sizes taken whole (every x for sizes up to 30, a few
probabilities), moderate sizes (1e4, 1e6) at random points, huge sizes (1e9,
2^53, 1e15, 1e100, 1e300) around the mean and in the tails, probabilities
from 1e-300 to 1 - 2^-52, the doubles nearest size * prob for huge sizes,
far tails whose log-density is below -1e5 (0 on
the probability scale), densities in the subnormal range, and
dbinom(0, 1e15, 1e-16) = 0.9048374180359595.
"""
import math
import os
import random
import sys
from fractions import Fraction

import mpmath

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "tests", "testthat", "fixtures",
                   "dbinom_reference.csv")

rng = random.Random("gen_dbinom_fixtures")

ONE_MINUS_EPS = 1.0 - 2.0**-52
EXACT_SIZES = 1100  # up to here the density is formed in exact rationals


def frac(v):
    """Exact rational value of an mpf."""
    sign, man, exp, _ = v._mpf_
    if not man and exp:
        sys.exit("non-finite value")
    man = -int(man) if sign else int(man)
    return Fraction(man * 2**exp) if exp >= 0 else Fraction(man, 2**-exp)


def log_density(x, n, p):
    x, n, p = mpmath.mpf(x), mpmath.mpf(n), mpmath.mpf(p)
    log_q = mpmath.log1p(-p)
    if x == 0:
        return n * log_q
    if x == n:
        return n * mpmath.log(p)
    return (mpmath.loggamma(n + 1) - mpmath.loggamma(x + 1)
            - mpmath.loggamma(n - x + 1) + x * mpmath.log(p) + (n - x) * log_q)


def rounded(x, n, p, prec, with_density):
    """(density, log-density) correctly rounded, at prec bits."""
    with mpmath.workprec(prec):
        lp = log_density(x, n, p)
        log_d = float(frac(lp))
        if lp < -800 or not with_density:
            dens = 0.0
        else:
            dens = float(frac(mpmath.exp(lp)))
    return dens, log_d


def exact_density(x, n, p):
    """C(n, x) p^x q^(n - x) as an exact rational (small sizes)."""
    x, n = int(x), int(n)
    pf = Fraction(p)
    return math.comb(n, x) * pf**x * (1 - pf)**(n - x)


def reference(x, n, p):
    if n <= EXACT_SIZES:
        # Exact rationals: small sizes can meet exact ties (6 p q^5 with
        # q = 2^-52 has 54 significant bits), which no approximation decides.
        return float(exact_density(x, n, p)), approximated(x, n, p, False)[1]
    return approximated(x, n, p, True)


def approximated(x, n, p, with_density):
    prec = 400 + 4 * int(math.log2(max(n, 2.0)))
    a = rounded(x, n, p, prec, with_density)
    b = rounded(x, n, p, prec + 64, with_density)
    if a != b:
        sys.exit("rounding of (%r, %r, %r) did not settle: %r vs %r"
                 % (x, n, p, a, b))
    return a


def approx_log_density(x, n, p):
    """Double-precision estimate, only to steer the choice of tail points."""
    if x == 0:
        return n * math.log1p(-p)
    if x == n:
        return n * math.log(p)
    return (math.lgamma(n + 1) - math.lgamma(x + 1) - math.lgamma(n - x + 1)
            + x * math.log(p) + (n - x) * math.log1p(-p))


def log_uniform(lo, hi):
    return math.exp(rng.uniform(math.log(lo), math.log(hi)))


def clamp_whole(x, n):
    return float(min(max(math.floor(x), 0), n))


def around_mean(n, p, zs):
    mean = n * p
    sd = math.sqrt(n * p * (1.0 - p))
    return {clamp_whole(mean + z * sd, n) for z in zs}


def cases():
    rows = set()
    # small sizes taken whole
    for n in list(range(0, 11)) + [15, 20, 25, 30]:
        for p in (1e-300, 1e-16, 0.1, 0.5, 0.7, 1 - 1e-10, ONE_MINUS_EPS):
            for x in range(n + 1):
                rows.add((float(x), float(n), p))
    # moderate sizes at random points
    for n in (1e4, 1e6):
        for p in (1e-300, 1e-16, 1e-5, 0.5, 1 - 1e-10, ONE_MINUS_EPS):
            for x in around_mean(n, p, (-8, -3, -1, 0, 0.5, 1, 3, 8)) | {0.0, 1.0, n - 1, n}:
                rows.add((x, n, p))
        for _ in range(120):
            p = log_uniform(1e-300, 0.5) if rng.random() < 0.6 else \
                1 - log_uniform(2.0**-52, 0.5)
            z = rng.gauss(0, 3) if rng.random() < 0.7 else rng.uniform(-1, 1) * n
            x = clamp_whole(n * p + z * math.sqrt(n * p * (1 - p)), n)
            rows.add((x, n, p))
    # huge sizes
    for n in (1e9, 2.0**53, 1e15, 1e100, 1e300):
        probs = [1e-300, 1e-16, 1e-3, 0.3, 0.5, 1 - 1e-10, ONE_MINUS_EPS]
        probs += [log_uniform(1e-300, 0.5) for _ in range(3)]
        for p in probs:
            xs = around_mean(n, p, (-10, -3, -1, -0.3, 0, 0.3, 1, 3, 10))
            xs |= {0.0, 1.0, n}
            if n - 1 != n:
                xs.add(n - 1)
            xs.add(clamp_whole(n * rng.random(), n))
            for x in xs:
                rows.add((x, n, p))
        for _ in range(30):
            p = log_uniform(1e-300, 0.5) if rng.random() < 0.5 else \
                1 - log_uniform(2.0**-52, 0.5)
            x = clamp_whole(n * p + rng.gauss(0, 2) * math.sqrt(n * p * (1 - p)), n)
            rows.add((x, n, p))
    # random sizes over the whole range
    for _ in range(150):
        n = float(math.floor(log_uniform(1, 1e300)))
        p = log_uniform(1e-300, 0.5) if rng.random() < 0.5 else \
            1 - log_uniform(2.0**-52, 0.5)
        if rng.random() < 0.5:
            x = clamp_whole(n * p + rng.gauss(0, 2) * math.sqrt(n * p * (1 - p)), n)
        else:
            x = clamp_whole(n * rng.random(), n)
        rows.add((x, n, p))
    # the doubles nearest n p and their neighbours, huge sizes with an
    # inexact 1 - p: the second deviance takes (n - x) - n q, which cancels
    # down to about |x - n p|; the last ones are the worst of a search
    for _ in range(12):
        n = float(math.floor(log_uniform(1e35, 1e300)))
        p = log_uniform(max(1e-250, 1e31 / n), 0.49)
        x = float(Fraction(n) * Fraction(p))
        for x in (math.nextafter(x, -math.inf), x, math.nextafter(x, math.inf)):
            rows.add((x, n, p))
    rows |= {(1.0000638914592719e244, 1.8745134696328222e252, 5.3350584440194146e-09),
             (6.2472574057171267e168, 1.8670619225274136e183, 3.3460365349105874e-15),
             (3.271784782708758e104, 3.2574452651743143e116, 1.0044020747448158e-12),
             (1.0000000000000001e84, 1e100, 1e-16),
             (7.77067556890292e84, 2.0**332 + 2.0**280, 2.0**-50 + 2.0**-102)}
    # far tails: log-density below -1e5, 0 on the probability scale
    for n, p, x in ((1e6, 0.5, 0.0), (1e6, 0.5, 1e5), (1e9, 1e-3, 1e8),
                    (1e15, 0.5, 1e3), (1e300, 1e-16, 0.0), (1e300, 0.5, 1e299),
                    (2000.0, 0.5, 0.0), (1e5, 1e-300, 1.0), (1e4, 1e-300, 1e4),
                    (1e15, 1 - 1e-10, 0.0), (1e100, ONE_MINUS_EPS, 1.0)):
        rows.add((x, n, p))
    # densities in the subnormal range: ln P between -745.2 and -708.4
    for n, p in ((2000.0, 0.5), (5000.0, 0.1), (1e6, 0.5), (1e9, 1e-6),
                 (1e15, 0.3), (1e100, 1e-90), (1030.0, 0.5), (1e300, 1e-298)):
        lo, hi = 0.0, math.floor(n * p)  # ln P rises from x = 0 to the mode
        if approx_log_density(lo, n, p) > -708.4:
            continue
        for _ in range(200):
            mid = math.floor((lo + hi) / 2)
            if mid in (lo, hi):
                break
            if approx_log_density(mid, n, p) < -726.0:
                lo = mid
            else:
                hi = mid
        for x in range(int(lo) - 3, int(lo) + 4):
            if 0 <= x <= n and -745.3 < approx_log_density(x, n, p) < -708.3:
                rows.add((float(x), n, p))
    # listed cases
    rows.add((0.0, 1e15, 1e-16))
    rows.add((0.0, 2000.0, 0.5))
    return sorted(rows, key=lambda r: (r[1], r[2], r[0]))


def main():
    out = ["# Written by tools/gen_dbinom_fixtures.py; do not edit.",
           "x,size,prob,density,log_density"]
    count = 0
    for x, n, p in cases():
        dens, log_d = reference(x, n, p)
        out.append(",".join(v.hex() for v in (x, n, p, dens, log_d)))
        count += 1
    if reference(0.0, 1e15, 1e-16)[0] != 0.9048374180359595:
        sys.exit("dbinom(0, 1e15, 1e-16) is not 0.9048374180359595")
    os.makedirs(os.path.dirname(OUT), exist_ok=True)
    with open(OUT, "w") as f:
        f.write("\n".join(out) + "\n")
    print("wrote %s (%d rows)" % (os.path.relpath(OUT), count))


if __name__ == "__main__":
    main()
