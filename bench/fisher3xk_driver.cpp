// fisher3xk_driver.cpp -- times fisher3xk_core on one 3 x k table given on
// the command line (rows separated by '/'), with an optional time limit.
//
//   g++ -std=c++17 -O2 -ffp-contract=off -Isrc bench/fisher3xk_driver.cpp \
//       <the kernel objects> -o build/fisher3xk_driver
//   build/fisher3xk_driver [-t seconds] [-m auto|plain|split] [-i I] \
//       [-r repeats] [-R runs] [-M -1|0|1] [-p] '49 37 32 / 54 33 39 / 60 29 33'
//
// -M forces (1) or forbids (0) the block meeting search.
//
// Prints ln p, the p-value, the nodes, the split index used, the median
// wall time of the repeats and the peak resident memory of the process.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "fisher/fisher3xk.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Deadline {
  Clock::time_point end;
  bool armed = false;
};

bool past_deadline(void *ctx) {
  const Deadline &d = *static_cast<const Deadline *>(ctx);
  return d.armed && Clock::now() > d.end;
}

}  // namespace

int main(int argc, char **argv) {
  double limit = 0.0;
  int repeats = 1;
  bool midp = false;
  Fisher3xkControl base;
  std::string text;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "-t" && i + 1 < argc) {
      limit = std::atof(argv[++i]);
    } else if (a == "-r" && i + 1 < argc) {
      repeats = std::max(1, std::atoi(argv[++i]));
    } else if (a == "-R" && i + 1 < argc) {
      base.split_runs = static_cast<size_t>(std::atof(argv[++i]));
    } else if (a == "-M" && i + 1 < argc) {
      base.mitm = std::atoi(argv[++i]);
    } else if (a == "-p") {
      midp = true;
    } else if (a == "-i" && i + 1 < argc) {
      base.split_index = std::atoi(argv[++i]);
    } else if (a == "-m" && i + 1 < argc) {
      const std::string m = argv[++i];
      base.method = m == "plain"   ? Fisher3xkMethod::plain
                    : m == "split" ? Fisher3xkMethod::split
                                   : Fisher3xkMethod::automatic;
    } else {
      text += " " + a;
    }
  }
  std::vector<std::vector<int32_t>> rows(1);
  for (char &c : text)
    if (c == '|') c = ' ';
  std::istringstream in(text);
  std::string tok;
  while (in >> tok) {
    if (tok == "/") {
      rows.emplace_back();
      continue;
    }
    rows.back().push_back(static_cast<int32_t>(std::atol(tok.c_str())));
  }
  if (rows.size() != 3 || rows[0].size() != rows[1].size() ||
      rows[0].size() != rows[2].size()) {
    std::fprintf(stderr, "need three rows of equal length\n");
    return 2;
  }
  const int64_t k = static_cast<int64_t>(rows[0].size());
  std::vector<int32_t> cells;
  for (const auto &r : rows) cells.insert(cells.end(), r.begin(), r.end());

  std::vector<double> times;
  double v = 0.0;
  Fisher3xkControl ctl;
  for (int rep = 0; rep < repeats; ++rep) {
    Deadline d;
    ctl = base;
    if (limit > 0.0) {
      d.armed = true;
      d.end = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                 std::chrono::duration<double>(limit));
      ctl.interrupt = past_deadline;
      ctl.interrupt_context = &d;
    }
    const auto t0 = Clock::now();
    v = fisher3xk_core_ex(cells.data(), k, midp, -HUGE_VAL, ctl);
    times.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
    if (ctl.interrupted) break;
  }
  std::sort(times.begin(), times.end());
  struct rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  std::printf("lnp %.17g p %.6g nodes %llu split %d budget_exceeded %d mitm %d %s time %.4f s peak %.1f MB\n",
              v, std::exp(v), static_cast<unsigned long long>(ctl.nodes), ctl.split_used,
              ctl.budget_exceeded ? 1 : 0, ctl.used_mitm ? 1 : (ctl.mitm_declined ? -1 : 0), ctl.interrupted ? "INTERRUPTED" : "done",
              times[times.size() / 2], ru.ru_maxrss / 1024.0);
  return 0;
}
