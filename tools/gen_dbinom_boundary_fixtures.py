#!/usr/bin/python3
"""Binomial densities that sit within a tiny fraction of an ulp of a
rounding midpoint, with their correctly rounded values from mpmath.

Writes tests/cpp/fixtures/dbinom_boundary.csv.  The candidates come from
tools/find_dbinom_boundary_cases.cpp (compiled and run here: a DoubleDouble
search, fixed seeds, about a minute on eight threads); each is recomputed
here as
    ln P = lgamma(n + 1) - lgamma(x + 1) - lgamma(n - x + 1)
           + x ln p + (n - x) ln(1 - p)
at 500 bits, and again at 800 bits to confirm the rounding; a row is kept
when its exact value lies within 2^-20 ulp of a midpoint, so that a
first-pass evaluation good to about 2^-70 cannot place it and has to pass
it on.  The reference is the double nearest to the exact value (on the
probability scale, to e^(ln P)).

Run from the repository root:  /usr/bin/python3 tools/gen_dbinom_boundary_fixtures.py
"""
import glob
import os
import subprocess
import sys
import tempfile

import mpmath

LIMIT = mpmath.mpf(2) ** -20
PER_THREAD = 40000000
SEED = 20261221


def log_density(x, n, p, prec):
    with mpmath.workprec(prec):
        x, n, p = mpmath.mpf(x), mpmath.mpf(n), mpmath.mpf(p)
        l = (mpmath.loggamma(n + 1) - mpmath.loggamma(x + 1)
             - mpmath.loggamma(n - x + 1))
        if x > 0:
            l += x * mpmath.log(p)
        if n - x > 0:
            l += (n - x) * mpmath.log1p(-p)
        return l


def nearest_double(v):
    """The double nearest to v (v normal) and the distance of v from the
    nearest midpoint, in ulps of that double."""
    m, e = mpmath.frexp(v)  # v = m 2^e, 1/2 <= |m| < 1
    ulp = mpmath.ldexp(1, e - 53)
    k = mpmath.nint(v / ulp)  # v / ulp is exact at this precision
    d = float(k * ulp)
    frac = abs(v / ulp - mpmath.floor(v / ulp))
    return d, abs(frac - mpmath.mpf(0.5))


def candidates():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    sources = [f for f in sorted(glob.glob(os.path.join(root, "src/numeric/*.cpp")))
               if "Rcpp" not in open(f).read()]
    with tempfile.TemporaryDirectory() as tmp:
        exe = os.path.join(tmp, "find")
        subprocess.run(["g++", "-std=c++17", "-O2", "-ffp-contract=off",
                        "-I" + os.path.join(root, "src"),
                        os.path.join(root, "tools/find_dbinom_boundary_cases.cpp")]
                       + sources + ["-o", exe, "-pthread"], check=True)
        out = subprocess.run([exe, str(PER_THREAD), str(SEED)], check=True,
                             capture_output=True, text=True).stdout
    rows = set()
    for line in out.split("\n"):
        f = line.split()
        if len(f) == 4:
            rows.add((float.fromhex(f[0]), float.fromhex(f[1]),
                      float.fromhex(f[2]), int(f[3])))
    return sorted(rows)


def main():
    kept = []
    for x, n, p, log_scale in candidates():
        ref = []
        for prec in (500, 800):
            l = log_density(x, n, p, prec)
            with mpmath.workprec(prec):
                v = l if log_scale else mpmath.exp(l)
                ref.append(nearest_double(v))
        (d1, dist1), (d2, dist2) = ref
        if d1 != d2:
            sys.exit("rounding not settled at 800 bits: %r" % ((x, n, p),))
        if dist2 < LIMIT and dist2 > 0:
            kept.append((x, n, p, log_scale, d2, float(dist2)))
    path = "tests/cpp/fixtures/dbinom_boundary.csv"
    with open(path, "w") as f:
        f.write("# Written by tools/gen_dbinom_boundary_fixtures.py; do not edit.\n")
        f.write("# distance: of the exact value from the nearest midpoint, in ulps\n")
        f.write("x,size,prob,log_scale,value,distance\n")
        for x, n, p, s, d, dist in kept:
            f.write("%s,%s,%s,%d,%s,%.3e\n" % (x.hex(), n.hex(), p.hex(), s,
                                               d.hex(), dist))
    print("%d rows (%d log scale) written to %s" %
          (len(kept), sum(r[3] for r in kept), path))


if __name__ == "__main__":
    main()
