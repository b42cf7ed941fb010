#!/usr/bin/python3
"""Reference values for the 2x2 tests under a given odds ratio and for the
conditional odds-ratio estimate and its exact interval.

For the table (a, b) over (c, d) the cell a, given all margins, follows
Fisher's noncentral hypergeometric distribution: with r1 = a + b,
r2 = c + d, c1 = a + c and the odds ratio psi = p / q,

    P(x) proportional to C(r1, x) C(r2, c1 - x) psi^x,
    max(0, c1 - r2) <= x <= min(r1, c1).

Writes

tests/cpp/fixtures/fisher22_or_tails.csv, columns
    kind, a, b, c, d, p, q, psi, ties, gap, lower, lower_mid, upper,
    upper_mid, log_lower, log_lower_mid, log_upper, log_upper_mid,
    two, two_mid, log_two, log_two_mid
  The one-sided tails are those under the double psi = fl(p / q) (the
  kernel takes a double), written as a C99 hex float and used exactly; the
  two-sided p-values are those under the exact quotient p / q (the kernel
  takes a TripleDouble quotient, 2^-159 close to it).  lower = P(X <= a),
  upper = P(X >= a), their mid forms count P(X = a) with weight 1/2; two is
  the minimum-likelihood p-value, the total probability of the tables at
  most as probable as the observed one, and two_mid counts the observed
  table and the `ties` other tables exactly as probable with weight 1/2.
  `gap` is min |ln(P(y) / P(a))| over the tables that are not tied ('inf'
  when there are none): how close the nearest near-tie comes.  Values are
  hex floats, the exact value rounded once to a double (0x0p+0 when it
  underflows); logs are the natural logarithm rounded once.

  kind "exact": exact integer arithmetic (the weights are integers once
    multiplied by q^(hi - x)); every table with a total up to 10 under
    psi = 1, 2, 1/3 and 3/2; 400 random tables with totals up to 400; far
    tails with totals up to 3000, p-values down to 1e-900; tables with ties
    under 2, 3, 1/2, 1/3, 3/2, 4/9 and 6.
  kind "large": totals from 1e4 to 6e10 (beyond 2^35, where the kernels
    switch to TripleDouble log-factorials), the cell up to 40 standard
    deviations from the mode; mpmath at 40 digits, log-probabilities from
    loggamma, sums by the exact ratio recurrence taken from the mode
    outwards until the terms fall below 1e-25 of the sum, the boundary of
    the two-sided p-value found by bisection on the log-concave
    probability, near-ties (|ln ratio| < 1e-20) settled on integers.  Two
    rows have an adjacent exact tie with cells beyond 2^32 and 2^34 under
    psi = 2.  Exact rows also cover odds ratios at the ends of the supported
    range, 2^-1022 to 2^1022.

tests/cpp/fixtures/odds_ratio.csv, columns
    kind, a, b, c, d, alpha_lower, alpha_upper, estimate, lower, upper
  estimate: the psi with E_psi[X] = a; upper: the psi with
  P_psi(X <= a) = alpha_upper; lower: the psi with P_psi(X >= a) =
  alpha_lower; each by mpmath.findroot at 110 digits on ln psi, from the
  exact conditional distribution (sums over the whole support, or over the
  stretch around the mode beyond which the terms fall below 1e-120 of the
  sum).  0 and inf where the limit is at the end of the range.  Hex floats.

tests/testthat/fixtures/fisher22_or_reference.csv: a subset of both files
  for the R tests of the entry functions (same columns, the two files
  stacked with a column `file`).

Run from the repository root:
    /usr/bin/python3 tools/gen_fisher22_or_fixtures.py [tails] [odds]
(both parts by default; the R subset is rebuilt from the two files every
time).  The tails take about half an hour on 16 cores, the odds ratios a
few minutes.
"""
import math
import multiprocessing
import random
import sys
from fractions import Fraction

from mpmath import mp, mpf

TAILS = "tests/cpp/fixtures/fisher22_or_tails.csv"
ODDS = "tests/cpp/fixtures/odds_ratio.csv"
R_FIXTURE = "tests/testthat/fixtures/fisher22_or_reference.csv"


