// mitm_count.cpp -- counts, for a 3 x k table and a column split L | R, the
// keys (left row sums) and the left and right blocks that can belong to a
// table more probable than the observed one, and times their enumeration.
//
//   g++ -std=c++17 -O2 -ffp-contract=off -Isrc bench/mitm_count.cpp \
//       src/fisher/modes.cpp -o build/mitm_count
//   build/mitm_count [-b] [-L 0,1,2] '49 37 32 91 46 50 / 54 33 ... / ...'
//
// Score s = -sum ln x! (double, lgamma), observed score t.  For a key a:
// a left block l can be in a more probable pair only if
// s_l + maxR(a) > t, a right block r only if s_r + maxL(a) > t.  Blocks are
// enumerated column by column from the last one down, each cell walked
// outward from the mode of the table completed around the fixed cells
// (mode_3row_shift_cell keeps it), stopping where that mode falls to the
// threshold: the maximum over completions is unimodal in each cell.
// With -b the enumeration is checked against brute force (small tables).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "fisher/modes.h"

namespace {

std::vector<double> LF;

double block_score(const int32_t *t, int m) {
  double s = 0;
  for (int i = 0; i < 3 * m; ++i) s -= LF[t[i]];
  return s;
}

struct Enum {
  int m;
  const int32_t *cs;
  double thr;
  uint64_t count = 0, nodes = 0;
  int cells_r[8], cells_j[8], levels;

  void setup(int mm, const int32_t *c) {
    m = mm;
    cs = c;
    levels = 0;
    for (int j = m - 1; j >= 1; --j) {
      cells_r[levels] = 0; cells_j[levels++] = j;
      cells_r[levels] = 1; cells_j[levels++] = j;
    }
  }
  // table: the mode given the cells of levels below `level`; its score > thr.
  void rec(int level, const int32_t *table) {
    ++nodes;
    if (level == levels) { ++count; return; }
    const int r = cells_r[level], j = cells_j[level];
    const uint32_t limit = static_cast<uint32_t>(3 * j - r);
    rec(level + 1, table);
    int gain[3], lose[3];
    for (int dir = 1; dir >= -1; dir -= 2) {
      int32_t t[24];
      std::memcpy(t, table, sizeof(int32_t) * 3 * m);
      for (;;) {
        if (!mode_3row_shift_cell(t, m, r, j, dir, limit, gain, lose)) break;
        if (block_score(t, m) <= thr) break;
        rec(level + 1, t);
      }
    }
  }
};

double block_mode(const int32_t *cs, int m, int64_t N, int64_t a0, int64_t a1,
                  int32_t *t) {
  mode_start_3row(cs, m, N, a0, a1, t);
  while (improve_mode_3row(t, m, 0xFFFFFFFFu, true, nullptr)) {
  }
  return block_score(t, m);
}

// Brute force count of blocks with row sums a, column sums cs, score > thr.
uint64_t brute(const int32_t *cs, int m, int a0, int a1, int a2, double thr) {
  uint64_t c = 0;
  std::vector<int32_t> t(3 * m);
  // Recursive over columns 0..m-2: (x0, x1), last column determined.
  std::vector<int> rem(3);
  rem = {a0, a1, a2};
  std::function<void(int)> go = [&](int j) {
    if (j == m - 1) {
      if (rem[0] + rem[1] + rem[2] != cs[j]) return;
      t[j] = rem[0]; t[m + j] = rem[1]; t[2 * m + j] = rem[2];
      if (block_score(t.data(), m) > thr) ++c;
      return;
    }
    for (int x0 = 0; x0 <= std::min(cs[j], rem[0]); ++x0)
      for (int x1 = 0; x1 <= std::min(cs[j] - x0, rem[1]); ++x1) {
        int x2 = cs[j] - x0 - x1;
        if (x2 > rem[2]) continue;
        t[j] = x0; t[m + j] = x1; t[2 * m + j] = x2;
        rem[0] -= x0; rem[1] -= x1; rem[2] -= x2;
        go(j + 1);
        rem[0] += x0; rem[1] += x1; rem[2] += x2;
      }
  };
  go(0);
  return c;
}

}  // namespace



