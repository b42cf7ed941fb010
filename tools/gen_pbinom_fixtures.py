#!/usr/bin/env python3
"""Exact reference values of the binomial distribution function.

    /usr/bin/python3 tools/gen_pbinom_fixtures.py

writes tests/testthat/fixtures/pbinom_exact.csv (sizes up to 1e15) and
pbinom_huge.csv (sizes from 2^52 to 2^900): one row per (size, q,
prob, prob_denom), the success probability being the exact rational
prob / prob_denom of the two doubles, with eight references, each the
correctly rounded double written as a hex float:

    lower_p, lower_log      P[X <= q] and its natural logarithm
    upper_p, upper_log      P[X > q] and its logarithm
    midlo_p, midlo_log      P[X < q] + P[X = q]/2 and its logarithm
    midup_p, midup_log      P[X > q] + P[X = q]/2 and its logarithm

It also writes tests/cpp/fixtures/incomplete_beta.csv for the kernels
themselves: a, b, the point x (a double, y = 1 - x exactly), z = a y - b x
exactly as hi and lo, then ln I_x(a, b) = ln P(Y >= a), ln P(Y = a) and
ln P(Y = a - 1) for Y ~ Bin(a + b - 1, x), and ln(x^a y^b / B(a, b)),
each as hi and lo of a 320-bit value.

Method, independent of the package's algorithms:
  - size <= 5000: exact rational arithmetic.  With p = u/v every point
    probability is C(n, k) u^k (v - u)^(n - k) / v^n, so the distribution
    function is a running sum of integers over the common denominator v^n.
  - larger sizes: the classical continued fraction of the regularised
    incomplete beta function (Numerical Recipes' betacf form, modified
    Lentz) for whichever tail it converges on, times the power term from
    mpmath's loggamma, at 320 bits (1400 bits for sizes beyond 2^52); the
    other tail is one minus it.  The fraction is run to 2^-200.
Logarithms of values above 1/2 are taken as log1p of the exact (or
high-precision) difference from 1, so that log-scale tails close to 1 keep
all their digits.  Conversions to double go through fractions.Fraction,
whose float() is correctly rounded, subnormals included.
"""
import os
import random
import sys
from fractions import Fraction
from math import comb

import mpmath as mp

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, "..", "tests", "testthat", "fixtures")
OUT = os.path.join(FIXTURES, "pbinom_exact.csv")
OUT_HUGE = os.path.join(FIXTURES, "pbinom_huge.csv")
OUT_IBETA = os.path.join(HERE, "..", "tests", "cpp", "fixtures",
                         "incomplete_beta.csv")


def mpf_to_fraction(x):
    sign, man, exp, _ = x._mpf_
    if man == 0:
        return Fraction(0)
    v = Fraction(man * 2 ** exp) if exp >= 0 else Fraction(man, 2 ** (-exp))
    return -v if sign else v


def to_double(v):
    """Correctly rounded double of a Fraction or mpf (or -inf)."""
    if isinstance(v, Fraction):
        return float(v)
    if mp.isinf(v):
        return float("-inf") if v < 0 else float("inf")
    # far below the smallest subnormal (or far beyond the largest double)
    # the exact fraction would have an astronomically long denominator
    if v != 0 and mp.mag(v) < -1100:
        return -0.0 if v < 0 else 0.0
    if mp.mag(v) > 1100:
        return float("-inf") if v < 0 else float("inf")
    return float(mpf_to_fraction(v))


def log_of(v):
    """ln v for a Fraction v in [0, 1], as an mpf (or -inf)."""
    if v == 0:
        return mp.ninf
    if v > Fraction(1, 2):
        return mp.log1p(mp.mpf(v.numerator - v.denominator) /
                        v.denominator)
    return mp.log(mp.mpf(v.numerator) / v.denominator)


def hexf(x):
    return float.hex(x)


def row_values(lower, upper, point, logs):
    """The eight references from exact (Fraction) or mpf values.

    logs maps each name to its log-scale value when it was computed apart
    (the mpmath branch), else None."""
    vals = {
        "lower": lower, "upper": upper,
        "midlo": lower - point / 2, "midup": upper + point / 2,
    }
    out = []
    for name in ("lower", "upper", "midlo", "midup"):
        v = vals[name]
        out.append(to_double(v))
        out.append(to_double(logs[name] if logs else log_of(v)))
    return out