def hexf(x):
    return float(x).hex()


def support(a, b, c, d):
    r1, r2, c1 = a + b, c + d, a + c
    return r1, r2, c1, max(0, c1 - r2), min(r1, c1)


def log_fraction(fr):
    """ln of a positive Fraction, rounded once to a double."""
    with mp.workprec(200):
        return float(mp.log(mpf(fr.numerator)) - mp.log(mpf(fr.denominator)))


def frac_to_hex(fr):
    return hexf(fr)  # Fraction.__float__ rounds correctly, subnormals included


# ------------------------------------------------------------------ exact
def exact_weights(a, b, c, d, p, q):
    """Integer weights C(r1,x) C(r2,c1-x) p^x q^(hi-x) over the support."""
    r1, r2, c1, lo, hi = support(a, b, c, d)
    w = {}
    for x in range(lo, hi + 1):
        w[x] = math.comb(r1, x) * math.comb(r2, c1 - x) * p ** x * q ** (hi - x)
    return w


def one_sided_exact(a, b, c, d, psi_double):
    fr = Fraction(psi_double)
    w = exact_weights(a, b, c, d, fr.numerator, fr.denominator)
    total = sum(w.values())
    low = sum(v for x, v in w.items() if x <= a)
    up = sum(v for x, v in w.items() if x >= a)
    w0 = w[a]
    vals = [Fraction(low, total), Fraction(2 * low - w0, 2 * total),
            Fraction(up, total), Fraction(2 * up - w0, 2 * total)]
    return vals


def two_sided_exact(a, b, c, d, p, q):
    w = exact_weights(a, b, c, d, p, q)
    total = sum(w.values())
    w0 = w[a]
    le = sum(v for v in w.values() if v <= w0)
    ties = sum(1 for v in w.values() if v == w0) - 1
    gap = math.inf
    for v in w.values():
        if v != w0:
            g = abs(math.log(v) - math.log(w0)) if v > 0 else math.inf
            gap = min(gap, g)
    return (Fraction(le, total), Fraction(2 * le - (ties + 1) * w0, 2 * total),
            ties, gap)


def exact_row(kind, a, b, c, d, p, q):
    psi = p / q
    one = one_sided_exact(a, b, c, d, psi)
    two, two_mid, ties, gap = two_sided_exact(a, b, c, d, p, q)
    vals = one + [two, two_mid]
    logs = [log_fraction(v) if v > 0 else -math.inf for v in vals]
    return {
        "kind": kind, "a": a, "b": b, "c": c, "d": d, "p": p, "q": q,
        "psi": hexf(psi), "ties": ties, "gap": gap,
        "lower": frac_to_hex(vals[0]), "lower_mid": frac_to_hex(vals[1]),
        "upper": frac_to_hex(vals[2]), "upper_mid": frac_to_hex(vals[3]),
        "log_lower": hexf(logs[0]), "log_lower_mid": hexf(logs[1]),
        "log_upper": hexf(logs[2]), "log_upper_mid": hexf(logs[3]),
        "two": frac_to_hex(vals[4]), "two_mid": frac_to_hex(vals[5]),
        "log_two": hexf(logs[4]), "log_two_mid": hexf(logs[5]),
    }


