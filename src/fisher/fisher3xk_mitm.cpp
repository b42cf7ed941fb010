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
//   weight is found by ratio climbing, its weight from DoubleDouble
//   log-factorials, and the y around it follow by ratio steps of exact
//   integer products (two roundings a step).
//
//   Meeting: both sets are radix-sorted by a key monotone in the weight
//   (the bit pattern of a positive double, shifted to 22 bits), the larger
//   (B) ascending with compensated suffix sums, the smaller (A) exactly
//   descending.  Each u of A adds u times the suffix sum above the key of
//   theta/u (1 + 2^-32); theta/u climbs, so two pointers walk B once.  The
//   few items whose keys meet the band theta/u (1 -+ 2^-32) are looked at
//   one by one, those inside the band decided by the exact comparison of
//   the complete table with the observed one (ties counted for mid-p).
//
//   Result: P(more probable) = P_obs sum_a m(a) / theta(a), with m(a) the
//   compensated sum of u v over the more probable pairs of key a, and
//   p = 1 - P(more probable), mid-p = p - ties P_obs / 2.
//
// Accuracy: a weight taken afresh (exp of a DoubleDouble log-weight
// difference) carries 3 roundings, each ratio step 2 more, and the walks
// take a fresh weight every 16 steps: at most 33 2^-53 relative error.
// The product with a suffix sum and the compensated sums add 6 2^-53, so
// eps_M = 72 2^-53 bounds the relative error of the sum of the more
// probable pairs; 1/theta and P_obs add 2^-53 each.  The relative error of
// p is then at most ((1 - p) eps_M + 4 2^-53) / p; the search declines
// above 8e-13 (p below about 0.01), early when the sum so far already
// leaves too little, and at once when the chi-square guess of p is below
// 1e-3.  The band 2^-32 exceeds 4 eps_M by far: no pair outside it can be
// misjudged.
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

struct Sorted {
  double w;
  uint32_t key;
  uint32_t idx;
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
  std::vector<Item> items;  // the first n hold the key's blocks
  size_t n = 0;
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

