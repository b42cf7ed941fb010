// find_dbinom_boundary_cases.cpp -- a search for binomial densities whose
// value sits within a tiny fraction of an ulp of a rounding midpoint.
//
// Candidates are drawn where dbinom's first pass works (sizes below 2^53:
// small sizes anywhere in the support, moderate and huge sizes near the
// mean, x = 0 and x = size); each is evaluated in DoubleDouble
// (dd_binom_log_density_raw, and dd_exp for the probability scale, both
// good to about 2^-100), and those within 2^-22 ulp of a midpoint between
// two doubles are printed as "x size prob log_scale" in hex.  They are only
// candidates: tools/gen_dbinom_boundary_fixtures.py, which compiles and
// runs this program, recomputes every one exactly with mpmath and keeps
// those that the exact value confirms.
//
// Usage: find_dbinom_boundary_cases <candidates per thread> <seed>; eight
// threads with seeds of their own, so that the output is the same on every
// machine (up to the order of its lines).
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "numeric/dd_exp_log.h"
#include "numeric/saddle_point.h"

namespace {

std::mutex out_mutex;

// Distance, in ulps of the rounded value, from the exact value v = hi + lo
// (normalised) to the nearest midpoint; 1 where hi is a power of two (the
// ulp changes there, and the search does not need those).
double midpoint_distance(const DoubleDouble &v) {
  int e;
  const double m = std::frexp(std::fabs(v.hi), &e);
  if (m == 0.5 || !std::isfinite(v.hi) || v.hi == 0.0) return 1.0;
  const double ulp = std::ldexp(1.0, e - 53);
  // An exact tie (a dyadic density such as 1 - p) is left out: the search
  // is after values that a short evaluation cannot place.
  if (std::fabs(v.lo) == 0.5 * ulp) return 1.0;
  return (0.5 * ulp - std::fabs(v.lo)) / ulp;
}

void search(long count, unsigned seed, std::atomic<long> &found) {
  std::mt19937_64 g(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::normal_distribution<double> normal(0.0, 1.0);
  const double limit = std::ldexp(1.0, -22);
  for (long i = 0; i < count; ++i) {
    double n, p, x;
    const int family = static_cast<int>(i % 5);
    switch (family) {
      case 0: n = std::floor(2.0 + 60.0 * unit(g)); break;
      case 1: n = std::floor(std::pow(10.0, 3.0 + 2.0 * unit(g))); break;
      case 2: n = std::floor(std::pow(10.0, 8.0 + 2.0 * unit(g))); break;
      case 3: n = std::floor(std::pow(10.0, 13.0 + 2.9 * unit(g))); break;
      default: n = std::floor(2.0 + std::pow(10.0, 6.0 * unit(g))); break;
    }
    p = (i / 5) % 3 == 0 ? 0.3 : unit(g);
    if (!(p > 0.0 && p < 1.0)) continue;
    if (family == 0) {
      x = std::floor(unit(g) * (n + 1.0));
    } else if (family == 4) {
      x = unit(g) < 0.5 ? 0.0 : n;
      p = unit(g) < 0.5 ? 1.0 - std::pow(10.0, -3.0 * unit(g)) - 1e-3
                        : std::pow(10.0, -3.0 * unit(g));
    } else {
      x = std::round(n * p + std::sqrt(n * p * (1.0 - p)) * 3.0 * normal(g));
    }
    x = std::fmin(std::fmax(x, 0.0), n);
    double q_lo;
    const double q_hi = two_sum(1.0, -p, q_lo);
    const DoubleDouble l = dd_binom_log_density_raw(
        DoubleDouble{x, 0.0}, DoubleDouble{n, 0.0}, DoubleDouble{p, 0.0},
        DoubleDouble{q_hi, q_lo});
    const bool near_log = midpoint_distance(l) < limit;
    const bool near_prob =
        l.hi > -700.0 && midpoint_distance(dd_exp(l)) < limit;
    if (near_log || near_prob) {
      std::lock_guard<std::mutex> lock(out_mutex);
      if (near_log) std::printf("%a %a %a 1\n", x, n, p);
      if (near_prob) std::printf("%a %a %a 0\n", x, n, p);
      std::fflush(stdout);
      ++found;
    }
  }
}

}  // namespace

int main(int argc, char **argv) {
  const long count = argc > 1 ? std::atol(argv[1]) : 1000000;
  const unsigned seed = argc > 2 ? static_cast<unsigned>(std::atoi(argv[2])) : 1;
  const unsigned threads = 8;
  std::atomic<long> found(0);
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t)
    pool.emplace_back(search, count, seed * 1000 + t, std::ref(found));
  for (auto &t : pool) t.join();
  std::fprintf(stderr, "%ld candidates\n", found.load());
  return 0;
}
