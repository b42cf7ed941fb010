#!/usr/bin/env python3
"""Writes src/pois/pois_temme_coefficients.h: the coefficients d_k of the
uniform asymptotic expansion of the Poisson tails, as DoubleDouble.

    /usr/bin/python3 tools/gen_pois_temme_coefficients.py          # write
    /usr/bin/python3 tools/gen_pois_temme_coefficients.py --check  # compare

With the deviance written eta^2/2 = u - ln(1 + u) (the gamma integral
t = s (1 + u)), eta = u sqrt(1 + sum_k A_k u^k), A_k = 2 (-1)^k/(k + 2)
... with the sign convention of the expansion, A_k = 2 rho^k/(k + 2) and
rho = +1 on the upper tail of X, -1 on the lower one.  The d_k are the
coefficients of 1/u(eta) - 1/eta = sum_k d_k eta^k.  They are the numbers
the expansion would otherwise rederive at every call by series reversion
(Lagrange's formula for u = sum c_n eta^(n+1), the powers of
1 + sum A_k u^k by J. C. P. Miller's recurrence, then the reciprocal
series); here the same recurrences run once in exact rational arithmetic,
for rho = +1.  For rho = -1, d_k changes sign with k + 1 (u -> -u,
eta -> -eta), so one table serves both tails.

Each d_k is rounded to the nearest DoubleDouble: hi the double nearest the
exact rational, lo the double nearest the remainder (fractions.Fraction's
float() is correctly rounded).
"""
import os
import re
import sys
from fractions import Fraction

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "src", "pois", "pois_temme_coefficients.h")
COUNT = 48  # d_0 .. d_47


def coefficients(count, rho=1):
    n_max = count + 1
    A = [Fraction(0)] * (n_max + 2)
    for k in range(1, n_max + 2):
        A[k] = Fraction(2 * rho**k, k + 2)
    c = [Fraction(0)] * (n_max + 1)
    d = [Fraction(0)] * (n_max + 1)
    c[0] = Fraction(1)
    for n in range(1, n_max + 1):
        R = Fraction(-(n + 1), 2)
        b = [Fraction(1)] + [Fraction(0)] * n
        for k in range(1, n + 1):
            s = sum((((R + 1) * l - k) * A[l] * b[k - l] for l in range(1, k)),
                    Fraction(0))
            b[k] = s / k + R * A[k]
        c[n] = b[n] / (n + 1)
        d[n - 1] = -(c[n] + sum((c[j] * d[n - 1 - j] for j in range(1, n)),
                                Fraction(0)))
    return d[:count]


def pair(f):
    hi = float(f)
    lo = float(f - Fraction(hi))
    return hi, lo


def render():
    d = coefficients(COUNT)
    # the sign rule for rho = -1, checked rather than assumed
    dm = coefficients(COUNT, rho=-1)
    for k in range(COUNT):
        assert dm[k] == (-1) ** (k + 1) * d[k], k
    lines = [
        "// pois_temme_coefficients.h -- written by",
        "// tools/gen_pois_temme_coefficients.py; rerun it instead of editing.",
        "//",
        "// d_k, the coefficients of 1/u(eta) - 1/eta for the Poisson deviance",
        "// eta^2/2 = u - ln(1 + u), on the upper tail of X (rho = +1); on the",
        "// lower tail (rho = -1) d_k is multiplied by (-1)^(k + 1).  Each is the",
        "// DoubleDouble nearest the exact rational.",
        "#ifndef VONDRA_POIS_POIS_TEMME_COEFFICIENTS_H",
        "#define VONDRA_POIS_POIS_TEMME_COEFFICIENTS_H",
        "",
        '#include "numeric/double_double.h"',
        "",
        "namespace vondra_pois {",
        "",
        "constexpr int kTemmeCount = %d;" % COUNT,
        "constexpr DoubleDouble kTemmeD[kTemmeCount] = {",
    ]
    for k, f in enumerate(d):
        hi, lo = pair(f)
        lines.append("    {%r, %r},  // d_%d" % (hi, lo, k))
    lines += ["};", "", "}  // namespace vondra_pois", "",
              "#endif  // VONDRA_POIS_POIS_TEMME_COEFFICIENTS_H", ""]
    return "\n".join(lines)


def main():
    text = render()
    if "--check" in sys.argv[1:]:
        with open(OUT) as f:
            same = f.read() == text
        print("pois_temme_coefficients.h: " + ("matches" if same else "DIFFERS"))
        sys.exit(0 if same else 1)
    with open(OUT, "w") as f:
        f.write(text)


if __name__ == "__main__":
    main()
