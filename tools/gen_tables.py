#!/usr/bin/env python3
"""Writes the constant tables of src/numeric/ from exact or 600-bit values.

    /usr/bin/python3 tools/gen_tables.py          # rewrite the table files
    /usr/bin/python3 tools/gen_tables.py --check  # compare committed files

Each entry is rounded component by component: hi is the double nearest the
exact value, mid (or lo of a pair) the double nearest the remainder, lo the
double nearest the second remainder, ties to even.  Conversions to double go
through fractions.Fraction, whose float() is correctly rounded, so no double
rounding can creep in through the multiprecision library's own conversion.

--check re-derives every component and compares it, bit for bit, with the
literal committed in the C++ source; it exits non-zero on any difference.
"""
import os
import re
import sys
from fractions import Fraction

import mpmath

mpmath.mp.prec = 600
HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "src", "numeric")


def to_fraction(x):
    """Exact rational value of an mpf (or pass a Fraction through)."""
    if isinstance(x, Fraction):
        return x
    x = mpmath.mpf(x)
    man, exp = x.man_exp  # man_exp gives the magnitude only
    man = -int(man) if x < 0 else int(man)
    return Fraction(man * 2**exp) if exp >= 0 else Fraction(man, 2**-exp)


def components(x, n):
    """n doubles, each the nearest double to what the earlier ones leave."""
    rest = to_fraction(x)
    out = []
    for _ in range(n):
        d = float(rest)
        out.append(d)
        rest -= Fraction(d)
    return out


def log_factorial(k):
    return mpmath.loggamma(k + 1) if k > 1 else mpmath.mpf(0)


def stirling_error(k):
    if k == 0:
        return mpmath.mpf(0)
    k = mpmath.mpf(k)
    return (mpmath.loggamma(k + 1) - (k + 0.5) * mpmath.log(k) + k
            - mpmath.log(mpmath.sqrt(2 * mpmath.pi)))


STIRLING_COEFFICIENTS = [Fraction(1, 12), Fraction(-1, 360), Fraction(1, 1260),
                         Fraction(-1, 1680), Fraction(1, 1188),
                         Fraction(-691, 360360), Fraction(1, 156),
                         Fraction(-3617, 122400), Fraction(43867, 244188)]


def bernoulli_numbers(n):
    """B_0 .. B_n exactly, from sum_{k<=m} C(m+1, k) B_k = 0."""
    from math import comb
    b = [Fraction(1)]
    for m in range(1, n + 1):
        b.append(-sum(comb(m + 1, k) * b[k] for k in range(m)) / (m + 1))
    return b


def bernoulli_coefficients():
    """c_j = B_(2j+2) / ((2j+1)(2j+2)) derived independently of the list."""
    b = bernoulli_numbers(18)
    return [b[2 * j + 2] / ((2 * j + 1) * (2 * j + 2)) for j in range(9)]


def ln2_over_4096_split(_):
    """ln 2 / 4096 as hi + mid + lo with hi cut to 28 significant bits, so
    that k * hi is exact for every reduction multiple |k| < 2^25."""
    value = to_fraction(mpmath.log(2)) / 4096
    e = int(mpmath.floor(mpmath.log(value, 2)))
    scale = Fraction(2) ** (27 - e)
    hi = Fraction(round(value * scale)) / scale
    return [float(hi)] + components(value - hi, 2)


def log_reduction(r):
    """(r, -ln r rounded component by component) for the double r."""
    return [float(r)] + components(-mpmath.log(mpmath.mpf(float(r))), 2)


def fmt(d):
    r = repr(d)
    return r if ("e" in r or "." in r or "inf" in r or "nan" in r) else r + ".0"