# ------------------------------------------------------------------ mpmath
class Line:
    """The line of x = x11 in mpmath: log-weights and ratio walks."""

    def __init__(self, a, b, c, d, psi):
        self.a = a
        self.r1, self.r2, self.c1, self.lo, self.hi = support(a, b, c, d)
        self.psi = psi  # mpf or Fraction-valued mpf
        self.lpsi = mp.log(psi)

    def lf(self, x):
        r1, r2, c1 = self.r1, self.r2, self.c1
        return (x * self.lpsi - mp.loggamma(x + 1) - mp.loggamma(r1 - x + 1)
                - mp.loggamma(c1 - x + 1) - mp.loggamma(r2 - c1 + x + 1))

    def up(self, x):  # P(x + 1) / P(x)
        r1, r2, c1 = self.r1, self.r2, self.c1
        return self.psi * (r1 - x) * (c1 - x) / ((x + 1) * (r2 - c1 + x + 1))

    def mode(self):
        # Start from the root of the quadratic in floats, then exact steps
        # on the ratio (in mpmath, far more precise than needed to order
        # the integers).
        r1, r2, c1 = self.r1, self.r2, self.c1
        psi = float(self.psi)
        if abs(psi - 1.0) < 1e-12:
            x = (r1 + 1) * (c1 + 1) / (r1 + r2 + 2)
        else:
            e = (r1 + c1) * psi + (r2 - c1)
            rad = e * e + 4 * (1 - psi) * psi * r1 * c1
            x = 2 * psi * r1 * c1 / (e + math.sqrt(max(rad, 0.0))) if e >= 0 else \
                (math.sqrt(max(rad, 0.0)) - e) / (2 * (1 - psi))
        m = max(self.lo, min(self.hi, int(x)))
        while m < self.hi and self.up(m) >= 1:
            m += 1
        while m > self.lo and self.up(m - 1) < 1:
            m -= 1
        return m

    def walk(self, x, t, direction, stop):
        """sum of t * P(y) / P(x) for y = x + direction, ... to the end."""
        s = mpf(0)
        while True:
            if direction > 0:
                if x >= self.hi:
                    break
                t = t * self.up(x)
                x += 1
            else:
                if x <= self.lo:
                    break
                t = t / self.up(x - 1)
                x -= 1
            s += t
            if t < s * stop and t < stop:
                # terms fall geometrically beyond the mode
                if (direction > 0 and x > self.m) or (direction < 0 and x < self.m):
                    break
        return s


