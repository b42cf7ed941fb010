// fisher3xk.h -- Fisher's exact test for 3 x k tables.
//
// fisher3xk_core(cells, k, midp, cutoff)
//   The natural logarithm of the two-sided p-value of a 3 x k table: the
//   probability, under the multivariate hypergeometric law of tables with the
//   observed margins, of all tables at most as probable as the observed one,
//   ties decided exactly.  With midp, tables exactly as probable as the
//   observed one count with weight 1/2.  cells holds 3k counts, row 1, row 2,
//   row 3 (none negative, total below 2^31: the caller checks).  Where the
//   p-value is provably below exp(cutoff), an upper bound below cutoff may be
//   returned instead of the exact value (the plain-scale entry passes
//   -1075 ln 2, below which exp gives 0).  NaN means that memory ran out.
//   Tables with an empty row go to the 2xk test of the other two rows, tables
//   with at most two non-empty columns to the 2xk test of their transpose.
//
// fisher3xk_core_ex(cells, k, midp, cutoff, control)
//   The same, with the choices a test or a host needs: the search method, an
//   interrupt callback (polled every few milliseconds of work; when it returns
//   true the search unwinds, frees everything and returns NaN with
//   control.interrupted set), and the node count of the search.
#ifndef VONDRA_FISHER_FISHER3XK_H
#define VONDRA_FISHER_FISHER3XK_H

#include <cstddef>
#include <cstdint>

enum class Fisher3xkMethod {
  automatic,  // cost-driven: plain, budgeted plain then split, or split
  plain,      // the plain depth-first search, unlimited budget
  split,      // the split search whenever the table has 4 or more columns
};

struct Fisher3xkControl {
  Fisher3xkMethod method = Fisher3xkMethod::automatic;
  int split_index = 0;  // forced split index for `split` (0: cost choice)
  int memo = -1;        // -1: automatic, 0: never, 1: whenever fingerprints fit
  int network = -1;     // stage-wise search: -1 automatic, 0 never, 1 always
  size_t network_budget = 0;  // its state budget (0: the default; tests only)
  int mitm = -1;        // block meeting search: -1 automatic, 0 never, 1 always
  size_t split_pool = 0;  // split-engine pool size (0: 524288; tests only)
  size_t split_runs = 0;  // left runs held before expansion (0: ~64 MiB; tests only)
  int split_key_bits = 0; // log2 of the key buckets of that expansion (0: 20; tests only)
  bool (*interrupt)(void *context) = nullptr;
  void *interrupt_context = nullptr;
  // Outputs.
  bool interrupted = false;
  bool used_split = false;
  bool used_network = false;     // the stage-wise search gave the result
  bool network_abandoned = false;  // it ran over its budget
  bool used_mitm = false;        // the block meeting search gave the result
  bool mitm_declined = false;    // it ran and left the table to the others
  bool budget_exceeded = false;  // the budgeted plain search was abandoned
  int split_used = 0;            // split index of the split search, if any
  bool used_memo = false;
  uint64_t nodes = 0;
};

double fisher3xk_core(const int32_t *cells, int64_t k, bool midp,
                      double cutoff);
double fisher3xk_core_ex(const int32_t *cells, int64_t k, bool midp,
                         double cutoff, Fisher3xkControl &control);

#endif  // VONDRA_FISHER_FISHER3XK_H
