// fisher3xk_mitm.cpp -- the 3 x k p-value by meeting two column blocks in
// the middle (see fisher3xk_mitm.h).
//
// Method:
//   Weights w = 1 / prod x!, scores s = ln w, t the observed score.  The
//   columns go alternately (by position) to the blocks L and R, so that
//   both hold large and small columns.  For a key a (the row sums of L,
//   two free values) the blocks with those margins have the most probable
//   members m_L(a), m_R(a) (modes.h); a key with s(m_L) + s(m_R) < t holds
//   no table more probable than the observed one.  Otherwise, with
//   u = w_l / w(m_L), v = w_r / w(m_R) and theta = w_obs / (w(m_L) w(m_R)),
//   the pair (l, r) is more probable than the observed table iff
//   u v > theta, so only blocks with u > theta (v > theta) take part.
//
//   Enumeration of a block of m columns (m = 2..4): the cells (0, j),
//   (1, j) of the columns j >= 2 are fixed from the last column down, each
//   walked outward from the mode of the block completed around the fixed
//   cells (mode_3row_shift_cell keeps that mode as the cell moves), until
//   that mode falls below the threshold: the largest weight over the
//   completions is unimodal in each cell (the separable concave weights of
//   a transportation table keep that under projection).  Columns 0 and 1
//   left over form a 3 x 2 table with two free cells x = (0, 1),
//   y = (1, 1): for each x (walked outward the same way) the y of largest
//   weight is found by ratio climbing, and the y around it follow by ratio
//   steps of exact integer products (two roundings a step).  A row's first
//   weight follows from the previous row's by the same steps (one in x, the
//   climb in y) while fewer than kRowChain steps separate it from a weight
//   taken afresh (exp of a DoubleDouble sum of log-factorials); else, and
//   every kAnchor steps along a row, the weight is taken afresh.
//
//   Meeting: per key only one side is stored, the one with fewer blocks by
//   the normal approximation of the counts (log_block_count).  It is
//   radix-sorted by a key monotone in the weight (the bit pattern of a
//   positive double, shifted to 22 bits), put in exact ascending order,
//   given compensated suffix sums, and indexed by a bucket table of about
//   one bucket an item.  The other side is streamed: its blocks, in
//   batches of kBatch as they are enumerated (the lookups of a batch
//   overlap their cache misses), look up the bucket of theta/v (1 - 2^-32),
//   add v times the suffix sum above theta/v (1 + 2^-32), and the few
//   stored items within the band theta/v (1 -+ 2^-32) are decided by the
//   exact comparison of the complete table with the observed one (ties
//   counted for mid-p).  The larger side is never stored nor sorted.
//
//   Result: P(more probable) = P_obs sum_a m(a) / theta(a), with m(a) the
//   compensated sum of u v over the more probable pairs of key a, and
//   p = 1 - P(more probable), mid-p = p - ties P_obs / 2.
//
// Accuracy: a weight taken afresh (exp of a DoubleDouble log-weight
// difference) carries 3 roundings, each ratio step 2 more, and no weight
// is more than kAnchor - 1 = 15 steps (along the row, across rows or in the
// climb) from a fresh one: at most 33 2^-53 relative error.  The suffix
// sums of the stored side are compensated, rounded once with the
// product v (suffix), and the products of a key summed compensated: with
// the band items and the sum over keys these add 6 2^-53, so eps_M =
// 72 2^-53 bounds the relative error of the sum of the more probable
// pairs; 1/theta and P_obs add 2^-53 each.  The relative error of p is
// then at most ((1 - p) eps_M + 4 2^-53) / p; the search declines above
// 8e-13 (p below about 0.01), early when the sum so far already leaves too
// little, and at once when the chi-square guess of p is below 1e-3.  The
// band 2^-32 exceeds 4 eps_M by far: no pair outside it can be misjudged.
#include "fisher/fisher3xk_mitm.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "fisher/compare_full_table.h"
#include "fisher/modes.h"
#include "numeric/dd_exp_log.h"
#include "numeric/double_double.h"
#include "numeric/error_free.h"
#include "numeric/log_factorial.h"

