// dd_exp_log.cpp -- exponential and logarithm family in DoubleDouble.
//
// exp_reduce (behind dd_exp and dd_expm1).  Strategy (Tang's table method):
// a = k ln2/4096 + r with k = nearest integer to a 4096/ln 2 and
// |r| <= ln 2/8192 < 8.5e-5, so that
//     e^a = 2^m 2^(j1/64) 2^(j2/4096) e^r,   k = 4096 m + 64 j1 + j2.
// k ln2/4096 is subtracted in three pieces (the leading one cut to 28 bits,
// so k times it is exact), which keeps r exact to about 2^-120 for every
// |a| < 710.  e^r - 1 is r + r^2/2 + r^3/6 + r^4/24 in DoubleDouble and
// r^5/5! + r^6/6! + r^7/7! in double: those terms are below 2^-66 r, so
// double precision suffices, and r^8/8! < 2^-106 r is dropped.  The two
// table entries are DoubleDouble values rounded component by component.
// Cost: seven DoubleDouble products, against some thirty for a reduction by
// 2^-9 followed by nine squarings.  Accuracy: a few units of 2^-104.
//
// dd_log.  Strategy: a = 2^k y with y in [3/4, 3/2), then two table steps
// 1 + v = r2 r1 y, r1 nearest 1/(3/4 + b/256) and r2 nearest 1/(1 + j/8192),
// which leave |v| < 2^-13.9; ln a = k ln 2 - ln r1 - ln r2 + ln(1 + v).
// Each residual is formed as (r - 1) + r t with r - 1 exact, so it carries
// the error of its input relative to itself; the rows for 1 have r = 1, so
// that near a = 1 nothing but ln(1 + v), v = a - 1 exactly, is evaluated and
// the error stays relative to ln a ((1 - 1e-16)^1e15 depends on it).
// ln(1 + v) = v - v^2/2 + v^3/3 - v^4/4 in DoubleDouble and v^5/5 - ... -
// v^8/8 in double (below 2^-58 v, where double precision suffices).
// Cost: about five DoubleDouble products and no call to exp or log.
//
// dd_log1p.  The same reduction applied to t with 1 + t in [3/4, 3/2),
// without forming 1 + t (which would round t); outside, dd_log(1 + t).
//
// dd_expm1.  Below 0.125 in magnitude, e^a - 1 = (W - 1) + W (e^r - 1) with
// W = 2^m 2^(j1/64) 2^(j2/4096) in [1/2, 2], where W - 1 is exact; above,
// dd_exp(a) - 1.
#include <cmath>
#include <limits>

#include <cstdint>

#include "numeric/constant_tables.h"
#include "numeric/dd_exp_log.h"

