#!/usr/bin/python3
"""Exact references at random small parameters, for the test that compares
the distribution functions and the exact tests of the R interface with their
namesakes in stats (tests/testthat/test-stats-agreement.R).

The parameters are drawn with a fixed seed where stats is expected to be
exact or nearly so: sizes and populations of at most a few hundred, means of
at most 200, counts mostly within four standard deviations of the mean.

Method:
  binomial   every double prob is a dyadic rational a / 2^e, so each term
             C(n, k) a^k (2^e - a)^(n - k) / 2^(e n) is an exact rational
             with one common denominator; tails are exact integer sums.
  hypergeometric  C(m, x) C(n, k - x) / C(m + n, k), exact rationals.
  Poisson    e^-lambda lambda^k / k! in mpmath at 400 bits; the upper tail
             is summed from its own end until the terms fall below 2^-440
             of the sum.
  Fisher 2x2 the two-sided p-value: the exact sum of the hypergeometric
             probabilities of the tables at most as probable as the
             observed one (ties decided exactly), and the mid-p-value,
             which takes half of the observed table and of its ties.
  binomial test  the same minimum-likelihood sum over the binomial law.
Every value is written as two doubles, hi = the double nearest to the exact
value (float() of a Fraction is correctly rounded, subnormals included; an
mpf of 400 bits is converted through its exact rational) and lo = the double
nearest to the rest, so that the test can tell which of two doubles is
closer to the exact value.  Logarithms are taken at 400 bits; the log of a
tail above 1/2 is log1p of minus the other tail.

Quantiles: for a random double p, the smallest count whose exact lower tail
reaches p (lower tail, probability scale), whose exact upper tail is at most
p (upper tail), and the same for the double nearest to log p on the log
scale; `amb` marks the cases where a tail lies within 1e-9 (relative) of the
target, where the quantile fuzz of either implementation may decide.

Writes, into tests/testthat/fixtures/ (hex floats):
  agree_binom.csv  x,size,prob,p,lp, then for d, logd, lower, upper,
                   loglower, logupper the pairs <name>_hi,<name>_lo, then
                   qlo, qup, qlog, qlogup, amb
  agree_hyper.csv  x,m,n,k,p,lp, the same pairs, qlo, qup, qlog, qlogup, amb
  agree_pois.csv   q,lambda,lower_hi,lower_lo,upper_hi,upper_lo,
                   loglower_hi,loglower_lo,logupper_hi,logupper_lo
  agree_tests.csv  kind,a,b,c,d,prob,T,p_hi,p_lo,pmid_hi,pmid_lo
                   (kind "binom": x = a, n = b, hypothesised prob;
                   kind "fisher": the table with rows (a, b) and (c, d);
                   kind "pois": x = a, time base T, hypothesised rate prob)

Run from the repository root:
  /usr/bin/python3 tools/gen_stats_agreement_fixtures.py
"""
import math
import random
from fractions import Fraction

from mpmath import mp, mpf

mp.prec = 400
OUT = 'tests/testthat/fixtures/'
N = 3000


def mpf_to_fraction(v):
    man, exp = v.man_exp   # the magnitude; the sign is apart
    f = Fraction(man) * (Fraction(2) ** exp)
    return -f if v < 0 else f


def to_float(v):
    """The double nearest to v (a Fraction or an mpf)."""
    if not isinstance(v, Fraction):
        if v == 0:
            return 0.0
        if mp.isinf(v):
            return -math.inf if v < 0 else math.inf
        v = mpf_to_fraction(v)
    return float(v) if v != 0 else 0.0


def pair(v):
    """(hi, lo): the nearest double and the nearest double to the rest."""
    if not isinstance(v, Fraction) and mp.isinf(v):
        return (-math.inf, 0.0)
    fv = v if isinstance(v, Fraction) else mpf_to_fraction(v)
    hi = to_float(fv)
    if math.isinf(hi):
        return (hi, 0.0)
    return (hi, to_float(fv - Fraction(hi)))


def mpfrac(f):
    return mpf(f.numerator) / mpf(f.denominator)


def log_of(f):
    """ln of the non-negative Fraction f at 400 bits (-inf for 0)."""
    if f == 0:
        return mpf('-inf')
    return mp.log(mpf(f.numerator)) - mp.log(mpf(f.denominator))


def log_tails(lower, upper):
    """ln P[X <= x] and ln P[X > x] from the exact tails (lower + upper = 1)."""
    ll = mp.log1p(-mpfrac(upper)) if lower > Fraction(1, 2) else log_of(lower)
    lu = mp.log1p(-mpfrac(lower)) if upper > Fraction(1, 2) else log_of(upper)
    return ll, lu


