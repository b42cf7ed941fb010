#!/usr/bin/python3
"""Exact p-values of Fisher's two-sided test on 3 x k tables, for the C++ tests.

Writes tests/cpp/fixtures/fisher3xk.csv with the columns
    k, a0..a11, b0..b11, c0..c11, ties, log_p, log_p_mid
(rows 1, 2, 3 in a.., b.., c.., zero-padded to 12 columns, in decimal; the
two results as C99 hex floats).  p is the total probability of all tables
with the observed margins that are at most as probable as the observed
table; p_mid gives the tables exactly as probable (the observed one
included) weight 1/2.  ties counts those tables.

Method: exact integer enumeration, meeting in the middle over two halves
of the columns (tools/fisher_enumeration.py); only the final logarithm is
taken in mpmath at 300 bits and rounded once to a double.

Cases: a fixed list (ties and symmetric tables, equal column sums, large
cells, tables at their mode, far tails, empty columns among the others) and
random tables from a fixed seed, with k from 3 to 12.

Run from the repository root:  /usr/bin/python3 tools/gen_fisher3xk_fixtures.py
"""
import random

from fisher_enumeration import draw_category, result_fields, write_fixture

KMAX = 12
OUT = "tests/cpp/fixtures/fisher3xk.csv"


def case_row(rows):
    k = len(rows[0])
    out = [str(k)]
    for r in rows:
        out += [str(v) for v in list(r) + [0] * (KMAX - k)]
    return out + result_fields(rows)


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
            cells[draw_category(rng, flat, tot)] += 1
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
    write_fixture(OUT, "tools/gen_fisher3xk_fixtures.py", head, rows)


if __name__ == "__main__":
    main()