def large_row(a, b, c, d, p, q, exact_tie=None):
    mp.dps = 40
    stop = mpf(10) ** -25
    psi_double = p / q
    # One-sided under the double psi, two-sided under p / q.
    out = {"kind": "large", "a": a, "b": b, "c": c, "d": d, "p": p, "q": q,
           "psi": hexf(psi_double)}

    line1 = Line(a, b, c, d, mpf(Fraction(psi_double).numerator) /
                 mpf(Fraction(psi_double).denominator))
    m1 = line1.mode()
    line1.m = m1
    s_total = 1 + line1.walk(m1, mpf(1), 1, stop) + line1.walk(m1, mpf(1), -1, stop)
    l_obs = line1.lf(a) - line1.lf(m1)  # ln P(a) / P(mode)
    p0 = mp.exp(l_obs) / s_total
    # The tail on the observed table's side of the mode is walked (away
    # from the mode: short), the other one is its complement (at 40 digits
    # nothing cancels that matters for a double).
    if a < m1:
        below = line1.walk(a, mpf(1), -1, stop) * mp.exp(l_obs) / s_total
        above = 1 - below - p0
    else:
        above = line1.walk(a, mpf(1), 1, stop) * mp.exp(l_obs) / s_total
        below = 1 - above - p0
    vals = [below + p0, below + p0 / 2, above + p0, above + p0 / 2]

    line2 = Line(a, b, c, d, mpf(p) / mpf(q))
    m2 = line2.mode()
    line2.m = m2
    s2 = 1 + line2.walk(m2, mpf(1), 1, stop) + line2.walk(m2, mpf(1), -1, stop)
    l0 = line2.lf(a)
    lm = line2.lf(m2)

    def diff(y):
        return line2.lf(y) - l0

    def tie_exact(y):
        # P(y) / P(a) = 1 exactly?  A product of |y - a| integer ratios.
        if abs(y - a) > 400:
            raise ValueError("near-tie too far to settle exactly")
        num, den = 1, 1
        x = a
        step = 1 if y > a else -1
        r1, r2, c1 = line2.r1, line2.r2, line2.c1
        while x != y:
            if step > 0:
                num *= p * (r1 - x) * (c1 - x)
                den *= q * (x + 1) * (r2 - c1 + x + 1)
                x += 1
            else:
                num *= q * x * (r2 - c1 + x)
                den *= p * (r1 - x + 1) * (c1 - x + 1)
                x -= 1
        return num == den, num < den

    def counts(y):
        """(counted, tie): P(y) <= P(a), and P(y) = P(a)."""
        dl = diff(y)
        # lf carries about 1e-40 ln N! of rounding: anything within 1e-20
        # is settled exactly.
        if abs(dl) > mpf(10) ** -20:
            return dl < 0, False
        tie, less = tie_exact(y)
        return tie or less, tie

    p_obs = mp.exp(l0 - lm) / s2
    ties = 0
    gap = mpf("inf")
    up_n = counts(a + 1) if a < line2.hi else (True, False)
    down_n = counts(a - 1) if a > line2.lo else (True, False)
    if up_n[0] and down_n[0]:
        # a is a mode: every table is at most as probable.
        ties = int(up_n[1] and a < line2.hi) + int(down_n[1] and a > line2.lo)
        for y, n in ((a + 1, up_n), (a - 1, down_n)):
            if line2.lo <= y <= line2.hi and not n[1]:
                gap = min(gap, abs(diff(y)))
        two = mpf(1)
        two_mid = 1 - (ties + 1) * p_obs / 2
    else:
        # The counted tables: a and its own tail away from the mode, and a
        # tail on the other side of the mode, [yb, hi] or [lo, yb].
        if a < m2:
            own_dir, side, lo_, hi_ = -1, 1, m2 + 1, line2.hi
        else:
            own_dir, side, lo_, hi_ = 1, -1, line2.lo, m2 - 1
        yb = None
        if lo_ <= hi_:
            if side > 0 and counts(hi_)[0]:
                L, H = lo_ - 1, hi_
                if counts(lo_)[0]:
                    H = lo_
                else:
                    L = lo_
                    while H - L > 1:
                        mid = (L + H) // 2
                        if counts(mid)[0]:
                            H = mid
                        else:
                            L = mid
                yb = H
            elif side < 0 and counts(lo_)[0]:
                L, H = lo_, hi_ + 1
                if counts(hi_)[0]:
                    L = hi_
                else:
                    H = hi_
                    while H - L > 1:
                        mid = (L + H) // 2
                        if counts(mid)[0]:
                            L = mid
                        else:
                            H = mid
                yb = L
        candidates = [a - 1, a + 1]
        if yb is not None:
            candidates += [yb, yb - side]
        elif lo_ <= hi_:
            candidates.append(hi_ if side > 0 else lo_)
        for y in set(candidates):
            if y < line2.lo or y > line2.hi or y == a:
                continue
            tie = counts(y)[1]
            if tie:
                ties += 1
            else:
                gap = min(gap, abs(diff(y)))
        own = 1 + line2.walk(a, mpf(1), own_dir, stop)
        other = mpf(0)
        if yb is not None:
            other = (1 + line2.walk(yb, mpf(1), side, stop)) * mp.exp(diff(yb))
        two = (own + other) * p_obs
        two_mid = two - (ties + 1) * p_obs / 2
    if exact_tie is not None:
        assert ties == exact_tie, (a, b, c, d, ties)
    vals += [two, two_mid]
    out["ties"] = ties
    out["gap"] = float(gap) if gap != mpf("inf") else math.inf
    names = ["lower", "lower_mid", "upper", "upper_mid", "two", "two_mid"]
    for name, v in zip(names, vals):
        v = mpf(v)
        out[name] = hexf(v) if v > mpf(2) ** -1075 else "0x0p+0"
        out["log_" + name] = hexf(mp.log(v))
    return out


