#!/usr/bin/python3
"""Exact two-sided Fisher p-values of 2 x k and 3 x k tables whose cells sum
to 2^31 - 1, the largest total the r x k tests accept.

Writes tests/testthat/fixtures/fisher_limit_tables.csv: one table per line
(rows, k, the cells row by row separated by spaces), p, mid-p, ln p and
ln mid-p as hex floats.

Method: every row but the first holds only a few units, so the tables with
the observed margins are enumerated by the cells of those rows (the first
row is the column sums minus them).  The probability of a table relative to
the observed one is prod(obs!) / prod(x!), an exact rational computed from
short products of consecutive integers; the p-value is the sum of the
ratios at most 1 over the sum of all ratios (the probabilities sum to 1),
the mid-p value counts ratios equal to 1 with weight 1/2.  Both are exact
fractions; their logarithms are taken with 80-digit mpmath and rounded once.
"""
import itertools
import os
import sys
from fractions import Fraction

import mpmath

mpmath.mp.dps = 80

TOP = 2**31 - 1


def first_row(rest, cols):
    return [c - sum(r[j] for r in rest) for j, c in enumerate(cols)]


# cells of the first row other than the first column
EXTRA = {
    "2x4": ([[1, 1, 1, 1]], [0, 1, 1, 1]),
    "2x5": ([[4, 3, 6, 1, 6]], [0, 5, 3, 2, 0]),
    "3x3": ([[1, 1, 1], [1, 1, 1]], [0, 1, 1]),
    "3x4": ([[3, 1, 4, 0], [2, 5, 0, 1]], [0, 2, 3, 4]),
}


def falling_ratio(a, b):
    """a! / b! as a Fraction."""
    r = Fraction(1)
    if a >= b:
        for v in range(b + 1, a + 1):
            r *= v
    else:
        for v in range(a + 1, b + 1):
            r /= v
    return r


def splits(total, caps):
    """Every vector x with 0 <= x[j] <= caps[j] summing to total."""
    if not caps:
        if total == 0:
            yield ()
        return
    for v in range(0, min(total, caps[0]) + 1):
        for tail in splits(total - v, caps[1:]):
            yield (v,) + tail


def p_values(t):
    rows = len(t)
    k = len(t[0])
    cols = [sum(t[i][j] for i in range(rows)) for j in range(k)]
    obs = t
    small_rows = [sum(r) for r in t[1:]]

    def tails(i, caps):
        if i == len(small_rows):
            yield ()
            return
        for x in splits(small_rows[i], caps):
            left = [c - v for c, v in zip(caps, x)]
            for rest in tails(i + 1, left):
                yield (x,) + rest

    s_all = s_lt = s_eq = Fraction(0)
    small_fact = {}

    def fact(n):
        if n not in small_fact:
            f = 1
            for v in range(2, n + 1):
                f *= v
            small_fact[n] = f
        return small_fact[n]

    for rest in tails(0, cols):
        x_head = first_row(rest, cols)
        if min(x_head) < 0:
            continue
        ratio = Fraction(1)
        for j in range(k):
            ratio *= falling_ratio(obs[0][j], x_head[j])
        for i, row in enumerate(rest):
            for j, v in enumerate(row):
                ratio *= Fraction(fact(obs[i + 1][j]), fact(v))
        s_all += ratio
        if ratio < 1:
            s_lt += ratio
        elif ratio == 1:
            s_eq += ratio
    p = (s_lt + s_eq) / s_all
    pm = (s_lt + s_eq / 2) / s_all
    return p, pm


def hex_of(f):
    """The fraction rounded once to the nearest double (Python's int / int
    division of a Fraction rounds correctly)."""
    return float(f).hex()


def log_hex(f):
    v = mpmath.log(mpmath.mpf(f.numerator)) - mpmath.log(mpmath.mpf(f.denominator))
    return float(v).hex()


def main():
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..",
                       "tests", "testthat", "fixtures",
                       "fisher_limit_tables.csv")
    lines = ["# tools/gen_fisher_limit_fixtures.py: exact Fisher p-values of",
             "# 2 x k and 3 x k tables summing to 2^31 - 1 (cells row by row)",
             "rows,k,cells,p,p_mid,log_p,log_p_mid"]
    for name, (tail, head_extra) in EXTRA.items():
        k = len(head_extra)
        t = [list(r) for r in tail]
        rest = sum(sum(r) for r in t) + sum(head_extra)
        head = list(head_extra)
        head[0] = TOP - rest
        t = [head] + t
        assert sum(sum(r) for r in t) == TOP
        p, pm = p_values(t)
        cells = " ".join(str(v) for r in t for v in r)
        lines.append("%d,%d,%s,%s,%s,%s,%s" % (len(t), k, cells, hex_of(p), hex_of(pm),
                                               log_hex(p), log_hex(pm)))
        print(name, float(p), float(pm), file=sys.stderr)
    with open(out, "w") as fh:
        fh.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
