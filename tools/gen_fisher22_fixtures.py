#!/usr/bin/python3
"""Reference p-values of the two-sided Fisher exact test for 2x2 tables.

Writes tests/testthat/fixtures/fisher22_reference.csv with the columns

    kind, a, b, c, d, ties, gap, p, p_mid, log_p, log_p_mid

for the table with rows (a, b) and (c, d).  The p-value is the minimum-
likelihood one: the sum of the hypergeometric probabilities of all tables
with the same margins whose probability is <= that of the observed table.
The mid-p-value counts the observed table and every table exactly as
probable with weight 1/2.  `ties` is the number of other tables exactly as
probable as the observed one; `gap` is min |P/P0 - 1| over the tables that
are not tied (the distance of the nearest near-tie, 'inf' if none), which
says where a comparison that decides ties with a relative fudge can be
trusted.  p and p_mid are C99 hex floats (the exact value rounded once to a
double; 0x0p+0 when it underflows), log_p and log_p_mid hex floats of the
natural logarithm rounded once.

kind "exact": every table with a total of at most 20, and a few hundred
  random tables with totals up to 400, by exact rational arithmetic
  (fractions.Fraction, with ties decided on exact integers).
kind "large": chosen tables with totals from 1e4 up to 2^52 - 1, far tails
  whose p-value lies far below the smallest double included, and 60 random
  tables with totals from 1e3 to 1e8 and cells out to 40 standard
  deviations from the mode; log-
  probabilities from mpmath at 100 significant digits, the tables that
  count found by bisection on the log-concave probability, relative terms
  summed by their exact ratio recurrence (in integers scaled by 2^320, each
  step truncated once), ties decided exactly on integers.
kind "drift", written to tests/cpp/fixtures/fisher22_drift.csv: tables
  whose walks take 10^4 to 10^7 steps, the table (104693515, 82540743,
  113902909, 90462443) and a balanced one with a total near 2^41, and random
  tables with totals from 1e7 to 1e9 and from 2^40 to 2^52 - 1 near the
  mode, in moderate tails (p between about 1e-300 and 0.5) and far below
  the smallest double, computed as the "large" ones.

Run from the repository root:  /usr/bin/python3 tools/gen_fisher22_fixtures.py
"""
import math
import multiprocessing
import random
from fractions import Fraction

import mpmath
from mpmath import mp, mpf

from fisher22_random_tables import regime_tables

mp.dps = 100

OUT = "tests/testthat/fixtures/fisher22_reference.csv"
DRIFT_OUT = "tests/cpp/fixtures/fisher22_drift.csv"

# Fixed-point walks: 2^-320 per step, stopped at terms below 2^-133
# (about 1e-40) of the sum.
FIXED_BITS = 320
STOP_BITS = 133


def hexf(x):
    return float(x).hex()


# ---------------------------------------------------------------- exact
def exact_row(a, b, c, d):
    r1, r2, c1 = a + b, c + d, a + c
    lo, hi = max(0, c1 - r2), min(r1, c1)
    # P(x) * C(N, c1) = C(r1, x) C(r2, c1 - x): integers, compared exactly.
    w = {x: math.comb(r1, x) * math.comb(r2, c1 - x) for x in range(lo, hi + 1)}
    total = sum(w.values())
    w0 = w[a]
    le = sum(v for v in w.values() if v <= w0)
    ties = sum(1 for x, v in w.items() if v == w0 and x != a)
    gaps = [abs(Fraction(v, w0) - 1) for v in w.values() if v != w0]
    gap = float(min(gaps)) if gaps else math.inf
    p = Fraction(le, total)
    p_mid = p - Fraction((ties + 1) * w0, 2 * total)
    return ties, gap, p, p_mid


def log_fraction(f):
    return mpmath.log(mpf(f.numerator)) - mpmath.log(mpf(f.denominator))


