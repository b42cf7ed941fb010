// dd_hyper_log_density.cpp -- ln P of a 2x2 table with fixed margins, in
// DoubleDouble.
//
// Method:
//   1. Canonical labelling: a is the smallest cell, c the other cell of its
//      diagonal, e <= g the cells of the other diagonal.  Rows are (a, e)
//      and (g, c), so every arrangement of the same table gives the same
//      arithmetic and the same bits.
//   2. a = 0: P = prod_{i=1..e} (c + i)/(g + c + i).  When T = g e/(c + 1)
//      < 2^-13, P is within 2^-13 of 1 and ln P is formed from the finite
//      series 1/P = 1 + S, S = sum_j C(g, j) C(e, j) / C(c + j, j), as
//      log1p(-S/(1 + S)): full relative precision where 1 - P is tiny
//      (cells (0, 3, 5, 10^12) give ln P = -1.5e-11 to 2^-100 relative).
//   3. Tables with N < 256: the sum of the tabulated TripleDouble ln k! of
//      the margins minus those of N and the cells.
//   4. Otherwise Loader's decomposition into three binomial densities at
//      q = r2/N:  ln P = [B(e; e + c) + B(a; a + g)] - B(r1; N), with
//      B(x; n) = ln C(n, x) p^x q^(n - x) from the saddle-point density;
//      the powers of p and q cancel exactly, each B is small where P is not.
//      The three terms 1/2 ln(2 pi x (n - x)/n) of the B share one
//      logarithm, of the product of their arguments.
//
// Special cases: a table that is alone with its margins (a = e = 0) gives 0.
// T below the smallest normal double gives -T rounded once to the subnormal
// grid (0 below 2^-1075), not 0: ln P is then a subnormal that a double
// still holds, as in dhyper(0, 1, 1e308, 1, log = TRUE) = -1e-308.
//
// Accuracy: about 2^-100 relative, and absolute 2^-104 times the size of the
// binomial log-densities.
#include "hyper/dd_hyper_log_density.h"

#include "hyper/hyper_table.h"
#include "numeric/constant_tables.h"
#include "numeric/dd_exp_log.h"
#include "numeric/triple_double.h"
#include "numeric/saddle_point.h"

namespace {

constexpr double kNearCertain = 0.0001220703125;          // 2^-13
constexpr double kMinNormal3 = 2.225073858507203e-308;     // smallest normal + 3 ulps
constexpr double kSeriesStop = 3.3881317890172014e-21;     // 2^-68

inline void dd_swap(DoubleDouble &u, DoubleDouble &v) {
  const DoubleDouble t = u;
  u = v;
  v = t;
}

// ln P for a = 0 and a tiny T: -ln(1 + S).
DoubleDouble near_certain(DoubleDouble g, DoubleDouble e, const DoubleDouble &c) {
  DoubleDouble denom = dd_add_d(c, 1.0);
  const DoubleDouble t1 = dd_mul(dd_div(g, denom), e);
  DoubleDouble S = t1;
  if (t1.hi > kSeriesStop) {
    const double stop = kSeriesStop * t1.hi;
    DoubleDouble t = t1;
    for (double k = 2.0;; k += 1.0) {
      g = dd_sub_d(g, 1.0);
      e = dd_sub_d(e, 1.0);
      denom = dd_add_d(denom, 1.0);
      t = dd_div_d(dd_mul(dd_div(dd_mul(t, g), denom), e), k);
      S = dd_add(S, t);
      if (t.hi <= stop) break;
    }
  }
  const DoubleDouble r = dd_div(S, dd_add_d(S, 1.0));
  return dd_log1p(dd_neg(r));
}

// ln P = -T (1 + O(T)) for T = g e / (c + 1) below the normal range: -T
// rounded once, formed at 2^128 times its size (g e <= 3 here, so the
// scaling cannot overflow).
DoubleDouble minus_tiny(const DoubleDouble &g, const DoubleDouble &e,
                        const DoubleDouble &c) {
  const DoubleDouble scaled =
      dd_div(dd_mul(dd_mul_pow2(g, 0x1p128), e), dd_add_d(c, 1.0));
  return {-vondra_hyper::unscale_128(scaled), 0.0};
}

// Tables with N < 256: ln P from the TripleDouble table of ln k!, the
// margins added first and the cells subtracted in canonical order; the
// absolute error (about 2^-150 of ln N!) is far below what DoubleDouble
// holds of ln P.
DoubleDouble small_table(double a, double e, double g, double c) {
  const TripleDouble *lf = log_factorial_table;
  const int ia = static_cast<int>(a), ie = static_cast<int>(e);
  const int ig = static_cast<int>(g), ic = static_cast<int>(c);
  TripleDouble s = td_add(lf[ia + ie], lf[ig + ic]);
  s = td_add(s, lf[ia + ig]);
  s = td_add(s, lf[ie + ic]);
  s = td_sub(s, lf[ia + ie + ig + ic]);
  s = td_sub(s, lf[ia]);
  s = td_sub(s, lf[ie]);
  s = td_sub(s, lf[ig]);
  s = td_sub(s, lf[ic]);
  return td_to_dd(s);
}

}  // namespace