namespace {

constexpr double kExpLimit = 709.782712893384;
constexpr DoubleDouble kE = {2.718281828459045, 1.4456468917292502e-16};
constexpr double kExpm1Switch = 0.125;
constexpr double kLogAddOffset = 54.0;
constexpr double kInvLn2Times4096 = 5909.278887481194;  // 4096 / ln 2

// e^a = 2^m (1 + u), u as a DoubleDouble accurate relative to u itself.
// Requires |a.hi| < 710.
struct ExpParts {
  DoubleDouble u;
  int m;
};

inline ExpParts exp_reduce(const DoubleDouble &a) {
  const double kd = std::nearbyint(a.hi * kInvLn2Times4096);
  const TripleDouble &c = ln2_over_4096_split[0];
  // a.hi - k c.hi is exact: k c.hi is exact and lies within a factor 2 of
  // a.hi (or a.hi is below c.hi / 2 and k = 0).
  const double t = a.hi - kd * c.hi;
  double pe;
  const double p = two_product(kd, c.mid, pe);
  double e;
  const double v = two_diff(t, p, e);
  e = e + ((a.lo - pe) - kd * c.lo);
  DoubleDouble r;
  r.hi = two_sum(v, e, r.lo);

  // s = e^r - 1
  const DoubleDouble r2 = dd_sqr(r);
  const DoubleDouble r3 = dd_mul(r2, r);
  const DoubleDouble r4 = dd_sqr(r2);
  const double x = r.hi;
  const double tail =
      r4.hi * x *
      (8.333333333333333e-3 +
       x * (1.388888888888889e-3 + x * 1.984126984126984e-4));
  DoubleDouble s =
      dd_add_d(dd_mul(r4, td_to_dd(inverse_factorial_table[1])), tail);
  s = dd_add(dd_mul(r3, td_to_dd(inverse_factorial_table[0])), s);
  s = dd_add(dd_mul_pow2(r2, 0.5), s);
  s = dd_add(r, s);

  // k = 4096 m + 64 j1 + j2 with balanced digits j1, j2 in [-32, 31]; then
  // e^(k ln2/4096) - 2^m... = 2^m ((1 + c)(1 + f)) with c, f from the tables
  // of 2^(j/64) - 1 and 2^(j/4096) - 1, and e^a = 2^m (1 + w)(1 + s) with
  // w = c + f + cf: u = w + s + w s, each piece relative to its size.
  const int64_t k = static_cast<int64_t>(kd);
  const int64_t j2 = ((k + 32) & 63) - 32;
  const int64_t k1 = (k - j2) / 64;
  const int64_t j1 = ((k1 + 32) & 63) - 32;
  const int m = static_cast<int>((k1 - j1) / 64);
  if (j1 == 0 && j2 == 0) return {s, m};
  DoubleDouble w;
  if (j2 == 0) {
    w = exp2m1_coarse_table[j1 + 32];
  } else if (j1 == 0) {
    w = exp2m1_fine_table[j2 + 32];
  } else {
    const DoubleDouble &cc = exp2m1_coarse_table[j1 + 32];
    const DoubleDouble &ff = exp2m1_fine_table[j2 + 32];
    w = dd_add(cc, dd_add(ff, dd_mul(cc, ff)));
  }
  return {dd_add(w, dd_add(s, dd_mul(w, s))), m};
}

// e^x - 1 for |x| <= ln 2, where m is -1, 0 or 1.
inline DoubleDouble expm1_small(const DoubleDouble &x) {
  const ExpParts e = exp_reduce(x);
  if (e.m == 0) return e.u;
  // 2^m (1 + u) - 1 = (2^m - 1) + 2^m u, no cancellation for |m| = 1.
  return dd_add_d(dd_ldexp(e.u, e.m), std::ldexp(1.0, e.m) - 1.0);
}

constexpr DoubleDouble kOneThird = {0.3333333333333333, 1.850371707708594e-17};

// ln(1 + v) for |v| < 2^-13.9.
inline DoubleDouble log1p_poly(const DoubleDouble &v) {
  const DoubleDouble v2 = dd_sqr(v);
  const DoubleDouble v3 = dd_mul(v2, v);
  const DoubleDouble v4 = dd_sqr(v2);
  const double x = v.hi;
  const double tail =
      v4.hi * x * (0.2 - x * (0.16666666666666666 - x * (0.14285714285714285 - x * 0.125)));
  DoubleDouble s = dd_add_d(dd_mul_pow2(v4, -0.25), tail);
  s = dd_add(dd_mul(v3, kOneThird), s);
  s = dd_add(dd_mul_pow2(v2, -0.5), s);
  return dd_add(v, s);
}

// ln(1 + t) for 1 + t in [3/4 - 2^-9, 3/2 - 2^-9), t exact as given.
inline DoubleDouble log1p_reduced(const DoubleDouble &t) {
  const int b = static_cast<int>(std::nearbyint((t.hi + 0.25) * 256.0));
  const LogReductionEntry &c = log_coarse_table[b];
  // u = r1 (1 + t) - 1
  const DoubleDouble u = dd_add_d(dd_mul_d(t, c.r), c.r - 1.0);
  const int j = static_cast<int>(std::nearbyint(u.hi * 8192.0));
  const LogReductionEntry &f = log_fine_table[j + 24];
  const DoubleDouble v = dd_add_d(dd_mul_d(u, f.r), f.r - 1.0);
  DoubleDouble s = log1p_poly(v);
  s = dd_add(DoubleDouble{f.neg_log_hi, f.neg_log_lo}, s);
  return dd_add(DoubleDouble{c.neg_log_hi, c.neg_log_lo}, s);
}

}  // namespace

