#!/usr/bin/env python3
"""Arguments of dd_exp_to_double whose exponential lies next to a rounding
boundary, with the correctly rounded reference.

    /usr/bin/python3 tools/gen_exp_to_double_fixtures.py

writes tests/cpp/fixtures/exp_to_double_boundary.csv: a_hi, a_lo (the
DoubleDouble argument), ref, the double nearest to e^(a_hi + a_lo), as hex
floats, and e, the relative distance 2^-e from the boundary.

Each case starts from a boundary v, the midpoint of two neighbouring doubles
(subnormal ones, those around 2^-1022, normal ones between e^-708 and
e^-690 and a few ordinary ones), moved by a factor 1 + s 2^-e
(s = +-1, e = 60, 75, 88): a = ln v rounded to DoubleDouble.  The rounding
of a moves e^a by at most 2^-106 |a| < 2^-96 relative, so e^a stays on the
side of the boundary that s chose, at a distance of 2^-e relative; an
exponential good to 2^-95 or so must round it to that side, one that rounds
twice or drops the low part of a DoubleDouble does not.  The reference is
e^a at 400 bits from the exact a, rounded through fractions.Fraction (whose
float() is correctly rounded, subnormals included).
"""
import os
from fractions import Fraction
import math

import mpmath as mp

mp.mp.prec = 400
HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "tests", "cpp", "fixtures",
                   "exp_to_double_boundary.csv")
SUB = Fraction(1, 2 ** 1074)  # the subnormal spacing


def to_fraction(v):
    sign, man, exp, _ = v._mpf_
    f = Fraction(int(man) * 2 ** exp) if exp >= 0 else Fraction(int(man), 2 ** -exp)
    return -f if sign else f


def dd_of(v):
    f = to_fraction(v)
    hi = float(f)
    lo = float(f - Fraction(hi))
    return hi, lo


def midpoints():
    """Exact midpoints of neighbouring doubles."""
    out = []
    # subnormal results: (k + 1/2) 2^-1074
    for k in (0, 1, 2, 3, 7, 1000, 123456789, 2 ** 40 + 1, 2 ** 51 + 12345,
              2 ** 52 - 2, 2 ** 52 - 1):
        out.append((Fraction(2 * k + 1, 2) * SUB))
    # around 2^-1022 and up to e^-708 (spacing 2^-1074 up to 2^-1021)
    for k in (2 ** 52, 2 ** 52 + 1, 2 ** 52 + 3, 3 * 2 ** 51 + 7,
              int(math.exp(-708.0) / 2.0 ** -1074) - 5):
        out.append(Fraction(2 * k + 1, 2) * SUB)
    # normal results from e^-708 to e^-690, and a few ordinary ones
    for x in (math.exp(-708.0), math.exp(-707.99), math.exp(-700.5),
              math.exp(-695.0), math.exp(-690.01), math.exp(-689.99),
              math.exp(-300.25), 0.7071067811865476):
        up = math.nextafter(x, math.inf)
        out.append((Fraction(x) + Fraction(up)) / 2)
    return out


def main():
    rows = []
    for m in midpoints():
        for e in (60, 75, 88):
            for s in (-1, 1):
                v = mp.mpf(m.numerator) / m.denominator
                v = v * (1 + s * mp.mpf(2) ** -e)
                hi, lo = dd_of(mp.log(v))
                a = mp.mpf(hi) + mp.mpf(lo)
                ref = float(to_fraction(mp.exp(a)))
                # the side of the boundary is the one asked for
                assert (Fraction(ref) > m) == (s > 0), (m, e, s)
                rows.append((hi, lo, ref, e))
    with open(OUT, "w") as f:
        f.write("# written by tools/gen_exp_to_double_fixtures.py\n")
        f.write("a_hi,a_lo,ref,e\n")
        for r in rows:
            f.write(",".join(float.hex(v) for v in r[:3]) + ",%d\n" % r[3])
    print(len(rows), "rows written to", os.path.normpath(OUT))


if __name__ == "__main__":
    main()