def exact_rows(size, num, den, qs):
    """Exact rational tails for one (size, prob) and several q."""
    p = Fraction(num) / Fraction(den)
    u, v = p.numerator, p.denominator
    w = v - u
    total = v ** size
    rows = []
    qs = sorted(set(qs))
    cum = 0
    k = 0
    # point numerators by the ratio C(n, k+1)/C(n, k) = (n - k)/(k + 1)
    # point numerators C(n, k) u^k w^(n - k); the ratio step
    # (n - k) u / ((k + 1) w) divides exactly, its result being an integer
    point = w ** size
    for q in qs:
        while k < q:
            cum += point
            point = point * (size - k) * u // ((k + 1) * w) if w else 0
            k += 1
        lower = Fraction(cum + point, total)
        pt = Fraction(point, total)
        rows.append((size, q, num, den) +
                    tuple(row_values(lower, 1 - lower, pt, None)))
    return rows


def betacf(a, b, x, eps):
    """Continued fraction of I_x(a, b) (modified Lentz), x < (a+1)/(a+b+2)."""
    tiny = mp.mpf(2) ** -2000
    qab, qap, qam = a + b, a + 1, a - 1
    c = mp.mpf(1)
    d = 1 - qab * x / qap
    if abs(d) < tiny:
        d = tiny
    d = 1 / d
    h = d
    m = 1
    while True:
        m2 = 2 * m
        aa = m * (b - m) * x / ((qam + m2) * (a + m2))
        d = 1 + aa * d
        d = tiny if abs(d) < tiny else d
        c = 1 + aa / c
        c = tiny if abs(c) < tiny else c
        d = 1 / d
        h *= d * c
        aa = -(a + m) * (qab + m) * x / ((a + m2) * (qap + m2))
        d = 1 + aa * d
        d = tiny if abs(d) < tiny else d
        c = 1 + aa / c
        c = tiny if abs(c) < tiny else c
        d = 1 / d
        de = d * c
        h *= de
        if abs(de - 1) < eps:
            return h
        m += 1
        if m > 20000000:
            raise RuntimeError("continued fraction did not converge")


def log_ibeta(a, b, x, y):
    """ln I_x(a, b) with y = 1 - x given separately."""
    lpow = (a * mp.log(x) + b * mp.log(y) - mp.log(a)
            - (mp.loggamma(a) + mp.loggamma(b) - mp.loggamma(a + b)))
    return lpow + mp.log(betacf(a, b, x, mp.mpf(2) ** -200))


def tail_rows(size, num, den, qs, prec, smaller_tail):
    """Fixture rows (size, q, num, den, then lower, upper, mid-p lower and
    mid-p upper, each as value and logarithm) at precision prec.
    smaller_tail(n, q, qq, p, pq, pf), with qq = q in mpmath, gives
    ("lower", ln P[X <= q]) or ("upper", ln P[X > q]), whichever it computes
    directly; the other tail is its complement."""
    mp.mp.prec = prec
    pf = Fraction(num) / Fraction(den)
    p = mp.mpf(pf.numerator) / pf.denominator
    pq = mp.mpf(pf.denominator - pf.numerator) / pf.denominator
    n = mp.mpf(size)
    rows = []
    for q in qs:
        qq = mp.mpf(q)
        lpt = (mp.loggamma(n + 1) - mp.loggamma(qq + 1) - mp.loggamma(n - qq + 1)
               + qq * mp.log(p) + (n - qq) * mp.log(pq))
        pt = mp.exp(lpt)
        side, lt = smaller_tail(n, q, qq, p, pq, pf)
        if side == "upper":
            lu = lt
            upper = mp.exp(lu)
            lower = 1 - upper
            ll = mp.log1p(-upper)
        else:
            ll = lt
            lower = mp.exp(ll)
            upper = 1 - lower
            lu = mp.log1p(-lower)
        midlo = lower - pt / 2
        midup = upper + pt / 2
        logs = {
            "lower": ll, "upper": lu,
            "midlo": ll + mp.log1p(-pt / 2 / lower),
            "midup": lu + mp.log1p(pt / 2 / upper),
        }
        vals = []
        for name, v in (("lower", lower), ("upper", upper),
                        ("midlo", midlo), ("midup", midup)):
            vals.append(to_double(v))
            vals.append(to_double(logs[name]))
        rows.append((size, q, num, den) + tuple(vals))
    return rows


