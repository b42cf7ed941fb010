#!/usr/bin/env python3
"""Writes tests/cpp/data/core_reference.h: exact reference values for the
accuracy tests of the numeric core.

    /usr/bin/python3 tools/gen_core_fixtures.py

Every reference is computed with mpmath at 400 bits or more (more where the
exact value is a difference of huge log-gammas: about 4 log2(n) extra bits
for the densities), and computed a second time with 96 further bits; the two
must agree to 300 bits or the script stops.  Values are then rounded
component by component to doubles through fractions.Fraction (float() of a
Fraction is correctly rounded): a DoubleDouble reference carries three
components, a TripleDouble reference four, so that the error of the value
under test can be measured far below its own last bit.

The inputs are drawn from a fixed seed and from hand-picked branch boundaries
(series switches, the exponent-split ranges of the logarithms, the changes
of term count of the Stirling series, the subnormal range).
"""
import math
import os
import random
import sys
from fractions import Fraction

import mpmath
from mpmath import mp

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "tests", "cpp", "data", "core_reference.h")
BASE_PREC = 400
CHECK_BITS = 300

# Each table's inputs come from their own stream (seeded by the name of the
# function that draws them), so that adding cases to one table leaves the
# others as they are.
rng = random.Random()


# --- exact conversions --------------------------------------------------

def frac(x):
    """Exact rational value of a double or an mpf."""
    if isinstance(x, Fraction):
        return x
    if isinstance(x, float):
        return Fraction(x)
    # (sign, mantissa, exponent, bitcount); mpf.man_exp drops the sign.
    sign, man, exp, _ = mpmath.mpf(x)._mpf_
    if not man and exp:
        sys.exit("non-finite reference value")
    man = -int(man) if sign else int(man)
    return Fraction(man * 2**exp) if exp >= 0 else Fraction(man, 2**-exp)


def components(value, n):
    """n doubles, each the nearest double to what the earlier ones leave."""
    rest = frac(value)
    out = []
    for _ in range(n):
        d = float(rest)
        out.append(d)
        rest -= Fraction(d)
    return out


def mpsum(parts):
    """Exact sum of doubles as an mpf (the working precision covers it)."""
    return mpmath.fsum([mpmath.mpf(p) for p in parts])


def reference(func, args, prec):
    """func(*args) at prec bits, checked against prec + 96 bits."""
    results = []
    for p in (prec, prec + 96):
        with mpmath.workprec(p):
            results.append(frac(func(*args)))
    a, b = results
    if a != b:
        scale = abs(b) if b != 0 else Fraction(1)
        if abs(a - b) > scale / 2**CHECK_BITS:
            sys.exit("reference for %r did not settle: %s vs %s"
                     % (args, float(a), float(b)))
    return results[1]


# --- random inputs ------------------------------------------------------

def ulp(x):
    return math.ulp(x)


def log_uniform(lo, hi):
    return math.exp(rng.uniform(math.log(lo), math.log(hi)))


def with_tail(hi):
    """A normalised DoubleDouble (hi, lo) with a random lo."""
    lo = hi * 2.0**-54 * rng.uniform(-1.0, 1.0)
    return (hi, lo)


def with_tails(hi):
    """A normalised TripleDouble (hi, mid, lo) with random tails."""
    mid = hi * 2.0**-54 * rng.uniform(-1.0, 1.0)
    lo = mid * 2.0**-54 * rng.uniform(-1.0, 1.0)
    return (hi, mid, lo)


def prev(x):
    return math.nextafter(x, -math.inf)


def succ(x):
    return math.nextafter(x, math.inf)


# --- exact functions (called under workprec) ----------------------------

def f_exp(*parts):
    return mpmath.exp(mpsum(parts))


def f_log(*parts):
    return mpmath.log(mpsum(parts))


def f_expm1(*parts):
    return mpmath.expm1(mpsum(parts))


def f_log1p(*parts):
    return mpmath.log1p(mpsum(parts))


def f_log_factorial(k):
    return mpmath.loggamma(mpmath.mpf(k) + 1) if k > 1 else mpmath.mpf(0)


def f_stirling_error(hi, lo):
    x = mpsum([hi, lo])
    if x == 0:
        return mpmath.mpf(0)
    return (mpmath.loggamma(x + 1) - (x + 0.5) * mpmath.log(x) + x
            - mpmath.log(2 * mpmath.pi) / 2)


