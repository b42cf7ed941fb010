// reference_error.h -- error of a DoubleDouble or TripleDouble result against
// a reference given as components (tests/cpp/data/core_reference.h), and a
// tracker of the worst case of a table.
//
// The error is |computed - reference| / |reference| in units of 2^-104
// (DoubleDouble) or 2^-150 (TripleDouble).  The difference of the leading
// parts is exact when the two are close (Sterbenz), and everything after it
// is at most an ulp of the leading part, so a compensated sum of the
// remaining parts loses nothing at the scale measured.  A reference of exactly
// zero counts an error only when the result is not zero too.  Values so small
// that their trailing part is subnormal are measured against the granularity
// 2^-1074 instead (the most any DoubleDouble or TripleDouble can carry).
//
// Set VONDRA_SHOW_ERRORS in the environment to print the worst case of every
// table (this is how the bounds in the tests were measured).
#ifndef VONDRA_TESTS_REFERENCE_ERROR_H
#define VONDRA_TESTS_REFERENCE_ERROR_H

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <limits>
#include <string>

#include "numeric/double_double.h"
#include "numeric/triple_double.h"

constexpr double kDdUnit = 4.930380657631324e-32;   // 2^-104
constexpr double kTdUnit = 7.006492321624085e-46;   // 2^-150
constexpr double kSmallestSubnormal = 4.9406564584124654e-324;  // 2^-1074

// Compensated sum (Neumaier) of a few small terms.
inline double residual_sum(const double *terms, int count) {
  double s = 0.0, c = 0.0;
  for (int i = 0; i < count; ++i) {
    double e;
    s = two_sum(s, terms[i], e);
    c += e;
  }
  return s + c;
}

inline double error_units(const double *computed, int ncomputed,
                          const double *ref, int nref, double unit) {
  if (std::isnan(computed[0])) return std::numeric_limits<double>::infinity();
  double terms[8];
  int n = 0;
  terms[n++] = computed[0] - ref[0];
  for (int i = 1; i < ncomputed; ++i) terms[n++] = computed[i];
  for (int i = 1; i < nref; ++i) terms[n++] = -ref[i];
  const double d = std::fabs(residual_sum(terms, n));
  if (std::isnan(d)) return std::numeric_limits<double>::infinity();
  if (ref[0] == 0.0)
    return d == 0.0 ? 0.0 : std::numeric_limits<double>::infinity();
  // Where the trailing part of the value would be subnormal its granularity
  // is 2^-1074: errors are counted relative to max(|ref|, 2^-1074 / unit).
  const double floor = kSmallestSubnormal / unit;
  return d / std::fmax(std::fabs(ref[0]), floor) / unit;
}

inline double dd_error_units(const DoubleDouble &c, const double ref[3]) {
  const double parts[2] = {c.hi, c.lo};
  return error_units(parts, 2, ref, 3, kDdUnit);
}

inline double td_error_units(const TripleDouble &c, const double ref[4]) {
  const double parts[3] = {c.hi, c.mid, c.lo};
  return error_units(parts, 3, ref, 4, kTdUnit);
}

// The worst error over a table and the input it occurred at.
class WorstCase {
 public:
  explicit WorstCase(const char *name) : name_(name) {}
  ~WorstCase() {
    if (std::getenv("VONDRA_SHOW_ERRORS"))
      std::printf("  [worst] %-28s %10.3f units over %d cases  %s\n", name_,
                  units_, count_, where_.c_str());
  }
  void add(double units, const std::string &where) {
    ++count_;
    if (!(units <= units_)) {  // NaN (infinite error) always counts
      units_ = units;
      where_ = where;
    }
  }
  double units() const { return units_; }
  std::string describe() const {
    return std::string(name_) + ": worst error " + std::to_string(units_) +
           " units at " + where_;
  }

 private:
  const char *name_;
  double units_ = 0.0;
  int count_ = 0;
  std::string where_;
};

// "%.17g" of each value, for failure messages.
inline std::string args_string(std::initializer_list<double> values) {
  std::string out = "(";
  char buf[40];
  bool first = true;
  for (double v : values) {
    std::snprintf(buf, sizeof buf, "%s%.17g", first ? "" : ", ", v);
    out += buf;
    first = false;
  }
  return out + ")";
}

#endif  // VONDRA_TESTS_REFERENCE_ERROR_H
