// fnch_log_ratio.cpp -- ln(P(x) / P(m)) between two tables of a 2x2 line
// under Fisher's noncentral hypergeometric distribution.
//
// Method: nine terms,
//     ln m! + ln (R1 - m)! + ln (C1 - m)! + ln (R2 - C1 + m)!
//   - ln x! - ln (R1 - x)! - ln (C1 - x)! - ln (R2 - C1 + x)! + (x - m) ln psi,
// summed in order of increasing magnitude.  The log-factorials reach
// (R1 + R2) ln(R1 + R2) while their sum may be of order 1, so the precision
// of the terms sets the absolute error of the result: DoubleDouble (about
// 2^-104 of the largest term) up to a total of 2^35 - 1, TripleDouble
// (2^-150) beyond, where 2^-104 of ln N! would exceed 2^-60.
//
// Accuracy: absolute error a few units of 2^-104 ln N! (2^-150 ln N!
// from N = 2^35 on), with ln psi rounded likewise.
#include "fisher/fnch.h"

#include "numeric/dd_exp_log.h"
#include "numeric/log_factorial.h"

namespace {

constexpr int64_t kDoubleDoubleTotal = 34359738367;  // 2^35 - 1

// The eight log-factorial terms, numerator side for m, denominator for x.
void cell_values(int64_t x, int64_t m, int64_t r1, int64_t r2, int64_t c1,
                 double num[4], double den[4]) {
  num[0] = static_cast<double>(m);
  num[1] = static_cast<double>(r1 - m);
  num[2] = static_cast<double>(c1 - m);
  num[3] = static_cast<double>(r2 - c1 + m);
  den[0] = static_cast<double>(x);
  den[1] = static_cast<double>(r1 - x);
  den[2] = static_cast<double>(c1 - x);
  den[3] = static_cast<double>(r2 - c1 + x);
}

DoubleDouble sum_dd(const double num[4], const double den[4],
                    const DoubleDouble &power) {
  DoubleDouble items[9];
  for (int i = 0; i < 4; ++i) {
    items[i] = dd_log_factorial(num[i]);
    items[4 + i] = dd_neg(dd_log_factorial(den[i]));
  }
  items[8] = power;
  return dd_sorted_sum(items, 9);
}

DoubleDouble sum_td(const double num[4], const double den[4],
                    const TripleDouble &power) {
  TripleDouble items[9];
  for (int i = 0; i < 4; ++i) {
    items[i] = td_log_factorial(num[i]);
    items[4 + i] = td_neg(td_log_factorial(den[i]));
  }
  items[8] = power;
  const TripleDouble s = td_sorted_sum(items, 9);
  return {s.hi, s.mid};
}

}  // namespace

DoubleDouble fnch_log_ratio_to_mode(int64_t x, int64_t m, int64_t r1,
                                    int64_t r2, int64_t c1, double psi) {
  double num[4], den[4];
  cell_values(x, m, r1, r2, c1, num, den);
  const double k = static_cast<double>(x - m);
  if (r1 + r2 <= kDoubleDoubleTotal) {
    const DoubleDouble power =
        psi == 1.0 ? DoubleDouble{0.0, 0.0}
                   : dd_mul_d(dd_log(DoubleDouble{psi, 0.0}), k);
    return sum_dd(num, den, power);
  }
  const TripleDouble power =
      psi == 1.0 ? TripleDouble{0.0, 0.0, 0.0}
                 : td_mul_d(td_log(TripleDouble{psi, 0.0, 0.0}), k);
  return sum_td(num, den, power);
}

DoubleDouble fnch_log_ratio_with_log_psi(int64_t x, int64_t m, int64_t r1,
                                         int64_t r2, int64_t c1,
                                         const TripleDouble &log_psi) {
  double num[4], den[4];
  cell_values(x, m, r1, r2, c1, num, den);
  const double k = static_cast<double>(x - m);
  if (r1 + r2 <= kDoubleDoubleTotal)
    return sum_dd(num, den, dd_mul_d(DoubleDouble{log_psi.hi, log_psi.mid}, k));
  return sum_td(num, den, td_mul_d(log_psi, k));
}