def mp_rows(size, num, den, qs, prec):
    """Rows by the continued fraction of the incomplete beta function:
    upper = I_p(q + 1, n - q), lower = I_(1-p)(n - q, q + 1)."""
    def smaller_tail(n, q, qq, p, pq, pf):
        if p < (qq + 2) / (n + 3):
            return "upper", log_ibeta(qq + 1, n - qq, p, pq)
        return "lower", log_ibeta(n - qq, qq + 1, pq, p)
    return tail_rows(size, num, den, qs, prec, smaller_tail)


def quad_rows(size, num, den, qs):
    """mp_rows for sizes far beyond 2^52 at points whose distance from the
    mean is a tiny fraction of it (the classical fraction would need of the
    order of sqrt(size) terms there): the smaller tail is the beta integral
    of tools/tail_reference.py, by Gauss-Legendre quadrature on panels that
    follow the integrand, at log2(size) + 400 bits (the integration variable
    resolves the distance from the mean, the power term's logarithms cancel
    to the tail's, with 300 bits to spare); the other tail is its
    complement."""
    import tail_reference as tr

    # the smaller tail: P[X <= q] = I_(1-p)(n - q, q + 1) when
    # q + 1 < (n + 1) p, else P[X > q] = I_p(q + 1, n - q)
    def smaller_tail(n, q, qq, p, pq, pf):
        if (size + 1) * pf > q + 1:
            return "lower", tr.beta_log_lower(n - qq, qq + 1, pq)
        return "upper", tr.beta_log_lower(qq + 1, n - qq, p)
    prec = max(440, int(mp.log(size, 2)) + 400)
    return tail_rows(size, num, den, qs, prec, smaller_tail)


def near_mean_points(magnitude, p, count, seed, below=60):
    """(size, q) pairs far beyond 2^53 whose q is the double nearest to
    size p while q + 1 - (size + 1) p, the distance from the mean, is below
    2^-below of the mean: sizes are drawn around the magnitude until count
    of them are found.  Such a distance is a small multiple of the
    2^-106 size p that a rounded product of the size and the probability
    keeps."""
    rng = random.Random(seed)
    pf = Fraction(p)
    out = []
    while len(out) < count:
        size = float(int(magnitude * rng.uniform(1.0, 2.0)))
        q = float(Fraction(size) * pf)
        z = Fraction(q) + 1 - (Fraction(size) + 1) * pf
        if abs(z) < Fraction(size) * pf / 2 ** below:
            out.append((int(size), int(q)))
    return out


def sd_points(size, p, ks):
    """Doubles q about k standard deviations from the mean, for each k."""
    mean = Fraction(size + 1) * Fraction(p)
    sd = float((Fraction(size) * Fraction(p) * (1 - Fraction(p)))) ** 0.5
    return sorted({int(float(mean + Fraction(k * sd))) for k in ks})


def qgrid(size, mean, sd, extra=()):
    qs = {0, 1, 2, size - 1, size - 2, int(mean), int(mean) + 1,
          max(int(mean) - 1, 0)}
    for k in (0.5, 1, 2, 3, 5, 8, 12, 20, 30, 38):
        qs.add(int(mean - k * sd))
        qs.add(int(mean + k * sd))
    qs.update(extra)
    return sorted(q for q in qs if 0 <= q < size)


def sd_switch_q(size, p, ws):
    """Counts on both sides of each distance w = (d / sd)^2 from the mean,
    d = q + 1 - (size + 1) p, sd^2 = (size + 1) p (1 - p): the kernels
    switch methods at such distances."""
    c = (size + 1) * p
    qs = set()
    for w in ws:
        r = (w * c * (1 - p)) ** 0.5
        for qb in (c - 1 - r, c - 1 + r):
            for k in (-1, 0, 1, 2):
                q = int(qb) + k
                if 0 <= q < size:
                    qs.add(q)
    return sorted(qs)


