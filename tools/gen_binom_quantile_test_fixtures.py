#!/usr/bin/python3
"""Exact references for the binomial quantile and the two-sided binomial test.

Writes
  tests/cpp/fixtures/qbinom_kernel.csv
      targets handed to qbinom_search directly (DoubleDouble, hex floats):
      targets equal to a tail value, just above and just below it, on the
      log scale, on the complemented side, sizes 2^39 - 1 and 2^39,
      probabilities 2^-600; expect = the smallest x whose exact lower tail
      reaches the target (for upper_log rows: the smallest x with
      ln P[X > x] <= the target).
  tests/testthat/fixtures/qbinom_exact.csv
      user-level probabilities p (both tails, both scales) next to tail
      values, with the count that qbinom_cpp must return after the quantile
      fuzz (p lowered by half its ulp; on the upper tail raised by half its
      ulp and complemented with the front end's downward rounding),
      sizes up to 2^52 - 1.
  tests/testthat/fixtures/binom_2sided_exact.csv
      minimum-likelihood p-values: exact rationals (fractions, every tie
      exact) for sizes up to 600, probabilities 1/2, quotients such as 1/3
      and decimals; 440-bit mpmath values for sizes up to 2^52 - 1.

Method: probabilities are exact binary fractions.  Small laws are summed in
Python fractions.  Large laws use mpmath at 440 bits (tools/tail_reference.py):
point probabilities from loggamma, tails by direct summation where that is
short, else by quadrature of the incomplete beta integral.  A quantile row is
kept only when the exact tail lies at least a relative 2^-48 away from the
target it is compared with (2^-70; 2^-55 where the size sends the search to
the incomplete-beta kernels, accurate to about 2^-57), so every expected
count is beyond doubt.

Run: /usr/bin/python3 tools/gen_binom_quantile_test_fixtures.py [user]
(about four minutes; "user" regenerates only qbinom_exact.csv).
"""
import os
import random
import sys
from fractions import Fraction
from math import comb

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tail_reference as tr  # noqa: E402  (sets mpmath to 440 bits)
import mpmath  # noqa: E402
from mpmath import mpf  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MARGIN = mpf(2) ** -48
DIRECT_MAX = 20000


def hexf(v):
    return float(v).hex()


def frac_of(v):
    return Fraction(v) if not isinstance(v, Fraction) else v


def nearest_double(v):
    """The double nearest to the exact value v (Fraction or mpf)."""
    if isinstance(v, Fraction):
        return float(v)  # correctly rounded
    return float(tr.to_fraction(v))


def dd_of(v):
    """v as hi + lo, hi the nearest double, lo the nearest double to the rest."""
    f = v if isinstance(v, Fraction) else tr.to_fraction(v)
    hi = float(f)
    lo = float(f - Fraction(hi))
    return hi, lo


def dd_value(hi, lo):
    return Fraction(hi) + Fraction(lo)


def half_gap_below(x):
    a = abs(x)
    import math
    return (Fraction(a) - Fraction(math.nextafter(a, 0.0))) / 2


def half_gap_above(x):
    a = abs(x)
    import math
    return (Fraction(math.nextafter(a, float("inf"))) - Fraction(a)) / 2


def two_sum(a, b):
    s = a + b
    bb = s - a
    return s, (a - (s - bb)) + (b - bb)


def upper_tail_target(raised_hi, raised_lo):
    """The lower-tail target that the quantile front end forms for an upper
    tail: the largest DoubleDouble at most 1 - raised, as an exact Fraction
    (host/quantile_target.cpp, complement_rounded_down)."""
    import math
    s, e1 = two_sum(1.0, -raised_hi)
    m, e2 = two_sum(e1, -raised_lo)
    h, e3 = two_sum(s, m)
    l, e4 = two_sum(e3, e2)
    if e4 < 0.0:
        l = math.nextafter(l, -math.inf)
    hi, lo = two_sum(h, l)
    if hi < 0.0:
        return Fraction(0)
    return Fraction(hi) + Fraction(lo)


# ---------------------------------------------------------------------------
# Laws


