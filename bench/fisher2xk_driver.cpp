// fisher2xk_driver.cpp -- times fisher2xk_core_ex on 2 x k tables read from
// a file of lines "label | row 1 / row 2" (tables_2xk format): ln p, nodes,
// wall time (median of the repeats), peak resident memory.
//
// Build (from the package root):
//   g++ -std=c++17 -O2 -ffp-contract=off -Isrc bench/fisher2xk_driver.cpp \
//     $(grep -L Rcpp src/*/*.cpp) -o build/fisher2xk_driver
// Run: build/fisher2xk_driver FILE [PATTERN] [REPEATS] [SPLIT_INDEX] [LIMIT_S]
//   PATTERN selects lines containing it; SPLIT_INDEX > 0 forces the split;
//   LIMIT_S (default 120) stops a search through the interrupt callback.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fisher/fisher2xk.h"

namespace {

struct Clock {
  std::chrono::steady_clock::time_point start;
  double limit;
};

bool past_limit(void *ctx) {
  const Clock &c = *static_cast<Clock *>(ctx);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - c.start).count() >
         c.limit;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE [PATTERN] [REPEATS] [SPLIT_INDEX] [LIMIT_S]\n", argv[0]);
    return 2;
  }
  const std::string pattern = argc > 2 ? argv[2] : "";
  const int repeats = argc > 3 ? std::atoi(argv[3]) : 1;
  const int split = argc > 4 ? std::atoi(argv[4]) : 0;
  const double limit = argc > 5 ? std::atof(argv[5]) : 120.0;
  std::ifstream in(argv[1]);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    if (!pattern.empty() && line.find(pattern) == std::string::npos) continue;
    const size_t bar = line.find('|');
    const size_t slash = line.find('/');
    if (bar == std::string::npos || slash == std::string::npos) continue;
    std::vector<int32_t> r1, r2;
    std::istringstream a(line.substr(bar + 1, slash - bar - 1)), b(line.substr(slash + 1));
    for (int32_t v; a >> v;) r1.push_back(v);
    for (int32_t v; b >> v;) r2.push_back(v);
    if (r1.size() != r2.size()) continue;
    std::vector<int32_t> cells(r1);
    cells.insert(cells.end(), r2.begin(), r2.end());
    std::vector<double> times;
    double lp = 0.0;
    Fisher2xkControl ctl;
    for (int rep = 0; rep < repeats; ++rep) {
      ctl = Fisher2xkControl();
      if (split > 0) {
        ctl.method = Fisher2xkMethod::split;
        ctl.split_index = split;
      }
      Clock clock{std::chrono::steady_clock::now(), limit};
      ctl.interrupt = past_limit;
      ctl.interrupt_context = &clock;
      lp = fisher2xk_core_ex(cells.data(), static_cast<int64_t>(r1.size()), false,
                             -1.7976931348623157e308, ctl);
      times.push_back(
          std::chrono::duration<double>(std::chrono::steady_clock::now() - clock.start).count());
      if (ctl.interrupted) break;
    }
    std::sort(times.begin(), times.end());
    struct rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    std::printf("%-34s lnp=%.17g nodes=%llu split=%d time=%.3f%s peak=%ldMB\n",
                line.substr(0, bar).c_str(), lp,
                static_cast<unsigned long long>(ctl.nodes), ctl.split_used,
                times[times.size() / 2], ctl.interrupted ? " (stopped)" : "",
                ru.ru_maxrss / 1024);
    std::fflush(stdout);
  }
  return 0;
}