def f_binom_log_density(x, n, p):
    x, n, p = mpmath.mpf(x), mpmath.mpf(n), mpmath.mpf(p)
    log_q = mpmath.log1p(-p)  # q = 1 - p exactly, as the caller supplies it
    if x == 0:
        return n * log_q
    if x == n:
        return n * mpmath.log(p)
    return (mpmath.loggamma(n + 1) - mpmath.loggamma(x + 1)
            - mpmath.loggamma(n - x + 1) + x * mpmath.log(p)
            + (n - x) * log_q)


def f_pois_log_density(x, lam_hi, lam_lo):
    lam = mpsum([lam_hi, lam_lo])
    x = mpmath.mpf(x)
    if x == 0:
        return -lam
    return -lam + x * mpmath.log(lam) - mpmath.loggamma(x + 1)


def f_mul(ah, al, bh, bl):
    return mpsum([ah, al]) * mpsum([bh, bl])


def f_div(ah, al, bh, bl):
    return mpsum([ah, al]) / mpsum([bh, bl])


def f_sqrt(ah, al):
    return mpmath.sqrt(mpsum([ah, al]))


def f_log_add_exp(ah, al, bh, bl):
    a, b = mpsum([ah, al]), mpsum([bh, bl])
    return a + mpmath.log1p(mpmath.exp(b - a))


def f_log_sub_exp(ah, al, bh, bl):
    a, b = mpsum([ah, al]), mpsum([bh, bl])
    return a + mpmath.log(-mpmath.expm1(b - a))


def f_deviance(xh, xl, mh, ml):
    x, m = mpsum([xh, xl]), mpsum([mh, ml])
    return x * mpmath.log(x / m) + m - x


def f_log_factorial_sum(*values):
    return mpmath.fsum([f_log_factorial(v) for v in values])


def magnitude_prec(*values):
    """Working precision for differences of log-gammas of these sizes."""
    big = max([abs(v) for v in values] + [2.0])
    return BASE_PREC + 4 * int(math.log2(big))


# --- cases --------------------------------------------------------------

def exp_inputs(td):
    rng.seed("exp_inputs")
    his = [1e-300, -1e-300, 1e-20, -1e-20, 1e-10, 0.5, -0.5, 1.0, -1.0, 2.0,
           0.6931471805599453, 0.34657359027997264, -0.34657359027997264,
           0.3465735902799727, 10.0, -10.0, 100.0, -100.0, 700.0, -700.0,
           709.0, -669.0, 709.7]
    # near the half-way points (m + 1/2) ln 2 where the reduction flips m
    for m in (1, 2, 7, 100, -3, -500, 1000):
        c = (m + 0.5) * math.log(2)
        his += [c, prev(c), succ(c)]
    his += [rng.uniform(-1, 1) for _ in range(10)]
    his += [rng.uniform(-669, 709.7) for _ in range(20)]
    his += [log_uniform(1e-300, 1) * rng.choice((-1, 1)) for _ in range(8)]
    return [with_tails(h) if td else with_tail(h) for h in his]


def log_inputs(td):
    rng.seed("log_inputs")
    his = [2.0, 0.5, 10.0, 1e-200, 1e200, 1e-300, 1e300, 1.7976931348623157e308,
           2.2250738585072014e-308, 7.458340731200207e-155,
           prev(7.458340731200207e-155), 2.6815615859885194e154,
           prev(2.6815615859885194e154), 3.0, 0.1]
    # the switch to the series of ln(1 + (a - 1)) at |a - 1| = 1/32
    for c in (1.03125, 0.96875):
        his += [c, prev(c), succ(c)]
    his += [1.0 + rng.uniform(-0.04, 0.04) for _ in range(10)]
    his += [1.0 + 2.0**-k * rng.choice((-1, 1)) for k in (5, 10, 20, 30, 45, 52)]
    his += [log_uniform(2.2250738585072014e-308, 1.7e308) for _ in range(25)]
    # large logarithms inside the unsplit range: |ln a| from 64 to 355
    his += [math.exp(rng.uniform(64, 355) * rng.choice((-1, 1)))
            for _ in range(20)]
    his += [2.8666443981507574e114]
    cases = [with_tails(h) if td else with_tail(h) for h in his]
    # a leading part of exactly 1 with only a tail away from it
    for t in (1e-20, -1e-20, 2.0**-60, -2.0**-80):
        cases.append((1.0, t, 0.0) if td else (1.0, t))
    # subnormal leading parts carry no tail
    for h in (5e-324, 1e-310, 3.5e-320, prev(2.2250738585072014e-308)):
        cases.append((h, 0.0, 0.0) if td else (h, 0.0))
    return cases


