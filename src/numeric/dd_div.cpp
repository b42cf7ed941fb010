// dd_div.cpp -- DoubleDouble division.
//
// Method: three successive double quotients q1, q2, q3 of the running
// remainder by b.hi.  Each remainder r - b q is formed with dd_add_accurate,
// because r and b q agree in their leading bits and the fast sum would lose
// the low part that the next quotient needs.  The result is q1 + q2 + q3
// renormalised, accurate to about 2^-104 relative.
#include "numeric/double_double.h"
#include "numeric/core_builds.h"

namespace vondra_portable {
#include "numeric/dd_div_body.inc"
}  // namespace vondra_portable

#ifdef VONDRA_FUSED_BUILD
#pragma GCC push_options
#pragma GCC target("fma")
namespace vondra_fused {
#include "numeric/dd_div_body.inc"
}  // namespace vondra_fused
#pragma GCC pop_options
#endif

DoubleDouble dd_div(const DoubleDouble &a, const DoubleDouble &b) {
  return VONDRA_DISPATCH(dd_div, a, b);
}
