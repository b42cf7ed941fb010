#!/usr/bin/python3
"""Exact p-values of Fisher's two-sided test on 2 x k tables, for the C++ tests.

Writes tests/cpp/fixtures/fisher2xk.csv with the columns
    k, a0..a23, b0..b23, ties, log_p, log_p_mid
(row 1 in a0.., row 2 in b0.., zero-padded to 24 columns, in decimal; the two
results as C99 hex floats).  p is the total probability of all tables with
the observed margins that are at most as probable as the observed table;
p_mid gives the tables exactly as probable (the observed one included)
weight 1/2.  ties counts those tables.

Method: exact integer enumeration, meeting in the middle over two halves
of the columns (tools/fisher_enumeration.py); only the final logarithm is
taken in mpmath at 300 bits and rounded once to a double.

Cases: a fixed list (ties, equal column sums, large cells, tables at their
mode) and random tables from a fixed seed, with k from 4 to 24.

Run from the repository root:  /usr/bin/python3 tools/gen_fisher2xk_fixtures.py
"""
import random

from fisher_enumeration import draw_category, result_fields, write_fixture

KMAX = 24
OUT = "tests/cpp/fixtures/fisher2xk.csv"


def case_row(row1, row2, kmax=KMAX):
    """One fixture row: k, both rows padded with zeros to kmax columns, and
    the exact results."""
    k = len(row1)
    a = list(row1) + [0] * (kmax - k)
    b = list(row2) + [0] * (kmax - k)
    return [str(k)] + [str(v) for v in a] + [str(v) for v in b] + \
        result_fields((row1, row2))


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
            j = draw_category(rng, probs, tot)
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
    write_fixture(OUT, "tools/gen_fisher2xk_fixtures.py", head, rows)


if __name__ == "__main__":
    main()