def expm1_inputs():
    rng.seed("expm1_inputs")
    his = [0.125, prev(0.125), -0.125, succ(-0.125), 0.2, -0.2, 1.0, -1.0,
           10.0, -40.0, 1e-300, -1e-300, 1e-30, 1e-10, -1e-5, 0.0625]
    his += [log_uniform(1e-300, 0.125) * rng.choice((-1, 1)) for _ in range(25)]
    his += [log_uniform(1e-3, 0.125) * rng.choice((-1, 1)) for _ in range(10)]
    his += [rng.uniform(0.08, 0.125) * rng.choice((-1, 1)) for _ in range(8)]
    return [with_tail(h) for h in his]


def log1p_inputs():
    rng.seed("log1p_inputs")
    his = [0.03125, prev(0.03125), -0.03125, succ(-0.03125), -0.03, 0.03,
           0.5, -0.5, 1.0, 1e10, 1e300, 1e-300, -1e-300, 1e-30, -1e-10,
           -1.0 + 2.0**-40, -1.0 + 2.0**-10, -0.9]
    his += [log_uniform(1e-300, 0.03125) * rng.choice((-1, 1)) for _ in range(25)]
    his += [log_uniform(1e-3, 0.03125) * rng.choice((-1, 1)) for _ in range(10)]
    return [with_tail(h) for h in his]


def factorial_inputs():
    rng.seed("factorial_inputs")
    ks = [0, 1, 2, 3, 10, 100, 254, 255, 256, 257, 300, 511, 512, 513, 1000,
          1023, 1024, 4095, 4096, 16383, 16384, 2**20 - 1, 2**20, 2**27 - 1,
          2**27, 2**40 - 1, 2**40, 2**45, 10**15, 10**15 - 1, 2**49 + 1]
    ks += [int(log_uniform(256, 1e15)) for _ in range(30)]
    ks += [rng.randrange(2, 256) for _ in range(5)]
    return [float(k) for k in ks]


def stirling_inputs():
    rng.seed("stirling_inputs")
    cases = [(0.0, 0.0), (1.0, 0.0), (2.0, 0.0), (10.0, 0.0), (255.0, 0.0),
             (256.0, 0.0), (256.5, 0.0), (1e300, 0.0), (1.7976931348623157e308, 0.0)]
    for e in range(8, 60):
        cases += [(2.0**e, 0.0), (prev(2.0**(e + 1)), 0.0)]
    cases += [(2.0**60, 3.0), (2.0**70, -12345.0), (1e20, 0.5)]
    cases += [(float(rng.randrange(1, 256)), 0.0) for _ in range(5)]
    cases += [(float(int(log_uniform(256, 2**53))), 0.0) for _ in range(15)]
    cases += [(log_uniform(1e16, 1e300), 0.0) for _ in range(10)]
    return cases


