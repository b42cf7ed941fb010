#!/usr/bin/python3
"""Reference values of the hypergeometric density, distribution function and
quantile, for the C++ and R tests.

X ~ Hyper(m, n, k): marked items among k drawn without replacement from m
marked and n unmarked.  Probabilities are exact rationals
    P(X = x) = C(m, x) C(n, k - x) / C(m + n, k),
computed with Python integers (numerators summed over the support, one
common denominator) and rounded once to the nearest double (float() of a
Fraction is correctly rounded, subnormals included).  Logarithms are taken
with mpmath at 400 bits from the exact rationals.  Where the support is too
long for exact sums (m + n of 1e9 and beyond with many draws), the terms are
summed in mpmath at 400 bits from a log-gamma start by exact ratios until
they fall below 2^-420 of the sum; the generator checks that path against
the exact one where both are feasible.

Writes (hex floats throughout), into tests/cpp/fixtures/:
  hyper_density.csv  x,m,n,k,d,logd
  hyper_tail.csv     q,m,n,k,lower,p,logp,pmid,logpmid
                     (mid-p: lower P(X < q) + P(X = q)/2,
                      upper P(X > q + 1) + P(X = q + 1)/2)
  hyper_quantile.csv p,m,n,k,lower,log_p,x
                     x = the smallest count whose lower tail reaches the
                     target of p after the quantile fuzz: lower tail
                     F(x) >= p - g, g half the gap below |p| (log scale:
                     ln F(x) >= p - g); upper tail F(x) >= 1 - (u + g')
                     rounded down to a DoubleDouble, u = p and g' half the
                     gap above it (log scale: u + g' = e^(p + g), g half
                     the gap below |p|, as a DoubleDouble), as the
                     quantile-target helper of src/host forms it.

Run from the repository root:  /usr/bin/python3 tools/gen_hyper_fixtures.py
"""
import math
import random
import sys
from fractions import Fraction

import mpmath
from mpmath import mp, mpf

mp.prec = 400
OUT = 'tests/cpp/fixtures/'


def hexf(v):
    return float(v).hex()


def fr_to_float(f):
    return float(f) if f != 0 else 0.0


def mpf_to_float(v):
    """The double nearest to the mpf v (one rounding, subnormals too)."""
    if v == 0:
        return 0.0
    man, exp = v.man_exp  # the magnitude; the sign is separate
    f = Fraction(man) * (Fraction(2) ** exp)
    return float(-f) if v < 0 else float(f)


def mp_log_fraction(f):
    """ln f for a rational 0 < f <= 1; near 1 as log1p of the exact 1 - f,
    so that ln(1 - 1e-300) keeps its digits."""
    if f == 0:
        return float('-inf')
    if f > Fraction(1, 2):
        return mpmath.log1p(-mpf_frac(1 - f))
    return mpmath.log(mpf(f.numerator)) - mpmath.log(mpf(f.denominator))


class ExactLaw:
    """The exact law over the support, as integer numerators over C(N, k)."""

    def __init__(self, m, n, k):
        self.m, self.n, self.k = m, n, k
        self.lo = max(0, k - n)
        self.hi = min(m, k)
        self.den = math.comb(m + n, k)
        nums = []
        c = math.comb(m, self.lo) * math.comb(n, k - self.lo)
        for x in range(self.lo, self.hi + 1):
            nums.append(c)
            if x < self.hi:
                # C(m, x+1) C(n, k-x-1) from C(m, x) C(n, k-x)
                c = c * (m - x) * (k - x) // ((x + 1) * (n - k + x + 1))
        self.nums = nums
        cum = []
        s = 0
        for v in nums:
            s += v
            cum.append(s)
        self.cum = cum
        assert s == self.den

    def d(self, x):
        if x < self.lo or x > self.hi:
            return Fraction(0)
        return Fraction(self.nums[x - self.lo], self.den)

    def F(self, x):
        if x < self.lo:
            return Fraction(0)
        if x >= self.hi:
            return Fraction(1)
        return Fraction(self.cum[x - self.lo], self.den)


def mp_log_d(x, m, n, k):
    lg = mpmath.loggamma
    return (lg(m + 1) - lg(x + 1) - lg(m - x + 1) + lg(n + 1) - lg(k - x + 1)
            - lg(n - k + x + 1) - lg(m + n + 1) + lg(k + 1) + lg(m + n - k + 1))


