// compare_factorial_ratio.cpp -- sign of base^a prod nums! / prod dens! - 1.
//
// Method:
//   Both arrays are sorted ascending and leading zeros become ones, so that
//   nums[i]!/dens[i]! pairs factorials of similar size and each partial
//   ratio is a short product of consecutive integers: (dens[i]+1)...nums[i]
//   on the numerator side when nums[i] > dens[i], (nums[i]+1)...dens[i] on
//   the denominator side otherwise.
//
//   Exact path.  Every factor of (lo+1)...hi is at most 2^ceil(log2 hi), so
//   a side whose bit count sum (hi - lo) ceil(log2 hi) is at most 63 has a
//   product below 2^63.  With no power (a = 0) the two integer products T
//   and C decide at once; with base exactly 2 and |a| <= 63 the quotient
//   T/C is formed in DoubleDouble and scaled by 2^a.  R = 1 makes T/C the
//   power of two 2^-a, which the division returns exactly; R near 1 but not
//   1 means |T 2^a - C| >= 1 (or |T - C 2^-a| >= 1) with both sides below
//   about 2^63, so R is at least about 2^-63 away from 1, far beyond the
//   2^-104 rounding of the quotient.
//
//   DoubleDouble path.  K = ln R = Y - X with
//     Y = (a + b) L - sum ln dens[i]!,   X = b L - sum ln nums[i]!,
//   L = ln base.  Each term carries a relative error of a few 2^-104, so
//   |K - ln R| is a small multiple of 2^-104 times the magnitudes of the
//   terms.  Near a tie sum ln nums! is about sum ln dens! + a L, so
//     M = (|a + b| + |b| + |a|) |L| + sum ln dens[i]!
//   bounds every magnitude that enters (to within a factor 2), and
//   tol = 2^-96 M leaves a margin of 2^8 over the rounding.  Away from a
//   tie |K| is not small, so the sign of K is right whenever |K| > tol.
//   (The bound is taken over magnitudes: a signed sum (a + b) L + sum ln
//   dens! cancels for a base below 1 and would leave ties to the rounding.)
//
//   TripleDouble path.  Within tol the same difference is formed from
//   TripleDouble log-factorials and logarithm, about 2^-150 relative; a
//   difference within 2^-143 times the magnitudes counts as an exact tie.
//
// Special cases: see the header.  Nothing is reported; the bit counts keep
// the integer products from overflowing.
//
// Accuracy: the sign is exact (up to the tie rule of the TripleDouble path,
// which no pair of distinct factorial products of this library's sizes
// comes close to); ratio_out is exp of a double ln R, so for ratios far from
// 1 its relative error is |ln R| 2^-53.
#include "numeric/compare_factorial_ratio.h"

#include <cmath>

#include "numeric/dd_exp_log.h"
#include "numeric/log_factorial.h"

namespace {

// 2^-96 and 2^-143: tie bands of the DoubleDouble and TripleDouble paths
// relative to the magnitudes of the terms.
constexpr double kDoubleDoubleBand = 1.262177448353619e-29;
constexpr double kTripleDoubleBand = 8.96831017167883e-44;

// Insertion sort: the arrays hold a handful of counts.
void sort_ascending(uint64_t *v, uint32_t count) {
  for (uint32_t i = 1; i < count; ++i) {
    const uint64_t x = v[i];
    uint32_t j = i;
    while (j > 0 && v[j - 1] > x) {
      v[j] = v[j - 1];
      --j;
    }
    v[j] = x;
  }
}

// ceil(log2 n) for n >= 1: the bit length of n - 1.
int ceil_log2(uint64_t n) {
  int bits = 0;
  for (uint64_t m = n - 1; m != 0; m >>= 1) ++bits;
  return bits;
}

// (lo + 1)(lo + 2)...hi; the caller's bit count keeps it below 2^64.
uint64_t rising_product(uint64_t lo, uint64_t hi) {
  uint64_t p = 1;
  for (uint64_t k = lo + 1; k <= hi; ++k) p *= k;
  return p;
}

}  // namespace

