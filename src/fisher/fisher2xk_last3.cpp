// fisher2xk_last3.cpp -- the last three free columns of the 2 x k search:
// columns 0, 1, 2 with the columns above fixed, solved by the stage of
// last3_stage.cpp.
//
// The search's part: the exact comparison installs the stage's cells in
// x_0, x_1, x_2 and compares the whole table; lines that count entirely end
// a direction through the search's closed form over column 2; the
// multiplicity of column 2, when it belongs to a run of equal sums with the
// fixed columns above it, is 0 below x_3 and n/m otherwise (lines that
// count entirely are summed with weight 1, see fisher2xk_search.cpp).
#include "fisher/fisher2xk_search.h"
#include "fisher/last3_stage.h"

namespace {

struct Last3Context {
  Search2xk &st;
  int64_t a;
  int32_t m0, m1, m2;
};

int last3_exact(void *ctx, int64_t x0, int64_t x1, int64_t x2, double &ratio) {
  Search2xk &st = static_cast<Last3Context *>(ctx)->st;
  st.x[0] = static_cast<int32_t>(x0);
  st.x[1] = static_cast<int32_t>(x1);
  st.x[2] = static_cast<int32_t>(x2);
  return compare_current(st, ratio);
}

double last3_multiplicity(void *ctx, int64_t c) {
  const Search2xk &st = static_cast<Last3Context *>(ctx)->st;
  const int n = st.H[2];
  if (c < st.x[3]) return 0.0;
  int m = 1;
  for (int i = 3; i < 2 + n && st.x[i] == c; ++i) ++m;
  return static_cast<double>(n) / m;
}

void last3_closed(void *ctx, int64_t c, int dir) {
  Last3Context &lc = *static_cast<Last3Context *>(ctx);
  lc.st.x[0] = lc.m0;
  lc.st.x[1] = lc.m1;
  lc.st.x[2] = lc.m2;
  search_closed_form(lc.st, 2, lc.a, c, dir);
}

bool last3_poll(void *ctx) {
  Search2xk &st = static_cast<Last3Context *>(ctx)->st;
  search_poll(st);
  return st.abort;
}

}  // namespace

int search_last3(Search2xk &st, int64_t a) {
  Last3Context lc{st, a, st.x[0], st.x[1], st.x[2]};
  Last3Problem p;
  p.s0 = st.s[0];
  p.s1 = st.s[1];
  p.s2 = st.s[2];
  p.a = a;
  p.m0 = lc.m0;
  p.m1 = lc.m1;
  p.m2 = lc.m2;
  p.base = dd_neg(dd_add(st.P[2], st.J));
  p.lf = &st.lf;
  p.context = &lc;
  p.exact = last3_exact;
  p.multiplicity = st.H[2] != 0 ? last3_multiplicity : nullptr;
  p.closed_form = last3_closed;
  p.poll = last3_poll;
  p.S = &st.S;
  p.T = &st.T;
  p.nodes = &st.nodes;
  const int r = last3_stage(p);
  st.x[0] = lc.m0;
  st.x[1] = lc.m1;
  st.x[2] = lc.m2;
  return r;
}