def exact_rows():
    tables = []
    for n in range(0, 21):
        for a in range(n + 1):
            for b in range(n - a + 1):
                for c in range(n - a - b + 1):
                    tables.append((a, b, c, n - a - b - c))
    rng = random.Random(20240229)
    for _ in range(300):
        n = rng.randint(21, 400)
        cuts = sorted(rng.randint(0, n) for _ in range(3))
        tables.append((cuts[0], cuts[1] - cuts[0], cuts[2] - cuts[1], n - cuts[2]))
    rows = []
    for (a, b, c, d) in tables:
        ties, gap, p, p_mid = exact_row(a, b, c, d)
        rows.append(("exact", a, b, c, d, ties, gap, hexf(p), hexf(p_mid),
                     hexf(log_fraction(p)),
                     hexf(log_fraction(p_mid)) if p_mid > 0 else "-inf"))
    return rows


# ---------------------------------------------------------------- large
def log_prob(x, r1, r2, c1, n):
    """ln P(X11 = x) for margins r1, r2 (rows), c1 (first column)."""
    lg = lambda v: mpmath.loggamma(v + 1)
    return (lg(r1) + lg(r2) + lg(c1) + lg(n - c1) - lg(n)
            - lg(x) - lg(r1 - x) - lg(c1 - x) - lg(r2 - c1 + x))


def rising(lo, hi):
    """(lo + 1)(lo + 2)...hi, 1 if hi <= lo."""
    p = 1
    for k in range(lo + 1, hi + 1):
        p *= k
    return p


def exactly_tied(cells0, cells1):
    """prod cells0! == prod cells1! (same margins), on integers."""
    s0, s1 = sorted(cells0), sorted(cells1)
    if s0 == s1:
        return True
    if sum(abs(u - v) for u, v in zip(s0, s1)) > 200000:
        raise ValueError("tie too far apart to check exactly: %r %r" % (cells0, cells1))
    num = den = 1  # prod s0! / prod s1! = num / den
    for u, v in zip(s0, s1):
        if u > v:
            num *= rising(v, u)
        else:
            den *= rising(u, v)
    return num == den


