"""Random 2x2 tables with long walks, for the fixture generators of the 2x2
tests (gen_fisher22_fixtures.py, gen_fisher22_or_drift_fixtures.py).

A table is drawn by its margins and its first cell: the total N
log-uniform in [2^log2_lo, 2^log2_hi) (at most 2^52 - 1), the first column
sum c1 = q N with q uniform in (0.1, 0.9), the first row sum r1 either
uniform in (0.1 N, 0.9 N) or, given a range of spreads, chosen for a
standard deviation of the first cell log-uniform in that range (a balanced
table with a total near 2^52 would walk 10^8 steps) and put on either side
of N / 2.  The first cell then lies at k standard deviations on either side
of a centre that the caller computes, with k uniform in the regime's range.
The draws and their order are fixed: the same seed gives the same tables.
"""
import math

# The first cell at k standard deviations from its centre, by regime: near
# the mode, moderate tails (p between about 1e-300 and 0.5), and tails far
# below the smallest double (on the log scale).
REGIMES = {"mode": (0.0, 2.0), "moderate": (1.0, 36.0), "deep": (40.0, 150.0)}


def draw_margins(rng, log2_lo, log2_hi, sd_range=None):
    """(n, c1, r1) of one table."""
    n = min(int(2 ** rng.uniform(log2_lo, log2_hi)), 2**52 - 1)
    q = rng.uniform(0.1, 0.9)
    c1 = int(q * n)
    if sd_range is None:
        r1 = int(rng.uniform(0.1, 0.9) * n)
    else:
        sd = math.exp(rng.uniform(*map(math.log, sd_range)))
        r1 = int(sd * sd / (q * (1 - q)))
        if rng.random() < 0.5:
            r1 = n - r1
    return n, c1, r1


def regime_tables(rng, count, log2_lo, log2_hi, sd_range, centre, present):
    """count tables per regime (in sorted order of the names) as a list of
    (regime, table).  centre(n, r1, c1) gives (centre, sd) of the first
    cell, or None to draw the margins again; present(rng, t) gives the table
    t = (a, b, c, d) as it is written (one of its presentations)."""
    out = []
    for regime in sorted(REGIMES):
        klo, khi = REGIMES[regime]
        got = 0
        while got < count:
            n, c1, r1 = draw_margins(rng, log2_lo, log2_hi, sd_range)
            lo, hi = max(0, c1 - (n - r1)), min(r1, c1)
            at = centre(n, r1, c1)
            if at is None:
                continue
            mid, sd = at
            x = int(round(mid + rng.choice((-1, 1)) * rng.uniform(klo, khi) * sd))
            if not lo <= x <= hi:
                continue
            out.append((regime, present(rng, (x, r1 - x, c1 - x, n - r1 - c1 + x))))
            got += 1
    return out