# ------------------------------------------------------------ odds ratio
def or_row(kind, a, b, c, d, alpha_lower, alpha_upper):
    mp.dps = 110
    r1, r2, c1, lo, hi = support(a, b, c, d)
    eps = mpf(10) ** -120

    def stats(theta):
        """(mean, P(X <= a), P(X >= a)) under psi = exp(theta)."""
        psi = mp.exp(theta)

        def up(x):
            return psi * (r1 - x) * (c1 - x) / ((x + 1) * (r2 - c1 + x + 1))
        # mode
        fpsi = float(psi) if psi < mpf(10) ** 300 and psi > mpf(10) ** -300 else None
        if fpsi is None:
            m = hi if psi > 1 else lo
        else:
            e = (r1 + c1) * fpsi + (r2 - c1)
            if abs(fpsi - 1) < 1e-9:
                x0 = (r1 + 1) * (c1 + 1) / (r1 + r2 + 2)
            else:
                rad = max(e * e + 4 * (1 - fpsi) * fpsi * r1 * c1, 0.0)
                x0 = 2 * fpsi * r1 * c1 / (e + math.sqrt(rad)) if e >= 0 else \
                    (math.sqrt(rad) - e) / (2 * (1 - fpsi))
            m = max(lo, min(hi, int(x0) if math.isfinite(x0) else lo))
        while m < hi and up(m) >= 1:
            m += 1
        while m > lo and up(m - 1) < 1:
            m -= 1
        tot = mpf(1)
        mean = mpf(m)
        low = mpf(1) if m <= a else mpf(0)
        upp = mpf(1) if m >= a else mpf(0)
        t = mpf(1)
        x = m
        while x < hi:
            t *= up(x)
            x += 1
            tot += t
            mean += x * t
            if x <= a:
                low += t
            if x >= a:
                upp += t
            if t < eps * tot:
                break
        t = mpf(1)
        x = m
        while x > lo:
            t /= up(x - 1)
            x -= 1
            tot += t
            mean += x * t
            if x <= a:
                low += t
            if x >= a:
                upp += t
            if t < eps * tot:
                break
        return mean / tot, low / tot, upp / tot

    def solve(f, guess):
        """The root of the monotone f in theta = ln psi: a bracket, then the
        Illinois variant of regula falsi until the bracket is below 1e-90
        (or f vanishes to 1e-105)."""
        lo_t, hi_t = guess - 1, guess + 1
        flo, fhi = f(lo_t), f(hi_t)
        k = 1
        while flo * fhi > 0:
            k *= 2
            lo_t, hi_t = guess - k, guess + k
            flo, fhi = f(lo_t), f(hi_t)
        x0, f0, x1, f1 = lo_t, flo, hi_t, fhi
        for _ in range(5000):
            x2 = (x0 * f1 - x1 * f0) / (f1 - f0)
            f2 = f(x2)
            if f2 == 0 or abs(f2) < mpf(10) ** -105:
                return x2
            if f2 * f1 < 0:
                x0, f0 = x1, f1
            else:
                f0 = f0 / 2
            x1, f1 = x2, f2
            if abs(x1 - x0) < mpf(10) ** -90:
                return x1
        raise ValueError("no convergence")

    h = math.log((a + .5) * (d + .5) / ((b + .5) * (c + .5)))
    if a == lo and b * c == 0 and a * d == 0:
        est = 1.0
    elif a == lo:
        est = 0.0
    elif a == hi:
        est = math.inf
    else:
        est = float(mp.exp(solve(lambda t: stats(t)[0] - a, h)))
    # upper limit: P(X <= a) = alpha_upper
    if a == hi or alpha_upper < 2.0 ** -24:
        upper = math.inf
    elif alpha_upper > 1 - 2.0 ** -24:
        upper = 0.0
    else:
        upper = float(mp.exp(solve(lambda t: stats(t)[1] - mpf(alpha_upper), h)))
    if a == lo or alpha_lower < 2.0 ** -24:
        lower = 0.0
    elif alpha_lower > 1 - 2.0 ** -24:
        lower = math.inf
    else:
        lower = float(mp.exp(solve(lambda t: stats(t)[2] - mpf(alpha_lower), h)))
    return {"kind": kind, "a": a, "b": b, "c": c, "d": d,
            "alpha_lower": hexf(alpha_lower), "alpha_upper": hexf(alpha_upper),
            "estimate": hexf(est), "lower": hexf(lower), "upper": hexf(upper)}


