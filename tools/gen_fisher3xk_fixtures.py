#!/usr/bin/python3
"""Exact p-values of Fisher's two-sided test on 3 x k tables, for the C++ tests.

Writes tests/cpp/fixtures/fisher3xk.csv with the columns
    k, a0..a11, b0..b11, c0..c11, ties, log_p, log_p_mid
(rows 1, 2, 3 in a.., b.., c.., zero-padded to 12 columns, in decimal; the
two results as C99 hex floats).  p is the total probability of all tables
with the observed margins that are at most as probable as the observed
table; p_mid gives the tables exactly as probable (the observed one
included) weight 1/2.  ties counts those tables.

Method: with column sums s_j, a table has probability W(x) / M with the
integer W(x) = prod_j s_j! / (x_1j! x_2j! x_3j!) and M = N! / (R1! R2! R3!)
(the sum of W over all tables with the margins).  The columns are split
into two halves; for every pair of row-1 and row-2 totals of the right half
its weights are sorted with prefix sums, and each left partial table (row
totals a, b, weight W_L) counts the right partial tables of totals R1 - a,
R2 - b with W_L W_R <= W_obs, that is W_R <= floor(W_obs / W_L), by
bisection; the ties are W_R == W_obs / W_L exactly.  All sums are exact
integers (Python's own); only the final logarithm is taken in mpmath at 300
bits and rounded once to a double.

Cases: a fixed list (ties and symmetric tables, equal column sums, large
cells, tables at their mode, far tails, empty columns among the others) and
random tables from a fixed seed, with k from 3 to 12.

Run from the repository root:  /usr/bin/python3 tools/gen_fisher3xk_fixtures.py
"""
import bisect
import math
import random

import mpmath
from mpmath import mp, mpf

mp.prec = 300
KMAX = 12
OUT = "tests/cpp/fixtures/fisher3xk.csv"


def column_weights(s):
    """[(x1, x2, weight)] for a column of sum s, weight s!/(x1! x2! x3!)."""
    f = math.factorial
    return [(x1, x2, f(s) // (f(x1) * f(x2) * f(s - x1 - x2)))
            for x1 in range(s + 1) for x2 in range(s + 1 - x1)]


def partial_tables(sums):
    """dict (row-1 total, row-2 total) -> list of weights over all cells."""
    out = {(0, 0): [1]}
    for s in sums:
        cw = column_weights(s)
        nxt = {}
        for (a, b), ws in out.items():
            for x1, x2, c in cw:
                lst = nxt.setdefault((a + x1, b + x2), [])
                lst.extend(w * c for w in ws)
        out = nxt
    return out


def exact_p(rows):
    """(numerator, tie count, denominator, W_obs) of the two-sided p-value."""
    k = len(rows[0])
    cols = [j for j in range(k) if rows[0][j] + rows[1][j] + rows[2][j] > 0]
    sums = [rows[0][j] + rows[1][j] + rows[2][j] for j in cols]
    R = [sum(r) for r in rows]
    N = sum(R)
    f = math.factorial
    w_obs = 1
    for j in cols:
        w_obs *= f(rows[0][j] + rows[1][j] + rows[2][j]) // (
            f(rows[0][j]) * f(rows[1][j]) * f(rows[2][j]))
    # Halves of about equal numbers of partial tables.
    order = sorted(range(len(sums)), key=lambda i: -sums[i])
    left_s, right_s = [], []
    cl, cr = 1, 1
    for i in order:
        c = (sums[i] + 1) * (sums[i] + 2) // 2
        if cl <= cr:
            left_s.append(sums[i])
            cl *= c
        else:
            right_s.append(sums[i])
            cr *= c
    left = partial_tables(left_s)
    right = partial_tables(right_s)
    right_sorted = {}
    for key, ws in right.items():
        ws.sort()
        pre = [0]
        for w in ws:
            pre.append(pre[-1] + w)
        right_sorted[key] = (ws, pre)
    num = 0
    ties = 0
    for (a, b), wls in left.items():
        r = right_sorted.get((R[0] - a, R[1] - b))
        if r is None:
            continue
        ws, pre = r
        for wl in wls:
            lim = w_obs // wl
            i = bisect.bisect_right(ws, lim)
            num += wl * pre[i]
            if w_obs % wl == 0:
                q = w_obs // wl
                jq = bisect.bisect_left(ws, q)
                ties += i - jq if i > jq and ws[jq] == q else 0
    den = f(N) // (f(R[0]) * f(R[1]) * f(R[2]))
    return num, ties, den, w_obs


def hexd(x):
    return float(x).hex()


def log_value(num, den):
    return float(mpmath.log(mpf(num)) - mpmath.log(mpf(den)))


def case_row(rows):
    num, ties, den, w_obs = exact_p(rows)
    lp = log_value(num, den)
    # (2 num - ties w_obs) / (2 den)
    lpm = log_value(2 * num - ties * w_obs, 2 * den)
    k = len(rows[0])
    out = [str(k)]
    for r in rows:
        out += [str(v) for v in list(r) + [0] * (KMAX - k)]
    return out + [str(ties), hexd(lp), hexd(lpm)]


