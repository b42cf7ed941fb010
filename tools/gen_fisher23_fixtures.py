#!/usr/bin/python3
"""Exact p-values of Fisher's two-sided test on 2x3 tables, for the C++ tests.

Writes tests/cpp/fixtures/fisher23.csv with the columns
    x11,x12,x13,x21,x22,x23,ties,log_p,log_p_mid,p,p_mid
(the cells in decimal, the four results as C99 hex floats).  p is the sum of
the probabilities of all tables with the observed margins that are at most as
probable as the observed table; p_mid gives the tables exactly as probable
(the observed one included) weight 1/2.  ties counts those tables.

Method: with the columns sorted so that S1 >= S2, S3, every table is
proportional to C(S1, a') C(S2, b') C(S3, c').  a' moves in a window
[a_lo, a_hi] of at most S2 + S3 + 1 values, so the integer
    W(t) = C(S2, b') C(S3, c') * prod_{j=a_lo+1}^{a'} (S1 - j + 1)
                                * prod_{j=a'+1}^{a_hi} j
is the probability times a common constant K^-1.  Comparisons and sums are
exact integer arithmetic; ties are integer equalities.  Only the constant
    ln K = ln S1! - ln(S1 - a_lo)! - ln a_hi! + ln R1! + ln R2! - ln N!
and the final logarithm are taken in mpmath at 400 bits, then rounded once
to a double (subnormal p by an explicit rounding to a multiple of 2^-1074).

Run from the repository root:  /usr/bin/python3 tools/gen_fisher23_fixtures.py
"""
import bisect
import math
import random
import sys

import mpmath
from mpmath import mp, mpf

mp.prec = 400


def to_double(x):
    """x (mpf, >= 0) rounded once to the nearest double."""
    if x == 0:
        return 0.0
    if x < mpf(2) ** -1022:
        m = int(mpmath.nint(x * mpf(2) ** 1074))
        return math.ldexp(float(m), -1074)
    return float(x)


def lnfact(n):
    return mpmath.loggamma(mpf(n) + 1)


def weights(margins):
    """All tables of the margins (R1, R2, S1, S2, S3 with S1 the largest),
    as a dict (a', b', c') -> W, and ln K."""
    R1, R2, S1, S2, S3 = margins
    N = R1 + R2
    a_lo = max(0, R1 - S2 - S3)
    a_hi = min(S1, R1)
    # F[a'] * H[a'] over the window
    fa = {a_lo: 1}
    for a in range(a_lo + 1, a_hi + 1):
        fa[a] = fa[a - 1] * (S1 - a + 1)
    ha = {a_hi: 1}
    for a in range(a_hi - 1, a_lo - 1, -1):
        ha[a] = ha[a + 1] * (a + 1)
    c2 = [math.comb(S2, k) for k in range(S2 + 1)]
    c3 = [math.comb(S3, k) for k in range(S3 + 1)]
    out = {}
    for c in range(max(0, R1 - S1 - S2), min(S3, R1) + 1):
        for b in range(max(0, R1 - c - S1), min(S2, R1 - c) + 1):
            a = R1 - b - c
            out[(a, b, c)] = c2[b] * c3[c] * fa[a] * ha[a]
    lnk = (lnfact(S1) - lnfact(S1 - a_lo) - lnfact(a_hi) + lnfact(R1) +
           lnfact(R2) - lnfact(N))
    return out, lnk


class Distribution:
    """The tables of one set of margins, sorted by weight, with prefix sums."""

    def __init__(self, margins):
        w, self.lnk = weights(margins)
        self.w = w
        self.sorted = sorted(w.values())
        self.prefix = [0]
        for v in self.sorted:
            self.prefix.append(self.prefix[-1] + v)

    def pvalues(self, key):
        wo = self.w[key]
        lo = bisect.bisect_left(self.sorted, wo)
        hi = bisect.bisect_right(self.sorted, wo)
        below = self.prefix[lo]
        tied = self.prefix[hi] - self.prefix[lo]
        ties = hi - lo
        s = below + tied
        s_mid2 = 2 * below + tied  # twice the mid-p sum
        lp = mpmath.log(mpf(s)) + self.lnk
        lp_mid = mpmath.log(mpf(s_mid2)) - mpmath.log(2) + self.lnk
        return ties, lp, lp_mid


_cache = {}


def reference(t):
    """(ties, ln p, ln p_mid) of the 2x3 table t = (x11, x12, x13, x21, x22, x23)."""
    cols = [(t[0], t[3]), (t[1], t[4]), (t[2], t[5])]
    cols.sort(key=lambda c: -(c[0] + c[1]))
    R1 = t[0] + t[1] + t[2]
    R2 = t[3] + t[4] + t[5]
    margins = (R1, R2) + tuple(c[0] + c[1] for c in cols)
    if margins not in _cache:
        if len(_cache) > 20000:
            _cache.clear()
        _cache[margins] = Distribution(margins)
    return _cache[margins].pvalues(tuple(c[0] for c in cols))