def quantiles(cdf, D, p, lp):
    """Exact quantiles of a law whose lower tails over its support are
    cdf[i] / D (integers, cdf[-1] = D), for the double p and the double lp
    (log p); also whether any tail lies within 1e-9 of a target."""
    fp = Fraction(p)
    ep = mpf_to_fraction(mp.exp(mpf(lp)))
    def first(pred):
        for i, c in enumerate(cdf):
            if pred(c):
                return i
        return len(cdf) - 1
    qlo = first(lambda c: c * fp.denominator >= fp.numerator * D)
    qup = first(lambda c: (D - c) * fp.denominator <= fp.numerator * D)
    qlog = first(lambda c: c * ep.denominator >= ep.numerator * D)
    qlogup = first(lambda c: (D - c) * ep.denominator <= ep.numerator * D)
    amb = 0
    for c in cdf:
        fc = c / D
        for t in (p, float(ep)):
            if abs(fc - t) <= 1e-9 * t or abs((1 - fc) - t) <= 1e-9 * t:
                amb = 1
    return qlo, qup, qlog, qlogup, amb


def pick_count(rng, lo, hi, mean, sd):
    """A count of lo..hi, mostly within four standard deviations of mean."""
    if rng.random() < 0.7 and sd > 0:
        x = int(round(mean + rng.uniform(-4, 4) * sd))
        return min(hi, max(lo, x))
    return rng.randint(lo, hi)


def pick_prob(rng):
    u = rng.random()
    if u < 0.5:
        return rng.random()
    if u < 0.75:
        return rng.choice([0.5, 0.25, 0.75, 0.1, 0.2, 0.3, 0.9, 0.01, 0.05, 0.99])
    return 10 ** -rng.uniform(0, 3)


def fmt(v):
    if isinstance(v, int):
        return str(v)
    return float(v).hex()


def write(name, header, rows, comment):
    with open(OUT + name, 'w') as f:
        f.write('# ' + comment + '\n')
        f.write('# generated by tools/gen_stats_agreement_fixtures.py\n')
        f.write(','.join(header) + '\n')
        for r in rows:
            f.write(','.join(fmt(v) for v in r) + '\n')


def binom_terms(size, prob):
    """Exact terms P[X = k], k = 0..size: integer numerators and their
    common denominator."""
    a = Fraction(prob)
    num, den = a.numerator, a.denominator
    rest = den - num
    terms = []
    c = 1
    for k in range(size + 1):
        terms.append(c * num**k * rest**(size - k))
        c = c * (size - k) // (k + 1)
    return terms, den**size


def law_rows(terms, D, i, p, lp):
    """The reference columns at index i of a law with exact terms
    terms[j] / D."""
    cdf = []
    acc = 0
    for t in terms:
        acc += t
        cdf.append(acc)
    lower = Fraction(cdf[i], D)
    upper = Fraction(D - cdf[i], D)
    d = Fraction(terms[i], D)
    ll, lu = log_tails(lower, upper)
    cols = []
    for v in (d, log_of(d), lower, upper, ll, lu):
        cols.extend(pair(v))
    return cols, quantiles(cdf, D, p, lp)


def gen_binom(rng):
    rows = []
    for _ in range(N):
        u = rng.random()
        size = rng.randint(1, 30) if u < 0.6 else (
            rng.randint(31, 150) if u < 0.9 else rng.randint(151, 400))
        prob = pick_prob(rng)
        mean = size * prob
        sd = math.sqrt(size * prob * (1 - prob))
        x = pick_count(rng, 0, size, mean, sd)
        p = rng.random()
        lp = math.log(p)
        terms, D = binom_terms(size, prob)
        cols, q = law_rows(terms, D, x, p, lp)
        rows.append([x, size, prob, p, lp] + cols + list(q))
    names = ['d', 'logd', 'lower', 'upper', 'loglower', 'logupper']
    header = ['x', 'size', 'prob', 'p', 'lp'] + \
        [n + s for n in names for s in ('_hi', '_lo')] + \
        ['qlo', 'qup', 'qlog', 'qlogup', 'amb']
    write('agree_binom.csv', header, rows,
          'binomial: exact density, tails and quantiles at random small parameters')


def gen_hyper(rng):
    rows = []
    for _ in range(N):
        big = rng.random() < 0.2
        m = rng.randint(1, 300 if big else 60)
        n = rng.randint(1, 300 if big else 60)
        k = rng.randint(0, m + n)
        lo, hi = max(0, k - n), min(k, m)
        N_ = m + n
        mean = k * m / N_
        sd = math.sqrt(k * (m / N_) * (n / N_) * (N_ - k) / max(1, N_ - 1))
        x = pick_count(rng, lo, hi, mean, sd)
        p = rng.random()
        lp = math.log(p)
        den = math.comb(m + n, k)
        terms = [math.comb(m, j) * math.comb(n, k - j) for j in range(lo, hi + 1)]
        cols, q = law_rows(terms, den, x - lo, p, lp)
        q = tuple(v + lo for v in q[:4]) + (q[4],)
        rows.append([x, m, n, k, p, lp] + cols + list(q))
    names = ['d', 'logd', 'lower', 'upper', 'loglower', 'logupper']
    header = ['x', 'm', 'n', 'k', 'p', 'lp'] + \
        [n + s for n in names for s in ('_hi', '_lo')] + \
        ['qlo', 'qup', 'qlog', 'qlogup', 'amb']
    write('agree_hyper.csv', header, rows,
          'hypergeometric: exact density, tails and quantiles at random small parameters')