  bool emit(double w, uint32_t p, int x, int y) {
    if (n >= cap) {
      over = true;
      ctx->stop = true;
      return false;
    }
    if (n == items.size()) items.resize(std::max<size_t>(4096, 2 * n));
    items[n++] = Item{w, p, static_cast<uint16_t>(x), static_cast<uint16_t>(y)};
    if (--ctx->poll <= 0) {
      ctx->poll = kPollItems;
      if (ctx->poll_now()) return false;
    }
    return true;
  }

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
    for (int dir = 1; dir >= -1; dir -= 2) {
      int64_t x = t[1] + (dir < 0 ? -1 : 0);
      int64_t y = t[m + 1];
      for (;; x += dir) {
        if (x < 0 || x > std::min<int64_t>(B0, c1)) break;
        const int64_t ylo = std::max<int64_t>(0, c1 - x - B2);
        const int64_t yhi = std::min<int64_t>(B1, c1 - x);
        if (ylo > yhi) break;
        y = std::min(std::max(y, ylo), yhi);
        // Climb to the y of largest weight (unimodal in y).
        for (;;) {
          const int64_t z = c1 - x - y;
          if (y < yhi && z * (B1 - y) > (y + 1) * (B2 - z + 1)) {
            ++y;
          } else if (y > ylo && y * (B2 - z) > (z + 1) * (B1 - y + 1)) {
            --y;
          } else {
            break;
          }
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
        const DoubleDouble rel = weight(y);
        if (rel.hi <= lim) break;
        const double w0 = std::exp(rel.hi) * (1.0 + rel.lo);
        if (w0 > wthr && !emit(w0, p, static_cast<int>(x), static_cast<int>(y))) return;
        // y upwards, then downwards, by ratio steps, the weight taken
        // afresh from the log-factorials every kAnchor steps.
        for (int d = 1; d >= -1; d -= 2) {
          double w = w0;
          int steps = 0;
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

// LSD radix sort of a block's items by key (two 11-bit digits), ascending
// or descending, into out (tmp: scratch).
template <class KeyOf>
void radix_sort(const Block &b, const KeyOf &key_of, bool descending, std::vector<Sorted> &out,
                std::vector<Sorted> &tmp) {
  const size_t n = b.n;
  out.resize(n);
  tmp.resize(n);
  uint32_t c0[2049] = {0}, c1[2049] = {0};
  const uint32_t flip = descending ? 0x3FFFFFu : 0u;
  for (size_t i = 0; i < n; ++i) {
    const uint32_t k = key_of(b.items[i].w);
    tmp[i] = Sorted{b.items[i].w, k, static_cast<uint32_t>(i)};
    const uint32_t d = k ^ flip;
    ++c0[(d & 2047) + 1];
    ++c1[((d >> 11) & 2047) + 1];
  }
  for (int i = 0; i < 2048; ++i) {
    c0[i + 1] += c0[i];
    c1[i + 1] += c1[i];
  }
  for (size_t i = 0; i < n; ++i) out[c0[(tmp[i].key ^ flip) & 2047]++] = tmp[i];
  for (size_t i = 0; i < n; ++i) tmp[c1[((out[i].key ^ flip) >> 11) & 2047]++] = out[i];
  out.swap(tmp);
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

    std::vector<Sorted> sa, sb, tmp;
    std::vector<double> suf_hi, suf_lo;
    std::vector<int32_t> cur(3 * static_cast<size_t>(g)), bl(12), br(12);
    std::vector<uint64_t> scratch(6 * static_cast<size_t>(g));
    Comp total;
    uint64_t ties = 0;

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
        L.enumerate(-rel.hi, theta);
        if (!ctx.stop) Rb.enumerate(-rel.hi, theta);
        if (ctx.interrupted) return MitmOutcome::interrupted;
        if (L.over || Rb.over) return MitmOutcome::declined;
        opt.items += L.n + Rb.n;
        if (opt.max_items > 0 && opt.items > opt.max_items) return MitmOutcome::declined;
        if (L.n == 0 || Rb.n == 0) continue;

        // A: the smaller side, B: the larger.  Both are sorted by a key
        // that is monotone in the weight (the bit pattern of a positive
        // double, shifted to at most 22 bits), B ascending, A descending,
        // so that theta/u climbs through B with two forward pointers.
        const bool a_is_left = L.n <= Rb.n;
        Block &A = a_is_left ? L : Rb;
        Block &B = a_is_left ? Rb : L;
        const uint64_t lo_bits = bits_of(theta * (1.0 - 9.5367431640625e-07));
        uint64_t hi_bits = lo_bits;
        for (size_t i = 0; i < B.n; ++i) hi_bits = std::max(hi_bits, bits_of(B.items[i].w));
        for (size_t i = 0; i < A.n; ++i) hi_bits = std::max(hi_bits, bits_of(A.items[i].w));
        int shift = 0;
        while (((hi_bits - lo_bits) >> shift) >= (uint64_t{1} << 22)) ++shift;
        auto key_of = [&](double w) -> uint32_t {
          const uint64_t bw = bits_of(w);
          if (bw <= lo_bits) return 0;
          if (bw >= hi_bits) return static_cast<uint32_t>((hi_bits - lo_bits) >> shift);
          return static_cast<uint32_t>((bw - lo_bits) >> shift);
        };
        radix_sort(B, key_of, false, sb, tmp);
        radix_sort(A, key_of, true, sa, tmp);
        // A exactly in descending weight (the key groups are short), so
        // that theta/u and both pointers only move forward.
        for (size_t i = 1; i < A.n; ++i) {
          const Sorted x = sa[i];
          size_t j = i;
          while (j > 0 && sa[j - 1].w < x.w) {
            sa[j] = sa[j - 1];
            --j;
          }
          sa[j] = x;
        }
        const size_t nB = B.n;
        suf_hi.resize(nB + 1);
        suf_lo.resize(nB + 1);
        {
          Comp acc;
          suf_hi[nB] = suf_lo[nB] = 0.0;
          for (size_t i = nB; i-- > 0;) {
            acc.add(sb[i].w);
            suf_hi[i] = acc.hi;
            suf_lo[i] = acc.lo;
          }
        }

        Comp key_sum;
        size_t plo = 0, phi = 0;
        for (size_t ia = 0; ia < A.n; ++ia) {
          const double u = sa[ia].w;
          const double c = theta / u;
          const double lo = c * (1.0 - kBand), hi = c * (1.0 + kBand);
          if (bits_of(lo) > hi_bits) break;  // here and after: no partner
          const uint32_t klo = key_of(lo), khi = key_of(hi);
          while (plo < nB && sb[plo].key < klo) ++plo;
          if (phi < plo) phi = plo;
          while (phi < nB && sb[phi].key <= khi) ++phi;
          Comp part;
          part.hi = suf_hi[phi];
          part.lo = suf_lo[phi];
          for (size_t i = plo; i < phi; ++i) {
            const double v = sb[i].w;
            if (v > hi) {
              part.add(v);
            } else if (v >= lo) {
              A.cells(A.items[sa[ia].idx], a_is_left ? bl.data() : br.data());
              B.cells(B.items[sb[i].idx], a_is_left ? br.data() : bl.data());
              for (int r = 0; r < 3; ++r) {
                for (int j = 0; j < L.m; ++j) cur[r * g + L.cols[j]] = bl[r * L.m + j];
                for (int j = 0; j < Rb.m; ++j) cur[r * g + Rb.cols[j]] = br[r * Rb.m + j];
              }
              double ratio;
              const int cmp = compare_full_table_3row(g, obs, cur.data(), J, scratch.data(), ratio);
              if (cmp > 0) part.add(v);
              if (cmp == 0) ++ties;
            }
          }
          key_sum.add(u * (part.hi + part.lo));
        }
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
    const double tie_mass = static_cast<double>(ties) * p_obs;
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
