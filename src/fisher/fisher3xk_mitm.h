// fisher3xk_mitm.h -- the two-sided p-value of a 3 x k table as the
// complement of the tables more probable than the observed one, counted by
// meeting two column blocks in the middle.
//
// fisher3xk_mitm(obs, g, midp, opt, log_p)
//   obs: 3 x g cells, row-major, every column and row non-empty, 4 <= g <= 8,
//   total at most 65535.  The columns are split into two blocks L and R;
//   for every key a (the row sums of L) the weight of the tables with that
//   key is W_L(a) W_R(a), and the tables more probable than the observed one
//   are the pairs (l, r) of blocks with w_l w_r > w_obs.  Only the blocks
//   with w_l max_R(a) > w_obs (and the converse) can take part; the side
//   with fewer such blocks is stored, sorted by weight with suffix sums,
//   and every block of the other side meets it as it is enumerated (that
//   side is never stored).  Pairs within 2^-32 of w_obs are
//   compared exactly (compare_full_table_3row), so ties are exact.
//   p = 1 - sum over more probable pairs / total weight.
//
//   Accuracy: the block weights carry at most 33 2^-53 relative error; the
//   sums are compensated.  The complement loses relative accuracy as p
//   gets small, so the kernel computes the bound on the relative error of
//   p (or of the mid-p value) and declines when it exceeds 8e-13 (p below
//   about 0.01), as soon as the partial sums show that, and before any work
//   when the chi-square guess of p is below 1e-3.  It also declines when a
//   block set outgrows opt.max_block_items or the total outgrows
//   opt.max_items.
//
//   Results: settled (log_p holds ln p, ln of the mid-p value with midp),
//   declined, interrupted (the callback returned true), out_of_memory.
#ifndef VONDRA_FISHER_FISHER3XK_MITM_H
#define VONDRA_FISHER_FISHER3XK_MITM_H

#include <cstddef>
#include <cstdint>

enum class MitmOutcome { settled, declined, interrupted, out_of_memory };

struct MitmOptions {
  uint64_t max_items = 0;          // all blocks of all keys (0: no limit)
  size_t max_block_items = 1u << 22;  // one side of one key
  bool (*interrupt)(void *context) = nullptr;
  void *interrupt_context = nullptr;
  // Outputs.
  uint64_t items = 0;     // blocks enumerated
  uint64_t keys = 0;      // keys with a more probable pair possible
  double error_bound = 0.0;  // relative error bound of the value returned
};

MitmOutcome fisher3xk_mitm(const int32_t *obs, int g, bool midp, MitmOptions &opt,
                           double &log_p);

// Whether the search suits a table of g non-empty columns and total N, with
// L0 = ln(P_mode / P_obs): 4 <= g <= 7, N >= max(300, 30 g), and the
// chi-square guess of p (2 L0, 2(g - 1) degrees of freedom) at least 0.05.
bool fisher3xk_mitm_preferred(int g, int64_t N, double L0);

#endif  // VONDRA_FISHER_FISHER3XK_MITM_H