class ExactLaw:
    """Bin(n, p) with p a Fraction: every point and tail exact."""

    def __init__(self, n, p):
        self.n, self.p = n, Fraction(p)
        q = 1 - self.p
        pts = [comb(n, j) * self.p ** j * q ** (n - j) for j in range(n + 1)]
        self.pts = pts
        self.cdf = []
        s = Fraction(0)
        for v in pts:
            s += v
            self.cdf.append(s)

    def point(self, k):
        return self.pts[k]

    def lower(self, k):  # P[X <= k]
        if k < 0:
            return Fraction(0)
        return self.cdf[min(k, self.n)]

    def upper(self, k):  # P[X > k]
        return 1 - self.lower(k)

    def log(self, v):
        return mpmath.log(mpf(v.numerator) / mpf(v.denominator)) if v > 0 else mpf("-inf")


class BigLaw:
    """Bin(n, p) at 440 bits, p an exact binary fraction."""

    def __init__(self, n, p):
        self.n = n
        self.p = mpf(p) if not isinstance(p, Fraction) else mpf(p.numerator) / p.denominator
        self.q = 1 - self.p
        self.lp, self.lq = mpmath.log(self.p), mpmath.log1p(-self.p)
        self.lgn = mpmath.loggamma(n + 1)
        self.cache = {}

    def logpoint(self, k):
        return (self.lgn - mpmath.loggamma(k + 1) - mpmath.loggamma(self.n - k + 1)
                + k * self.lp + (self.n - k) * self.lq)

    def _direct(self, k, down):
        """ln of sum_{j<=k} P[j] (down) or sum_{j>=k} P[j], or None."""
        n, p, q = self.n, self.p, self.q
        l0 = self.logpoint(k)
        term, s, j = mpf(1), mpf(1), k
        for _ in range(DIRECT_MAX):
            if down:
                if j == 0:
                    return l0 + mpmath.log(s)
                term *= j * q / ((n - j + 1) * p)
                j -= 1
            else:
                if j == n:
                    return l0 + mpmath.log(s)
                term *= (n - j) * p / ((j + 1) * q)
                j += 1
            s += term
            if term < tr.TINY * s:
                return l0 + mpmath.log(s)
        return None

    def log_lower(self, k):  # ln P[X <= k]
        if k < 0:
            return mpf("-inf")
        if k >= self.n:
            return mpf(0)
        key = ("L", k)
        if key in self.cache:
            return self.cache[key]
        if k < (self.n - 1) * self.p:  # below the mode of the beta density
            v = self._direct(k, True)
            if v is None:
                v = tr.beta_log_lower(self.n - k, k + 1, self.q)
        else:
            u = self.log_upper(k)
            v = mpmath.log1p(-mpmath.exp(u))
        self.cache[key] = v
        return v

    def log_upper(self, k):  # ln P[X > k]
        if k >= self.n:
            return mpf("-inf")
        if k < 0:
            return mpf(0)
        key = ("U", k)
        if key in self.cache:
            return self.cache[key]
        if k >= (self.n - 1) * self.p:
            v = self._direct(k + 1, False)
            if v is None:
                v = tr.beta_log_lower(k + 1, self.n - k, self.p)
        else:
            low = self.log_lower(k)
            v = mpmath.log1p(-mpmath.exp(low))
        self.cache[key] = v
        return v


# ---------------------------------------------------------------------------
# Quantile rows


def smallest_reaching(law_cmp, x_guess, lo, hi):
    """The smallest x in [lo, hi] with law_cmp(x) true (monotone), from a guess."""
    x = x_guess
    while x > lo and law_cmp(x - 1):
        x -= 1
    while x < hi and not law_cmp(x):
        x += 1
    return x