def binom_inputs():
    rng.seed("binom_inputs")
    cases = []
    probs = [1e-300, 1e-16, 1e-5, 0.1, 0.3, 0.5, 0.75, 1 - 1e-10,
             1 - 2.0**-52]
    for n in (1.0, 2.0, 7.0, 30.0):
        for p in (1e-300, 0.3, 0.5, 1 - 2.0**-52):
            for x in sorted({0.0, 1.0, math.floor(n / 2), n - 1, n}):
                cases.append((x, n, p))
    for n in (255.0, 256.0, 1e4, 1e6, 1e9, 2.0**53, 1e15, 1e100, 1e300):
        for p in probs:
            mean = n * p
            sd = math.sqrt(n * p * (1 - p))
            xs = {1.0, n - 1}
            for z in (-3.0, -0.7, 0.0, 0.4, 2.0, 10.0):
                x = math.floor(mean + z * sd)
                if 0 < x < n:
                    xs.add(x)
            xs.add(math.floor(n * rng.random()))
            for x in sorted(xs):
                if 0 <= x <= n:
                    cases.append((x, n, p))
    # random points of the whole range
    for _ in range(40):
        n = math.floor(log_uniform(2, 1e300))
        p = log_uniform(1e-300, 0.5) if rng.random() < 0.5 else \
            1 - log_uniform(2.0**-52, 0.5)
        x = math.floor(n * rng.random())
        cases.append((float(x), float(n), p))
    # the series/direct switch of the deviance term, |x - M| near 0.1 (x + M)
    for n, p in ((1e4, 0.5), (1e9, 0.25), (1e15, 0.01)):
        m = n * p
        for ratio in (11.0 / 9.0, 9.0 / 11.0):
            x = math.floor(m * ratio)
            cases += [(float(x - 1), n, p), (float(x), n, p), (float(x + 1), n, p)]
    out = []
    for x, n, p in cases:
        q = 1.0 - p
        q_lo = float(Fraction(1) - Fraction(p) - Fraction(q))
        out.append((float(x), float(n), p, q, q_lo))
    return out


def pois_inputs():
    rng.seed("pois_inputs")
    cases = [(0.0, with_tail(3.5)), (0.0, with_tail(1e300)), (1.0, (1.0, 0.0)),
             (1.0, with_tail(1e-300)), (255.0, with_tail(255.0)),
             (256.0, with_tail(256.0)), (10.0, with_tail(10.0)),
             (1e15, with_tail(1e15)), (1e300, with_tail(1e300)),
             (1e6, with_tail(1e6 * 1.2222)), (1e6, with_tail(1e6 / 1.2222))]
    for _ in range(30):
        lam = log_uniform(1e-300, 1e300)
        if rng.random() < 0.6:
            x = math.floor(lam + math.sqrt(lam) * rng.uniform(-3, 3))
        else:
            x = math.floor(log_uniform(1, 1e300))
        cases.append((float(max(x, 0)), with_tail(lam)))
    return [(x, lam[0], lam[1]) for x, lam in cases]


def arith_inputs():
    """Pairs (a, b), a > 0, for the product, quotient and square root."""
    rng.seed("arith_inputs")
    cases = [((1.0, 0.0), (3.0, 0.0)), ((2.0, 0.0), (7.0, 0.0)),
             ((1e150, 0.0), (1e-150, 0.0)), ((1e-300, 0.0), (1e300, 0.0)),
             ((1.7e308, 0.0), (1.0, 0.0))]
    for _ in range(40):
        a = with_tail(log_uniform(1e-150, 1e150))
        b = with_tail(log_uniform(1e-150, 1e150) * rng.choice((-1, 1)))
        cases.append((a, b))
    for _ in range(10):  # double second operands, for dd_mul_d and dd_div_d
        a = with_tail(log_uniform(1e-150, 1e150))
        cases.append((a, (log_uniform(1e-150, 1e150) * rng.choice((-1, 1)), 0.0)))
    for a in (1e-300, 5e-324, 2.5e-308):  # square roots of tiny arguments
        cases.append(((a, 0.0), (1.0, 0.0)))
    return [a + b for a, b in cases]


def log_add_inputs():
    """Pairs (a, b) of log-values with a > b."""
    rng.seed("log_add_inputs")
    cases = []
    for _ in range(40):
        a = rng.uniform(-2000, 50) * rng.choice((1, 1e-3, 1e3))
        d = log_uniform(1e-3, 60)
        cases.append((with_tail(a), with_tail(a - d)))
    for _ in range(4):  # -expm1(b - a) just inside its series branch
        a = rng.uniform(-50, 50)
        cases.append((with_tail(a), with_tail(a - rng.uniform(0.09, 0.125))))
    cases.append(((-1.5905517075798987, 6.2747997668768458e-17),
                  (-1.715076548837565, 5.7504976906203148e-17)))
    for a in (-3.5, 0.25, 1e5):
        cases.append((with_tail(a), with_tail(a - 200.0)))  # below the cut-off
    return [a + b for a, b in cases]