def mp_tail_sum(x, m, n, k, upward):
    """sum of P(X = j) for j >= x (upward) or j <= x, in mpmath; returns its
    logarithm."""
    lo, hi = max(0, k - n), min(m, k)
    if x < lo or x > hi:
        return mpf('-inf')
    t = mpf(1)
    s = mpf(1)
    j = x
    eps = mpf(2) ** -420
    while True:
        if upward:
            if j >= hi:
                break
            t *= mpf((m - j) * (k - j)) / ((j + 1) * (n - k + j + 1))
            j += 1
        else:
            if j <= lo:
                break
            t *= mpf(j * (n - k + j)) / ((m - j + 1) * (k - j + 1))
            j -= 1
        s += t
        if t < eps * s:
            break
    return mp_log_d(x, m, n, k) + mpmath.log(s)


def tail_refs_exact(law, q, lower):
    """(p, logp, pmid, logpmid) as doubles, exact."""
    if lower:
        P = law.F(q)
        Pm = P - law.d(q) / 2
    else:
        P = 1 - law.F(q)
        Pm = P - law.d(q + 1) / 2
    return (fr_to_float(P), mpf_to_float(mp_log_fraction(P)) if P > 0 else float('-inf'),
            fr_to_float(Pm), mpf_to_float(mp_log_fraction(Pm)) if Pm > 0 else float('-inf'))


def log1mexp(l):
    """ln(1 - e^l) for l < 0, without cancellation at either end."""
    if l < -mpmath.log(2):
        return mpmath.log1p(-mpmath.exp(l))
    return mpmath.log(-mpmath.expm1(l))


def tail_refs_mp(q, m, n, k, lower):
    """Reference tails for large tables: the smaller side summed in mpmath."""
    lo, hi = max(0, k - n), min(m, k)
    mean = mpf(m) * k / (m + n)
    # log P(X <= q) and log P(X > q)
    if q + 0.5 < mean:
        lL = mp_tail_sum(q, m, n, k, upward=False)
        lU = log1mexp(lL)
    else:
        lU = mp_tail_sum(q + 1, m, n, k, upward=True) if q + 1 <= hi else mpf('-inf')
        lL = log1mexp(lU) if lU != mpf('-inf') else mpf(0)
    ld_q = mp_log_d(q, m, n, k)
    ld_q1 = mp_log_d(q + 1, m, n, k) if q + 1 <= hi else mpf('-inf')
    if lower:
        l = lL
        lm = l + mpmath.log1p(-mpmath.exp(ld_q - l) / 2)
    else:
        l = lU
        lm = l + mpmath.log1p(-mpmath.exp(ld_q1 - l) / 2) if l != mpf('-inf') else l
    def both(lv):
        if lv == mpf('-inf'):
            return 0.0, float('-inf')
        return mpf_to_float(mpmath.exp(lv)), mpf_to_float(lv)
    p, lp = both(l)
    pm, lpm = both(lm)
    return p, lp, pm, lpm


# --- quantile references -------------------------------------------------

def pred(v):
    return math.nextafter(v, 0.0)


def succ(v):
    return math.nextafter(v, math.inf)


def mpf_frac(f):
    return mpf(f.numerator) / f.denominator


def gap_below(v):
    a = abs(v)
    return Fraction(a) - Fraction(math.nextafter(a, 0.0))


def gap_above(v):
    a = abs(v)
    return Fraction(math.nextafter(a, math.inf)) - Fraction(a)


def two_sum(a, b):
    s = a + b
    bb = s - a
    return s, (a - (s - bb)) + (b - bb)


def fast_two_sum(a, b):
    s = a + b
    return s, b - (s - a)


def complement_rounded_down(hi, lo):
    """The largest DoubleDouble at most 1 - (hi + lo), as host/quantile_target
    forms it (IEEE doubles in Python round as the C++ does)."""
    s, e1 = two_sum(1.0, -hi)
    m, e2 = two_sum(e1, -lo)
    h, e3 = two_sum(s, m)
    l, e4 = two_sum(e3, e2)
    if e4 < 0.0:
        l = math.nextafter(l, -math.inf)
    chi, clo = two_sum(h, l)
    if chi < 0.0:
        return Fraction(0)
    return Fraction(chi) + Fraction(clo)


