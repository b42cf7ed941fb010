// fnch_sum_around_mode.cpp -- the sum over a 2x2 line of P(x) / P(m),
// taken from the mode m outwards.
//
// Method: the table (aM, bM) over (cM, m) is the reference; walking down
// (m, aM falling, bM, cM rising) multiplies by m aM / ((cM + 1)(bM + 1) psi),
// walking up by cM bM psi / ((m + 1)(aM + 1)).  From the mode both walks
// fall, and each stops once the rest of its tail is below 2^-56 of the sum
// (relative_sum.h).  Every term is at most about 1 (exactly, when m is the
// mode), so nothing overflows; terms that underflow end the walk.
//
// The recurrences do not drift (relative_sum.h) and are re-anchored every
// 512 steps on a chain of exact ratios (anchor_chain.h).
//
// Accuracy: a few units of 2^-53 from the final rounding of the sum, and
// about 1e-15 from the recurrences between anchors.
#include "fisher/fnch.h"

#include "fisher/anchor_chain.h"
#include "fisher/relative_sum.h"
#include "numeric/dd_exp_log.h"

namespace {

// The walks of both directions; chain0 is the chain of exact ratios of the
// line (anchor_chain.h) in t = x - m, holding the term 1 of the mode.
VONDRA_WALK double sum_around(int64_t m, int64_t cm, int64_t bm, int64_t am,
                              const LineStepper &stepper, const AnchorChain &chain0) {
  AnchorChain chain = chain0;
  RelativeSum s = {1.0, 0.0};
  // Downwards.
  double x = static_cast<double>(m), a = static_cast<double>(am),
         b = static_cast<double>(bm), c = static_cast<double>(cm);
  DoubleDouble t = {1.0, 0.0};
  for (int64_t k = 1; x > 0.0 && a > 0.0; ++k) {
    double f;
    const DoubleDouble next = stepper.step(t, x, a, c + 1.0, b + 1.0, false, f);
    x -= 1.0;
    a -= 1.0;
    b += 1.0;
    c += 1.0;
    t = k % ANCHOR_CHAIN_PERIOD == 0 ? chain.ratio(-k) : next;
    s.add(t);
    if (t.hi == 0.0 || tail_negligible(t.hi, f, s.hi)) break;
  }
  // Upwards.
  x = static_cast<double>(m);
  a = static_cast<double>(am);
  b = static_cast<double>(bm);
  c = static_cast<double>(cm);
  t = {1.0, 0.0};
  chain = chain0;
  for (int64_t k = 1; b > 0.0 && c > 0.0; ++k) {
    double f;
    const DoubleDouble next = stepper.step(t, c, b, x + 1.0, a + 1.0, true, f);
    x += 1.0;
    a += 1.0;
    b -= 1.0;
    c -= 1.0;
    t = k % ANCHOR_CHAIN_PERIOD == 0 ? chain.ratio(k) : next;
    s.add(t);
    if (t.hi == 0.0 || tail_negligible(t.hi, f, s.hi)) break;
  }
  return s.value();
}

}  // namespace

double fnch_sum_around_mode(int64_t m, int64_t cm, int64_t bm, int64_t am,
                            double psi) {
  LineStepper stepper;
  stepper.init(psi, 0.0, dd_div(DoubleDouble{1.0, 0.0}, DoubleDouble{psi, 0.0}),
               m + cm + bm + am);
  AnchorChain chain = {static_cast<double>(am), static_cast<double>(bm),
                       static_cast<double>(cm), static_cast<double>(m), 0, {1.0, 0.0}};
  chain.set_psi(DoubleDouble{psi, 0.0});
  return sum_around(m, cm, bm, am, stepper, chain);
}

double fnch_sum_around_mode_td(int64_t m, int64_t cm, int64_t bm, int64_t am,
                               const TripleDouble &psi,
                               const TripleDouble &log_psi) {
  LineStepper stepper;
  const TripleDouble inv = td_div(TripleDouble{1.0, 0.0, 0.0}, psi);
  stepper.init(psi.hi, psi.mid, DoubleDouble{inv.hi, inv.mid}, m + cm + bm + am);
  AnchorChain chain = {static_cast<double>(am), static_cast<double>(bm),
                       static_cast<double>(cm), static_cast<double>(m), 0, {1.0, 0.0}};
  chain.set_psi(DoubleDouble{psi.hi, psi.mid});
  if (chain.psi.hi != 1.0 || chain.psi.lo != 0.0) {
    chain.log_psi = {log_psi.hi, log_psi.mid};
    chain.have_log = true;
  }
  return sum_around(m, cm, bm, am, stepper, chain);
}