int64_t compare_factorial_ratio(uint32_t count, const TripleDouble &base,
                                int64_t a, int64_t b, uint64_t *nums,
                                uint64_t *dens, TripleDouble &reference_cache,
                                TripleDouble &log_base_cache,
                                double &ratio_out) {
  sort_ascending(nums, count);
  sort_ascending(dens, count);
  for (uint32_t i = 0; i < count && nums[i] == 0; ++i) nums[i] = 1;
  for (uint32_t i = 0; i < count && dens[i] == 0; ++i) dens[i] = 1;

  if (base.hi == 1.0 && base.mid == 0.0) a = b = 0;
  if (count == 0 && a == 0) {
    ratio_out = 1.0;
    return 0;
  }

  // Bit counts, saturated above 63: only "at most 63" matters.
  int bits_num = 0, bits_den = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t n = nums[i], d = dens[i];
    if (n > d) {
      const uint64_t add = n - d > 64 ? 64 : (n - d) * ceil_log2(n);
      bits_num = bits_num + add > 64 ? 64 : bits_num + static_cast<int>(add);
    } else if (d > n) {
      const uint64_t add = d - n > 64 ? 64 : (d - n) * ceil_log2(d);
      bits_den = bits_den + add > 64 ? 64 : bits_den + static_cast<int>(add);
    }
  }

  const bool products_fit = bits_num <= 63 && bits_den <= 63;
  const bool exact =
      a == 0 ? products_fit
             : (base.hi == 2.0 && base.mid == 0.0 && a >= -63 && a <= 63 &&
                products_fit);

  if (exact) {
    uint64_t t = 1, c = 1;
    for (uint32_t i = 0; i < count; ++i) {
      if (nums[i] > dens[i]) t *= rising_product(dens[i], nums[i]);
      if (dens[i] > nums[i]) c *= rising_product(nums[i], dens[i]);
    }
    if (a == 0) {
      if (t == c) {
        ratio_out = 1.0;
        return 0;
      }
      ratio_out = static_cast<double>(t) / static_cast<double>(c);
      return t < c ? -1 : 1;
    }
    const DoubleDouble q = dd_div(dd_from_int64(t), dd_from_int64(c));
    const DoubleDouble s = dd_ldexp(q, static_cast<int>(a));
    ratio_out = s.hi;
    if (s.hi > 1.0 || std::isnan(s.hi)) return 1;
    if (s.hi < 1.0) return -1;
    if (s.lo > 0.0 || std::isnan(s.lo)) return 1;
    return s.lo == 0.0 ? 0 : -1;
  }

  // DoubleDouble path.
  const double apb = static_cast<double>(a + b);
  const double bd = static_cast<double>(b);
  const double ad = static_cast<double>(a);
  DoubleDouble l;
  if (log_base_cache.hi != FACTORIAL_RATIO_CACHE_MARKER) {
    l = {log_base_cache.hi, log_base_cache.mid};
  } else {
    l = dd_log(DoubleDouble{base.hi, base.mid});
    log_base_cache = {l.hi, l.lo, FACTORIAL_RATIO_CACHE_MARKER};
  }
  DoubleDouble x;
  if (reference_cache.hi != FACTORIAL_RATIO_CACHE_MARKER) {
    x = {reference_cache.hi, reference_cache.mid};
  } else {
    x = dd_mul_d(l, bd);
    for (uint32_t i = 0; i < count; ++i)
      x = dd_sub(x, dd_log_factorial(static_cast<double>(nums[i])));
    reference_cache = {x.hi, x.lo, FACTORIAL_RATIO_CACHE_MARKER};
  }
  const double power_size =
      (std::fabs(apb) + std::fabs(bd) + std::fabs(ad)) * std::fabs(l.hi);
  DoubleDouble y = dd_mul_d(l, apb);
  double m = power_size;
  for (uint32_t i = 0; i < count; ++i) {
    const DoubleDouble f = dd_log_factorial(static_cast<double>(dens[i]));
    y = dd_sub(y, f);
    m = m + f.hi;
  }
  const double k = dd_sub(y, x).hi;
  const double tol = m * kDoubleDoubleBand;
  if (k > tol) {
    ratio_out = std::exp(k);
    return 1;
  }
  if (k < -tol) {
    ratio_out = std::exp(k);
    return -1;
  }

  // TripleDouble path: |K| within the rounding of the DoubleDouble one.
  TripleDouble lt;
  if (log_base_cache.lo == FACTORIAL_RATIO_CACHE_MARKER) {
    lt = td_log(base);
    log_base_cache = lt;
  } else {
    lt = log_base_cache;
  }
  TripleDouble n = td_mul_d(lt, bd);
  for (uint32_t i = 0; i < count; ++i)
    n = td_add(n, td_neg(td_log_factorial(static_cast<double>(nums[i]))));
  TripleDouble p = td_mul_d(lt, apb);
  double m2 = (std::fabs(apb) + std::fabs(bd) + std::fabs(ad)) * std::fabs(lt.hi);
  for (uint32_t i = 0; i < count; ++i) {
    const TripleDouble f = td_log_factorial(static_cast<double>(dens[i]));
    m2 = m2 + f.hi;
    p = td_add(p, td_neg(f));
  }
  const TripleDouble d = td_add(p, td_neg(n));
  ratio_out = std::exp(d.hi);
  const double tol2 = m2 * kTripleDoubleBand;
  if (d.hi < -tol2) return -1;
  if (d.hi > tol2) return 1;
  return 0;
}