def upper_target(p, log_p):
    """The lower-tail target of an upper-tail p, as an exact Fraction."""
    if log_p:
        # p itself is loosened: half its gap towards 0, then e^p of that.
        if math.isinf(p):
            return Fraction(1)
        lp = Fraction(p)
        if abs(p) > 2.2250738585072014e-308:
            lp += gap_below(p) / 2
        if p > -0.6931471805599453:
            # the helper forms 1 - e^p as -expm1 of the loosened p
            v = -mpmath.expm1(mpf_frac(lp))
            if v <= 0:
                return Fraction(0)
            sign, man, exp, _ = v._mpf_
            return Fraction(man) * Fraction(2) ** exp
        ue = mpmath.exp(mpf_frac(lp))
        if p < -709.782712893384:
            return complement_rounded_down(mpf_to_float(ue), 0.0)
        u_hi = mpf_to_float(ue)
        u_lo = mpf_to_float(ue - u_hi)
        return complement_rounded_down(u_hi, u_lo)
    g = (math.nextafter(abs(p), math.inf) - abs(p)) / 2.0
    r, rl = two_sum(p, g)
    return complement_rounded_down(r, rl)


def expected_quantile(law, p, lower, log_p):
    """The smallest x whose lower tail reaches the fuzzed target of p."""
    lo, hi = law.lo, law.hi
    if lower and not log_p and p == 1.0:
        return hi
    if lower and log_p:
        if p == 0.0:
            return hi
        g = gap_below(p) / 2 if abs(p) > 2.2250738585072014e-308 else 0
        lt = mpf_frac(Fraction(p) - g)
        for x in range(lo, hi + 1):
            Fx = law.F(x)
            if Fx > 0 and mp_log_fraction(Fx) >= lt:
                return x
        return hi
    if lower:
        g = gap_below(p) / 2 if abs(p) > 2.2250738585072014e-308 else 0
        t = Fraction(p) - g
    else:
        t = upper_target(p, log_p)
    if t == 1:
        return hi
    for x in range(lo, hi + 1):
        if law.F(x) >= t:
            return x
    return hi