DoubleDouble dd_hyper_log_density(const DoubleDouble &x11,
                                  const DoubleDouble &x12,
                                  const DoubleDouble &x21,
                                  const DoubleDouble &x22) {
  DoubleDouble e = x11, g = x22, a = x12, c = x21;
  if (dd_lt(g, e)) dd_swap(e, g);
  if (dd_lt(c, a)) dd_swap(a, c);
  if (!dd_lt(a, e)) {
    dd_swap(a, e);
    dd_swap(c, g);
  }

  if (a.hi == 0.0) {
    if (e.hi == 0.0) return {0.0, 0.0};
    const double T = (g.hi / (1.0 + c.hi)) * e.hi;
    if (T < kNearCertain) {
      if (T < kMinNormal3) return minus_tiny(g, e, c);
      return near_certain(g, e, c);
    }
  }

  const DoubleDouble r1 = dd_add(a, e);
  const DoubleDouble r2 = dd_add(g, c);
  const DoubleDouble N = dd_add(r1, r2);
  if (N.hi < 256.0) return small_table(a.hi, e.hi, g.hi, c.hi);
  const DoubleDouble q = dd_div(r2, N);
  const DoubleDouble p = dd_sub(DoubleDouble{1.0, 0.0}, q);
  const DoubleDouble n1 = dd_add(e, c), n2 = dd_add(a, g);
  // Every r1 and r2 here is at least 1 (g >= e > 0), and c = 0 or a = 0
  // leaves a density at the end of its range, without a logarithm.  The
  // three terms 1/2 ln(2 pi x (n - x)/n) combine into one logarithm of
  // R = A B / C: with A = e c/(e + c), B = a g/(a + g), C = r1 r2/N, C is at
  // least min(r1, r2)/2 and R at most 2 N, so nothing overflows below
  // N = 2^1020.  Above that the three densities are taken apart.
  if (c.hi == 0.0 || N.hi > 0x1p1020) {
    const DoubleDouble b1 = dd_binom_log_density_raw(e, n1, p, q);
    const DoubleDouble b2 = dd_binom_log_density_raw(a, n2, p, q);
    const DoubleDouble b3 = dd_binom_log_density_raw(r1, N, p, q);
    return dd_sub(dd_add(b1, b2), b3);
  }
  DoubleDouble A, C;
  const DoubleDouble k1 = dd_binom_log_density_core(e, n1, p, q, A);
  const DoubleDouble k3 = dd_binom_log_density_core(r1, N, p, q, C);
  if (a.hi == 0.0) {
    // ln P = k1 - 1/2 ln(2 pi A) + g ln q - k3 + 1/2 ln(2 pi C).
    const DoubleDouble b2 = dd_mul(g, dd_log_probability(q));
    const DoubleDouble l = dd_mul_pow2(dd_log(dd_div(A, C)), 0.5);
    return dd_sub(dd_sub(dd_add(k1, b2), k3), l);
  }
  DoubleDouble B;
  const DoubleDouble k2 = dd_binom_log_density_core(a, n2, p, q, B);
  const DoubleDouble R = dd_mul(dd_div(A, C), B);
  const DoubleDouble l =
      dd_mul_pow2(dd_add(dd_log(R), DoubleDouble{1.8378770664093456,
                                                 -7.756588316134483e-17}),
                  0.5);  // 1/2 ln(2 pi R)
  return dd_sub(dd_sub(dd_add(k1, k2), k3), l);
}
