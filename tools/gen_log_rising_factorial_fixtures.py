#!/usr/bin/python3
"""Reference values of ln((x + k)! / x!) for tests/cpp (dd_log_rising_factorial).

Writes tests/cpp/fixtures/log_rising_factorial.csv with the columns

    x, k, hi, lo

where hi + lo is the value rounded to a DoubleDouble (hi the double nearest
to it, lo the double nearest to the rest), both as C99 hex floats.  The
values are mpmath log-gamma differences at 90 significant digits, enough for
x up to 2^52 (ln x! about 1.6e17) with 70 digits to spare.

Run from the repository root:  /usr/bin/python3 tools/gen_log_rising_factorial_fixtures.py
"""
import random

import mpmath
from mpmath import mp, mpf

mp.dps = 90

OUT = "tests/cpp/fixtures/log_rising_factorial.csv"

XS = [0, 1, 2, 100, 255, 256, 1000, 32767, 32768, 65535, 65536, 262143, 262144, 2**20 - 4097, 2**20 - 1, 2**20,
      2**20 + 1, 10**7, 10**9 + 7, 2**35, 3 * 10**12, 2**45 + 3, 2**51,
      2**52 - 4097, 2**52 - 1 - 4096 * 2]
KS = [1, 2, 3, 7, 255, 256, 511, 512, 1023, 1024, 4095, 4096]


def split(v):
    hi = float(v)
    lo = float(v - mpf(hi))
    return hi, lo


def main():
    rng = random.Random(5)
    xs = XS + [int(2 ** rng.uniform(20, 52)) for _ in range(30)]
    rows = []
    for x in xs:
        for k in KS:
            if x + k >= 2**53:
                continue
            v = mpmath.loggamma(x + k + 1) - mpmath.loggamma(x + 1)
            hi, lo = split(v)
            rows.append((x, k, hi.hex(), lo.hex()))
    with open(OUT, "w") as f:
        f.write("# written by tools/gen_log_rising_factorial_fixtures.py; rerun it to regenerate\n")
        f.write("x,k,hi,lo\n")
        for r in rows:
            f.write(",".join(str(v) for v in r) + "\n")
    print("%d rows written to %s" % (len(rows), OUT))


if __name__ == "__main__":
    main()