def deviance_inputs():
    rng.seed("deviance_inputs")
    cases = [(11.0, 9.0), (11.0, succ(9.0)), (11.0, prev(9.0)),
             (9.0, 11.0), (9.0, succ(11.0)), (1.0, 1e-310), (1e300, 1e-300),
             (1e300, 1e300 * (1 + 1e-10)), (3.0, 2.9999999999), (256.0, 3e5),
             (1e15, 1e15 + 1), (1.0, 1e300)]
    for _ in range(30):
        m = log_uniform(1e-300, 1e300)
        x = float(math.floor(m * math.exp(rng.uniform(-0.5, 0.5)))) or 1.0
        cases.append((x, m))
    out = []
    for x, m in cases:
        out.append((x, 0.0) + with_tail(m) if m > 1e-290 else (x, 0.0, m, 0.0))
    return out


LOG_FACTORIAL_SUMS = [[5.0, 0.0, 300.0], [1e6, 3.0, 256.0, 255.0, 0.0, 1e12]]


def exp_to_double_inputs():
    rng.seed("exp_to_double_inputs")
    his = [-708.0, -708.3964185322641, -708.4, -708.5, -744.4400719213812,
           -744.44, -745.0, -745.1332191019411, -745.1332191019412, -745.15,
           -745.19, -745.2, -745.3, -720.0, -730.5, -5.0, 100.0]
    his += [rng.uniform(-745.2, -708.0) for _ in range(40)]
    return [with_tail(h) for h in his]


# --- output -------------------------------------------------------------

def hexd(d):
    if math.isinf(d) or math.isnan(d):
        sys.exit("non-finite value in the fixtures")
    return d.hex()


def table(name, struct, rows):
    lines = ["static const %s %s[] = {" % (struct, name)]
    for r in rows:
        lines.append("    {%s}," % ", ".join(hexd(v) for v in r))
    lines.append("};")
    return "\n".join(lines)


def dd_family(func, inputs, td=False):
    """Rows (input..., reference components...)."""
    ncomp = 4 if td else 3
    rows = []
    for parts in inputs:
        ref = reference(func, parts, BASE_PREC)
        rows.append(list(parts) + components(ref, ncomp))
    return rows