int main(int argc, char **argv) {
  bool check = false;
  std::string text, lcols;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "-b") check = true;
    else if (a == "-L" && i + 1 < argc) lcols = argv[++i];
    else text += " " + a;
  }
  for (char &c : text) if (c == '|') c = ' ';
  std::vector<std::vector<int32_t>> rows(1);
  std::istringstream in(text);
  std::string tok;
  while (in >> tok) {
    if (tok == "/") { rows.emplace_back(); continue; }
    rows.back().push_back(std::atoi(tok.c_str()));
  }
  const int k = static_cast<int>(rows[0].size());
  int64_t R[3] = {0, 0, 0}, N = 0;
  std::vector<int32_t> c(k, 0);
  for (int r = 0; r < 3; ++r)
    for (int j = 0; j < k; ++j) { R[r] += rows[r][j]; c[j] += rows[r][j]; N += rows[r][j]; }
  LF.resize(N + 2);
  for (int64_t x = 0; x <= N + 1; ++x) LF[x] = std::lgamma(static_cast<double>(x) + 1.0);
  double t = 0;
  for (int r = 0; r < 3; ++r) for (int j = 0; j < k; ++j) t -= LF[rows[r][j]];

  // Column sets: -L "0,1,2" or all contiguous splits.
  std::vector<std::vector<int>> lsets;
  if (!lcols.empty()) {
    std::vector<int> s;
    std::istringstream ls(lcols);
    std::string x;
    while (std::getline(ls, x, ',')) s.push_back(std::atoi(x.c_str()));
    lsets.push_back(s);
  } else {
    for (int I = 2; I <= k - 2; ++I) {
      std::vector<int> s;
      for (int j = 0; j < I; ++j) s.push_back(j);
      lsets.push_back(s);
    }
  }
  for (const auto &ls : lsets) {
    std::vector<int32_t> cl, cr;
    std::vector<int> isl(k, 0);
    for (int j : ls) isl[j] = 1;
    std::vector<int> lidx, ridx;
    for (int j = 0; j < k; ++j) (isl[j] ? cl : cr).push_back(c[j]);
    const int mL = static_cast<int>(cl.size()), mR = static_cast<int>(cr.size());
    int64_t CL = 0;
    for (int32_t v : cl) CL += v;
    const int64_t CR = N - CL;
    uint64_t keys_all = 0, keys = 0, nl = 0, nr = 0, nodes = 0, pairs_max = 0;
    uint64_t max_l = 0, max_r = 0;
    double sumprod = 0;
    const auto t0 = std::chrono::steady_clock::now();
    Enum EL, ER;
    EL.setup(mL, cl.data());
    ER.setup(mR, cr.data());
    int32_t tl[24], tr[24];
    for (int64_t a0 = std::max<int64_t>(0, CL - R[1] - R[2]); a0 <= std::min(CL, R[0]); ++a0)
      for (int64_t a1 = std::max<int64_t>(0, CL - a0 - R[2]); a1 <= std::min(CL - a0, R[1]); ++a1) {
        const int64_t a2 = CL - a0 - a1;
        ++keys_all;
        const double mLs = block_mode(cl.data(), mL, CL, a0, a1, tl);
        const double mRs = block_mode(cr.data(), mR, CR, R[0] - a0, R[1] - a1, tr);
        if (mLs + mRs <= t) continue;
        ++keys;
        EL.thr = t - mRs; EL.count = 0;
        EL.rec(0, tl);
        ER.thr = t - mLs; ER.count = 0;
        ER.rec(0, tr);
        nl += EL.count; nr += ER.count;
        max_l = std::max(max_l, EL.count); max_r = std::max(max_r, ER.count);
        sumprod += double(EL.count) * double(ER.count);
        if (check) {
          uint64_t bl = brute(cl.data(), mL, a0, a1, a2, EL.thr);
          uint64_t br = brute(cr.data(), mR, R[0] - a0, R[1] - a1, R[2] - a2, ER.thr);
          if (bl != EL.count || br != ER.count)
            std::printf("MISMATCH key %lld %lld off %.17g %.17g: L %llu vs %llu, R %llu vs %llu\n",
                        (long long)a0, (long long)a1, EL.thr - mLs, ER.thr - mRs, (unsigned long long)EL.count,
                        (unsigned long long)bl, (unsigned long long)ER.count,
                        (unsigned long long)br);
        }
      }
    nodes = EL.nodes + ER.nodes;
    const double sec = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("L={");
    for (size_t i = 0; i < ls.size(); ++i) std::printf("%s%d", i ? "," : "", ls[i]);
    std::printf("} keys %llu/%llu left %.3g right %.3g (max/key %.3g %.3g) nodes %.3g pairs %.3g time %.2f s\n",
                (unsigned long long)keys, (unsigned long long)keys_all, double(nl), double(nr),
                double(max_l), double(max_r), double(nodes), sumprod, sec);
    (void)pairs_max;
  }
  return 0;
}
