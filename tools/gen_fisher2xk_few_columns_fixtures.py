#!/usr/bin/python3
"""Exact p-values of Fisher's two-sided test on 2 x k tables with few
columns and large totals, for the C++ tests of the last-three-columns
stage (tests/cpp/test_fisher2xk_few_columns.cpp).

Writes tests/cpp/fixtures/fisher2xk_few_columns.csv with the columns
    k, a0..a5, b0..b5, ties, log_p, log_p_mid
(row 1 in a0.., row 2 in b0.., zero-padded to 6 columns, in decimal; the two
results as C99 hex floats), in the layout of gen_fisher2xk_fixtures.py.

Method: exact integer enumeration, meeting in the middle over two halves of
the columns (tools/fisher_enumeration.py); only the final logarithm is taken
in mpmath at 300 bits and rounded once to a double.

Cases: 2 x 4 tables of totals 400 to 2000, where the stage walks hundreds
of lines with tails of dozens to hundreds of tables: p-values from 1e-30 to
near 1, equal column sums (line multiplicities), and tables whose observed
probability is tied by others.

Run from the repository root:
    /usr/bin/python3 tools/gen_fisher2xk_few_columns_fixtures.py
"""
from fisher_enumeration import write_fixture
from gen_fisher2xk_fixtures import case_row

KMAX = 6
OUT = "tests/cpp/fixtures/fisher2xk_few_columns.csv"

CASES = [
    # Unequal row-1 shares, total 1000 (p about 2e-27).
    ([115, 82, 101, 232], [81, 176, 138, 75]),
    # Equal shares, totals 1000 and 2000 (p 0.09 and 0.49).
    ([82, 155, 102, 172], [106, 137, 103, 143]),
    ([301, 276, 172, 244], [329, 266, 185, 227]),
    # Moderate departure, total 1200.
    ([160, 140, 120, 180], [140, 160, 150, 150]),
    # Equal column sums: every line weighs by its arrangements.
    ([120, 100, 80, 100], [80, 100, 120, 100]),
    ([130, 110, 100, 90], [70, 90, 100, 110]),
    # A symmetric table: its mirror images tie with it exactly.
    ([150, 100, 100, 50], [50, 100, 100, 150]),
    # Small p with very unequal columns.
    ([400, 30, 20, 10], [300, 60, 50, 30]),
]


def main():
    rows = [case_row(r1, r2, KMAX) for r1, r2 in CASES]
    head = ["k"] + ["a%d" % i for i in range(KMAX)] + ["b%d" % i for i in range(KMAX)] + \
        ["ties", "log_p", "log_p_mid"]
    write_fixture(OUT, "tools/gen_fisher2xk_few_columns_fixtures.py", head, rows)


if __name__ == "__main__":
    main()
