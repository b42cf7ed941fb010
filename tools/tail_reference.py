"""High-precision Poisson and incomplete-beta tails, from first principles.

Imported by the fixture generators under tools/.  Everything runs in mpmath
at PREC bits, with every argument taken exactly (doubles are exact binary
fractions; a lambda may be passed as a sum hi + lo).

    pois_log_tail(k, lam, upper)  ln P(X > k) if upper, else ln P(X <= k),
                                  X ~ Poisson(lam), k a whole number >= 0
    pois_log_density(k, lam)      ln P(X = k)
    beta_log_lower(a, b, x)       ln I_x(a, b)

Method: the smaller tail (the lower one when lam > k, the upper one
otherwise) is summed term by term outward from its boundary, the terms by
the ratio recurrence from the exact log-density, until a term no longer
changes the sum at 2^-440 relative.  When that would take more than 20000
terms (near the mean of a large lambda) the tail is the gamma integral
    P(X <= k) = (1/k!) int_lam^inf t^k e^-t dt,
    P(X >  k) = (1/k!) int_0^lam  t^k e^-t dt,
integrated by Gauss-Legendre quadrature on consecutive panels whose width
follows the local scale of the integrand (min(sqrt(k + 1), 1/|k/t - 1|)),
from the boundary until the integrand has fallen below 2^-440 of its
boundary value.  The other tail is the complement, log1p(-e^T) at full
precision.  The incomplete beta tail is integrated the same way.  Both
methods agree to better than 2^-390 where they overlap.
"""
from fractions import Fraction

import mpmath
from mpmath import mpf

PREC = 440
mpmath.mp.prec = PREC
TINY = mpf(2) ** -440
MAX_TERMS = 20000


def as_mpf(*parts):
    s = mpf(0)
    for p in parts:
        s += mpf(p)
    return s


def to_fraction(v):
    """The exact rational value of a finite mpf (man_exp drops the sign)."""
    sign, man, exp, _ = mpf(v)._mpf_
    man = -int(man) if sign else int(man)
    return Fraction(man * 2**exp) if exp >= 0 else Fraction(man, 2**-exp)


def pois_log_density(k, lam):
    k = mpf(k)
    if lam == 0:
        return mpf(0) if k == 0 else mpf("-inf")
    return k * mpmath.log(lam) - lam - mpmath.loggamma(k + 1)


def _direct(k, lam, upper):
    """ln of the tail by summation, or None if it needs too many terms."""
    if upper:
        j = k + 1
        t = mpf(1)
        s = mpf(0)
        for _ in range(MAX_TERMS):
            s += t
            j += 1
            t = t * lam / j
            if t < s * TINY:
                return pois_log_density(k + 1, lam) + mpmath.log(s)
        return None
    j = k
    t = mpf(1)
    s = mpf(0)
    for _ in range(MAX_TERMS):
        s += t
        if j == 0:
            return pois_log_density(k, lam) + mpmath.log(s)
        t = t * j / lam
        j -= 1
        if t < s * TINY:
            return pois_log_density(k, lam) + mpmath.log(s)
    return None


def _panels(start, shape, scale, forward, lower_limit):
    """Panel ends from start, moving forward (up) or back (down)."""
    pts = [start]
    t = start
    while True:
        rate = abs(shape(t))
        step = scale if rate == 0 else min(scale, 1 / rate)
        if not forward:
            step = min(step, (t - lower_limit) / 4)
        t = t + step if forward else t - step
        pts.append(t)
        if not forward and t - lower_limit < TINY * start:
            pts.append(lower_limit)
            return pts
        if _panels.h(t) < TINY:
            return pts


def _quad_gamma(k, lam, upper_gamma):
    """ln (1/k!) int t^k e^-t over [lam, inf) or [0, lam]."""
    k = mpf(k)

    def h(t):
        return mpmath.exp(k * mpmath.log(t / lam) - (t - lam))

    _panels.h = h
    pts = _panels(lam, lambda t: k / t - 1, mpmath.sqrt(k + 1), upper_gamma,
                  mpf(0))
    if not upper_gamma:
        pts = pts[::-1]
    s = mpmath.quad(h, pts, method="gauss-legendre")
    return pois_log_density(k, lam) + mpmath.log(s)


def pois_smaller_tail(k, lam):
    """(upper, ln tail) for the tail computed directly."""
    upper = not (lam > k)
    v = _direct(k, lam, upper)
    if v is None:
        # P(X <= k) = Q(k + 1, lam): the upper gamma integral
        v = _quad_gamma(k, lam, upper_gamma=not upper)
    return upper, v


def pois_log_tail(k, lam, upper):
    k = mpf(k)
    lam = mpf(lam)
    if lam == 0:
        return mpf("-inf") if upper else mpf(0)
    side, v = pois_smaller_tail(k, lam)
    if side == upper:
        return v
    return mpmath.log1p(-mpmath.exp(v))


def beta_log_lower(a, b, x):
    """ln I_x(a, b) = ln (1/B(a, b)) int_0^x t^(a-1) (1-t)^(b-1) dt."""
    a, b, x = mpf(a), mpf(b), mpf(x)
    lb = mpmath.loggamma(a) + mpmath.loggamma(b) - mpmath.loggamma(a + b)
    l0 = (a - 1) * mpmath.log(x) + (b - 1) * mpmath.log1p(-x)

    def h(t):
        return mpmath.exp((a - 1) * mpmath.log(t / x)
                          + (b - 1) * (mpmath.log1p(-t) - mpmath.log1p(-x)))

    mode = (a - 1) / (a + b - 2)
    scale = mpmath.sqrt(a * b / (a + b) ** 3)
    _panels.h = h
    forward = x > mode
    if forward:
        raise ValueError("beta_log_lower expects x below the mode")
    pts = _panels(x, lambda t: (a - 1) / t - (b - 1) / (1 - t), scale, False,
                  mpf(0))
    s = mpmath.quad(h, pts[::-1], method="gauss-legendre")
    return l0 - lb + mpmath.log(s)
