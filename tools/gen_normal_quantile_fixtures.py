#!/usr/bin/python3
"""Reference values of the standard normal quantile, for the C++ tests.

Writes tests/cpp/fixtures/normal_quantile.csv with the columns
    p, log_p, z
p and z as C99 hex floats, z the quantile Phi^-1(p) (p on the log scale
when log_p is 1) computed with mpmath at 300 bits by Newton's method on
ln Q(z) = ln s, Q the upper tail, and rounded once to a double.

Run from the repository root:  /usr/bin/python3 tools/gen_normal_quantile_fixtures.py
"""
import random
import struct

import mpmath
from mpmath import mp, mpf

mp.prec = 300


def log_upper_tail(z):
    """ln Q(z), Q(z) = P[Z > z] = erfc(z / sqrt 2) / 2."""
    return mpmath.log(mpmath.erfc(z / mpmath.sqrt(2)) / 2)


def quantile_from_log_s(ls):
    """z >= 0 with ln Q(z) = ls, ls <= ln 1/2."""
    if ls == mpmath.log(mpf(1) / 2):
        return mpf(0)
    z = mpmath.sqrt(-2 * ls) if ls < -1 else mpf(0.5)
    for _ in range(200):
        f = log_upper_tail(z) - ls
        # d/dz ln Q(z) = -phi(z) / Q(z)
        q = mpmath.erfc(z / mpmath.sqrt(2)) / 2
        phi = mpmath.exp(-z * z / 2) / mpmath.sqrt(2 * mpmath.pi)
        step = f / (-phi / q)
        z = z - step
        if abs(step) <= abs(z) * mpf(2) ** -280:
            break
    return z


def reference(p, log_p):
    """Phi^-1 of the double p (exact as given)."""
    p = mpf(p)
    if log_p:
        prob = mpmath.exp(p)
        if prob > mpf(1) / 2:
            return quantile_from_log_s(mpmath.log(-mpmath.expm1(p)))
        return -quantile_from_log_s(p)
    if p > mpf(1) / 2:
        return quantile_from_log_s(mpmath.log(1 - p))
    return -quantile_from_log_s(mpmath.log(p))


def hexf(x):
    return float(x).hex()


def main():
    rng = random.Random(20240601)
    cases = []
    # Probability scale: the three regions, the switch points, subnormal p.
    for p in [0.5, 0.975, 0.025, 0.075, 0.925, 1e-300, 5e-324, 1e-310,
              0.5 + 2 ** -53, 0.5 - 2 ** -54, 1 - 2 ** -53, 2 ** -1022,
              0.3, 0.7, 1e-10, 1e-100, 1e-200]:
        cases.append((p, 0))
    cases.append((float.fromhex('0x1.3333333333332p-4'), 0))  # pred(0.075)
    for _ in range(150):
        cases.append((rng.random(), 0))
    for _ in range(150):
        cases.append((10 ** rng.uniform(-323, -1), 0))
    for _ in range(50):
        cases.append((1 - 10 ** rng.uniform(-16, -1), 0))
    # Log scale: above ln 1/2 (complement by expm1), the middle, the tails
    # far below the double range.
    for lp in [-1e-20, -1e-300, -0.1, -0.6931471805599453,
               -0.6931471805599454, -2.5902671654458267,
               -2.5902671654458270, -800.0, -1e6, -1e18, -1e300,
               -25.0, -625.0, -729.0, -3025.0, -11881.0, -705600.0,
               -1.296e9, -4.096e17]:
        cases.append((lp, 1))
    for _ in range(100):
        cases.append((-10 ** rng.uniform(-30, 0), 1))
    for _ in range(200):
        cases.append((-10 ** rng.uniform(0, 20), 1))
    with open('tests/cpp/fixtures/normal_quantile.csv', 'w') as f:
        f.write('# written by tools/gen_normal_quantile_fixtures.py\n')
        f.write('p,log_p,z\n')
        for p, lp in cases:
            z = reference(p, lp)
            f.write('%s,%d,%s\n' % (hexf(p), lp, hexf(z)))


if __name__ == '__main__':
    main()