def kernel_rows():
    rows = []

    def add(n, prob, t_hi, t_lo, is_log, upper_log, expect):
        rows.append((n, hexf(prob), hexf(t_hi), hexf(t_lo), int(is_log),
                     int(upper_log), expect))

    # Exact dyadic tails: prob 1/2, targets equal to a tail (a DoubleDouble
    # number) and one unit of 2^-200 relative either side, on both sides of
    # one half (the complemented search must not count an equal tail as
    # exceeding).
    for n in (5, 10, 54, 60, 100):
        law = ExactLaw(n, Fraction(1, 2))
        for x in range(0, n):
            F = law.lower(x)
            hi, lo = dd_of(F)
            if dd_value(hi, lo) != F:
                continue
            add(n, 0.5, hi, lo, False, False, x)
            for sgn in (-1, 1):
                T = F * (1 + sgn * Fraction(1, 2 ** 90))
                h, l = dd_of(T)
                Tv = dd_value(h, l)
                exp = smallest_reaching(lambda k: law.lower(k) >= Tv, x, 0, n)
                add(n, 0.5, h, l, False, False, exp)
    # 1 - 2^-n as a target: the top but one.
    for n in (30, 200, 1000):
        add(n, 0.5, 1.0, -2.0 ** -n, False, False, n - 1)
        add(n, 0.5, 1.0, -2.0 ** -n * (1 - 2.0 ** -40), False, False, n)

    # General probabilities, exact rationals: targets the tail rounded to a
    # DoubleDouble, and relative 2^-70 either side; log targets likewise.
    rng = random.Random(5)
    for n, prob in ((7, 0.3), (40, 0.01), (150, 0.77), (400, 0.5 + 2.0 ** -30),
                    (300, 1e-3), (600, 0.999)):
        law = ExactLaw(n, Fraction(prob))
        xs = sorted(set(rng.randrange(0, n) for _ in range(12)))
        for x in xs:
            F = law.lower(x)
            for rel in (Fraction(0), Fraction(1, 2 ** 70), -Fraction(1, 2 ** 70)):
                T = F * (1 + rel)
                h, l = dd_of(T)
                Tv = dd_value(h, l)
                if Tv <= 0 or Tv > 1:
                    continue
                # The tail itself only where it is a DoubleDouble number: a
                # rounded tail lies within 2^-106 of it, inside every error
                # bound.
                if rel == 0 and Tv != F:
                    continue
                exp = smallest_reaching(lambda k: law.lower(k) >= Tv, x, 0, n)
                add(n, prob, h, l, False, False, exp)
                # The same target on the log scale.
                if rel != 0:
                    LT = law.log(F) + mpmath.log1p(mpf(rel.numerator) / rel.denominator)
                    h2, l2 = dd_of(LT)
                    Lv = mpf(h2) + mpf(l2)
                    exp = smallest_reaching(
                        lambda k: law.lower(k) > 0 and law.log(law.lower(k)) >= Lv,
                        x, 0, n)
                    add(n, prob, h2, l2, True, False, exp)

    # prob 2^-600, size 1000: 0 for every target up to 1 - 1000 2^-600.
    e = 2.0 ** -600
    add(1000, e, 1.0, -1000 * e, False, False, 0)
    add(1000, e, 1.0, -1000 * e * (1 - 2.0 ** -30), False, False, 1)
    add(1000, e, 0.5, 0.0, False, False, 0)
    # ln P[X <= 0] = 1000 ln(1 - 2^-600) = -1000 2^-600 (to 2^-1200).
    add(1000, e, -1000 * e, 0.0, True, False, 0)
    add(1000, e, -1000 * e * (1 - 2.0 ** -30), 0.0, True, False, 1)
    # Rare failures (prob = 1 - 2^-600 as given to the kernel: hi 1, mid
    # -2^-600) are exercised in the C++ test itself.

    # Sizes 2^39 - 1 (DoubleDouble log-factorials) and 2^39 (TripleDouble),
    # and up to 2^52 - 1, with a small mean so that the reference is a short
    # exact-precision sum; targets at relative 2^-40 and 2^-46.
    for n, prob in ((2 ** 39 - 1, 2.0 ** -30), (2 ** 39, 2.0 ** -30),
                    (2 ** 39 - 1, 1 - 2.0 ** -31), (2 ** 39, 1 - 2.0 ** -31),
                    (2 ** 45 + 12345, 2.0 ** -38), (2 ** 52 - 1, 2.0 ** -44)):
        law = BigLaw(n, Fraction(prob))
        mean = n * prob
        sd = (mean * (1 - prob)) ** 0.5 if prob < 0.5 else (n * (1 - prob) * prob) ** 0.5
        center = int(mean)
        for dz in (-3.0, -1.0, 0.0, 0.5, 2.0):
            x = int(center + dz * sd)
            if not (0 <= x < n):
                continue
            lF = law.log_lower(x)
            for rel in (mpf(2) ** -40, -mpf(2) ** -40, mpf(2) ** -46, -mpf(2) ** -46):
                LT = lF + mpmath.log1p(rel)
                T = mpmath.exp(LT)
                h, l = dd_of(T)
                Tv = mpf(h) + mpf(l)
                exp = smallest_reaching(lambda k: law.log_lower(k) >= mpmath.log(Tv),
                                        x, 0, n)
                add(n, prob, h, l, False, False, exp)
                h2, l2 = dd_of(LT)
                Lv = mpf(h2) + mpf(l2)
                exp = smallest_reaching(lambda k: law.log_lower(k) >= Lv, x, 0, n)
                add(n, prob, h2, l2, True, False, exp)

    # Upper tails far below the double range, searched on the log scale.
    for n, prob in ((1000, 0.3), (100000, 0.01), (2 ** 40, 2.0 ** -35)):
        law = BigLaw(n, Fraction(prob))
        mean = n * prob
        for dz in (40.0, 80.0):
            sd = (mean * (1 - prob)) ** 0.5
            x = int(mean + dz * sd)
            if x >= n:
                continue
            lG = law.log_upper(x)
            if lG > -720:
                continue
            for rel in (mpf(2) ** -40, -mpf(2) ** -40):
                LT = lG * (1 + rel)
                h, l = dd_of(LT)
                Lv = mpf(h) + mpf(l)
                exp = smallest_reaching(lambda k: law.log_upper(k) <= Lv, x, 0, n)
                add(n, prob, h, l, True, True, exp)
    return rows