def main():
    if "--huge-only" in sys.argv:
        write(OUT_HUGE, huge_rows())
        return
    ibeta_rows()
    if "--ibeta-only" in sys.argv:
        return
    rows = []
    small = [
        (1, [(1, 2), (3, 10)]),
        (2, [(1, 2)]),
        (5, [(1, 2), (1, 3)]),
        (10, [(1, 2), (0.1, 1), (0.9, 1)]),
        (37, [(0.3, 1), (1, 3), (1e-3, 1)]),
        (100, [(0.5, 1), (0.01, 1), (0.999, 1), (1e-10, 1)]),
        (511, [(0.5, 1), (0.2, 1)]),
        (512, [(0.5, 1), (0.2, 1), (1, 3)]),
        (513, [(0.5, 1), (0.2, 1), (1, 3)]),
        (1000, [(0.5, 1), (0.05, 1), (0.95, 1), (1e-6, 1),
                (9007199254740991.0, 9007199254740994.0)]),
        (2000, [(0.5, 1), (0.3, 1)]),
        (5000, [(0.5, 1), (0.001, 1)]),
        # the default kernel's switches: 300 counts near the mean (the
        # expansion), a distance of 0.2 times the smaller count, and size
        # 4096 with 2048 counts
        (900, [(1, 3)]),
        (4096, [(0.5, 1)]),
        (4097, [(0.5, 1), (0.3, 1)]),
    ]
    switch_q = {
        (900, 1, 3): list(range(296, 305)) + list(range(245, 256)) +
        list(range(370, 381)),
        (4096, 0.5, 1): [2046, 2047, 2048, 2049, 2050],
        (4097, 0.5, 1): [2046, 2047, 2048, 2049, 2050],
        (4097, 0.3, 1): [2046, 2047, 2048, 2049, 1100, 1150, 1200],
    }
    for size, probs in small:
        for num, den in probs:
            p = float(Fraction(num) / Fraction(den))
            mean = size * p
            sd = (size * p * (1 - p)) ** 0.5
            extra = (39, 40, 41)
            if size == 5000 and p == 0.5:
                extra += (1165, 1170, 1175, 1180)  # tails near 2^-1064
            extra += tuple(switch_q.get((size, num, den), ()))
            qs = qgrid(size, mean, sd, extra=extra)
            rows += exact_rows(size, num, den, qs)
    # probabilities below 2^-924 (and their complements near 1)
    for size in (10, 1000):
        rows += exact_rows(size, 1e-300, 1, [0, 1, 2, 3, size - 1])
    # counts 40 (fast) around size 512 and 2048 (default) around 2^17
    large = [
        (131072, 0.5, 1, [2046, 2047, 2048, 2049]),
        (131073, 0.5, 1, []),
        (131073, 0.02, 1, [2046, 2047, 2048, 2049, 2621, 2700, 3000]),
        (131073, 0.99, 1, [131073 - 2049, 131073 - 2048, 131073 - 2047]),
        (1000000, 0.5, 1, []),
        (1000000, 1e-4, 1, [39, 40, 2047, 2048]),
        (10000000, 0.5, 1, []),
        (10000000, 0.3, 1, []),
        (10000000, 1, 3, []),
        (10000000, 2e-4, 1, [2047, 2048, 2049]),
        # lower tails near 2^-1040, subnormal on the probability scale
        (100000, 0.5, 1, [44010, 44016, 44022, 44025]),
        (131073, 0.5, 1, [58680, 58688, 58694]),
        (1000000, 0.3, 1, [282750, 282756, 282762]),
        (10000000, 0.5, 1, [4940170, 4940180, 4940190]),
    ]
    for size, num, den, extra in large:
        p = num / den
        mean = size * p
        sd = (size * p * (1 - p)) ** 0.5
        qs = qgrid(size, mean, sd, extra=extra)
        rows += mp_rows(size, num, den, qs, 320)
    # 1e15 and 2^52 in the tails (the fraction is fast there)
    tails = [
        (10 ** 15, 0.5, [-8, -12, -30, 8, 12, 30]),
        (10 ** 15, 1e-12, [-5, -3, 3, 5, 8]),
        (4503599627370496, 1e-13, [-5, 5, 10]),
    ]
    for size, p, ks in tails:
        mean = size * p
        sd = (size * p * (1 - p)) ** 0.5
        qs = [int(mean + k * sd) for k in ks]
        if size == 4503599627370496:
            qs += [3, 39, 40, 41, 2047, 2048, 3000]
        if p == 1e-12:
            qs += [2047, 2048, 2049]
        rows += mp_rows(size, p, 1, sorted(q for q in qs if q >= 0), 400)

    # the far-tail switches: from size 300 on, points at least 3.5 standard
    # deviations from the mean go to the tail kernels; inside them the
    # expansion gives way to the continued fraction at 5 (default) and 4
    # (fast) standard deviations.  Rows on both sides of each.
    for size, num, den, ws in [
        (299, 0.3, 1, (12.25,)), (300, 0.3, 1, (12.25,)),
        (300, 1, 3, (12.25,)), (1000, 0.05, 1, (12.25,)),
        (4000, 0.5, 1, (12.25, 16, 25)),
    ]:
        rows += exact_rows(size, num, den, sd_switch_q(size, num / den, ws))
    for size, num, den, ws in [
        (10000, 0.3, 1, (16, 25)), (1000000, 0.5, 1, (16, 25)),
        (10000000, 0.01, 1, (12.25, 16, 25)),
    ]:
        rows += mp_rows(size, num, den, sd_switch_q(size, num / den, ws), 320)
    # beyond 5 sd the default kernel keeps the expansion while z is below
    # 0.004 of the smaller count (here 8 sd from the mean)
    c = (4000000000001) * 1e-6
    qs = []
    for qb in (c / 1.004 - 1, c / 0.996 - 1):
        qs += [int(qb) + k for k in (-1, 0, 1, 2)]
    rows += mp_rows(4000000000000, 1e-6, 1, qs, 320)

    # tails between 2^-1022 and 2^-995, normal doubles whose DoubleDouble
    # low parts are subnormal (one of them met in a random test)
    rows += mp_rows(1000000, 0.3, 1, list(range(282902, 283130, 7)), 320)
    rows += mp_rows(120757379, float.fromhex("0x1.0ceef881b06abp-9"), 1,
                    [229360], 320)
    # random far tails, 2.5 to 40 standard deviations from the mean, sizes
    # 250 to 3e15 (a fixed seed, so the rows are reproducible)
    rng = random.Random(20261221)
    far = []
    while len(far) < 48:
        size = int(10 ** rng.uniform(2.4, 15.5))
        p = rng.choice([rng.uniform(0.001, 0.999),
                        10 ** rng.uniform(-6, -0.3),
                        1 - 10 ** rng.uniform(-6, -0.3)])
        sd = (size * p * (1 - p)) ** 0.5
        if sd < 3:
            continue
        q = int(size * p + rng.choice([-1, 1]) * rng.uniform(2.5, 40) * sd)
        if 0 <= q < size:
            far += mp_rows(size, p, 1, [q], 320)
    rows += far
    # a tail near 2^-948 at size 4.4e13 through the expansion (D near 657:
    # its cubic parts must stay in DoubleDouble)
    rows += mp_rows(43606615324561, float.fromhex("0x1.f0a6c0341fbd0p-1"), 1,
                    [42299344588147], 320)

    write(OUT, rows)

    write(OUT_HUGE, huge_rows())


