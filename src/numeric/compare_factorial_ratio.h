// compare_factorial_ratio.h -- exact comparison of a ratio of factorial
// products, times a power of a parameter, with 1.
//
// For
//
//     R = base^a * prod nums[i]! / prod dens[i]!,      i = 0 .. count-1,
//
// compare_factorial_ratio returns the sign of R - 1 (-1, 0 or +1) and R
// itself rounded to a double.  A result of 0 is an exact tie: the exact
// tests of the library count such outcomes as exactly as probable as the
// observed one.
//
// Typical use: the probabilities of two outcomes of one family differ by such
// a ratio.  `nums` holds the factorial arguments of the reference (observed)
// outcome, `dens` those of the candidate, and base^(a+b) / base^b the power of
// the parameter (an odds, a Poisson mean, an odds ratio; base 1 when there is
// none), so that R = P(candidate) / P(reference):
//
//     ln R = [(a + b) ln base - sum ln dens[i]!] - [b ln base - sum ln nums[i]!]
//
// The second bracket depends only on the reference and is kept in
// `reference_cache`; ln base is kept in `log_base_cache`.
//
// Method:
//   1. Exact: when the products of the partial ratios nums[i]!/dens[i]!
//      (pairing the i-th smallest of each array) provably fit in 64 bits, and
//      the power is absent or a power of two, the two products are formed in
//      unsigned 64-bit integers and compared.
//   2. DoubleDouble: else ln R is formed from log-factorials in DoubleDouble;
//      its sign decides unless |ln R| is within a bound of the rounding
//      error, 2^-96 times the sum of the magnitudes of the terms.
//   3. TripleDouble: within that bound ln R is recomputed in TripleDouble;
//      a difference within 2^-143 times the magnitudes counts as an exact
//      tie.
//
// Caches: both records are owned by the caller.  A record whose first
// component is FACTORIAL_RATIO_CACHE_MARKER (the largest finite double) is
// empty; the caller empties both before the first call for a given base and
// reference (b and nums) and leaves them untouched between calls that share
// them.  When filled at DoubleDouble precision a record holds
// (hi, lo, FACTORIAL_RATIO_CACHE_MARKER); `log_base_cache` is later completed
// to a full TripleDouble when the slow path needs it.  Only the first two
// components of `reference_cache` are ever read, so a caller may fill it with
// a DoubleDouble of its own (b ln base - sum ln nums[i]!) and any third
// component.
//
// Special cases:
//   base exactly 1 (hi = 1, mid = 0): the power drops out (a = b = 0).
//   count = 0 and no power: R = 1, result 0, arrays untouched.
//   ratio_out over- or underflows to +inf or 0 for extreme ratios; the sign
//   result is unaffected.
//
// The arrays are scratch: both come back sorted ascending with zeros replaced
// by ones (0! = 1!).  Factorial arguments must be below 2^53 (they are
// converted to double for the log-factorials), |a|, |b| and |a + b| below
// 2^53, base positive and finite.
#ifndef VONDRA_NUMERIC_COMPARE_FACTORIAL_RATIO_H
#define VONDRA_NUMERIC_COMPARE_FACTORIAL_RATIO_H

#include <cstdint>

#include "numeric/triple_double.h"

// The empty-cache marker, 1.7976931348623157e308.
constexpr double FACTORIAL_RATIO_CACHE_MARKER = 1.7976931348623157e308;

// An empty cache record, for initialisation.
constexpr TripleDouble FACTORIAL_RATIO_CACHE_EMPTY = {
    FACTORIAL_RATIO_CACHE_MARKER, 0.0, FACTORIAL_RATIO_CACHE_MARKER};

// Returns -1 if R < 1, 0 if R = 1 exactly, +1 if R > 1; R rounded to a double
// in ratio_out.  See the file comment for the arguments and the caches.
int64_t compare_factorial_ratio(uint32_t count, const TripleDouble &base,
                                int64_t a, int64_t b, uint64_t *nums,
                                uint64_t *dens, TripleDouble &reference_cache,
                                TripleDouble &log_base_cache,
                                double &ratio_out);

#endif  // VONDRA_NUMERIC_COMPARE_FACTORIAL_RATIO_H