DoubleDouble dd_exp(const DoubleDouble &a) {
  if (a.hi <= -kExpLimit) return {0.0, 0.0};
  if (a.hi >= kExpLimit) {
    const double inf = std::numeric_limits<double>::infinity();
    return {inf, inf};
  }
  if (a.hi == 0.0) return {1.0, 0.0};
  if (a.hi == 1.0 && a.lo == 0.0) return kE;
  if (std::isnan(a.hi)) return a;
  const ExpParts e = exp_reduce(a);
  return dd_ldexp(dd_add_d(e.u, 1.0), e.m);
}

DoubleDouble dd_log(const DoubleDouble &a) {
  if (a.hi == 1.0 && a.lo == 0.0) return {0.0, 0.0};
  if (!(a.hi > 0.0)) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    return {nan, nan};
  }
  if (std::isinf(a.hi)) return {a.hi, 0.0};
  // y = a 2^-k in [3/4, 3/2): exact scalings.
  int k;
  const double m = std::frexp(a.hi, &k);  // m in [1/2, 1)
  if (m < 0.75) --k;
  const DoubleDouble y = dd_ldexp(a, -k);
  // y - 1 is exact (y.hi - 1 by Sterbenz's lemma).
  const DoubleDouble s = log1p_reduced(dd_sub_d(y, 1.0));
  if (k == 0) return s;
  return dd_add(dd_mul_d(LN2_DD, static_cast<double>(k)), s);
}

DoubleDouble dd_expm1(const DoubleDouble &a) {
  if (std::fabs(a.hi) >= kExpm1Switch) return dd_sub_d(dd_exp(a), 1.0);
  if (a.hi == 0.0) return {0.0, 0.0};
  if (std::isnan(a.hi)) return a;
  return expm1_small(a);
}

DoubleDouble dd_log1p(const DoubleDouble &a) {
  if (a.hi >= -0.25 && a.hi < 0.498046875) return log1p_reduced(a);
  return dd_log(dd_add_d(a, 1.0));
}

// Cut-off below which e^d no longer changes M at DoubleDouble precision:
// ln 2 times (exponent of M.lo - 54).  ilogb(0) is FP_ILOGB0, far below.
static inline double log_add_cutoff(const DoubleDouble &m) {
  return (static_cast<double>(std::ilogb(m.lo)) - kLogAddOffset) *
         0.6931471805599453;
}

DoubleDouble dd_log_add_exp(const DoubleDouble &a, const DoubleDouble &b) {
  const bool a_larger = dd_lt(b, a);
  const DoubleDouble &big = a_larger ? a : b;
  const DoubleDouble &small = a_larger ? b : a;
  if (small.hi == -std::numeric_limits<double>::infinity()) return big;
  const DoubleDouble d = dd_sub(small, big);
  if (d.hi < log_add_cutoff(big)) return big;
  return dd_add(big, dd_log1p(dd_exp(d)));
}

DoubleDouble dd_log_sub_exp(const DoubleDouble &a, const DoubleDouble &b) {
  if (b.hi == -std::numeric_limits<double>::infinity()) return a;
  const DoubleDouble d = dd_sub(b, a);
  if (d.hi < log_add_cutoff(a)) return a;
  return dd_add(a, dd_log(dd_neg(dd_expm1(d))));
}

