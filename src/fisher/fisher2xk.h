// fisher2xk.h -- Fisher's exact test for 2 x k tables.
//
// fisher2xk_core(cells, k, midp, cutoff)
//   The natural logarithm of the two-sided p-value of a 2 x k table: the
//   probability, under the multivariate hypergeometric law of tables with the
//   observed margins, of all tables at most as probable as the observed one,
//   ties decided exactly.  With midp, tables exactly as probable as the
//   observed one count with weight 1/2.  cells holds 2k counts, row 1 then
//   row 2 (none negative, total below 2^31: the caller checks).  Where the
//   p-value is provably below exp(cutoff), an upper bound below cutoff may be
//   returned instead of the exact value (the plain-scale entry passes
//   -1075 ln 2, below which exp gives 0).  NaN means that memory ran out.
//
// fisher2xk_core_ex(cells, k, midp, cutoff, control)
//   The same, with the choices a test or a host needs: the search method, an
//   interrupt callback (polled every few milliseconds of work; when it returns
//   true the search unwinds, frees everything and returns NaN with
//   control.interrupted set), and the node count of the search.
#ifndef VONDRA_FISHER_FISHER2XK_H
#define VONDRA_FISHER_FISHER2XK_H

#include <cstddef>
#include <cstdint>

enum class Fisher2xkMethod {
  automatic,  // cost-driven: plain, budgeted plain then split, or split
  plain,      // the plain depth-first search, unlimited budget
  split,      // the split search whenever the table has 5 or more columns
};

struct Fisher2xkControl {
  Fisher2xkMethod method = Fisher2xkMethod::automatic;
  int split_index = 0;  // forced split index for `split` (0: cost choice)
  int memo = -1;        // -1: automatic, 0: never, 1: whenever fingerprints fit
  size_t split_pool = 0;  // split-engine pool size (0: 524288; tests only)
  size_t split_runs = 0;  // left runs held before expansion (0: ~64 MiB; tests only)
  int network = -1;     // stage-wise search: -1 automatic, 0 never, 1 always
  size_t network_budget = 0;  // its state budget (0: the default; tests only)
  bool (*interrupt)(void *context) = nullptr;
  void *interrupt_context = nullptr;
  // Outputs.
  bool interrupted = false;
  bool used_split = false;
  bool used_network = false;     // the stage-wise search gave the result
  bool network_abandoned = false;  // it ran over its budget
  bool budget_exceeded = false;  // the budgeted plain search was abandoned
  int split_used = 0;            // split index of the split search, if any
  double split_cost = 0.0;       // estimated ln(nodes) of the split search
  uint64_t nodes = 0;
};

double fisher2xk_core(const int32_t *cells, int64_t k, bool midp,
                      double cutoff);
double fisher2xk_core_ex(const int32_t *cells, int64_t k, bool midp,
                         double cutoff, Fisher2xkControl &control);

#endif  // VONDRA_FISHER_FISHER2XK_H