def user_rows():
    """qbinom_cpp rows: p near tail values, the count after the fuzz."""
    import math
    rows = []
    skipped = 0

    def add(p, n, prob, lower, log_p, expect):
        rows.append((hexf(p), n, hexf(prob), int(lower), int(log_p), expect))

    def cases():
        for n, prob in ((10, 0.5), (54, 0.5), (33, 0.3), (200, 0.01),
                        (500, 0.9), (2000, 0.25)):
            yield ExactLaw(n, Fraction(prob)), n, prob, True
        for n, prob in ((10 ** 6, 0.37), (123456789, 2.0 ** -10),
                        (10 ** 12, 0.5), (2 ** 52 - 1, 0.3)):
            yield BigLaw(n, Fraction(prob)), n, prob, False

    rng = random.Random(11)
    for law, n, prob, exact in cases():
        mean = n * prob
        sd = (n * prob * (1 - prob)) ** 0.5
        xs = set()
        for dz in (-4.0, -1.5, -0.3, 0.0, 0.7, 2.5):
            x = int(mean + dz * sd)
            if 0 <= x < n:
                xs.add(x)
        if exact:
            xs |= {0, n - 1}
        for x in sorted(xs):
            if exact:
                F, G = law.lower(x), law.upper(x)
                lF, lG = law.log(F), law.log(G)
            else:
                lF, lG = law.log_lower(x), law.log_upper(x)
                F, G = mpmath.exp(lF), mpmath.exp(lG)
            mpF = mpf(F.numerator) / F.denominator if exact else F
            mpG = mpf(G.numerator) / G.denominator if exact else G

            def lower_of(k):
                if exact:
                    v = law.lower(k)
                    return mpf(v.numerator) / v.denominator
                return mpmath.exp(law.log_lower(k))

            def upper_of(k):
                if exact:
                    v = law.upper(k)
                    return mpf(v.numerator) / v.denominator
                return mpmath.exp(law.log_upper(k))

            def log_lower_of(k):
                return law.log(law.lower(k)) if exact else law.log_lower(k)

            def log_upper_of(k):
                if exact:
                    v = law.upper(k)
                    return law.log(v) if v > 0 else mpf("-inf")
                return law.log_upper(k)

            # Decisions closer than this to a tail are left out: 2^-70 for
            # the direct sums, 2^-55 where the size sends the search to the
            # incomplete-beta kernels (about 2^-57).
            margin = mpf(2) ** (-55 if n > 131072 else -70)

            def keep(values, target):
                return all(abs(v - target) > margin * abs(target) for v in values
                           if v == v and abs(v) != mpf("inf"))

            base = [nearest_double(mpF), nearest_double(mpG),
                    nearest_double(lF) if lF > -1e300 else None,
                    nearest_double(lG) if lG > -1e300 else None]
            for kind in range(4):
                b = base[kind]
                if b is None or b == 0.0:
                    continue
                for step in (-1, 0, 1):
                    p = b
                    for _ in range(abs(step)):
                        p = math.nextafter(p, math.inf if step > 0 else -math.inf)
                    if kind == 0:  # lower tail, probability
                        if not (0 < p < 1):
                            continue
                        t = mpf(p) - mpf(half_gap_below(p).numerator) / half_gap_below(p).denominator
                        exp = smallest_reaching(lambda k: lower_of(k) >= t, x, 0, n)
                        vals = [lower_of(exp), lower_of(exp - 1) if exp > 0 else mpf(0)]
                        ok = keep(vals, t)
                        lower, log_p = True, False
                    elif kind == 1:  # upper tail, probability
                        if not (0 < p < 1):
                            continue
                        g = float(half_gap_above(p))
                        rh, rl = two_sum(p, g)
                        uf = 1 - upper_tail_target(rh, rl)
                        u = mpf(uf.numerator) / uf.denominator
                        exp = smallest_reaching(lambda k: upper_of(k) <= u, x, 0, n)
                        vals = [upper_of(exp), upper_of(exp - 1) if exp > 0 else mpf(1)]
                        ok = keep(vals, u)
                        lower, log_p = False, False
                    elif kind == 2:  # lower tail, log
                        if not (p < 0):
                            continue
                        g = half_gap_below(p)
                        t = mpf(p) - mpf(g.numerator) / g.denominator
                        exp = smallest_reaching(lambda k: log_lower_of(k) >= t, x, 0, n)
                        vals = [log_lower_of(exp),
                                log_lower_of(exp - 1) if exp > 0 else mpf(-1e300)]
                        ok = keep(vals, t)
                        lower, log_p = True, True
                    else:  # upper tail, log
                        if not (p < 0):
                            continue
                        if p < -708:
                            g = half_gap_below(p)
                            t = mpf(p) + mpf(g.numerator) / g.denominator
                            exp = smallest_reaching(lambda k: log_upper_of(k) <= t, x, 0, n)
                            vals = [log_upper_of(exp),
                                    log_upper_of(exp - 1) if exp > 0 else mpf(0)]
                            ok = keep(vals, t)
                        else:
                            # p loosened by half its ulp towards 0; e^p of
                            # that, complemented as the front end does:
                            # -expm1 near 0, else dd_exp to 2^-104 and the
                            # complement rounded down.
                            g = half_gap_below(p)
                            lp = mpf(p) + mpf(g.numerator) / g.denominator
                            if p > -0.6931471805599453:
                                u = mpmath.exp(lp)
                            else:
                                rh, rl = dd_of(mpmath.exp(lp))
                                uf = 1 - upper_tail_target(rh, rl)
                                u = mpf(uf.numerator) / uf.denominator
                            exp = smallest_reaching(lambda k: upper_of(k) <= u, x, 0, n)
                            vals = [upper_of(exp), upper_of(exp - 1) if exp > 0 else mpf(1)]
                            ok = keep(vals, u)
                        lower, log_p = False, True
                    if ok:
                        add(p, n, prob, lower, log_p, exp)
                    else:
                        skipped += 1
    print("user rows: %d kept, %d too close to a tail, skipped" % (len(rows), skipped))
    return rows