def row(t):
    ties, lp, lp_mid = reference(t)
    if lp > 0:  # p = 1 exactly: the logarithm of 1 rounds to 0
        lp = mpf(0)
    return '%s,%d,%s,%s,%s,%s\n' % (
        ','.join(str(x) for x in t), ties, float(lp).hex(),
        float(lp_mid).hex(), to_double(mpmath.exp(lp)).hex(),
        to_double(mpmath.exp(lp_mid)).hex())


def compositions(n, parts):
    if parts == 1:
        yield (n,)
        return
    for k in range(n + 1):
        for rest in compositions(n - k, parts - 1):
            yield (k,) + rest


def random_table(rng, total, skew):
    """Six cells summing to total, with Dirichlet weights of concentration skew."""
    g = [rng.gammavariate(skew, 1.0) for _ in range(6)]
    s = sum(g)
    cells = [int(total * x / s) for x in g]
    cells[rng.randrange(6)] += total - sum(cells)
    return tuple(cells)


def main():
    rng = random.Random(20240611)
    tables = []
    # 1. Every table with total at most 10 (both orientations of every
    #    margin, every column order, empty columns and rows, ties).
    for n in range(11):
        tables.extend(compositions(n, 6))
    # 2. Random tables of moderate totals, balanced and skewed.
    for _ in range(300):
        total = int(10 ** rng.uniform(1.1, 2.6))
        tables.append(random_table(rng, total, rng.choice([0.3, 1.0, 5.0])))
    # 3. Many exact ties: equal row sums and equal column sums, so that
    #    permuted tables share the probability of the observed one.
    for _ in range(80):
        m = rng.randint(1, 40)
        a = rng.randint(0, 2 * m)
        b = rng.randint(max(0, m - a), min(2 * m, 3 * m - a))
        c = 3 * m - a - b
        if c < 0 or c > 2 * m:
            continue
        tables.append((a, b, c, 2 * m - a, 2 * m - b, 2 * m - c))
    for m in (5, 30, 200):
        tables.append((m, m, m, m, m, m))
        tables.append((2 * m, m, 0, 0, m, 2 * m))
    # 4. Empty columns at larger totals (the 2x2 test of the other two).
    for _ in range(30):
        t = list(random_table(rng, rng.randint(20, 800), 1.0))
        j = rng.randrange(3)
        t[j] = t[j + 3] = 0
        tables.append(tuple(t))
    # 5. Very unbalanced tables, p far below the smallest double.
    tables += [(0, 0, 400, 600, 600, 0), (500, 0, 0, 0, 450, 450),
               (0, 1, 300, 800, 799, 0), (700, 3, 2, 1, 650, 640),
               (1000, 0, 1, 0, 1000, 0), (0, 900, 0, 900, 0, 900),
               (1200, 0, 0, 0, 0, 1100), (3, 1500, 2, 1500, 1, 1),
               (600, 0, 50, 0, 600, 50), (0, 0, 1, 2000, 2000, 0)]
    # 6. Totals up to 2^31 - 1 with two thin columns (few tables, huge
    #    factorials).
    big = 2 ** 31 - 1
    tables += [(big - 11, 3, 1, 0, 5, 2), (0, 3, 1, big - 9, 3, 2),
               (1000000000, 5, 2, 1147483000, 7, 3),
               (123456789, 40, 0, 2000000000, 0, 25),
               (1073741823, 20, 30, 1073741724, 30, 20),
               (7, 1500000000, 3, 9, 647483000, 0),
               (0, 60, 0, big - 120, 0, 60)]
    # 7. Observed tables far out on long lines (totals 3000 to 15000): the
    #    far search of the initial line with Newton steps both ways.
    tables += [(296, 734, 1087, 726, 108, 78), (74, 44, 1216, 4, 1700, 441),
               (911, 600, 190, 226, 2122, 7), (2902, 137, 83, 1876, 476, 666),
               (2, 521, 4102, 178, 2132, 1129), (1, 1144, 676, 376, 1582, 4913),
               (0, 567, 7171, 1, 5852, 665)]
    # 8. Skewed random tables of totals 100 to 1600 (far searches, boundaries
    #    held as logarithms, whole lines).
    rng8 = random.Random(8)
    for _ in range(150):
        total = int(10 ** rng8.uniform(2.0, 3.2))
        tables.append(random_table(rng8, total, rng8.choice([0.1, 0.2, 0.4])))
    # keep the total at most 2^31 - 1
    tables = [t for t in tables if sum(t) <= big]
    with open('tests/cpp/fixtures/fisher23.csv', 'w') as f:
        f.write('# written by tools/gen_fisher23_fixtures.py\n')
        f.write('x11,x12,x13,x21,x22,x23,ties,log_p,log_p_mid,p,p_mid\n')
        for i, t in enumerate(tables):
            f.write(row(t))
            if i % 2000 == 0:
                print(i, len(tables), file=sys.stderr)


if __name__ == '__main__':
    main()
