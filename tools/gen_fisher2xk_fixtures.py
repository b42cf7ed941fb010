#!/usr/bin/python3
"""Exact p-values of Fisher's two-sided test on 2 x k tables, for the C++ tests.

Writes tests/cpp/fixtures/fisher2xk.csv with the columns
    k, a0..a23, b0..b23, ties, log_p, log_p_mid
(row 1 in a0.., row 2 in b0.., zero-padded to 24 columns, in decimal; the two
results as C99 hex floats).  p is the total probability of all tables with
the observed margins that are at most as probable as the observed table;
p_mid gives the tables exactly as probable (the observed one included)
weight 1/2.  ties counts those tables.

Method: with column sums s_j and row-1 total R1, a table with row-1 cells x_j
has probability W(x) / C(N, R1) with the integer W(x) = prod_j C(s_j, x_j).
The columns are split into two halves; for every row-1 total of the right
half its weights are sorted with prefix sums, and each left partial table
(total a, weight W_L) counts the right partial tables of total R1 - a with
W_L W_R <= W_obs, that is W_R <= floor(W_obs / W_L), by bisection; the ties
are W_R == W_obs / W_L exactly.  All sums are exact integers; only the final
logarithm is taken in mpmath at 300 bits and rounded once to a double.

Cases: a fixed list (ties, equal column sums, large cells, tables at their
mode) and random tables from a fixed seed, with k from 4 to 24.

Run from the repository root:  /usr/bin/python3 tools/gen_fisher2xk_fixtures.py
"""
import bisect
import itertools
import math
import random

import mpmath
from mpmath import mp, mpf

mp.prec = 300
KMAX = 24
OUT = "tests/cpp/fixtures/fisher2xk.csv"


def partial_tables(sums):
    """dict total -> list of weights prod C(s_j, x_j) over all row-1 cells."""
    out = {0: [1]}
    for s in sums:
        nxt = {}
        binom = [math.comb(s, x) for x in range(s + 1)]
        for a, ws in out.items():
            for x in range(s + 1):
                lst = nxt.setdefault(a + x, [])
                c = binom[x]
                lst.extend(w * c for w in ws)
        out = nxt
    return out


def exact_p(row1, row2):
    """(numerator, tie count, denominator) of the two-sided p-value."""
    cols = [(a, b) for a, b in zip(row1, row2) if a + b > 0]
    sums = [a + b for a, b in cols]
    R1 = sum(a for a, _ in cols)
    N = sum(sums)
    w_obs = 1
    for (a, _), s in zip(cols, sums):
        w_obs *= math.comb(s, a)
    half = len(sums) // 2
    left = partial_tables(sums[:half])
    right = partial_tables(sums[half:])
    right_sorted = {}
    for a, ws in right.items():
        ws.sort()
        pre = [0]
        for w in ws:
            pre.append(pre[-1] + w)
        right_sorted[a] = (ws, pre)
    num = 0
    ties = 0
    for a, wls in left.items():
        r = right_sorted.get(R1 - a)
        if r is None:
            continue
        ws, pre = r
        for wl in wls:
            lim = w_obs // wl
            i = bisect.bisect_right(ws, lim)
            num += wl * pre[i]
            if w_obs % wl == 0:
                q = w_obs // wl
                j = bisect.bisect_left(ws, q)
                ties += i - j if i > j and ws[j] == q else 0
    den = math.comb(N, R1)
    return num, ties, den, w_obs


def hexd(x):
    return float(x).hex()


def log_value(num, den):
    v = mpmath.log(mpf(num)) - mpmath.log(mpf(den))
    return float(v)


def case_row(row1, row2):
    num, ties, den, w_obs = exact_p(row1, row2)
    lp = log_value(num, den)
    # 2 num - ties w_obs over 2 den
    lpm = log_value(2 * num - ties * w_obs, 2 * den)
    k = len(row1)
    a = list(row1) + [0] * (KMAX - k)
    b = list(row2) + [0] * (KMAX - k)
    return [str(k)] + [str(v) for v in a] + [str(v) for v in b] + [
        str(ties), hexd(lp), hexd(lpm)]