namespace {

// e^a rounded to the nearest double for -708 < a.hi < 709.78, by a fast
// evaluation to about 2^-65 relative: the reduction of exp_reduce (exact to
// 2^-110), e^r - 1 = r + r^2 P(r) with the correction in double, and
// (1 + c)(1 + f)(1 + s) summed as 1 + (hi + lo) with every product that
// reaches 2^-62 formed exactly.  Returns false when the error bound 2^-63 of
// the result straddles a rounding boundary (about one call in 500); the
// caller then asks the DoubleDouble exponential.
inline bool exp_round_fast(const DoubleDouble &a, double &out) {
  const double kd = std::nearbyint(a.hi * kInvLn2Times4096);
  const TripleDouble &c3 = ln2_over_4096_split[0];
  const double t = a.hi - kd * c3.hi;  // exact, as in exp_reduce
  double pe;
  const double p = two_product(kd, c3.mid, pe);
  double e;
  const double v = two_diff(t, p, e);
  e = e + ((a.lo - pe) - kd * c3.lo);
  double r_lo;
  const double r = two_sum(v, e, r_lo);
  // s = e^r - 1 = r + s_lo, |r| < 8.5e-5; the omitted r^6/720 is below 2^-90
  const double s_lo =
      r_lo + r * r *
                 (0.5 + r * (0.16666666666666666 +
                             r * (0.041666666666666664 + r * 0.008333333333333333)));

  const int64_t k = static_cast<int64_t>(kd);
  const int64_t j2 = ((k + 32) & 63) - 32;
  const int64_t k1 = (k - j2) / 64;
  const int64_t j1 = ((k1 + 32) & 63) - 32;
  const int m = static_cast<int>((k1 - j1) / 64);
  const DoubleDouble &c = exp2m1_coarse_table[j1 + 32];
  const DoubleDouble &f = exp2m1_fine_table[j2 + 32];
  // w = c + f + c f as w_hi + w_lo
  double e1, e2, ecf;
  const double pcf = two_product(c.hi, f.hi, ecf);
  double w_hi = two_sum(c.hi, f.hi, e1);
  w_hi = two_sum(w_hi, pcf, e2);
  const double w_lo = ((e1 + e2) + (c.lo + f.lo)) +
                      (ecf + (c.hi * f.lo + c.lo * f.hi));
  // u = w + s + w s, then y = 1 + u
  double e3;
  const double u_hi = two_sum(w_hi, r, e3);
  double ews;
  const double ws = two_product(w_hi, r, ews);
  const double u_lo =
      ((e3 + w_lo) + (s_lo + ws)) + ((ews + w_lo * r) + w_hi * s_lo);
  double e4;
  double yh = two_sum(1.0, u_hi, e4);
  double yl = e4 + u_lo;
  yh = fast_two_sum(yh, yl, yl);
  const double err = yh * 1.1102230246251565e-19;  // 2^-63
  if (yh + (yl + err) != yh || yh + (yl - err) != yh) return false;
  out = m <= 1023 ? yh * pow2_normal(m) : (yh * 2.0) * pow2_normal(m - 1);
  return true;
}

}  // namespace

double dd_exp_to_double(const DoubleDouble &a) {
  // e^a is normal from ln(2^-1022) = -708.3964185322641 on; dd_exp returns
  // zero only from -709.78 down, so the normal range is answered directly.
  if (a.hi > -708.0) {
    if (a.hi < kExpLimit) {
      double y;
      if (exp_round_fast(a, y)) return y;
    }
    return dd_exp(a).hi;
  }
  // Below 2^-1075 times (1 - 2^-53) every value rounds to zero; ln of that
  // is about -745.1332.
  if (a.hi < -745.2) return 0.0;
  // e^a = e^(a + 128 ln 2) 2^-128.  The scaled value lies in [2^-948,
  // 2^-893], so s = hi + lo is exact in DoubleDouble; rounding s 2^-128 to
  // a multiple of 2^-1074 means rounding s 2^946 to an integer.
  const DoubleDouble s =
      dd_exp(dd_add(a, dd_mul_d(LN2_DD, 128.0)));
  const double y_hi = std::ldexp(s.hi, 946);
  const double y_lo = std::ldexp(s.lo, 946);
  double n = std::nearbyint(y_hi);  // ties to even in the default mode
  // d = y_hi - n is exact and lies in [-1/2, 1/2]; |y_lo| is at most half an
  // ulp of y_hi, so y_lo can only change the rounding when y_hi sits exactly
  // half-way, where nearbyint has chosen the even neighbour.
  const double d = y_hi - n;
  if (d == 0.5 && y_lo > 0.0) n += 1.0;
  else if (d == -0.5 && y_lo < 0.0) n -= 1.0;
  return std::ldexp(n, -1074);
}
