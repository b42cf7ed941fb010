// vectorise.h -- the elementwise front end shared by the vectorised entry
// functions (dbinom, pbinom_cpp, qbinom_cpp, dhyper, phyper_cpp, qhyper_cpp,
// ppois_cpp).
//
// vectorise(rule, a1, a2, ..., aN) walks N numeric vectors in parameter order
// and returns the numeric vector (a SEXP, unprotected, for the caller to
// take at once) of rule(v1, ..., vN, nan) over the recycled elements.  The
// arguments may be Rcpp::NumericVector or any type with begin() (the
// doubles), size() and a conversion to SEXP.  The front end settles what every entry function shares; the
// rule settles the rest of an element (parameter validity, integer tests,
// special cases, the kernel call) and never sees a missing value.
//
// Method, for a call with lengths L1, ..., LN:
//   - Any length above 2^31 - 1 stops the call before any work: lengths are
//     32-bit counts.
//   - L1 = 0: the result is empty and carries the dim attribute of a1.
//     Otherwise, any other length 0: the result is empty, without
//     attributes.  No warning in either case.
//   - n = max(Li); the result is allocated zero-filled at length n and each
//     element is written once.  Every argument has its own index, which
//     wraps to 0 at the end of its vector (recycling, with no warning when a
//     length does not divide n).
//   - An element with a missing argument is NA when one of them is NA and
//     NaN otherwise; the rule is not called and the NaN flag is not raised.
//   - Otherwise the element is rule(v1, ..., vN, nan).  The rule returns the
//     element's value; it calls nan.raise() (which returns NaN) for an
//     invalid parameter, warn_non_integer(v) for a count that is not whole,
//     and Rcpp::stop for a call that cannot be served, which ends the call.
//   - After the loop: the warning "NaNs produced", once, if the NaN flag was
//     raised; then the result receives the dim attribute of the first
//     argument, in parameter order, whose length is n (none if that argument
//     has none).  No other attribute is copied.
//
// Element access: every index is kept below its vector's length by the
// wrapping above, so the data are read through plain pointers.
//
// Use, in an entry function (flags are captured by the rule):
//
//   Rcpp::NumericVector ppois_cpp(Rcpp::NumericVector q,
//                                 Rcpp::NumericVector lambda, bool lower_tail,
//                                 bool log_p, ...) {
//     return vondra_host::vectorise(
//         [=](double q, double lambda, vondra_host::NanFlag &nan) -> double {
//           if (lambda < 0.0) return nan.raise();
//           if (q < 0.0) return tail_below_support(lower_tail, log_p);
//           ...
//           return some_kernel(distribution_arg_floor(q), lambda, ...);
//         },
//         q, lambda);
//   }
#ifndef VONDRA_HOST_VECTORISE_H
#define VONDRA_HOST_VECTORISE_H

#include <Rcpp.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>

namespace vondra_host {

// Lengths are 32-bit counts: 2^31 - 1 is the longest vector served.
constexpr R_xlen_t kMaxVectorLength = 2147483647;

// Records whether an element of the call became NaN through an invalid
// parameter; "NaNs produced" is raised once after the loop if so.
class NanFlag {
 public:
  // Marks the element as invalid; returns the NaN to store.
  double raise() {
    raised_ = true;
    return R_NaN;
  }
  bool raised() const { return raised_; }

 private:
  bool raised_ = false;
};

// R's warning mechanism, shielded: with options(warn = 2) R turns the
// warning into an error and jumps out of the call.  A jump straight through
// the entry function would skip its destructors and lose the result vector
// (left on Rcpp's precious list) and the message; unwindProtect turns the
// jump into a C++ exception, which unwinds them, and the call wrapper then
// resumes R's jump.
inline void warn(const std::string &message) {
  Rcpp::unwindProtect([&message]() -> SEXP {
    Rf_warning("%s", message.c_str());
    return R_NilValue;
  });
}

// The per-element warning for a count that is not whole.  The text names x
// whichever count it is, as the entry functions always have.
inline void warn_non_integer(double v) {
  warn(tfm::format("non-integer x = %.17g", v));
}

namespace detail {

template <class Rule, std::size_t N, std::size_t... I>
inline double apply_rule(Rule &rule, const double (&v)[N], NanFlag &nan,
                         std::index_sequence<I...>) {
  return rule(v[I]..., nan);
}

}  // namespace detail

template <class Rule, class... Vectors>
SEXP vectorise(Rule rule, const Vectors &...args) {
  constexpr std::size_t N = sizeof...(Vectors);
  static_assert(N >= 1, "vectorise needs at least one argument vector");

  const SEXP objects[N] = {static_cast<SEXP>(args)...};
  const double *const data[N] = {args.begin()...};
  const R_xlen_t lengths[N] = {args.size()...};

  for (std::size_t k = 0; k < N; ++k) {
    if (lengths[k] > kMaxVectorLength) {
      Rcpp::stop("vectors longer than 2^31 - 1 elements are not supported");
    }
  }

  int n = 0;
  if (lengths[0] != 0) {
    for (std::size_t k = 0; k < N; ++k) {
      if (lengths[k] == 0) {
        n = 0;
        break;
      }
      if (lengths[k] > n) n = static_cast<int>(lengths[k]);
    }
  }

  // The result stays on R's protection stack while it is filled and goes
  // back as a plain SEXP, which the call wrapper (or the entry's
  // Rcpp::NumericVector) registers with Rcpp's list of protected objects
  // once.  An Rcpp vector here would be registered twice (it has no move
  // constructor), each time a cons cell and four list edits per call: more
  // than a whole test costs near the mean of the Poisson tests.
  const Rcpp::Shield<SEXP> result(Rf_allocVector(REALSXP, n));
  double *const out = REAL(result);
  std::fill(out, out + n, 0.0);

  // Empty arguments: no loop, no warning.
  if (n == 0) {
    if (lengths[0] == 0) {
      const SEXP dim = Rf_getAttrib(objects[0], R_DimSymbol);
      if (!Rf_isNull(dim)) Rf_setAttrib(result, R_DimSymbol, dim);
    }
    return result;
  }

  int index[N] = {};
  NanFlag nan;

  for (int i = 0; i < n; ++i) {
    double v[N];
    bool missing = false;
    bool na = false;
    for (std::size_t k = 0; k < N; ++k) {
      v[k] = data[k][index[k]];
      if (++index[k] == lengths[k]) index[k] = 0;
      if (ISNAN(v[k])) {
        missing = true;
        if (R_IsNA(v[k])) na = true;
      }
    }
    if (missing) {
      out[i] = na ? NA_REAL : R_NaN;
      continue;
    }
    out[i] = detail::apply_rule(rule, v, nan, std::make_index_sequence<N>{});
  }

  if (nan.raised()) warn("NaNs produced");

  for (std::size_t k = 0; k < N; ++k) {
    if (lengths[k] == n) {
      const SEXP dim = Rf_getAttrib(objects[k], R_DimSymbol);
      if (!Rf_isNull(dim)) Rf_setAttrib(result, R_DimSymbol, dim);
      break;
    }
  }
  return result;
}

}  // namespace vondra_host

#endif  // VONDRA_HOST_VECTORISE_H
