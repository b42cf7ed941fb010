// fuzz_support.h -- what the libFuzzer targets of tests/fuzz share: the
// check that stops a run on a broken invariant, the ways of drawing counts
// and probabilities from the fuzzer's bytes, and the comparisons in ulps.
//
// A target decodes its bytes with FuzzedDataProvider into arguments that
// meet the kernel's stated preconditions (the entry functions settle the
// rest), calls the kernels and checks relations that hold for every valid
// argument: probabilities in [0, 1] and log-probabilities at most 0, the
// two tails adding up to 1, monotone distribution functions, quantiles
// consistent with the distribution function, the two scales agreeing, the
// fast and the accurate kernel agreeing, table tests invariant under the
// symmetries of the table.  A broken relation prints the arguments and
// aborts, which libFuzzer reports as a crash and saves as an artifact.
//
// The pickers do not draw uniformly over the doubles: most faults sit at
// small counts, at powers of two and at the switches between methods, so
// those get most of the draws.
#ifndef VONDRA_TESTS_FUZZ_SUPPORT_H
#define VONDRA_TESTS_FUZZ_SUPPORT_H

#include <fuzzer/FuzzedDataProvider.h>

#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Stops the run when cond is false, after printing the expression and a
// printf-style description of the arguments.
#define FUZZ_CHECK(cond, ...)                                        \
  do {                                                               \
    if (!(cond)) {                                                   \
      std::fprintf(stderr, "\ninvariant failed at %s:%d: %s\n  ",    \
                   __FILE__, __LINE__, #cond);                       \
      std::fprintf(stderr, __VA_ARGS__);                             \
      std::fputc('\n', stderr);                                      \
      std::abort();                                                  \
    }                                                                \
  } while (0)

namespace fuzz {

// With FUZZ_TRACE set in the environment, the targets print the arguments
// of every kernel call before making it (to find the input of a timeout).
inline bool trace() {
  static const bool on = std::getenv("FUZZ_TRACE") != nullptr;
  return on;
}

constexpr double kEps = 2.220446049250313e-16;  // 2^-52
constexpr double kMinNormal = 2.2250738585072014e-308;

// The distance between a and b in units of the last place of the larger
// magnitude (0 when equal; infinite when one is NaN or they differ in
// sign across zero by more than nothing).
inline double ulps(double a, double b) {
  if (a == b) return 0.0;
  if (std::isnan(a) || std::isnan(b)) return INFINITY;
  const double m = std::fmax(std::fabs(a), std::fabs(b));
  const double u = m < kMinNormal ? 4.9406564584124654e-324
                                  : std::ldexp(1.0, std::ilogb(m) - 52);
  return std::fabs(a - b) / u;
}

inline bool is_probability(double p) { return p >= 0.0 && p <= 1.0; }
inline bool is_log_probability(double l) { return l <= 0.0; }  // NaN fails

// A whole count in [0, max_count] (max_count whole, >= 0): small counts,
// counts near a power of two, or a count spread over the whole range.
inline double pick_count(FuzzedDataProvider &in, double max_count) {
  double v;
  switch (in.ConsumeIntegralInRange<int>(0, 4)) {
    case 0:
      v = in.ConsumeIntegralInRange<int>(0, 40);
      break;
    case 1:
      v = in.ConsumeIntegralInRange<int>(0, 5000);
      break;
    case 2: {
      const int top = max_count >= 1.0 ? std::ilogb(max_count) : 0;
      const int e = in.ConsumeIntegralInRange<int>(0, top);
      v = std::ldexp(1.0, e) + in.ConsumeIntegralInRange<int>(-3, 3);
      break;
    }
    case 3:
      v = std::floor(in.ConsumeProbability<double>() * max_count);
      break;
    default: {
      // log-uniform over the range
      const double l = in.ConsumeProbability<double>() *
                       std::log2(max_count + 1.0);
      v = std::floor(std::exp2(l));
      break;
    }
  }
  if (!(v >= 0.0)) v = 0.0;
  if (v > max_count) v = max_count;
  return v;
}

// A count in [lo, hi] (whole, lo <= hi): near either end, or anywhere.
inline double pick_between(FuzzedDataProvider &in, double lo, double hi) {
  const double span = hi - lo;
  switch (in.ConsumeIntegralInRange<int>(0, 2)) {
    case 0:
      return lo + std::fmin(span, pick_count(in, span));
    case 1:
      return hi - std::fmin(span, pick_count(in, span));
    default: {
      const double v = lo + std::floor(in.ConsumeProbability<double>() * span);
      return v > hi ? hi : v;
    }
  }
}

// A probability strictly inside (0, 1): dyadic and simple fractions, powers
// of two near either end, or any double of the interval.
inline double pick_open_prob(FuzzedDataProvider &in) {
  double p;
  switch (in.ConsumeIntegralInRange<int>(0, 5)) {
    case 0: {
      const int b = in.ConsumeIntegralInRange<int>(2, 64);
      p = static_cast<double>(in.ConsumeIntegralInRange<int>(1, b - 1)) / b;
      break;
    }
    case 1:
      p = std::ldexp(1.0, -in.ConsumeIntegralInRange<int>(1, 1074));
      break;
    case 2:
      p = 1.0 - std::ldexp(1.0, -in.ConsumeIntegralInRange<int>(1, 53));
      break;
    case 3: {
      // any bit pattern of (0, 1)
      const uint64_t bits =
          in.ConsumeIntegralInRange<uint64_t>(1, 0x3FEFFFFFFFFFFFFFull);
      std::memcpy(&p, &bits, sizeof p);
      break;
    }
    case 4:
      p = std::exp(-in.ConsumeProbability<double>() * 745.0);
      break;
    default:
      p = in.ConsumeProbability<double>();
      break;
  }
  if (!(p > 0.0)) p = 0.5;
  if (!(p < 1.0)) p = 0.5;
  return p;
}

// A probability on the log scale, at most 0 (also -infinity and 0).
inline double pick_log_prob(FuzzedDataProvider &in) {
  switch (in.ConsumeIntegralInRange<int>(0, 3)) {
    case 0:
      return 0.0;
    case 1:
      return -in.ConsumeProbability<double>() * 1e6;
    case 2:
      return std::log(pick_open_prob(in));
    default:
      return -std::ldexp(in.ConsumeProbability<double>(),
                         in.ConsumeIntegralInRange<int>(-1074, 60));
  }
}

// |a - b| <= abs_tol + rel |b|, with equal infinities counting as close.
inline bool close(double a, double b, double rel, double abs_tol) {
  if (a == b) return true;
  return std::fabs(a - b) <= abs_tol + rel * std::fabs(b);
}

// ln(p) <= ln(q) within tol relative and abs absolute: the log-scale form of
// a monotonicity check that also holds below the double range.
inline bool log_le(double a, double b, double rel, double abs_tol) {
  if (a <= b) return true;
  return a - b <= abs_tol + rel * std::fabs(b);
}

}  // namespace fuzz

#endif  // VONDRA_TESTS_FUZZ_SUPPORT_H