def main():
    sections = []
    sections.append(table("kDdExpRef", "DdRef",
                          dd_family(f_exp, exp_inputs(False))))
    sections.append(table("kDdLogRef", "DdRef",
                          dd_family(f_log, log_inputs(False))))
    sections.append(table("kDdExpm1Ref", "DdRef",
                          dd_family(f_expm1, expm1_inputs())))
    sections.append(table("kDdLog1pRef", "DdRef",
                          dd_family(f_log1p, log1p_inputs())))
    sections.append(table("kTdExpRef", "TdRef",
                          dd_family(f_exp, exp_inputs(True), td=True)))
    sections.append(table("kTdLogRef", "TdRef",
                          dd_family(f_log, log_inputs(True), td=True)))

    rows = []
    for k in factorial_inputs():
        rows.append([k] + components(
            reference(f_log_factorial, (k,), BASE_PREC), 4))
    sections.append(table("kLogFactorialRef", "LogFactorialRef", rows))

    # beyond 2^53, where x + 1/2 is no longer a double
    rows = []
    for k in (2.0**53, 2.0**53 + 2, 1e17, 1e18, 2.0**62):
        rows.append([k] + components(
            reference(f_log_factorial, (k,), BASE_PREC), 4))
    sections.append(table("kLogFactorialBeyond2p53Ref", "LogFactorialRef", rows))

    rows = []
    for hi, lo in stirling_inputs():
        prec = BASE_PREC + 2 * int(math.log2(max(hi, 2.0))) + 40
        rows.append([hi, lo] + components(
            reference(f_stirling_error, (hi, lo), prec), 3))
    sections.append(table("kStirlingErrorRef", "DdRef", rows))

    rows = []
    for x, n, p, q, q_lo in binom_inputs():
        ref = reference(f_binom_log_density, (x, n, p), magnitude_prec(n))
        rows.append([x, n, p, q, q_lo] + components(ref, 3))
    sections.append(table("kBinomLogDensityRef", "BinomRef", rows))

    rows = []
    for x, lam_hi, lam_lo in pois_inputs():
        ref = reference(f_pois_log_density, (x, lam_hi, lam_lo),
                        magnitude_prec(x, lam_hi))
        rows.append([x, lam_hi, lam_lo] + components(ref, 3))
    sections.append(table("kPoisLogDensityRef", "PoisRef", rows))

    rows = []
    for args in arith_inputs():
        rows.append(list(args) + components(reference(f_mul, args, BASE_PREC), 3)
                    + components(reference(f_div, args, BASE_PREC), 3)
                    + components(reference(f_sqrt, args[:2], BASE_PREC), 3))
    sections.append(table("kDdArithRef", "DdArithRef", rows))

    sections.append(table("kTdLog1pRef", "TdRef", dd_family(
        f_log1p, [with_tails(a[0]) for a in log1p_inputs()], td=True)))

    rows = []
    for args in log_add_inputs():
        rows.append(list(args)
                    + components(reference(f_log_add_exp, args, BASE_PREC), 3)
                    + components(reference(f_log_sub_exp, args, BASE_PREC), 3))
    sections.append(table("kLogAddExpRef", "LogAddExpRef", rows))

    rows = []
    for args in deviance_inputs():
        prec = magnitude_prec(args[0], args[2]) + 600
        rows.append(list(args) + components(reference(f_deviance, args, prec), 3))
    sections.append(table("kDevianceRef", "DevianceRef", rows))

    rows = []
    for values in LOG_FACTORIAL_SUMS:
        padded = values + [0.0] * (6 - len(values))
        rows.append(padded + [float(len(values))] + components(
            reference(f_log_factorial_sum, values, BASE_PREC), 3))
    sections.append(table("kLogFactorialSumRef", "LogFactorialSumRef", rows))

    rows = []
    for hi, lo in exp_to_double_inputs():
        ref = reference(f_exp, (hi, lo), BASE_PREC)
        rows.append([hi, lo, float(ref)])
    sections.append(table("kExpToDoubleRef", "ExpToDoubleRef", rows))

    header = """\
// Written by tools/gen_core_fixtures.py; do not edit.  Regenerate with
//   /usr/bin/python3 tools/gen_core_fixtures.py
// Exact values (mpmath, >= 400 bits, each confirmed at 96 further bits)
// rounded component by component: ref[0] is the nearest double, ref[1] the
// nearest double to the remainder, and so on.
#ifndef VONDRA_TESTS_CORE_REFERENCE_H
#define VONDRA_TESTS_CORE_REFERENCE_H

// f(hi + lo) for a DoubleDouble argument.
struct DdRef { double hi, lo, ref[3]; };
// f(hi + mid + lo) for a TripleDouble argument.
struct TdRef { double hi, mid, lo, ref[4]; };
// ln k!
struct LogFactorialRef { double k, ref[4]; };
// ln P(X = x), X ~ Bin(n, p); q_hi + q_lo = 1 - p exactly.
struct BinomRef { double x, n, p, q_hi, q_lo, ref[3]; };
// ln P(X = x), X ~ Pois(lam_hi + lam_lo).
struct PoisRef { double x, lam_hi, lam_lo, ref[3]; };
// a * b, a / b and sqrt(a) for DoubleDouble a = (a_hi, a_lo), b = (b_hi, b_lo).
struct DdArithRef { double a_hi, a_lo, b_hi, b_lo, mul[3], div[3], sqrt_a[3]; };
// ln(e^a + e^b) and ln(e^a - e^b), a > b.
struct LogAddExpRef { double a_hi, a_lo, b_hi, b_lo, add[3], sub[3]; };
// x ln(x/M) + M - x.
struct DevianceRef { double x_hi, x_lo, m_hi, m_lo, ref[3]; };
// sum of ln(values[i]!) over the first count values.
struct LogFactorialSumRef { double values[6], count, ref[3]; };
// e^(hi + lo) correctly rounded to a double (subnormals included).
struct ExpToDoubleRef { double hi, lo, ref; };
"""
    os.makedirs(os.path.dirname(OUT), exist_ok=True)
    with open(OUT, "w") as f:
        f.write(header + "\n" + "\n\n".join(sections)
                + "\n\n#endif  // VONDRA_TESTS_CORE_REFERENCE_H\n")
    print("wrote", os.path.relpath(OUT))


if __name__ == "__main__":
    main()
