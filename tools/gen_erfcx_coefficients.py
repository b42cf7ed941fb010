#!/usr/bin/env python3
"""Writes src/numeric/erfcx_coefficients.h: Cody's rational Chebyshev
coefficients for erf, erfc and erfcx (Math. Comp. 23, 1969) as DoubleDouble.

    /usr/bin/python3 tools/gen_erfcx_coefficients.py

Each coefficient is the 18-digit decimal of Cody's tables, read exactly as a
rational number and rounded to the nearest DoubleDouble: hi the double nearest
the decimal, lo the double nearest the remainder (ties to even, through
fractions.Fraction, whose float() is correctly rounded).
"""
import os
from fractions import Fraction

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "src", "numeric", "erfcx_coefficients.h")

SETS = [
    ("kErfA", "erf, |x| <= 0.46875, numerator", [
        "3.16112374387056560", "113.864154151050156", "377.485237685302021",
        "3209.37758913846947", "0.185777706184603153"]),
    ("kErfB", "erf, |x| <= 0.46875, denominator", [
        "23.6012909523441209", "244.024637934444173", "1282.61652607737228",
        "2844.23683343917062"]),
    ("kErfcxC", "erfcx, 0.46875 < x <= 4, numerator", [
        "0.564188496988670089", "8.88314979438837594", "66.1191906371416295",
        "298.635138197400131", "881.952221241769090", "1712.04761263407058",
        "2051.07837782607147", "1230.33935479799725", "2.15311535474403846e-8"]),
    ("kErfcxD", "erfcx, 0.46875 < x <= 4, denominator", [
        "15.7449261107098347", "117.693950891312499", "537.181101862009858",
        "1621.38957456669019", "3290.79923573345963", "4362.61909014324716",
        "3439.36767414372164", "1230.33935480374942"]),
    ("kErfcxP", "erfcx, x > 4, numerator in 1/x^2", [
        "0.305326634961232344", "0.360344899949804439",
        "0.125781726111229246", "0.0160837851487422766",
        "6.58749161529837803e-4", "0.0163153871373020978"]),
    ("kErfcxQ", "erfcx, x > 4, denominator in 1/x^2", [
        "2.56852019228982242", "1.87295284992346047", "0.527905102951428412",
        "0.0605183413124413191", "2.33520497626869185e-3"]),
]


def pair(text):
    v = Fraction(text)
    hi = float(v)
    lo = float(v - Fraction(hi))
    return hi, lo


def main():
    lines = [
        "// erfcx_coefficients.h -- written by tools/gen_erfcx_coefficients.py;",
        "// rerun it (/usr/bin/python3 tools/gen_erfcx_coefficients.py) instead of",
        "// editing.",
        "//",
        "// Cody's rational Chebyshev approximations of erf, erfc and",
        "// erfcx(x) = e^(x^2) erfc(x) (W. J. Cody, Math. Comp. 23, 1969), each",
        "// coefficient the DoubleDouble nearest to its 18-digit decimal.",
        "#ifndef VONDRA_NUMERIC_ERFCX_COEFFICIENTS_H",
        "#define VONDRA_NUMERIC_ERFCX_COEFFICIENTS_H",
        "",
        '#include "numeric/double_double.h"',
        "",
        "namespace vondra_erfcx {",
        "",
    ]
    for name, what, values in SETS:
        lines.append("// %s" % what)
        lines.append("constexpr DoubleDouble %s[%d] = {" % (name, len(values)))
        for text in values:
            hi, lo = pair(text)
            lines.append("    {%r, %r},  // %s" % (hi, lo, text))
        lines.append("};")
        lines.append("")
    lines += ["}  // namespace vondra_erfcx", "",
              "#endif  // VONDRA_NUMERIC_ERFCX_COEFFICIENTS_H", ""]
    with open(OUT, "w") as f:
        f.write("\n".join(lines))


if __name__ == "__main__":
    main()
