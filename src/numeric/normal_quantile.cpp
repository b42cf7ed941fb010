// normal_quantile.cpp -- z with Phi(z) = p, p given as a probability or as
// its natural logarithm.
//
// Method: Wichura's AS 241 (PPND16, Applied Statistics 37, 1988), three
// rational approximations of degree 7/7, extended in two ways.
//   1. Reduction to s = min(p, 1 - p) with a sign.  On the log scale the
//      complement of a probability above 1/2 is -expm1(p), free of
//      cancellation (p = -1e-20 keeps all its digits); below ln 0.075 the
//      logarithm ln s = p is used directly, so that probabilities far below
//      the double range are served.
//   2. Central region s >= 0.075: z = q A(r)/B(r), q = 1/2 - s,
//      r = 0.425^2 - q^2.
//   3. Tails, r = sqrt(-ln s): r <= 5 first tail pair C/D in t = r - 1.6,
//      r <= 27 second tail pair E/F in t = r - 5.  Beyond r = 27 (s below
//      about e^-729) the second pair loses accuracy and is replaced by the
//      asymptotic inversion of the Mills ratio: with S = -2 ln s, the fixed
//      point of x = S - ln(2 pi x) + 2 ln(1 - 1/(2+x) (1 - 1/(4+x) (...)))
//      is refined by up to four steps, fewer as r grows (the correction
//      terms fall below half an ulp); from r = 6.4e8 on z = r sqrt(2).
//   Each polynomial is evaluated as (odd part) t + (even part), both parts
//   by Horner's rule in t^2.
//
// Special cases: s = 1/2 gives -0.  p = 0 and p = 1 give -inf and +inf
// through r = inf (the callers settle them first); NaN propagates.
//
// Accuracy: AS 241 is good to about 1e-16 relative; the far-tail refinement
// to a few ulps.
//
// Constants: the AS 241 coefficients as published; ln 2 = 0.6931471805599453,
// ln 0.075 = -2.5902671654458267, 2 pi = 6.283185307179586,
// sqrt 2 = 1.4142135623730951.
#include "numeric/normal_quantile.h"

#include <cmath>

namespace {

// value = odd(t^2) t + even(t^2) for coefficients c[0..7] of degree 7.
inline double poly7(const double (&c)[8], double t) {
  const double t2 = t * t;
  const double even = ((c[6] * t2 + c[4]) * t2 + c[2]) * t2 + c[0];
  const double odd = ((c[7] * t2 + c[5]) * t2 + c[3]) * t2 + c[1];
  return odd * t + even;
}

// Central region, in r = 0.180625 - q^2.
constexpr double kA[8] = {
    3.3871328727963666080e0, 1.3314166789178437745e+2,
    1.9715909503065514427e+3, 1.3731693765509461125e+4,
    4.5921953931549871457e+4, 6.7265770927008700853e+4,
    3.3430575583588128105e+4, 2.5090809287301226727e+3};
constexpr double kB[8] = {
    1.0, 4.2313330701600911252e+1,
    6.8718700749205790830e+2, 5.3941960214247511077e+3,
    2.1213794301586595867e+4, 3.9307895800092710610e+4,
    2.8729085735721942674e+4, 5.2264952788528545610e+3};

// First tail, in t = r - 1.6, for r <= 5.
constexpr double kC[8] = {
    1.42343711074968357734e0, 4.63033784615654529590e0,
    5.76949722146069140550e0, 3.64784832476320460504e0,
    1.27045825245236838258e0, 2.41780725177450611770e-1,
    2.27238449892691845833e-2, 7.74545014278341407640e-4};
constexpr double kD[8] = {
    1.0, 2.05319162663775882187e0,
    1.67638483018380384940e0, 6.89767334985100004550e-1,
    1.48103976427480074590e-1, 1.51986665636164571966e-2,
    5.47593808499534494600e-4, 1.05075007164441684324e-9};

// Second tail, in t = r - 5, for 5 < r <= 27.
constexpr double kE[8] = {
    6.65790464350110377720e0, 5.46378491116411436990e0,
    1.78482653991729133580e0, 2.96560571828504891230e-1,
    2.65321895265761230930e-2, 1.24266094738807843860e-3,
    2.71155556874348757815e-5, 2.01033439929228813265e-7};
constexpr double kF[8] = {
    1.0, 5.99832206555887937690e-1,
    1.36929880922735805310e-1, 1.48753612908506148525e-2,
    7.86869131145613259100e-4, 1.84631831751005468180e-5,
    1.42151175831644588870e-7, 2.04426310338993978564e-15};

constexpr double kLn2 = 0.6931471805599453;
constexpr double kLnTailSwitch = -2.5902671654458267;  // ln 0.075
constexpr double kTwoPi = 6.283185307179586;
constexpr double kSqrt2 = 1.4142135623730951;

// z > 0 with Phi(-z) = s, from ln s, for r = sqrt(-ln s) > 27.
double far_tail(double log_s, double r) {
  if (r >= 6.4e8) return r * kSqrt2;  // the corrections are below an ulp
  const double S = -std::ldexp(log_s, 1);
  double x = S - std::log(kTwoPi * S);
  if (r < 36000.0) {
    x = S - std::log(kTwoPi * x) - 2.0 / (2.0 + x);
    if (r < 840.0) {
      x = S - std::log(kTwoPi * x) +
          2.0 * std::log1p(-(1.0 - 1.0 / (4.0 + x)) / (2.0 + x));
      if (r < 109.0) {
        x = S - std::log(kTwoPi * x) +
            2.0 * std::log1p(-(1.0 - (1.0 - 5.0 / (6.0 + x)) / (4.0 + x)) /
                             (2.0 + x));
        if (r < 55.0) {
          x = S - std::log(kTwoPi * x) +
              2.0 * std::log1p(
                        -(1.0 - (1.0 - (5.0 - 9.0 / (8.0 + x)) / (6.0 + x)) /
                                    (4.0 + x)) /
                        (2.0 + x));
        }
      }
    }
  }
  return std::sqrt(x);
}

}  // namespace

double normal_quantile(double p, bool log_p) {
  double s, sign, log_s;
  bool have_log = false;
  if (!log_p) {
    if (p > 0.5) {
      s = 1.0 - p;
      sign = 1.0;
    } else {
      s = p;
      sign = -1.0;
    }
  } else if (p > -kLn2) {
    s = -std::expm1(p);
    sign = 1.0;
  } else if (p >= kLnTailSwitch) {
    s = std::exp(p);
    sign = -1.0;
  } else {
    s = 0.0;  // not used: the logarithm is given
    log_s = p;
    have_log = true;
    sign = -1.0;
  }

  if (!have_log && s >= 0.075) {
    const double q = 0.5 - s;
    const double r = 0.180625 - q * q;
    return sign * (q * poly7(kA, r) / poly7(kB, r));
  }
  if (!have_log) log_s = std::log(s);
  // NaN passes every test below as false and comes out of sqrt as NaN.
  const double r = std::sqrt(-log_s);
  if (r <= 5.0) {
    const double t = r - 1.6;
    return sign * (poly7(kC, t) / poly7(kD, t));
  }
  if (r <= 27.0) {
    const double t = r - 5.0;
    return sign * (poly7(kE, t) / poly7(kF, t));
  }
  if (r != r) return r;
  return sign * far_tail(log_s, r);
}
