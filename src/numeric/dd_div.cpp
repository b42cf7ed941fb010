// dd_div.cpp -- DoubleDouble division.
//
// Method: three successive double quotients q1, q2, q3 of the running
// remainder by b.hi.  Each remainder r - b q is formed with dd_add_accurate,
// because r and b q agree in their leading bits and the fast sum would lose
// the low part that the next quotient needs.  The result is q1 + q2 + q3
// renormalised, accurate to about 2^-104 relative.
#include "numeric/double_double.h"

DoubleDouble dd_div(const DoubleDouble &a, const DoubleDouble &b) {
  double q1 = a.hi / b.hi;
  DoubleDouble r = dd_add_accurate(a, dd_neg(dd_mul_d(b, q1)));
  double q2 = r.hi / b.hi;
  r = dd_add_accurate(r, dd_neg(dd_mul_d(b, q2)));
  const double q3 = r.hi / b.hi;
  q1 = fast_two_sum(q1, q2, q2);
  return dd_add_d(DoubleDouble{q1, q2}, q3);
}