# ---------------------------------------------------------------------------
# Two-sided test rows


def exact_pvalue(law, x, midp):
    px = law.point(x)
    s = Fraction(0)
    for y in range(law.n + 1):
        py = law.pts[y]
        if py < px:
            s += py
        elif py == px:
            s += py / 2 if midp else py
    return s


def big_pvalue(law, x, midp):
    """ln of the minimum-likelihood p-value, 440 bits."""
    n = law.n
    lx = law.logpoint(x)
    tie_eps = mpf(2) ** -380
    mode = int((n + 1) * law.p)
    mode = min(max(mode, 0), n)
    if x <= mode:
        # other side: y > mode; largest y with logpoint(y) > lx, by bisection
        lo, hi = mode, n  # logpoint(lo) >= lx
        if law.logpoint(n) > lx + tie_eps:
            far = None
        else:
            while hi - lo > 1:
                mid = (lo + hi) // 2
                if law.logpoint(mid) > lx + tie_eps:
                    lo = mid
                else:
                    hi = mid
            far = hi  # first y with P[y] <= P[x]
        parts = [law.log_lower(x)]
        ties = 1
        if far is not None:
            parts.append(law.log_upper(far - 1))
            if abs(law.logpoint(far) - lx) < tie_eps:
                ties += 1
    else:
        lo, hi = 0, mode
        if law.logpoint(0) > lx + tie_eps:
            far = None
        else:
            while hi - lo > 1:
                mid = (lo + hi) // 2
                if law.logpoint(mid) > lx + tie_eps:
                    hi = mid
                else:
                    lo = mid
            far = lo  # last y with P[y] <= P[x]
        parts = [law.log_upper(x - 1)]
        ties = 1
        if far is not None:
            parts.append(law.log_lower(far))
            if abs(law.logpoint(far) - lx) < tie_eps:
                ties += 1
    total = mpf(0)
    for v in parts:
        total += mpmath.exp(v)
    if midp:
        total -= ties * mpmath.exp(lx) / 2
    return mpmath.log(total)