def fixed_cases():
    cs = []
    # Ties: symmetric tables and their neighbours.
    cs.append(([1, 1, 0, 0], [0, 0, 1, 1]))
    cs.append(([2, 0, 2, 0], [0, 2, 0, 2]))
    cs.append(([3, 1, 2, 0], [0, 2, 1, 3]))
    cs.append(([1, 2, 3, 4], [4, 3, 2, 1]))
    cs.append(([5, 0, 0, 5], [0, 5, 5, 0]))
    # Many equal column sums.
    cs.append(([0, 1, 2, 3, 4, 5], [5, 4, 3, 2, 1, 0]))
    cs.append(([2, 2, 2, 2, 2, 2], [3, 3, 3, 3, 3, 3]))
    cs.append(([5, 0, 5, 0, 5, 0, 5, 0], [0, 5, 0, 5, 0, 5, 0, 5]))
    cs.append(([1, 1, 1, 1, 1, 4, 4, 4], [4, 4, 4, 4, 4, 1, 1, 1]))
    cs.append(([3, 3, 3, 2, 2, 2, 1, 1, 1, 0], [1, 1, 1, 2, 2, 2, 3, 3, 3, 4]))
    cs.append(([1] * 10, [1] * 10))
    cs.append(([2, 1] * 6, [1, 2] * 6))
    # Equal sums mixed with others.
    cs.append(([4, 0, 2, 2, 7, 1], [0, 4, 2, 2, 1, 7]))
    cs.append(([0, 3, 6, 1, 1, 1, 9], [6, 3, 0, 2, 2, 2, 0]))
    # At or near the mode.
    cs.append(([5, 5, 5, 5], [5, 5, 5, 5]))
    cs.append(([3, 4, 5, 6, 7], [3, 4, 5, 6, 7]))
    # Large cells (log-factorial cache, N > 255).
    cs.append(([120, 95, 80, 60], [40, 70, 75, 110]))
    cs.append(([300, 10, 150, 4], [280, 30, 160, 1]))
    cs.append(([70, 65, 50, 40, 30], [55, 60, 45, 50, 35]))
    # Far tails.
    cs.append(([40, 0, 0, 0, 0], [0, 10, 10, 10, 10]))
    cs.append(([20, 20, 0, 0, 0, 0], [0, 0, 10, 10, 10, 10]))
    cs.append(([15, 0, 15, 0, 15, 0, 15], [0, 15, 0, 15, 0, 15, 0]))
    # Empty columns among the others.
    cs.append(([3, 0, 1, 0, 2, 5], [1, 0, 4, 0, 2, 0]))
    # Long runs of equal column sums (arrangement multiplicities).
    cs.append(([0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0], [2, 1, 0] * 5 + [2]))
    cs.append(([2] * 8 + [0] * 8 + [1] * 4, [0] * 8 + [2] * 8 + [1] * 4))
    cs.append(([1, 0] * 12, [0, 1] * 12))
    cs.append(([3, 2, 1, 0] * 4 + [1, 2, 1, 2], [0, 1, 2, 3] * 4 + [2, 1, 2, 1]))
    cs.append(([4, 4, 4, 0, 0, 0, 2, 2, 2, 2, 1, 3, 5, 0], [0, 0, 0, 4, 4, 4, 2, 2, 2, 2, 3, 1, 0, 5]))
    # Larger tables, where the split search runs.
    cs.append(([9, 12, 7, 10, 4, 6, 3, 5, 8, 2], [11, 6, 10, 5, 9, 4, 7, 2, 3, 6]))
    cs.append(([14, 3, 11, 6, 9, 8, 2, 7, 5, 4, 6, 3], [4, 12, 5, 9, 6, 4, 9, 3, 4, 5, 1, 4]))
    return cs


def random_cases(rng):
    cs = []
    specs = [(4, 12)] * 8 + [(4, 40)] * 6 + [(5, 30)] * 6 + [(6, 36)] * 6 + \
            [(7, 42)] * 4 + [(8, 48)] * 4 + [(9, 45)] * 3 + [(10, 50)] * 3 + \
            [(11, 44)] * 2 + [(12, 48)] * 2 + [(8, 80)] * 2 + [(10, 70)] * 2 + \
            [(6, 150)] * 3 + [(8, 120)] * 3 + [(10, 110)] * 3 + [(12, 96)] * 2 + \
            [(14, 70)] * 2 + [(16, 64)] * 2 + [(5, 400)] * 2
    for k, n in specs:
        probs = [rng.random() + 0.2 for _ in range(k)]
        skew = rng.choice([0.5, 0.5, 0.35, 0.2])
        tot = sum(probs)
        row1, row2 = [0] * k, [0] * k
        for _ in range(n):
            u = rng.random() * tot
            j = 0
            while u > probs[j] and j < k - 1:
                u -= probs[j]
                j += 1
            pj = skew if j % 2 == 0 else 1 - skew
            if rng.random() < pj:
                row1[j] += 1
            else:
                row2[j] += 1
        cs.append((row1, row2))
    return cs


def main():
    rng = random.Random(20261220)
    rows = []
    for r1, r2 in fixed_cases() + random_cases(rng):
        rows.append(case_row(r1, r2))
    head = ["k"] + ["a%d" % i for i in range(KMAX)] + ["b%d" % i for i in range(KMAX)] + \
        ["ties", "log_p", "log_p_mid"]
    with open(OUT, "w") as f:
        f.write("# written by tools/gen_fisher2xk_fixtures.py\n")
        f.write(",".join(head) + "\n")
        for r in rows:
            f.write(",".join(r) + "\n")
    print("wrote %d cases to %s" % (len(rows), OUT))


if __name__ == "__main__":
    main()