def fixed_cases():
    cs = []
    # Ties: symmetric tables and their neighbours.
    cs.append(([1, 0, 0], [0, 1, 0], [0, 0, 1]))
    cs.append(([2, 0, 1], [0, 2, 1], [1, 1, 0]))
    cs.append(([3, 1, 1, 0], [1, 3, 0, 1], [1, 0, 3, 1]))
    cs.append(([4, 1, 1, 0], [1, 2, 2, 2], [0, 2, 0, 3]))
    cs.append(([2, 2, 2, 2, 2], [2, 2, 2, 2, 2], [2, 2, 2, 2, 2]))
    cs.append(([5, 0, 0, 5], [0, 5, 5, 0], [5, 5, 0, 0]))
    cs.append(([1, 2, 3, 1, 2, 3], [3, 2, 1, 3, 2, 1], [2, 2, 2, 2, 2, 2]))
    cs.append(([1] * 8, [1] * 8, [1] * 8))
    cs.append(([2, 1] * 5, [1, 2] * 5, [1, 1] * 5))
    # Equal column sums mixed with others.
    cs.append(([4, 0, 2, 2, 7, 1], [0, 4, 2, 2, 1, 7], [2, 2, 2, 2, 0, 0]))
    cs.append(([0, 3, 6, 1, 1, 1, 9], [6, 3, 0, 2, 2, 2, 0], [1, 1, 1, 3, 3, 3, 1]))
    # At or near the mode.
    cs.append(([5, 5, 5], [5, 5, 5], [5, 5, 5]))
    cs.append(([3, 4, 5, 6], [3, 4, 5, 6], [2, 4, 5, 6]))
    cs.append(([6, 4, 2], [6, 4, 2], [6, 4, 3]))
    # Large cells (log-factorial cache, N >= 256) on three columns.
    cs.append(([90, 30, 10], [40, 50, 20], [10, 25, 40]))
    cs.append(([120, 5, 60], [100, 20, 50], [3, 40, 2]))
    # Far tails.
    cs.append(([30, 0, 0], [0, 30, 0], [0, 0, 30]))
    cs.append(([20, 0, 0, 0], [0, 10, 10, 0], [0, 0, 0, 20]))
    cs.append(([12, 0, 0, 0, 0, 0], [0, 6, 6, 0, 0, 0], [0, 0, 0, 4, 4, 4]))
    # Empty columns among the others.
    cs.append(([3, 0, 1, 0, 2, 5], [1, 0, 4, 0, 2, 0], [0, 0, 2, 0, 3, 1]))
    cs.append(([0, 4, 0, 3, 0], [0, 1, 0, 5, 2], [0, 2, 0, 0, 6]))
    return cs


def random_cases(rng):
    cs = []
    # (k, total) pairs small enough for exact enumeration.
    specs = [(3, 15)] * 6 + [(3, 40)] * 6 + [(3, 80)] * 4 + [(4, 20)] * 6 + \
            [(4, 50)] * 5 + [(5, 25)] * 5 + [(5, 40)] * 4 + [(6, 30)] * 5 + \
            [(6, 40)] * 3 + [(7, 30)] * 3 + [(8, 32)] * 3 + [(9, 30)] * 2 + \
            [(10, 30)] * 2 + [(11, 28)] * 2 + [(12, 30)] * 2
    for k, n in specs:
        colp = [rng.random() + 0.2 for _ in range(k)]
        rowp = rng.choice([[1, 1, 1], [1, 1, 1], [3, 2, 1], [6, 2, 1]])
        dep = rng.choice([0.0, 0.0, 0.5, 1.5])
        w = [[rowp[r] * colp[j] * (1 + dep * ((r + j) % 3 == 0)) for j in range(k)]
             for r in range(3)]
        flat = [w[r][j] for r in range(3) for j in range(k)]
        tot = sum(flat)
        cells = [0] * (3 * k)
        for _ in range(n):
            u = rng.random() * tot
            i = 0
            while u > flat[i] and i < 3 * k - 1:
                u -= flat[i]
                i += 1
            cells[i] += 1
        rows = (cells[:k], cells[k:2 * k], cells[2 * k:])
        if all(sum(r) > 0 for r in rows):
            cs.append(rows)
    return cs


def main():
    rng = random.Random(20261231)
    rows = []
    for t in fixed_cases() + random_cases(rng):
        rows.append(case_row(t))
    head = ["k"] + ["%s%d" % (c, i) for c in "abc" for i in range(KMAX)] + \
        ["ties", "log_p", "log_p_mid"]
    with open(OUT, "w") as f:
        f.write("# written by tools/gen_fisher3xk_fixtures.py\n")
        f.write(",".join(head) + "\n")
        for r in rows:
            f.write(",".join(r) + "\n")
    print("wrote %d cases to %s" % (len(rows), OUT))


if __name__ == "__main__":
    main()
