// network_search.h -- a stage-wise (network) search for the two-sided
// Fisher test of 2 x k and 3 x k tables.
//
// network_search(problem, result)
//   Sums, over the tables with the margins of the observed one that are at
//   most as probable as it, their probability relative to the observed
//   table (S), and the number of tables exactly as probable (T).  The
//   p-value is then S P_obs, the mid-p value (S - T/2) P_obs.
//
// Method: the columns are fixed one stage at a time, in increasing order
//   of their sums.  A state is a node, the row totals left for the
//   remaining columns sorted in decreasing order (the tables of the
//   remaining columns are symmetric in the rows, so permuted totals share
//   one future), and a past, the product of 1/x! over the fixed cells.
//   Pasts are identified by their factorial fingerprints (equal
//   fingerprints: equal products) and carried as DoubleDouble logarithms
//   with a weight, the number of merged paths.  Every node has the log of
//   its most probable completion (fmax) and of its least probable one
//   (fmin), from one backward pass over all nodes, and of the sum over all
//   its completions (ftot, a closed form).  A node's pasts are sorted by
//   value with scaled prefix sums; for each value of the next column the
//   pasts whose every completion is less probable than the observed table
//   are one prefix, counted at once in closed form, those whose every
//   completion is more probable one suffix, dropped, and only the pasts
//   between go on to the next stage.  The last columns are met by lists of
//   all their fillings per node, sorted by value: each past counts its
//   share by binary search, and the complete tables within 2^-44 in log
//   of the observed one are decided by an exact comparison of their cells.
//
// Budget: when the states of all stages, or the nodes and column values
//   of the backward pass, exceed the budget (or memory runs out) the
//   search frees everything and reports over_budget; the caller runs
//   another search.  The interrupt callback is polled every 2^16 units of
//   work; when it answers true the search frees everything and reports
//   interrupted.
//
// Accuracy: contributions are formed from DoubleDouble logarithms and
//   summed in double; S carries a relative error of a few times 2^-53 per
//   stage.  Ties are exact.
#ifndef VONDRA_FISHER_NETWORK_SEARCH_H
#define VONDRA_FISHER_NETWORK_SEARCH_H

#include <cstddef>
#include <cstdint>

#include "numeric/double_double.h"

struct NetworkProblem {
  int rows = 0;                  // 2 or 3
  int k = 0;                     // columns (>= 2), in the order they are fixed
  const int32_t *s = nullptr;    // column sums, each > 0
  const int32_t *obs = nullptr;  // observed cells, rows x k, row-major
  DoubleDouble J = {0.0, 0.0};   // -sum ln(obs!)
  size_t state_budget = 0;       // states over all stages (0: the default)
  bool compare_ties = false;     // decide every near-tie by the exact comparison,
                                 // not ties by fingerprint (a check for the tests)
  bool (*interrupt)(void *context) = nullptr;
  void *interrupt_context = nullptr;
};

enum class NetworkStatus { done, over_budget, interrupted };

struct NetworkResult {
  NetworkStatus status = NetworkStatus::done;
  double S = 0.0;       // sum of P / P_obs over the counted tables
  double T = 0.0;       // tables exactly as probable as the observed one
  uint64_t states = 0;  // states created over all stages
};

// Default state budget: at most about 250 MiB of states, back-pointers
// and hash tables.
constexpr size_t NETWORK_STATE_BUDGET = size_t{1} << 22;

void network_search(const NetworkProblem &problem, NetworkResult &result);

// The search keeps its vectors (with their capacity) and its tables of
// ln x! and of the fingerprints of x! from one call to the next on the
// same thread, so that a call does not fault in fresh pages.  A call that
// ends over the budget or interrupted, or that leaves more than
// NETWORK_WORKSPACE_CAP bytes, releases them all.
constexpr size_t NETWORK_WORKSPACE_CAP = size_t{64} << 20;

// Bytes held by the calling thread's workspace between calls, and its
// release (the next call allocates anew).
size_t network_workspace_bytes();
void network_workspace_release();

#endif  // VONDRA_FISHER_NETWORK_SEARCH_H