def huge_rows():
    """Sizes from 2^52 to 2^900."""
    # near the ends of the support
    huge = []
    for size, p, qs in [
        (2.0 ** 900, 2.0 ** -930, [0, 1, 2, 5]),
        (2.0 ** 900, 2.0 ** -898, [0, 1, 3, 4, 10, 30, 2047, 2048]),
        (2.0 ** 100, 2.0 ** -90, [900, 1024, 1100, 2047, 2048, 3000]),
        (2.0 ** 60, 1e-15, [0, 1000, 1152, 1300, 2047, 2048, 2049,
                            299, 300, 955, 960, 965]),
        (2.0 ** 53, 2.0 ** -43, [3, 39, 40, 1000, 1024, 2047, 2048, 3000]),
    ]:
        huge += mp_rows(int(size), p, 1, qs, 1400)
    for size, p in ((2.0 ** 60, 1e-15), (2.0 ** 53, 2.0 ** -43)):
        huge += mp_rows(int(size), p, 1,
                        sd_switch_q(size, p, (12.25, 16, 25)), 1400)
    # points whose distance from the mean is a tiny fraction of it: the
    # tails need that distance exactly (at size 1.27e253, prob 0.0902, q
    # lies 2.5e233 below the mean and the log tail is -3.12e215)
    huge += quad_rows(int(1.2742268819509127e253), 0.090196078431372548, 1,
                      [int(1.1493026778380781e252)])
    for magnitude, p, seed in [(1e40, 0.7231, 1), (1e80, 0.090196078431372548, 2),
                               (1e150, 3e-5, 3), (1e200, 0.3, 4),
                               (4e270, 0.7231, 5)]:
        for size, q in near_mean_points(magnitude, p, 2, seed):
            huge += quad_rows(size, p, 1, [q])
    # closer still (2^-70 of the mean): a product rounded to DoubleDouble
    # leaves nothing of the distance (size 1.9e200, prob 3.1e-5: the log
    # tail was 1.5e6 ulps off, 2.7e-10 relative)
    for magnitude, p, seed in [(1e200, 3.1e-5, 8),
                               (1e120, 0.090196078431372548, 9),
                               (1e250, 0.3, 10)]:
        for size, q in near_mean_points(magnitude, p, 1, seed, below=70):
            huge += quad_rows(size, p, 1, [q])
    # a mean of 1024 at size 3.8e199: the fast expansion's deviance once
    # underflowed there (z^2 scaled by the larger count)
    huge += mp_rows(int(3.8272525864510488e+199), 2.6754396467459249e-197, 1,
                    [900, 1000, 1023, 1024, 1050, 1150], 1400)
    # 20 to 36 standard deviations from the mean at sizes near 2^105, where
    # both scales show the distance's rounding
    for size, p in [(int(1.37 * 2.0 ** 105), 0.090196078431372548),
                    (int(1.9 * 2.0 ** 107), 0.7231)]:
        huge += quad_rows(size, p, 1, sd_points(size, p, (-36, -20, 20, 36)))
    return huge