def main():
    rng = random.Random(19790215)
    dens, tails, quants = [], [], []

    def add_exact(m, n, k, xs, with_quantiles=False):
        law = ExactLaw(m, n, k)
        for x in xs:
            d = law.d(x)
            dens.append((x, m, n, k, fr_to_float(d),
                         mpf_to_float(mp_log_fraction(d)) if d > 0 else float('-inf')))
            for lower in (1, 0):
                tails.append((x, m, n, k, lower) + tail_refs_exact(law, x, lower))
        if with_quantiles:
            for x in xs:
                F = law.F(x)
                for p0, log_p, lower in (
                        (fr_to_float(F), 0, 1),
                        (fr_to_float(1 - F), 0, 0),
                        (mpf_to_float(mp_log_fraction(F)) if F > 0 else None, 1, 1),
                        (mpf_to_float(log1mexp(mp_log_fraction(F))) if 0 < F < 1 else None, 1, 0)):
                    if p0 is None:
                        continue
                    for p in (p0, pred(p0), succ(p0)):
                        if log_p and p > 0:
                            continue
                        if not log_p and (p < 0 or p > 1):
                            continue
                        quants.append((p, m, n, k, lower, log_p,
                                       expected_quantile(law, p, lower, log_p)))

    # 1. Small tables, exhaustively.
    for m in range(0, 9):
        for n in range(0, 9):
            for k in range(0, m + n + 1):
                lo, hi = max(0, k - n), min(m, k)
                add_exact(m, n, k, range(lo, hi + 1), with_quantiles=(m + n <= 7))
    # 2. Moderate tables at random, points spread over the support and tails.
    for _ in range(150):
        m = int(10 ** rng.uniform(0, 3.6))
        n = int(10 ** rng.uniform(0, 3.6))
        k = rng.randint(0, m + n)
        lo, hi = max(0, k - n), min(m, k)
        xs = sorted(set([lo, hi, min(hi, lo + 1), max(lo, hi - 1)] +
                        [rng.randint(lo, hi) for _ in range(4)]))
        add_exact(m, n, k, xs, with_quantiles=(hi - lo <= 600))
    # 3. Far tails: deep in both tails of wide tables (subnormal and below).
    for (m, n, k) in [(2000, 2000, 2000), (3000, 1000, 1500), (500, 9000, 700),
                      (100000, 100000, 400), (60, 70000, 90), (1200, 1300, 1250),
                      (5000, 5000, 5000), (8000, 3000, 4000)]:  # V >= 384 too
        law = ExactLaw(m, n, k)
        lo, hi = law.lo, law.hi
        xs = set(range(lo, min(hi, lo + 4) + 1)) | set(range(max(lo, hi - 4), hi + 1))
        # points where the density crosses the subnormal range
        for x in range(lo, hi + 1):
            d = law.d(x)
            if Fraction(1, 10 ** 330) < d < Fraction(1, 10 ** 300):
                xs.add(x)
        xs = sorted(xs)
        if len(xs) > 40:
            xs = sorted(rng.sample(xs, 40))
        add_exact(m, n, k, xs)
    # 4. Near-certain tables (log P close to 0) and very uneven margins.
    for (x, m, n, k) in [(0, 5, 10 ** 12 + 3, 3), (1, 1, 10 ** 6, 1),
                         (0, 1, 10 ** 6, 1), (3, 3, 10 ** 15, 3),
                         (0, 2, 10 ** 13, 2), (5, 5, 4000000000000, 5)]:
        add_exact(m, n, k, [x])
    # 5. Large totals with few draws (exact), up to m + n near 2^52.
    for _ in range(60):
        N = int(10 ** rng.uniform(9, 15.6))
        m = rng.randint(1, N - 1)
        n = N - m
        k = rng.randint(1, 40)
        law = ExactLaw(m, n, k)
        xs = sorted(set([law.lo, law.hi, rng.randint(law.lo, law.hi),
                         rng.randint(law.lo, law.hi)]))
        add_exact(m, n, k, xs, with_quantiles=True)
    # 6. Large totals with many draws: mpmath sums of the small side.
    big = []
    for (m, n, k, zs) in [(10 ** 12, 10 ** 12, 10 ** 5, (-6, -3, 0.5, 4, 8)),
                          (3 * 10 ** 11, 7 * 10 ** 11, 20000, (-10, -2, 3, 12)),
                          (10 ** 9, 2 * 10 ** 9, 10 ** 6, (-5, 5)),
                          (2 ** 51, 2 ** 51 - 5, 4000, (-7, 0, 7)),
                          (10 ** 6, 10 ** 12, 10 ** 9, (-20, -4, 4, 30)),
                          (10 ** 12, 10 ** 12, 4 * 10 ** 8, (-6, 6))]:  # V = 1e8
        mean = m * k / (m + n)
        sd = math.sqrt(mean * (n / (m + n)) * (m + n - k) / (m + n - 1))
        for z in zs:
            big.append((int(mean + z * sd), m, n, k))
    for (x, m, n, k) in big:
        ld = mp_log_d(x, m, n, k)
        dens.append((x, m, n, k, mpf_to_float(mpmath.exp(ld)), mpf_to_float(ld)))
        for lower in (1, 0):
            tails.append((x, m, n, k, lower) + tail_refs_mp(x, m, n, k, lower))
    # Cross-check of the mpmath path against the exact one.
    for (x, m, n, k) in [(480, 1000, 1500, 1200), (20, 3000, 4000, 200), (430, 1000, 1500, 1200)]:
        law = ExactLaw(m, n, k)
        for lower in (1, 0):
            a = tail_refs_exact(law, x, lower)
            b = tail_refs_mp(x, m, n, k, lower)
            assert a == b, (x, m, n, k, lower, a, b)

    with open(OUT + 'hyper_density.csv', 'w') as f:
        f.write('# written by tools/gen_hyper_fixtures.py\n')
        f.write('x,m,n,k,d,logd\n')
        for (x, m, n, k, d, ld) in dens:
            f.write('%d,%d,%d,%d,%s,%s\n' % (x, m, n, k, hexf(d), hexf(ld)))
    with open(OUT + 'hyper_tail.csv', 'w') as f:
        f.write('# written by tools/gen_hyper_fixtures.py\n')
        f.write('q,m,n,k,lower,p,logp,pmid,logpmid\n')
        for row in tails:
            f.write('%d,%d,%d,%d,%d,%s,%s,%s,%s\n' % (row[:5] + tuple(hexf(v) for v in row[5:])))
    with open(OUT + 'hyper_quantile.csv', 'w') as f:
        f.write('# written by tools/gen_hyper_fixtures.py\n')
        f.write('p,m,n,k,lower,log_p,x\n')
        for (p, m, n, k, lower, log_p, x) in quants:
            f.write('%s,%d,%d,%d,%d,%d,%d\n' % (hexf(p), m, n, k, lower, log_p, x))
    print('density %d, tail %d, quantile %d rows' % (len(dens), len(tails), len(quants)))


if __name__ == '__main__':
    main()
