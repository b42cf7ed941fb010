// network_dispatch.h -- where the 2 x k and 3 x k tests try the stage-wise
// search first.
//
// network_preferred(rows, s, k, N)
//   True for the tables on which the stage-wise search is expected to beat
//   the depth-first searches: small totals spread over many columns, where
//   few distinct row totals and products of cell factorials are left after
//   each column and merging them saves most of the work.
// network_try(rows, k, s, obs, J, midp, ctl, E)
//   Runs it for the 2 x k and 3 x k kernels and reports whether it settled
//   the call, was interrupted, or gives way to the depth-first searches.
#ifndef VONDRA_FISHER_NETWORK_DISPATCH_H
#define VONDRA_FISHER_NETWORK_DISPATCH_H

#include <cstdint>

#include "fisher/network_search.h"
#include "numeric/double_double.h"

// Measured (one call each, against the depth-first searches; benchmark
// tables and random ones): with 3 rows and totals 30 to 150 the stage-wise
// search won from 5 columns on (1 to 40 times faster, 500 to 1300 times on
// two random 3 x 7 tables of total 130 and 150; with 3 and 4 columns its
// node tables cost more than the whole depth-first search; at total 300 it
// lost).  With 2 rows it won with 5 to 7 columns up to total about 100,
// with 8 and 9 up to about 160, and from 10 columns on up to total 300
// (1 to 50 times).
inline bool network_preferred(int rows, const int32_t *s, int k, int64_t N) {
  (void)s;
  if (rows == 2)
    return k >= 5 && (N <= 100 || (k >= 8 && N <= 160) || (k >= 10 && N <= 300));
  return k >= 5 && N <= 150;
}

enum class NetworkOutcome { settled, interrupted, fall_back };

// Runs the stage-wise search on a table set up by the caller (column sums
// s in the caller's order, observed cells obs, rows x k, row-major, J =
// -sum ln obs!) and records the outcome in the caller's control (nodes,
// interrupted, used_network, network_abandoned).  settled: E is the sum of
// P / P_obs over the counted tables (less half the ties with midp), so that
// ln p = ln E + ln P_obs; fall_back: it ran over its budget and the
// depth-first searches are to run.
template <class Control>
NetworkOutcome network_try(int rows, int k, const int32_t *s, const int32_t *obs,
                           const DoubleDouble &J, bool midp, Control &ctl, double &E) {
  NetworkProblem np;
  np.rows = rows;
  np.k = k;
  np.s = s;
  np.obs = obs;
  np.J = J;
  np.state_budget = ctl.network_budget;
  np.interrupt = ctl.interrupt;
  np.interrupt_context = ctl.interrupt_context;
  NetworkResult nr;
  network_search(np, nr);
  ctl.nodes = nr.states;
  if (nr.status == NetworkStatus::interrupted) {
    ctl.interrupted = true;
    return NetworkOutcome::interrupted;
  }
  if (nr.status == NetworkStatus::done) {
    ctl.used_network = true;
    E = midp ? nr.S - nr.T / 2.0 : nr.S;
    return NetworkOutcome::settled;
  }
  ctl.network_abandoned = true;
  return NetworkOutcome::fall_back;
}

#endif  // VONDRA_FISHER_NETWORK_DISPATCH_H