def ibeta_rows():
    mp.mp.prec = 320
    cases = []
    # a = 1 (power term x y^b b), small parameters, the 99/100 switch with z
    # small, z at and around 0.03 min(a, b), large parameters, and a power
    # term far below e^-1418
    for b in (1, 5, 300):
        cases.append((1, b, 0.4 / (1 + b)))
    for a, b in ((99, 400), (100, 400), (99, 99), (100, 100), (150, 300),
                 (2048, 2048), (3000, 1e6), (1e5, 3e5)):
        m = min(a, b)
        for zr in (0.0, 0.01, 0.0299, 0.03, 0.0301, 0.2):
            z = zr * m
            cases.append((a, b, (a - z) / (a + b)))
    cases.append((3000, 1e6, 1e-4))
    cases.append((40, 1e12, 30.0 / 1e12))
    rows = []
    for a, b, x in cases:
        xf = Fraction(x)
        yf = 1 - xf
        zf = Fraction(a) * yf - Fraction(b) * xf
        if zf < 0:
            continue
        zhi = float(zf)
        zlo = float(zf - Fraction(zhi))
        A, B = mp.mpf(a), mp.mpf(b)
        X = mp.mpf(xf.numerator) / xf.denominator
        Y = mp.mpf(yf.numerator) / yf.denominator
        n = A + B - 1
        lpow = (A * mp.log(X) + B * mp.log(Y)
                - (mp.loggamma(A) + mp.loggamma(B) - mp.loggamma(A + B)))
        lI = log_ibeta(A, B, X, Y)

        def lpt(k):
            return (mp.loggamma(n + 1) - mp.loggamma(k + 1)
                    - mp.loggamma(n - k + 1) + k * mp.log(X)
                    + (n - k) * mp.log(Y))
        vals = []
        for v in (lI, lpt(A), lpt(A - 1), lpow):
            hi = to_double(v)
            vals += [hi, to_double(v - mp.mpf(hi))]
        rows.append((float(a), float(b), x, zhi, zlo) + tuple(vals))
    with open(OUT_IBETA, "w") as f:
        f.write("# written by tools/gen_pbinom_fixtures.py\n")
        f.write("a,b,x,z_hi,z_lo,logI_hi,logI_lo,logPa_hi,logPa_lo,"
                "logPa1_hi,logPa1_lo,logpow_hi,logpow_lo\n")
        for r in rows:
            f.write(",".join(hexf(v) for v in r) + "\n")
    print(len(rows), "rows written to", os.path.normpath(OUT_IBETA))


def write(path, rows):
    with open(path, "w") as f:
        f.write("size,q,prob,prob_denom,lower_p,lower_log,upper_p,upper_log,"
                "midlo_p,midlo_log,midup_p,midup_log\n")
        for r in rows:
            size, q, num, den = r[:4]
            f.write(",".join([hexf(float(size)), hexf(float(q)),
                              hexf(float(num)), hexf(float(den))] +
                             [hexf(v) for v in r[4:]]) + "\n")
    print(len(rows), "rows written to", os.path.normpath(path))


if __name__ == "__main__":
    main()