def gen_pois(rng):
    rows = []
    for _ in range(N):
        lam = math.exp(rng.uniform(math.log(0.01), math.log(200)))
        if rng.random() < 0.2:
            lam = rng.choice([0.5, 1.0, 2.5, 10.0, 30.0, 100.0])
        sd = math.sqrt(lam)
        q = pick_count(rng, 0, int(lam + 10 * sd + 10), lam, sd)
        L = mpf(lam)
        t = mp.exp(-L)
        lower = mpf(0)
        for j in range(q + 1):
            if j:
                t = t * L / j
            lower += t
        # P[X > q], summed upwards until the terms are negligible
        upper = mpf(0)
        j = q + 1
        t = mp.exp(-L + j * mp.log(L) - mp.loggamma(j + 1))
        while True:
            upper += t
            j += 1
            t = t * L / j
            if j > lam and t < upper * mpf(2) ** -440:
                break
        ll = mp.log1p(-upper) if lower > 0.5 else mp.log(lower)
        lu = mp.log1p(-lower) if upper > 0.5 else mp.log(upper)
        cols = []
        for v in (lower, upper, ll, lu):
            cols.extend(pair(v))
        rows.append([q, lam] + cols)
    header = ['q', 'lambda'] + [n + s for n in
                                ('lower', 'upper', 'loglower', 'logupper')
                                for s in ('_hi', '_lo')]
    write('agree_pois.csv', header, rows,
          'Poisson: exact tails at random small parameters')


def min_likelihood(terms, D, i):
    """The two-sided p-value and mid-p-value at index i of the exact law
    terms[j] / D."""
    d = terms[i]
    s = sum(t for t in terms if t <= d)
    ties = sum(t for t in terms if t == d)
    return Fraction(s, D), Fraction(2 * s - ties, 2 * D)


def pois_min_likelihood(lam, x):
    """The two-sided p-value and mid-p-value of the count x under the
    Poisson law of the exact rational mean lam: ties between counts are
    decided on the exact rationals lam^k / k!, the sum taken in mpmath."""
    L = mpfrac(lam)
    fl = float(lam)
    K = int(fl + 40 * math.sqrt(fl) + 200)
    rx = lam ** x / math.factorial(x)
    s = mpf(0)
    ties = mpf(0)
    rk = Fraction(1)                      # lam^k / k!
    t = mp.exp(-L)                        # e^-lam lam^k / k!
    for k in range(K + 1):
        if k:
            rk = rk * lam / k
            t = t * L / k
        if rk <= rx:
            s += t
            if rk == rx:
                ties += t
    return s, s - ties / 2


def gen_tests(rng):
    rows = []
    for _ in range(1000):
        n = rng.randint(1, 60) if rng.random() < 0.8 else rng.randint(61, 200)
        prob = rng.choice([0.5, 0.5, 0.25, 0.1, 0.3, 0.75]) if rng.random() < 0.4 \
            else rng.random()
        x = pick_count(rng, 0, n, n * prob, math.sqrt(n * prob * (1 - prob)))
        terms, D = binom_terms(n, prob)
        s, sm = min_likelihood(terms, D, x)
        rows.append(['binom', x, n, 0, 0, prob, 1.0] + list(pair(s)) + list(pair(sm)))
    for _ in range(1000):
        a, b, c, d = (rng.randint(0, 25) for _ in range(4))
        m, nn, k = a + c, b + d, a + b
        lo, hi = max(0, k - nn), min(k, m)
        den = math.comb(m + nn, k)
        terms = [math.comb(m, j) * math.comb(nn, k - j) for j in range(lo, hi + 1)]
        s, sm = min_likelihood(terms, den, a - lo)
        rows.append(['fisher', a, b, c, d, 0.0, 1.0] + list(pair(s)) + list(pair(sm)))
    for _ in range(500):
        T = rng.choice([1.0, 2.0, 10.0, 0.5, rng.uniform(0.1, 50)])
        r = rng.choice([1.0, 2.0, 0.5, rng.uniform(0.05, 10)])
        lam = Fraction(r) * Fraction(T)          # the exact mean r T
        fl = float(lam)
        x = pick_count(rng, 0, int(fl + 8 * math.sqrt(fl) + 10), fl, math.sqrt(fl))
        s, sm = pois_min_likelihood(lam, x)
        rows.append(['pois', x, 0, 0, 0, r] + [T] + list(pair(s)) + list(pair(sm)))
    header = ['kind', 'a', 'b', 'c', 'd', 'prob', 'T', 'p_hi', 'p_lo',
              'pmid_hi', 'pmid_lo']
    with open(OUT + 'agree_tests.csv', 'w') as f:
        f.write('# exact two-sided p-values of binomial, 2 x 2 Fisher and Poisson tests\n')
        f.write('# generated by tools/gen_stats_agreement_fixtures.py\n')
        f.write(','.join(header) + '\n')
        for r in rows:
            f.write(r[0] + ',' + ','.join(fmt(v) for v in r[1:]) + '\n')


def main():
    rng = random.Random(20261221)
    gen_binom(rng)
    gen_hyper(rng)
    gen_pois(rng)
    gen_tests(rng)


if __name__ == '__main__':
    main()
