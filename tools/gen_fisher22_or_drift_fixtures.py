#!/usr/bin/python3
"""Reference tails of the 2x2 tests under an odds ratio for tables whose
walks are long: totals from 1e7 to 1e9 and from 2^40 to 2^52 - 1.

Writes tests/cpp/fixtures/fisher22_or_drift.csv with the columns

    totals, regime, a, b, c, d, psi, lower, lower_mid, upper, upper_mid, two, two_mid,
    log_lower, log_lower_mid, log_upper, log_upper_mid, log_two, log_two_mid

for the table (a, b) over (c, d), whose cell a follows Fisher's noncentral
hypergeometric distribution with the odds ratio psi (a double, written as a
C99 hex float and used exactly as the rational it is):

    P(x) proportional to psi^x / (x! (r1 - x)! (c1 - x)! (r2 - c1 + x)!).

lower = P(X <= a), upper = P(X >= a), two = the total probability of the
tables at most as probable as the observed one (minimum likelihood); the
mid forms count the observed table with weight 1/2.  Tables with another
table within e^(+-1e-25) of the observed one are drawn again, so no table
here has a tie (ties are covered by gen_fisher22_or_fixtures.py).  Values
are hex floats of the value rounded once (0x0p+0 below 2^-1075), logs the
natural logarithm rounded once.

`totals` is 0 for totals from 1e7 to 1e9, 1 for 2^40 to 2^52 - 1, 2 for
the two tables of gen_fisher22_fixtures.py's long-walk set, which come
under every odds ratio; `regime` places the cell a near the mode (0: 0 to
2 standard deviations), in a moderate tail (1: 1 to 36) or far below the
smallest double (2: 40 to 150), 3 for the two named tables.

Method: ln(P(y) / P(m)), m the mode, from mpmath loggamma at 60 digits
(absolute error near 1e-40 at a total of 2^52); the sums by the exact
ratio recurrence in integers scaled by 2^320 (each step truncates once,
2^-320 of the walk's first term), every walk going away from the mode and
stopped once its term is below 2^-133 of its sum.  The boundary of the
two-sided p-value on the far side of the mode is found by bisection on the
log-concave probability.

Run from the repository root (about a minute on 16 cores):
    /usr/bin/python3 tools/gen_fisher22_or_drift_fixtures.py
"""
import math
import multiprocessing
import random
from fractions import Fraction

from mpmath import mp, mpf

from fisher22_random_tables import regime_tables

OUT = "tests/cpp/fixtures/fisher22_or_drift.csv"
FIXED_BITS = 320
STOP_BITS = 133
PSIS = [1e-3, 0.5, 1.0, 3.0, 1e4]
REGIME_CODES = {"mode": 0, "moderate": 1, "deep": 2}
NAMED = [
    (104693515, 82540743, 113902909, 90462443),
    (2**39 + 123457, 2**39 - 98765, 2**39 - 200001, 2**39 + 177777),
]
HEADER = ["totals", "regime", "a", "b", "c", "d", "psi", "lower", "lower_mid", "upper",
          "upper_mid", "two", "two_mid", "log_lower", "log_lower_mid",
          "log_upper", "log_upper_mid", "log_two", "log_two_mid"]


class NearTie(Exception):
    pass


class Line:
    def __init__(self, a, b, c, d, psi):
        self.a = a
        self.r1, self.r2, self.c1 = a + b, c + d, a + c
        self.lo, self.hi = max(0, self.c1 - self.r2), min(self.r1, self.c1)
        fr = Fraction(psi)
        self.P, self.Q = fr.numerator, fr.denominator
        self.lpsi = mp.log(mpf(self.P)) - mp.log(mpf(self.Q))

    def num_up(self, x):  # P(x + 1) / P(x) = num_up / den_up
        return self.P * (self.r1 - x) * (self.c1 - x)

    def den_up(self, x):
        return self.Q * (x + 1) * (self.r2 - self.c1 + x + 1)

    def mode(self, guess):
        """The largest x with P(x) >= P(x - 1), from a guess, exactly."""
        m = max(self.lo, min(self.hi, guess))
        while m < self.hi and self.num_up(m) >= self.den_up(m):
            m += 1
        while m > self.lo and self.num_up(m - 1) < self.den_up(m - 1):
            m -= 1
        return m

    def lw(self, x):
        """ln of the unnormalised weight of x."""
        lg = mp.loggamma
        return (x * self.lpsi - lg(x + 1) - lg(self.r1 - x + 1)
                - lg(self.c1 - x + 1) - lg(self.r2 - self.c1 + x + 1))

    def walk(self, x, step):
        """sum of P(y) / P(x) over y = x + step, x + 2 step, ... (away from
        the mode), as an mpf."""
        t = 1 << FIXED_BITS
        s = 0
        P, Q, r1, c1, g = self.P, self.Q, self.r1, self.c1, self.r2 - self.c1
        while True:
            if step > 0:
                if x >= self.hi:
                    break
                t = t * (P * (r1 - x) * (c1 - x)) // (Q * (x + 1) * (g + x + 1))
                x += 1
            else:
                if x <= self.lo:
                    break
                t = t * (Q * x * (g + x)) // (P * (r1 - x + 1) * (c1 - x + 1))
                x -= 1
            s += t
            if t == 0 or t < (s >> STOP_BITS):
                break
        return mpf(s) / mpf(2) ** FIXED_BITS