# ------------------------------------------------------------------ rows
PSIS = [(1, 1), (2, 1), (1, 3), (3, 2), (7, 5), (1, 10), (100, 1), (1, 1000),
        (13, 17), (1024, 1), (5, 4), (2, 3)]


def random_cell(rng, r1, r2, c1):
    lo, hi = max(0, c1 - r2), min(r1, c1)
    mean = r1 * c1 / max(r1 + r2, 1)
    sd = math.sqrt(max(mean * (1 - r1 / max(r1 + r2, 1)), 1.0))
    how = rng.random()
    if how < 0.3:
        x = rng.randint(lo, hi)
    elif how < 0.6:
        x = int(mean + rng.gauss(0, 1) * sd * 3)
    elif how < 0.8:
        x = rng.choice([lo, hi, lo + 1, hi - 1])
    else:
        x = int(mean + rng.gauss(0, 1) * sd * 30)
    return min(hi, max(lo, x))


def tail_rows():
    rng = random.Random(20240808)
    rows = []
    for p, q in [(1, 1), (2, 1), (1, 3), (3, 2)]:
        for n in range(11):
            for a in range(n + 1):
                for b in range(n + 1 - a):
                    for c in range(n + 1 - a - b):
                        rows.append(exact_row("exact", a, b, c, n - a - b - c, p, q))
    for _ in range(400):
        n = rng.randint(11, 400)
        r1 = rng.randint(0, n)
        c1 = rng.randint(0, n)
        x = random_cell(rng, r1, n - r1, c1)
        p, q = rng.choice(PSIS)
        rows.append(exact_row("exact", x, r1 - x, c1 - x, n - r1 - c1 + x, p, q))
    # Far tails: extreme cells of tables with totals up to 3000.
    for _ in range(60):
        n = rng.randint(400, 3000)
        r1 = rng.randint(n // 5, n - n // 5)
        c1 = rng.randint(n // 5, n - n // 5)
        r2 = n - r1
        lo, hi = max(0, c1 - r2), min(r1, c1)
        x = rng.choice([lo, hi, lo + rng.randint(0, 5), hi - rng.randint(0, 5)])
        p, q = rng.choice(PSIS)
        rows.append(exact_row("exact", x, r1 - x, c1 - x, r2 - c1 + x, p, q))
    for t in [(0, 600, 600, 0), (600, 0, 0, 600), (0, 1000, 1000, 0)]:
        for p, q in [(1, 1), (3, 1), (1, 7)]:
            rows.append(exact_row("exact", *t, p, q))
    # Ties under rational odds ratios.
    found = 0
    for p, q in [(2, 1), (3, 1), (1, 2), (1, 3), (3, 2), (4, 9), (6, 1)]:
        for n in range(2, 31):
            if found > 400:
                break
            for a in range(n + 1):
                for b in range(n + 1 - a):
                    for c in range(n + 1 - a - b):
                        d = n - a - b - c
                        if n > 12 and rng.random() > 0.08:
                            continue
                        w = exact_weights(a, b, c, d, p, q)
                        if sum(1 for v in w.values() if v == w[a]) > 1:
                            rows.append(exact_row("exact", a, b, c, d, p, q))
                            found += 1
    # Odds ratios at the ends of the supported range [2^-1022, 2^1022].
    for p, q in [(2 ** 900, 1), (1, 2 ** 1000), (2 ** 1022, 1), (1, 2 ** 1022), (1, 2 ** 600)]:
        for _ in range(16):
            n = rng.randint(1, 60) if _ < 12 else rng.randint(61, 400)
            r1 = rng.randint(0, n)
            c1 = rng.randint(0, n)
            x = random_cell(rng, r1, n - r1, c1)
            rows.append(exact_row("exact", x, r1 - x, c1 - x, n - r1 - c1 + x, p, q))
    # Large tables (computed in parallel below).  The cost of a reference
    # grows with the spread of the line, about the square root of the
    # smallest cell; tables whose spread exceeds 6000 are drawn again.
    large = []
    while len(large) < 34:
        n = int(10 ** rng.uniform(4, 9))
        r1 = rng.randint(n // 20, n - n // 20)
        c1 = rng.randint(n // 20, n - n // 20)
        r2 = n - r1
        p, q = rng.choice(PSIS)
        psi = p / q
        # the cell: around the mode under psi, out to 40 standard deviations
        lo, hi = max(0, c1 - r2), min(r1, c1)
        line = Line(0, r1, c1, r2 - c1, mpf(psi))
        line.r1, line.r2, line.c1, line.lo, line.hi = r1, r2, c1, lo, hi
        mode = line.mode()
        sd = math.sqrt(max(1.0, 1.0 / (1.0 / max(mode, 1) + 1.0 / max(r1 - mode, 1) +
                                      1.0 / max(c1 - mode, 1) + 1.0 / max(r2 - c1 + mode, 1))))
        if sd > 6000:
            continue
        z = rng.choice([0.3, 1, 3, 8, 20, 40]) * rng.choice([-1, 1])
        x = min(hi, max(lo, int(mode + z * sd)))
        large.append((x, r1 - x, c1 - x, r2 - c1 + x, p, q, None))
    # A table where the ordinary test's kernel is 8e-15 off (psi = 1).
    for p, q in [(1, 1), (3, 7)]:
        large.append((55587, 57825, 20105, 16039, p, q, None))
    # Beyond 2^35.
    # (A row sum of 1e5 keeps the line narrow, a spread of about 160.)
    for (a, b, c, d), (p, q) in [((30000, 70000, 30000000000, 30000000000), (1, 1)),
                                 ((30000, 70000, 30000000000, 30000000000), (5, 3)),
                                 ((50500, 49500, 29999000000, 30001000000), (9, 8))]:
        large.append((a, b, c, d, p, q, None))
    # Adjacent exact ties with cells beyond 2^32 and 2^34 under psi = 2,
    # 2 B C = (A + 1)(D + 1), on lines narrow enough for the reference: a
    # total below 2^35 (DoubleDouble log-factorials) and one beyond.
    for A, B, C, D in [(2 ** 32 - 1, 2 ** 10, 3 * 2 ** 21, 2),
                       (2 ** 34 - 1, 2 ** 15, 2 ** 18 * 3 ** 20, 3 ** 20 - 1)]:
        assert 2 * B * C == (A + 1) * (D + 1)
        large.append((A, B, C, D, 2, 1, 1))
    with multiprocessing.Pool() as pool:
        rows += pool.map(large_row_args, large)
    return rows


def large_row_args(args):
    *cells, p, q, tie = args
    return large_row(*cells, p, q, exact_tie=tie)


def odds_rows():
    rng = random.Random(77)
    rows = []
    levels = [(0.025, 1 - 0.975), (0.005, 1 - 0.995), (0.1, 1 - 0.9), (0.3, 1 - 0.6)]
    for n in range(9):
        for a in range(n + 1):
            for b in range(n + 1 - a):
                for c in range(n + 1 - a - b):
                    al, au = levels[(a + 2 * b + 3 * c) % 4] if n > 3 else levels[0]
                    rows.append(("exact", a, b, c, n - a - b - c, al, au))
    for _ in range(80):
        n = int(10 ** rng.uniform(1.3, 4))
        r1 = rng.randint(1, n - 1)
        c1 = rng.randint(1, n - 1)
        x = random_cell(rng, r1, n - r1, c1)
        al, au = rng.choice(levels)
        rows.append(("exact", x, r1 - x, c1 - x, n - r1 - c1 + x, al, au))
    for t in [(5, 5, 5, 5), (0, 5, 5, 0), (5, 0, 0, 5), (0, 0, 3, 4), (1, 2, 30, 1000000),
              (1, 1, 1, 1000000), (1000, 2000, 3000, 4000)]:
        rows.append(("exact", *t, 0.025, 1 - 0.975))
    # Levels near 1, where a secant step on the logits can leave the range
    # of the tails (P rounds to 1): (31, 23, 1, 2721) at 1 - 2^-17 and
    # friends.
    for t, k in [((31, 23, 1, 2721), 17), ((32, 1, 24068, 177), 17),
                 ((3149, 1, 15, 738), 16), ((70, 3, 28, 10846), 23)]:
        rows.append(("exact", *t, 1 - 2.0 ** -k, 1 - 2.0 ** -k))
    for _ in range(12):
        n = int(10 ** rng.uniform(4.5, 6.5))
        r1 = rng.randint(n // 10, n - n // 10)
        c1 = rng.randint(n // 10, n - n // 10)
        x = random_cell(rng, r1, n - r1, c1)
        rows.append(("large", x, r1 - x, c1 - x, n - r1 - c1 + x, 0.025, 1 - 0.975))
    with multiprocessing.Pool() as pool:
        return pool.starmap(or_row, rows)


def write(path, header, rows, comment):
    with open(path, "w") as f:
        f.write("# written by tools/gen_fisher22_or_fixtures.py; " + comment + "\n")
        f.write(",".join(header) + "\n")
        for r in rows:
            f.write(",".join(str(r[h]) if not isinstance(r[h], float) else
                             ("inf" if r[h] == math.inf else repr(r[h])) for h in header) + "\n")


TAIL_HEADER = ["kind", "a", "b", "c", "d", "p", "q", "psi", "ties", "gap",
               "lower", "lower_mid", "upper", "upper_mid", "log_lower",
               "log_lower_mid", "log_upper", "log_upper_mid", "two", "two_mid",
               "log_two", "log_two_mid"]
ODDS_HEADER = ["kind", "a", "b", "c", "d", "alpha_lower", "alpha_upper",
               "estimate", "lower", "upper"]


def read_csv(path):
    rows = []
    with open(path) as f:
        lines = [l.rstrip("\n") for l in f if not l.startswith("#")]
    header = lines[0].split(",")
    for l in lines[1:]:
        vals = l.split(",")
        r = dict(zip(header, vals))
        for k in ("a", "b", "c", "d"):
            r[k] = int(r[k])
        rows.append(r)
    return rows


def main():
    # Parts to regenerate: tails, odds (both by default); the R subset is
    # always rebuilt from the two files.
    parts = sys.argv[1:] or ["tails", "odds"]
    if "tails" in parts:
        tails = tail_rows()
        write(TAILS, TAIL_HEADER, tails, "tails of the 2x2 tests under an odds ratio p/q")
    if "odds" in parts:
        odds = odds_rows()
        write(ODDS, ODDS_HEADER, odds, "odds-ratio estimate and interval limits")
    tails = read_csv(TAILS)
    odds = read_csv(ODDS)
    # R subset: exact rows with totals above 10 (half of them), every large row.
    rng = random.Random(5)
    r_tails = [r for r in tails if r["kind"] == "large" or
               (r["a"] + r["b"] + r["c"] + r["d"] > 10 and rng.random() < 0.5)]
    r_odds = [r for r in odds if r["a"] + r["b"] + r["c"] + r["d"] > 8 or rng.random() < 0.1]
    header = ["file"] + TAIL_HEADER + ["alpha_lower", "alpha_upper", "estimate",
                                        "lower_limit", "upper_limit"]
    out = []
    for r in r_tails:
        row = dict(r, file="tails", alpha_lower="", alpha_upper="", estimate="",
                   lower_limit="", upper_limit="")
        out.append(row)
    for r in r_odds:
        row = {h: "" for h in header}
        row.update(file="odds", kind=r["kind"], a=r["a"], b=r["b"], c=r["c"], d=r["d"],
                   alpha_lower=r["alpha_lower"], alpha_upper=r["alpha_upper"],
                   estimate=r["estimate"], lower_limit=r["lower"], upper_limit=r["upper"])
        out.append(row)
    write(R_FIXTURE, header, out, "subset for the R tests")
    print(len(tails), "tail rows,", len(odds), "odds-ratio rows,", len(out), "R rows")


if __name__ == "__main__":
    main()