def large_row(a, b, c, d):
    r1, r2, c1 = a + b, c + d, a + c
    n = r1 + r2
    lo, hi = max(0, c1 - r2), min(r1, c1)
    cells = lambda x: (x, r1 - x, c1 - x, r2 - c1 + x)
    lp = lambda x: log_prob(x, r1, r2, c1, n)
    l0 = lp(a)
    scale = abs(mpmath.loggamma(n + 1)) + 1
    eps = scale * mpf(10) ** -80

    def relation(x):
        """-1 less probable, 0 tied, +1 more probable than the observed."""
        diff = lp(x) - l0
        if abs(diff) <= eps:
            if not exactly_tied(cells(a), cells(x)):
                raise ValueError("near-tie not settled at this precision")
            return 0
        return 1 if diff > 0 else -1

    mode = ((r1 + 1) * (c1 + 1)) // (n + 2)
    mode = min(max(mode, lo), hi)

    # Boundaries: the more probable tables form an interval around the mode.
    def first_more(xa, xb, increasing):
        """On [xa, xb] where relation is monotone, the first (increasing) or
        last (decreasing) x that is more probable, or None."""
        if increasing:
            if relation(xb) <= 0:
                return None
            while xa < xb:
                mid = (xa + xb) // 2
                if relation(mid) > 0:
                    xb = mid
                else:
                    xa = mid + 1
            return xa
        if relation(xa) <= 0:
            return None
        while xa < xb:
            mid = (xa + xb + 1) // 2
            if relation(mid) > 0:
                xa = mid
            else:
                xb = mid - 1
        return xa

    left = first_more(lo, mode, True)
    right = first_more(mode, hi, False)
    ties = 0
    # Relative terms of the counted tables: below `left` and above `right`
    # (everything if none is more probable), walked outwards from the
    # boundary by the exact ratio recurrence until they no longer matter.
    def walk(x, step, stop):
        if x is None or (step < 0 and x < lo) or (step > 0 and x > hi):
            return mpf(0), 0
        # The terms relative to the first one, t_0 = P(x) / P(a), as
        # integers scaled by 2^FIXED_BITS: each step truncates by less than
        # one unit, 2^-FIXED_BITS t_0, far below what the sums need (and
        # twenty times faster than mpf arithmetic for the long walks of
        # large totals).
        t0 = mpmath.exp(lp(x) - l0)
        t = 1 << FIXED_BITS
        s, k, steps = 0, 0, 0
        while True:
            # Only the two tables next to the boundary can be tied with the
            # observed one (the ratio P(x+1)/P(x) falls strictly).
            if steps < 2 and x != a and relation(x) == 0:
                k += 1
            steps += 1
            s += t
            if x == stop or t < (s >> STOP_BITS):
                break
            if step < 0:  # P(x - 1) / P(x)
                t = t * (x * (r2 - c1 + x)) // ((r1 - x + 1) * (c1 - x + 1))
            else:         # P(x + 1) / P(x)
                t = t * ((r1 - x) * (c1 - x)) // ((x + 1) * (r2 - c1 + x + 1))
            x += step
        return t0 * mpf(s) / mpf(2) ** FIXED_BITS, k

    s_left, k_left = walk(left - 1 if left is not None else None, -1, lo)
    s_right, k_right = walk(right + 1 if right is not None else None, +1, hi)
    if left is None:
        p = mpf(1)
        # Ties of a mode: tables as probable as the observed one.
        ties = sum(1 for x in range(max(lo, a - 2), min(hi, a + 2) + 1)
                   if x != a and relation(x) == 0)
        p_mid = 1 - (ties + 1) * mpmath.exp(l0) / 2
        log_p = mpf(0)
        log_p_mid = mpmath.log(p_mid)
    else:
        ties = k_left + k_right
        s = s_left + s_right
        log_p = l0 + mpmath.log(s)
        log_p_mid = l0 + mpmath.log(s - mpf(ties + 1) / 2)
        p = mpmath.exp(log_p)
        p_mid = mpmath.exp(log_p_mid)
    return ("large", a, b, c, d, ties, "nan", hexf(p), hexf(p_mid),
            hexf(log_p), hexf(log_p_mid))


LARGE_TABLES = [
    # far tails: p far below the smallest double
    (0, 10**6, 10**6, 0),
    (10**6, 0, 0, 10**6),
    (0, 1000, 1000, 0),
    (3, 10**6, 10**6, 7),
    (10, 999990, 10**6, 5),
    (1000, 10**9, 10**9, 2000),
    (12345, 10**9 - 12345, 10**9 - 23456, 23456),
    (1, 2**51 - 1, 2**51 - 1, 0),
    (7, 2**50, 2**50 + 3, 2**51 - 11),
    # near the mode and moderate tails, totals 1e4 .. 1e9
    (2600, 2400, 2400, 2600),
    (520, 480, 470, 530),
    (250500, 249500, 249500, 250500),
    (251000, 249000, 249000, 251000),
    (10, 20, 500000, 500000),
    (249_990_000, 250_010_000, 250_010_000, 249_990_000),
    (250_050_000, 249_950_000, 249_950_000, 250_050_000),
    # tiny margins with totals up to 2^52 - 1
    (3, 5, 2, 2**52 - 11),
    (40, 2, 1, 2**52 - 44),
    (0, 7, 9, 2**52 - 17),
    (12, 0, 0, 2**52 - 13),
    (5, 3, 2**40, 2**52 - 2**40 - 9),
    (2**20, 2**20 + 5000, 2**30, 2**52 - 2**30 - 2**21 - 5001),
    # either side of 2^35, where the log-factorials switch precision
    (40, 2**33, 2**33, 2**34 - 41),
    (40, 2**33, 2**33, 2**34 - 40),
    (30000, 2**33, 2**33, 2**34 - 30001),
    (30000, 2**33, 2**33, 2**34 - 30000),
    (2**32 - 70000, 2**32, 2**32 + 1, 2**33 + 69998),
    (2**32 - 70000, 2**32, 2**32 + 1, 2**33 + 69999),
    # exact mirror ties in the far tail
    (0, 5000, 5000, 0),
    (5000, 0, 0, 5000),
    (0, 2**33, 2**33, 0),
    (2**33, 0, 0, 2**33),
]