def mode_guess(r1, r2, c1, psi):
    if psi == 1.0:
        return int((r1 + 1) * (c1 + 1) / (r1 + r2 + 2))
    e = (r1 + c1) * psi + (r2 - c1)
    rad = max(e * e + 4 * (1 - psi) * psi * r1 * c1, 0.0)
    if e >= 0:
        x = 2 * psi * r1 * c1 / (e + math.sqrt(rad))
    else:
        x = (math.sqrt(rad) - e) / (2 * (1 - psi))
    return int(x)


def mode_sd(r1, r2, c1, m):
    cells = [m, r1 - m, c1 - m, r2 - c1 + m]
    return 1.0 / math.sqrt(sum(1.0 / max(v, 1) for v in cells))


def row(args):
    (totals, regime), (a, b, c, d), psi = args
    mp.dps = 60
    line = Line(a, b, c, d, psi)
    m = line.mode(mode_guess(line.r1, line.r2, line.c1, psi))
    lm = line.lw(m)
    s_total = 1 + line.walk(m, -1) + line.walk(m, 1)
    la = line.lw(a)
    p_a = mp.exp(la - lm) / s_total
    if a <= m:
        lower = p_a * (1 + line.walk(a, -1))
        upper = 1 - lower + p_a
    else:
        upper = p_a * (1 + line.walk(a, 1))
        lower = 1 - upper + p_a

    def rel(y):  # ln(P(y) / P(a)), with near-ties refused
        v = line.lw(y) - la
        if abs(v) < mpf(10) ** -25:
            raise NearTie()
        return v

    for y in (a - 1, a + 1):
        if line.lo <= y <= line.hi:
            rel(y)
    up_less = a == line.hi or rel(a + 1) < 0
    down_less = a == line.lo or rel(a - 1) < 0
    if up_less and down_less:
        two = mpf(1)
    else:
        own = -1 if a < m else 1
        if own < 0:
            lo_, hi_ = m + 1, line.hi
        else:
            lo_, hi_ = line.lo, m - 1
        other = mpf(0)
        if lo_ <= hi_:
            far_end = hi_ if own < 0 else lo_
            if rel(far_end) < 0:
                # The table nearest the mode on the far side that counts.
                inner, outer = (lo_, hi_) if own < 0 else (hi_, lo_)
                if rel(inner) < 0:
                    yb = inner
                else:
                    # rel(inner) > 0 >= rel(outer): bisect.
                    u, v = inner, outer
                    while abs(u - v) > 1:
                        mid = (u + v) // 2
                        if rel(mid) < 0:
                            v = mid
                        else:
                            u = mid
                    yb = v
                rel(yb + own)  # its neighbour towards the mode: no near-tie
                other = mp.exp(rel(yb)) * (1 + line.walk(yb, -own))
        two = p_a * (1 + line.walk(a, own) + other)
    vals = [lower, lower - p_a / 2, upper, upper - p_a / 2, two, two - p_a / 2]
    plain = [hexf(v) if v > mpf(2) ** -1075 else "0x0p+0" for v in vals]
    logs = [hexf(mp.log(v)) for v in vals]
    return [totals, regime, a, b, c, d, psi.hex()] + plain + logs


def hexf(x):
    return float(x).hex()


def random_tables(rng, count, log2_lo, log2_hi, psi, sd_range, label):
    """count tables per regime of fisher22_random_tables (totals log-uniform
    in [2^log2_lo, 2^log2_hi)), the first cell around the mode under psi;
    lines whose spread at the mode is outside [50, 4e5] are drawn again."""
    def centre(n, r1, c1):
        r2 = n - r1
        m = Line(0, r1, c1, r2 - c1, psi).mode(mode_guess(r1, r2, c1, psi))
        sd = mode_sd(r1, r2, c1, m)
        return None if sd > 4e5 or sd < 50 else (m, sd)

    def present(rng, t):
        # any of the presentations with the same x11 line
        if rng.random() < 0.5:
            t = (t[0], t[2], t[1], t[3])
        return t

    return [((label, REGIME_CODES[regime]), t, psi) for regime, t in
            regime_tables(rng, count, log2_lo, log2_hi, sd_range, centre, present)]


def tables():
    rng = random.Random(20261221)
    out = []
    for psi in PSIS:
        out += random_tables(rng, 6, math.log2(1e7), math.log2(1e9), psi, None, 0)
        out += random_tables(rng, 6, 40, 52, psi, (2e3, 1e5), 1)
        for t in NAMED:
            out.append(((2, 3), t, psi))
    return out


def safe_row(args):
    try:
        return row(args)
    except NearTie:
        return None


def main():
    todo = tables()
    with multiprocessing.Pool() as pool:
        rows = pool.map(safe_row, todo, chunksize=1)
    rows = [r for r in rows if r is not None]
    with open(OUT, "w") as f:
        f.write("# written by tools/gen_fisher22_or_drift_fixtures.py; rerun it to regenerate\n")
        f.write(",".join(HEADER) + "\n")
        for r in rows:
            f.write(",".join(str(v) for v in r) + "\n")
    print("%d rows written to %s (%d dropped as near-ties)" % (len(rows), OUT,
                                                             len(todo) - len(rows)))


if __name__ == "__main__":
    main()