TABLES = {
    # file name: (C type and name, entry count, components, value function,
    #             comment for each row)
    "inverse_factorial_table.cpp": (
        "const TripleDouble inverse_factorial_table[16]", 16, 3,
        lambda i: Fraction(1, mpmath.factorial(i + 3).__int__()) if i < 15
        else Fraction(0),
        lambda i: "1/%d!" % (i + 3) if i < 15 else "end marker"),
    "log_factorial_table.cpp": (
        "const TripleDouble log_factorial_table[256]", 256, 3,
        log_factorial, lambda k: "ln %d!" % k),
    "stirling_error_table.cpp": (
        "const DoubleDouble stirling_error_table[256]", 256, 2,
        stirling_error, lambda k: "delta(%d)" % k),
    "stirling_series_coefficients.cpp": (
        "const TripleDouble stirling_series_coefficients[9]", 9, 3,
        lambda j: STIRLING_COEFFICIENTS[j],
        lambda j: "B_%d / (%d * %d) = %s" % (
            2 * j + 2, 2 * j + 1, 2 * j + 2, STIRLING_COEFFICIENTS[j])),
    "exp2m1_coarse_table.cpp": (
        "const DoubleDouble exp2m1_coarse_table[65]", 65, 2,
        lambda i: mpmath.mpf(2) ** (mpmath.mpf(i - 32) / 64) - 1,
        lambda i: "2^(%d/64) - 1" % (i - 32)),
    "exp2m1_fine_table.cpp": (
        "const DoubleDouble exp2m1_fine_table[65]", 65, 2,
        lambda i: mpmath.mpf(2) ** (mpmath.mpf(i - 32) / 4096) - 1,
        lambda i: "2^(%d/4096) - 1" % (i - 32)),
    "log_coarse_table.cpp": (
        "const LogReductionEntry log_coarse_table[193]", 193, 3,
        lambda b: log_reduction(Fraction(256, 192 + b)),
        lambda b: "r = 1/(3/4 + %d/256)" % b),
    "log_fine_table.cpp": (
        "const LogReductionEntry log_fine_table[49]", 49, 3,
        lambda j: log_reduction(Fraction(8192, 8192 + j - 24)),
        lambda j: "r = 1/(1 + %d/8192)" % (j - 24)),
    "erfcx_grid_table.cpp": (
        "const DoubleDouble erfcx_grid_table[449]", 449, 2,
        lambda j: mpmath.erfc(mpmath.mpf(j) / 16) *
        mpmath.exp((mpmath.mpf(j) / 16) ** 2),
        lambda j: "erfcx(%d/16)" % j),
    "ln2_over_4096_split.cpp": (
        "const TripleDouble ln2_over_4096_split[1]", 1, 3,
        ln2_over_4096_split,
        lambda j: "ln 2 / 4096, hi with 28 bits"),
}


def rows(spec):
    _, count, ncomp, value, _ = spec
    out = []
    for i in range(count):
        v = value(i)
        out.append(v if isinstance(v, list) else components(v, ncomp))
    return out


def render(name, spec):
    decl, count, ncomp, value, label = spec
    lines = ["// Generated by tools/gen_tables.py; do not edit.  Regenerate with",
             "//   /usr/bin/python3 tools/gen_tables.py",
             "// Each row is the exact value rounded component by component.",
             '#include "numeric/constant_tables.h"', "", decl + " = {"]
    for i, comp in enumerate(rows(spec)):
        lines.append("    {%s},  // %s" % (", ".join(fmt(c) for c in comp),
                                         label(i)))
    lines.append("};")
    return "\n".join(lines) + "\n"


def parse(path):
    text = open(path).read()
    body = text[text.index("= {") + 3:]
    out = []
    for m in re.finditer(r"\{([^{}]*)\}", body):
        out.append([float(t) for t in m.group(1).split(",")])
    return out


def check():
    # The typed Stirling coefficients must be the Bernoulli ratios.
    failures = 0
    passed = 0
    if bernoulli_coefficients() != STIRLING_COEFFICIENTS:
        print("FAIL: Stirling coefficients differ from B_(2j+2)/((2j+1)(2j+2))")
        failures += 1
    else:
        passed += 1
    for name, spec in TABLES.items():
        path = os.path.join(OUT, name)
        want = rows(spec)
        try:
            got = parse(path)
        except (OSError, ValueError) as err:
            print("FAIL: %s unreadable: %s" % (name, err))
            failures += 1
            continue
        if len(got) != len(want):
            print("FAIL: %s has %d rows, want %d" % (name, len(got), len(want)))
            failures += 1
            continue
        for i, (g, w) in enumerate(zip(got, want)):
            for c, (gc, wc) in enumerate(zip(g, w)):
                if gc.hex() != wc.hex() and not (gc == 0 and wc == 0):
                    print("FAIL: %s row %d component %d: %r != %r"
                          % (name, i, c, gc, wc))
                    failures += 1
                else:
                    passed += 1
    print("tables: %d passed, %d failed" % (passed, failures))
    return failures == 0


def main():
    if "--check" in sys.argv[1:]:
        sys.exit(0 if check() else 1)
    for name, spec in TABLES.items():
        with open(os.path.join(OUT, name), "w") as f:
            f.write(render(name, spec))
        print("wrote", name)


if __name__ == "__main__":
    main()