def random_large_tables(count, seed):
    """Tables with totals log-uniform in [1e3, 1e8] and random margins, the
    first cell from the mode out to 40 standard deviations."""
    rng = random.Random(seed)
    tables = []
    while len(tables) < count:
        n = int(10 ** rng.uniform(3, 8))
        r1 = rng.randint(1, n - 1)
        c1 = rng.randint(1, n - 1)
        lo, hi = max(0, c1 - (n - r1)), min(r1, c1)
        mean = r1 * c1 / n
        sd = math.sqrt(max(mean * (1 - r1 / n) * (1 - c1 / n), 1e-9))
        x = int(round(mean + rng.choice((-1, 1)) * rng.uniform(0, 40) * sd))
        if not lo <= x <= hi:
            continue
        tables.append((x, r1 - x, c1 - x, n - r1 - c1 + x))
    return tables


# ---------------------------------------------------------------- drift
# Long walks: totals from 1e7 to 1e9 and from 2^40 to 2^52 - 1, where a walk
# over the line takes 10^4 to 10^6 steps and the cells' products exceed
# 2^53, so that any systematic rounding of a ratio recurrence adds up.
DRIFT_TABLES = [
    (104693515, 82540743, 113902909, 90462443),  # p about 8.76e-284
    (2**39 + 123457, 2**39 - 98765, 2**39 - 200001, 2**39 + 177777),  # balanced
]

def drift_centre(n, r1, c1):
    """Expectation and standard deviation of the first cell (odds ratio 1)."""
    mean = r1 * c1 / n
    return mean, math.sqrt(mean * (1 - r1 / n) * (1 - c1 / n))


def any_presentation(rng, t):
    """Any of the eight presentations of the table."""
    if rng.random() < 0.5:
        t = (t[3], t[1], t[2], t[0])
    if rng.random() < 0.5:
        t = (t[0], t[2], t[1], t[3])
    if rng.random() < 0.5:
        t = (t[1], t[0], t[3], t[2])
    return t


def random_drift_tables(count, seed, log2_lo, log2_hi, sd_range=None):
    """count tables per regime of fisher22_random_tables (totals log-uniform
    in [2^log2_lo, 2^log2_hi), the first cell around its expectation),
    each in any of its presentations."""
    rng = random.Random(seed)
    return [t for _, t in regime_tables(rng, count, log2_lo, log2_hi, sd_range,
                                        drift_centre, any_presentation)]


def drift_row(t):
    return ("drift",) + large_row(*t)[1:]


def drift_tables():
    return (DRIFT_TABLES
            + random_drift_tables(15, 11, math.log2(1e7), math.log2(1e9))
            + random_drift_tables(10, 12, 40, 52, (2e3, 1e5)))


def write_csv(path, rows):
    with open(path, "w") as f:
        f.write("# written by tools/gen_fisher22_fixtures.py; rerun it to regenerate\n")
        f.write("kind,a,b,c,d,ties,gap,p,p_mid,log_p,log_p_mid\n")
        for r in rows:
            f.write(",".join(str(v) for v in r) + "\n")
    print("%d rows written to %s" % (len(rows), path))


def main():
    rows = exact_rows()
    for t in LARGE_TABLES + random_large_tables(60, 7):
        rows.append(large_row(*t))
    write_csv(OUT, rows)
    with multiprocessing.Pool() as pool:
        drift = pool.map(drift_row, drift_tables(), chunksize=1)
    write_csv(DRIFT_OUT, drift)


if __name__ == "__main__":
    main()