def test_rows():
    rows = []

    def add(x, n, prob, denom, midp, value_log):
        v = mpf(value_log)
        p = nearest_double(mpmath.exp(v)) if v > -745.2 else 0.0
        lp = nearest_double(v)
        rows.append((x, n, hexf(prob), hexf(denom), int(midp), hexf(p), hexf(lp)))

    def add_exact(x, n, prob, denom, midp, val):
        p = float(val)
        lp = nearest_double(mpmath.log(mpf(val.numerator) / val.denominator))
        rows.append((x, n, hexf(prob), hexf(denom), int(midp), hexf(p), hexf(lp)))

    rng = random.Random(7)
    for n, num, den in ((4, 1, 2), (10, 1, 2), (11, 1, 2), (60, 1, 2), (301, 1, 2),
                        (9, 1, 3), (30, 2, 3), (100, 1, 3), (25, 0.3, 1),
                        (50, 0.05, 1), (200, 0.999, 1), (513, 0.41, 1),
                        (600, 0.5 + 2.0 ** -40, 1), (1, 0.25, 1), (2, 0.5, 1)):
        p = Fraction(num) / Fraction(den) if den != 1 else Fraction(num)
        law = ExactLaw(n, p)
        xs = set(range(n + 1)) if n <= 12 else set(rng.randrange(0, n + 1) for _ in range(14))
        xs |= {0, n}
        for x in sorted(xs):
            for midp in (False, True):
                add_exact(x, n, num, den, midp, exact_pvalue(law, x, midp))
    # prob 2^-600: the tail beyond x.
    e = Fraction(1, 2 ** 600)
    law = ExactLaw(40, e)
    for x in (0, 1, 2, 5):
        for midp in (False, True):
            add_exact(x, 40, float(e), 1.0, midp, exact_pvalue(law, x, midp))

    # Large sizes, 440 bits.
    for n, prob in ((10 ** 6, 0.5), (10 ** 6 + 1, 0.5), (10 ** 8, 0.3),
                    (10 ** 12, 0.5), (10 ** 12, 1e-7), (2 ** 40, 0.5),
                    (2 ** 40, 0.123), (2 ** 52 - 1, 0.5), (2 ** 52 - 1, 0.7)):
        law = BigLaw(n, Fraction(prob))
        mean = n * prob
        sd = (n * prob * (1 - prob)) ** 0.5
        for dz in (-0.2, -3.0, 1.5, -12.0, 45.0):
            x = int(mean + dz * sd)
            if not (0 <= x <= n):
                continue
            for midp in (False, True):
                add(x, n, prob, 1.0, midp, big_pvalue(law, x, midp))
    return rows


def write(path, header, rows, comment):
    with open(os.path.join(ROOT, path), "w") as f:
        f.write("# %s\n# generated by tools/gen_binom_quantile_test_fixtures.py\n" % comment)
        f.write(",".join(header) + "\n")
        for r in rows:
            f.write(",".join(str(v) for v in r) + "\n")
    print("wrote %s (%d rows)" % (path, len(rows)))


def main():
    only = sys.argv[1:]
    if only and "user" in only:
        write("tests/testthat/fixtures/qbinom_exact.csv",
              ["p", "size", "prob", "lower_tail", "log_p", "expect"],
              user_rows(), "qbinom_cpp probabilities and the exact count after the fuzz")
        return
    write("tests/cpp/fixtures/qbinom_kernel.csv",
          ["size", "prob", "t_hi", "t_lo", "is_log", "upper_log", "expect"],
          kernel_rows(), "qbinom_search targets (DoubleDouble) and exact quantiles")
    write("tests/testthat/fixtures/qbinom_exact.csv",
          ["p", "size", "prob", "lower_tail", "log_p", "expect"],
          user_rows(), "qbinom_cpp probabilities and the exact count after the fuzz")
    write("tests/testthat/fixtures/binom_2sided_exact.csv",
          ["x", "size", "prob", "prob_denom", "midp", "pval", "log_pval"],
          test_rows(), "two-sided binomial p-values, exact or 440-bit")


if __name__ == "__main__":
    main()