namespace {

constexpr double kEps = 1.1102230246251565e-16;   // 2^-53
constexpr double kBand = 2.3283064365386963e-10;  // 2^-32
constexpr double kKeep = 1.0 - 3.725290298461914e-09;  // 1 - 2^-28
constexpr double kLogSlack = 1e-8;  // absolute, on scores summed in double
constexpr double kMaxRelError = 8e-13;
constexpr int kAnchor = 16;  // ratio steps between fresh weights
// A row's first weight follows from the previous row's by ratio steps
// while fewer than this many steps separate it from a fresh one.
constexpr int kRowChain = 8;
// Relative error of a block weight: 3 roundings of the fresh weight, 2 a
// ratio step, at most kAnchor - 1 steps.
constexpr double kDelta = (3.0 + 2.0 * (kAnchor - 1)) * kEps;
// Of the sum of the more probable pairs: both weights, the product with
// the suffix sum and the compensated sums.
constexpr double kEpsM = 2.0 * kDelta + 6.0 * kEps;
constexpr int kPollItems = 1 << 16;

struct Item {
  double w;
  uint32_t pre;  // index of the fixed cells of columns 2.. (4 per entry)
  uint16_t x, y;
};

struct Comp {  // compensated sum of non-negative terms
  double hi = 0.0, lo = 0.0;
  void add(double x) {
    double e;
    hi = two_sum(hi, x, e);
    lo += e;
  }
};

inline uint64_t bits_of(double x) {
  uint64_t b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

struct Context {
  std::vector<DoubleDouble> lf;  // ln x!, x = 0..N
  std::vector<double> lfd;       // its leading parts
  bool (*interrupt)(void *) = nullptr;
  void *interrupt_context = nullptr;
  int poll = kPollItems;
  bool stop = false;
  bool interrupted = false;
  bool poll_now() {
    if (interrupt && interrupt(interrupt_context)) {
      interrupted = true;
      stop = true;
    }
    return stop;
  }
};

struct Meet;

// One block: its columns and, per key, the enumeration.
struct Block {
  Context *ctx = nullptr;
  int m = 0;
  int32_t c[4] = {0, 0, 0, 0};
  int64_t total = 0;
  int cols[4] = {0, 0, 0, 0};  // positions in the full table
  // Per key.
  int32_t b[3] = {0, 0, 0};
  int32_t mode[12];
  DoubleDouble smax{0.0, 0.0};
  double lam = 0.0;   // enumerate scores above smax + lam (- slack)
  double wthr = 0.0;  // keep relative weights above this
  std::vector<Item> items;  // the first n hold the key's blocks (stored)
  size_t n = 0;              // blocks of the key so far
  Meet *meet = nullptr;      // streamed: each block meets the stored side
  std::vector<int32_t> pre;
  size_t cap = 0;
  bool over = false;

  DoubleDouble score_dd(const int32_t *t) const {
    DoubleDouble s{0.0, 0.0};
    for (int i = 0; i < 3 * m; ++i) s = dd_sub(s, ctx->lf[t[i]]);
    return s;
  }
  double score_d(const int32_t *t) const {
    double s = 0.0;
    for (int i = 0; i < 3 * m; ++i) s -= ctx->lfd[t[i]];
    return s;
  }

  // Mode of the block for key b; its score.
  void set_key(int64_t b0, int64_t b1, int64_t b2) {
    b[0] = static_cast<int32_t>(b0);
    b[1] = static_cast<int32_t>(b1);
    b[2] = static_cast<int32_t>(b2);
    mode_start_3row(c, m, total, b0, b1, mode);
    while (improve_mode_3row(mode, m, 0xFFFFFFFFu, true, nullptr)) {
    }
    smax = score_dd(mode);
  }

  inline bool emit(double w, uint32_t p, int x, int y);

  // The 3 x 2 table of columns 0 and 1 around the fixed columns of t.
  void inner(const int32_t *t) {
    const uint32_t p = static_cast<uint32_t>(pre.size() / 4);
    for (int j = 2; j < 4; ++j) {
      pre.push_back(j < m ? t[j] : 0);
      pre.push_back(j < m ? t[m + j] : 0);
    }
    DoubleDouble cfix{0.0, 0.0};
    for (int r = 0; r < 3; ++r)
      for (int j = 2; j < m; ++j) cfix = dd_sub(cfix, ctx->lf[t[r * m + j]]);
    const int64_t B0 = t[0] + t[1], B1 = t[m] + t[m + 1], B2 = t[2 * m] + t[2 * m + 1];
    const int64_t c1 = c[1];
    const std::vector<DoubleDouble> &lf = ctx->lf;
    const DoubleDouble base = dd_sub(cfix, smax);
    const double lim = lam - kLogSlack;
    const double wlim = std::exp(lim);
    // The mode of the first row, where the downward walk in x starts from.
    int64_t y_first = t[m + 1];
    double w_first = 0.0;
    int s_first = kAnchor;
    for (int dir = 1; dir >= -1; dir -= 2) {
      int64_t x = t[1] + (dir < 0 ? -1 : 0);
      int64_t y = dir > 0 ? t[m + 1] : y_first;
      // The weight of the previous row's mode (x - dir, y) and the ratio
      // steps since it was taken afresh (kAnchor: none to go on from).
      double w_prev = dir > 0 ? 0.0 : w_first;
      int s_prev = dir > 0 ? kAnchor : s_first;
      for (;; x += dir) {
        if (x < 0 || x > std::min<int64_t>(B0, c1)) break;
        const int64_t ylo = std::max<int64_t>(0, c1 - x - B2);
        const int64_t yhi = std::min<int64_t>(B1, c1 - x);
        if (ylo > yhi) break;
        double w0 = 0.0;
        int s0 = kAnchor;
        if (y >= ylo && y <= yhi && s_prev < kRowChain) {
          // One step in x from the previous row's mode (z = c1 - x - y
          // moves against x).
          const int64_t xp = x - dir, zp = c1 - xp - y;
          w0 = w_prev * (dir > 0 ? static_cast<double>(zp * (B0 - xp)) /
                                       static_cast<double>((xp + 1) * (B2 - zp + 1))
                                 : static_cast<double>(xp * (B2 - zp)) /
                                       static_cast<double>((zp + 1) * (B0 - xp + 1)));
          s0 = s_prev + 1;
        }
        y = std::min(std::max(y, ylo), yhi);
        // Climb to the y of largest weight (unimodal in y), the weight
        // following by the same ratios.
        for (;;) {
          const int64_t z = c1 - x - y;
          const int64_t up_n = z * (B1 - y), up_d = (y + 1) * (B2 - z + 1);
          const int64_t dn_n = y * (B2 - z), dn_d = (z + 1) * (B1 - y + 1);
          if (y < yhi && up_n > up_d) {
            w0 *= static_cast<double>(up_n) / static_cast<double>(up_d);
            ++y;
          } else if (y > ylo && dn_n > dn_d) {
            w0 *= static_cast<double>(dn_n) / static_cast<double>(dn_d);
            --y;
          } else {
            break;
          }
          ++s0;
        }
        auto weight = [&](int64_t yy) {
          const int64_t zz = c1 - x - yy;
          DoubleDouble rel = dd_sub(base, lf[x]);
          rel = dd_sub(rel, lf[yy]);
          rel = dd_sub(rel, lf[zz]);
          rel = dd_sub(rel, lf[B0 - x]);
          rel = dd_sub(rel, lf[B1 - yy]);
          rel = dd_sub(rel, lf[B2 - zz]);
          return rel;
        };
        if (s0 >= kRowChain) {
          const DoubleDouble rel = weight(y);
          if (rel.hi <= lim) break;
          w0 = std::exp(rel.hi) * (1.0 + rel.lo);
          s0 = 0;
        } else if (w0 <= wlim) {
          break;
        }
        w_prev = w0;
        s_prev = s0;
        if (dir > 0 && x == t[1]) {
          y_first = y;
          w_first = w0;
          s_first = s0;
        }
        if (w0 > wthr && !emit(w0, p, static_cast<int>(x), static_cast<int>(y))) return;
        // y upwards, then downwards, by ratio steps, the weight taken
        // afresh from the log-factorials every kAnchor steps.
        for (int d = 1; d >= -1; d -= 2) {
          double w = w0;
          int steps = s0;
          for (int64_t yy = y; d > 0 ? yy < yhi : yy > ylo;) {
            const int64_t zz = c1 - x - yy;
            w *= d > 0 ? static_cast<double>(zz * (B1 - yy)) /
                             static_cast<double>((yy + 1) * (B2 - zz + 1))
                       : static_cast<double>(yy * (B2 - zz)) /
                             static_cast<double>((zz + 1) * (B1 - yy + 1));
            yy += d;
            if (++steps == kAnchor) {
              const DoubleDouble r = weight(yy);
              w = std::exp(r.hi) * (1.0 + r.lo);
              steps = 0;
            }
            if (w <= wthr) break;
            if (!emit(w, p, static_cast<int>(x), static_cast<int>(yy))) return;
          }
        }
      }
    }
  }

  // Fixed cells (0, j), (1, j) for j = m-1 .. 2 in that order, each walked
  // outward from the mode around the cells fixed before it.
  void outer(int level, const int32_t *t) {
    if (ctx->stop) return;
    const int levels = 2 * (m - 2);
    if (level == levels) {
      inner(t);
      return;
    }
    const int j = m - 1 - level / 2, r = level % 2;
    const uint32_t limit = static_cast<uint32_t>(3 * j - r);
    outer(level + 1, t);
    const double lim = smax.hi + lam - kLogSlack;
    int gain[3], lose[3];
    for (int dir = 1; dir >= -1 && !ctx->stop; dir -= 2) {
      int32_t u[12];
      std::memcpy(u, t, sizeof(int32_t) * 3 * m);
      for (;;) {
        if (!mode_3row_shift_cell(u, m, r, j, dir, limit, gain, lose)) break;
        if (score_d(u) <= lim) break;
        outer(level + 1, u);
        if (ctx->stop) return;
      }
    }
  }

  void enumerate(double log_theta, double theta) {
    n = 0;
    pre.clear();
    over = false;
    lam = log_theta;
    wthr = theta * kKeep;
    outer(0, mode);
  }

  // Cells of an item, 3 x m row-major.
  void cells(const Item &it, int32_t *t) const {
    int32_t rem[3] = {b[0], b[1], b[2]};
    for (int j = 2; j < m; ++j) {
      const int32_t x0 = pre[4 * it.pre + 2 * (j - 2)], x1 = pre[4 * it.pre + 2 * (j - 2) + 1];
      t[j] = x0;
      t[m + j] = x1;
      t[2 * m + j] = c[j] - x0 - x1;
      rem[0] -= x0;
      rem[1] -= x1;
      rem[2] -= t[2 * m + j];
    }
    t[1] = it.x;
    t[m + 1] = it.y;
    t[2 * m + 1] = c[1] - it.x - it.y;
    for (int r = 0; r < 3; ++r) t[r * m] = rem[r] - t[r * m + 1];
  }
};

// The stored side of one key, in ascending order of weight with compensated
// suffix sums, and a bucket table over the bit patterns of the weights (the
// bits of a positive double are monotone in it) that finds the first item
// of weight at least c in O(1).  The streamed side's blocks meet it in
// batches, so that the lookups of a batch overlap their cache misses.
struct Node {
  double w;
  double suf_hi, suf_lo;  // compensated sum of the weights from here up
  uint32_t idx;           // the item in the stored block
  uint32_t pad;
};

struct Rec {  // an item being sorted
  double w;
  uint32_t key;
  uint32_t idx;
};

constexpr int kFineBits = 22;  // sort key
constexpr int kBatch = 64;

struct Meet {
  // The table.
  const int32_t *obs = nullptr;
  int g = 0;
  DoubleDouble J{0.0, 0.0};
  const Block *L = nullptr, *R = nullptr;
  std::vector<int32_t> cur, bl, br;
  std::vector<uint64_t> scratch;
  // The key.
  const Block *S = nullptr;  // stored
  Block *T = nullptr;        // streamed
  double theta = 0.0;
  std::vector<Node> node;       // n + 1, the last a sentinel of weight +inf
  std::vector<uint32_t> start;  // first node of each bucket, and one past
  std::vector<Rec> rec, tmp;
  uint64_t lo_bits = 0, hi_bits = 0;
  int shift = 0;         // fine key: (bits - lo_bits) >> shift, below 2^22
  int coarse = 0;        // bucket: fine key >> coarse
  uint32_t kmax = 0;     // largest fine key
  double wmax = 0.0;
  Item batch[kBatch];
  int nbatch = 0;
  // Results.
  Comp key_sum;  // sum of v u over the more probable pairs of the key
  uint64_t ties = 0;

  uint32_t fine_key(double w) const {
    const uint64_t bw = bits_of(w);
    if (bw <= lo_bits) return 0;
    if (bw >= hi_bits) return kmax;
    return static_cast<uint32_t>((bw - lo_bits) >> shift);
  }

  // Sorts the stored side: LSD radix sort by the fine key (two 11-bit
  // digits), insertion within equal keys, then the suffix sums and the
  // bucket starts.
  void build() {
    const size_t n = S->n;
    const Item *it = S->items.data();
    lo_bits = bits_of(theta * (1.0 - 9.5367431640625e-07));
    hi_bits = lo_bits;
    for (size_t i = 0; i < n; ++i) hi_bits = std::max(hi_bits, bits_of(it[i].w));
    std::memcpy(&wmax, &hi_bits, sizeof wmax);
    shift = 0;
    while (((hi_bits - lo_bits) >> shift) >= (uint64_t{1} << kFineBits)) ++shift;
    kmax = static_cast<uint32_t>((hi_bits - lo_bits) >> shift);
    rec.resize(n);
    tmp.resize(n);
    uint32_t c0[2049] = {0}, c1[2049] = {0};
    for (size_t i = 0; i < n; ++i) {
      const uint32_t k = fine_key(it[i].w);
      tmp[i] = Rec{it[i].w, k, static_cast<uint32_t>(i)};
      ++c0[(k & 2047) + 1];
      ++c1[((k >> 11) & 2047) + 1];
    }
    for (int i = 0; i < 2048; ++i) {
      c0[i + 1] += c0[i];
      c1[i + 1] += c1[i];
    }
    for (size_t i = 0; i < n; ++i) rec[c0[tmp[i].key & 2047]++] = tmp[i];
    for (size_t i = 0; i < n; ++i) tmp[c1[(rec[i].key >> 11) & 2047]++] = rec[i];
    for (size_t i = 1; i < n; ++i) {
      const Rec x = tmp[i];
      size_t j = i;
      while (j > 0 && tmp[j - 1].w > x.w) {
        tmp[j] = tmp[j - 1];
        --j;
      }
      tmp[j] = x;
    }
    node.resize(n + 1);
    node[n] = Node{HUGE_VAL, 0.0, 0.0, 0u, 0u};
    Comp acc;
    for (size_t i = n; i-- > 0;) {
      acc.add(tmp[i].w);
      node[i] = Node{tmp[i].w, acc.hi, acc.lo, tmp[i].idx, 0u};
    }
    // About one bucket an item.
    coarse = 0;
    while ((kmax >> coarse) > 2 * n + 16) ++coarse;
    const uint32_t nb = (kmax >> coarse) + 1;
    start.assign(static_cast<size_t>(nb) + 1, 0u);
    for (size_t i = 0; i < n; ++i) ++start[(tmp[i].key >> coarse) + 1];
    for (uint32_t b = 0; b < nb; ++b) start[b + 1] += start[b];
    key_sum = Comp();
    nbatch = 0;
  }

  void add(double w, uint32_t p, int x, int y) {
    batch[nbatch++] = Item{w, p, static_cast<uint16_t>(x), static_cast<uint16_t>(y)};
    if (nbatch == kBatch) flush();
  }

  // Each streamed block v of the batch: the stored items u with
  // u v > theta (1 + 2^-32) count by the suffix sum, those within the band
  // by the exact comparison.
  void flush() {
    double lo[kBatch], hi[kBatch];
    uint32_t b[kBatch];
    const int nb = nbatch;
    nbatch = 0;
    for (int i = 0; i < nb; ++i) {
      const double c = theta / batch[i].w;
      lo[i] = c * (1.0 - kBand);
      hi[i] = c * (1.0 + kBand);
      b[i] = lo[i] <= wmax ? fine_key(lo[i]) >> coarse : UINT32_MAX;  // max: no partner
      if (b[i] != UINT32_MAX) __builtin_prefetch(&start[b[i]]);
    }
    for (int i = 0; i < nb; ++i)
      if (b[i] != UINT32_MAX) {
        b[i] = start[b[i]];
        __builtin_prefetch(&node[b[i]]);
      }
    for (int i = 0; i < nb; ++i) {
      if (b[i] == UINT32_MAX) continue;
      const Node *q = node.data() + b[i];
      while (q->w < lo[i]) ++q;
      const Node *e = q;
      while (e->w <= hi[i]) ++e;
      Comp part;
      part.hi = e->suf_hi;
      part.lo = e->suf_lo;
      for (; q < e; ++q) {
        const bool s_left = S == L;
        S->cells(S->items[q->idx], s_left ? bl.data() : br.data());
        T->cells(batch[i], s_left ? br.data() : bl.data());
        for (int r = 0; r < 3; ++r) {
          for (int j = 0; j < L->m; ++j) cur[r * g + L->cols[j]] = bl[r * L->m + j];
          for (int j = 0; j < R->m; ++j) cur[r * g + R->cols[j]] = br[r * R->m + j];
        }
        double ratio;
        const int cmp = compare_full_table_3row(g, obs, cur.data(), J, scratch.data(), ratio);
        if (cmp > 0) part.add(q->w);
        if (cmp == 0) ++ties;
      }
      key_sum.add(batch[i].w * (part.hi + part.lo));
    }
  }
};

inline bool Block::emit(double w, uint32_t p, int x, int y) {
  if (n >= cap) {
    over = true;
    ctx->stop = true;
    return false;
  }
  if (meet) {
    ++n;
    meet->add(w, p, x, y);
  } else {
    if (n == items.size()) items.resize(std::max<size_t>(4096, 2 * n));
    items[n++] = Item{w, p, static_cast<uint16_t>(x), static_cast<uint16_t>(y)};
  }
  if (--ctx->poll <= 0) {
    ctx->poll = kPollItems;
    if (ctx->poll_now()) return false;
  }
  return true;
}

// ln of the number of blocks of relative weight above e^-lambda, from the
// normal approximation: the 2(m - 1) free cells of a 3 x m block with row
// sums b and column sums c have covariance determinant
// prod b^(m-1) prod c^2 / n^(3m-1), and the blocks fill the ellipsoid
// 2 (-ln u) < 2 lambda.  Only the choice of the side to store uses it.
double log_block_count(const Block &B, double lambda) {
  const int d = 2 * (B.m - 1);
  double ld = -(3.0 * B.m - 1.0) * std::log(static_cast<double>(B.total));
  for (int r = 0; r < 3; ++r) ld += (B.m - 1) * std::log(B.b[r] + 0.5);
  for (int j = 0; j < B.m; ++j) ld += 2.0 * std::log(static_cast<double>(B.c[j]));
  // ln V_d + (d/2) ln(2 lambda) + ln det / 2
  return 0.5 * d * std::log(M_PI * 2.0 * std::max(lambda, 1e-3)) - std::lgamma(0.5 * d + 1.0) +
         0.5 * ld;
}

}  // namespace

namespace {

// Upper chi-square tail at 2 L0 with 2(g - 1) degrees of freedom,
// exp(-L0) sum_{i < g-1} L0^i / i!: the large-sample value of p, a guide
// only.
double chi_square_guess(int g, double L0) {
  double term = 1.0, sum = 1.0;
  for (int i = 1; i < g - 1; ++i) {
    term *= L0 / i;
    sum += term;
  }
  return std::exp(-L0) * sum;
}

}  // namespace

// Measured against the other searches on the 3 x 4 to 3 x 7 benchmark
// tables of totals 300 to 3000 (faster on every one it settled, 1.3 to 4
// times on the 3 x 6 tables of total 900); on sparse tables the many
// exactly tied pairs cost an exact comparison each (a 3 x 8 table of total
// 76 took 9 s against 5 ms), hence at least 10 units a cell.
bool fisher3xk_mitm_preferred(int g, int64_t N, double L0) {
  if (g < 4 || g > 7 || N < 300 || N < 30 * static_cast<int64_t>(g) || N > 65535) return false;
  return chi_square_guess(g, L0) >= 0.05;
}

MitmOutcome fisher3xk_mitm(const int32_t *obs, int g, bool midp, MitmOptions &opt,
                           double &log_p) {
  opt.items = 0;
  opt.keys = 0;
  opt.error_bound = 0.0;
  if (g < 4 || g > 8) return MitmOutcome::declined;
  try {
    int64_t R[3] = {0, 0, 0}, N = 0;
    std::vector<int32_t> s(g, 0);
    for (int r = 0; r < 3; ++r)
      for (int j = 0; j < g; ++j) {
        R[r] += obs[r * g + j];
        s[j] += obs[r * g + j];
      }
    N = R[0] + R[1] + R[2];
    if (N > 65535 || R[0] == 0 || R[1] == 0 || R[2] == 0) return MitmOutcome::declined;
    for (int j = 0; j < g; ++j)
      if (s[j] == 0) return MitmOutcome::declined;

    Context ctx;
    ctx.interrupt = opt.interrupt;
    ctx.interrupt_context = opt.interrupt_context;
    ctx.lf.resize(static_cast<size_t>(N) + 1);
    ctx.lfd.resize(static_cast<size_t>(N) + 1);
    for (int64_t x = 0; x <= N; ++x) {
      ctx.lf[x] = dd_log_factorial(static_cast<double>(x));
      ctx.lfd[x] = ctx.lf[x].hi;
    }

    // Blocks: alternate columns.
    Block L, Rb;
    L.ctx = &ctx;
    Rb.ctx = &ctx;
    for (int j = 0; j < g; ++j) {
      Block &B = (j % 2 == 0) ? L : Rb;
      B.cols[B.m] = j;
      B.c[B.m++] = s[j];
      B.total += s[j];
    }
    L.cap = Rb.cap = opt.max_block_items;

    // Observed score, the exact comparison's reference, P_obs.
    std::vector<double> work(3 * static_cast<size_t>(g) + 8);
    for (int i = 0; i < 3 * g; ++i) work[i] = obs[i];
    const DoubleDouble J = dd_neg(dd_log_factorial_sum(work.data(), 3 * static_cast<size_t>(g)));
    DoubleDouble t{0.0, 0.0};
    for (int i = 0; i < 3 * g; ++i) t = dd_sub(t, ctx.lf[obs[i]]);
    DoubleDouble lpo = dd_sub(J, ctx.lf[N]);
    for (int j = 0; j < g; ++j) lpo = dd_add(lpo, ctx.lf[s[j]]);
    for (int r = 0; r < 3; ++r) lpo = dd_add(lpo, ctx.lf[R[r]]);
    const double p_obs = dd_exp(lpo).hi;

    // Where even the large-sample guess puts p below 1e-3 the complement
    // has no chance: decline before any enumeration.
    {
      std::vector<int32_t> mode(3 * static_cast<size_t>(g));
      mode_start_3row(s.data(), g, N, R[0], R[1], mode.data());
      while (improve_mode_3row(mode.data(), g, 0xFFFFFFFFu, true, nullptr)) {
      }
      DoubleDouble L0 = dd_neg(t);
      for (int i = 0; i < 3 * g; ++i) L0 = dd_sub(L0, ctx.lf[mode[i]]);
      if (chi_square_guess(g, L0.hi) < 1e-3) return MitmOutcome::declined;
    }

    Meet meet;
    meet.obs = obs;
    meet.g = g;
    meet.J = J;
    meet.L = &L;
    meet.R = &Rb;
    meet.cur.resize(3 * static_cast<size_t>(g));
    meet.bl.resize(12);
    meet.br.resize(12);
    meet.scratch.resize(6 * static_cast<size_t>(g));
    Comp total;

    // Keys in descending order of their weight W_L(a) W_R(a) (up to a
    // constant, -sum ln a_r! - sum ln (R_r - a_r)!), so that the sum of the
    // more probable pairs nears its total early and a p-value too small
    // for the complement shows soon.
    const int64_t CL = L.total;
    std::vector<std::pair<double, int64_t>> keys;
    for (int64_t a0 = std::max<int64_t>(0, CL - R[1] - R[2]); a0 <= std::min(CL, R[0]); ++a0)
      for (int64_t a1 = std::max<int64_t>(0, CL - a0 - R[2]); a1 <= std::min(CL - a0, R[1]);
           ++a1) {
        const int64_t a2 = CL - a0 - a1;
        const double m = -(ctx.lfd[a0] + ctx.lfd[a1] + ctx.lfd[a2] + ctx.lfd[R[0] - a0] +
                           ctx.lfd[R[1] - a1] + ctx.lfd[R[2] - a2]);
        keys.emplace_back(m, a0 * (R[1] + 1) + a1);
      }
    std::sort(keys.begin(), keys.end(),
              [](const std::pair<double, int64_t> &l, const std::pair<double, int64_t> &r) {
                return l.first > r.first || (l.first == r.first && l.second < r.second);
              });
    for (const auto &key : keys) {
      {
        const int64_t a0 = key.second / (R[1] + 1), a1 = key.second % (R[1] + 1);
        const int64_t a2 = CL - a0 - a1;
        L.set_key(a0, a1, a2);
        Rb.set_key(R[0] - a0, R[1] - a1, R[2] - a2);
        // rel = ln(w(m_L) w(m_R) / w_obs); keys with rel < 0 hold no more
        // probable table (the DoubleDouble error is far below the margin).
        const DoubleDouble rel = dd_sub(dd_add(L.smax, Rb.smax), t);
        if (rel.hi < -1e-12) continue;
        if (ctx.poll_now()) return MitmOutcome::interrupted;
        ++opt.keys;
        const double theta = dd_exp(dd_neg(rel)).hi;
        const double inv_theta = dd_exp(rel).hi;
        // Store the side with fewer blocks (as the normal approximation
        // counts them) and stream the other through it.
        const bool store_left = log_block_count(L, rel.hi) <= log_block_count(Rb, rel.hi);
        Block &S = store_left ? L : Rb;
        Block &T = store_left ? Rb : L;
        S.meet = nullptr;
        S.enumerate(-rel.hi, theta);
        if (ctx.interrupted) return MitmOutcome::interrupted;
        if (S.over) return MitmOutcome::declined;
        opt.items += S.n;
        if (S.n == 0) continue;
        meet.S = &S;
        meet.T = &T;
        meet.theta = theta;
        meet.build();
        T.meet = &meet;
        T.enumerate(-rel.hi, theta);
        T.meet = nullptr;
        if (!ctx.stop) meet.flush();
        if (ctx.interrupted) return MitmOutcome::interrupted;
        if (T.over) return MitmOutcome::declined;
        opt.items += T.n;
        if (opt.max_items > 0 && opt.items > opt.max_items) return MitmOutcome::declined;
        const Comp &key_sum = meet.key_sum;
        total.add((key_sum.hi + key_sum.lo) * inv_theta);
        // p <= 1 - (the sum so far): once that is below what the error
        // bound allows, the complement cannot settle the table.
        const double q_now = (total.hi + total.lo) * p_obs;
        if (1.0 - q_now < q_now * kEpsM / kMaxRelError) return MitmOutcome::declined;
      }
    }

    // Error bound (relative, on p or the mid-p value).
    const double eps_m = kEpsM;
    const double q = (total.hi + total.lo) * p_obs;
    double p = 1.0 - q;
    const double tie_mass = static_cast<double>(meet.ties) * p_obs;
    if (midp) p -= 0.5 * tie_mass;
    if (!(p > 0.0)) return MitmOutcome::declined;
    const double bound = (q * eps_m + 4.0 * kEps + tie_mass * 4.0 * kEps) / p;
    opt.error_bound = bound;
    if (bound > kMaxRelError) return MitmOutcome::declined;
    log_p = std::log(p);
    return MitmOutcome::settled;
  } catch (const std::bad_alloc &) {
    return MitmOutcome::out_of_memory;
  }
}
