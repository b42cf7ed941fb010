// Interrupted 2 x k and 3 x k searches: whichever poll of the interrupt
// callback answers "stop" -- the first, one in the middle, the last, in
// the plain search with or without memo, in the budgeted plain search
// before the split search, in the split search with batches of keys --
// the kernel returns NaN with `interrupted` set, polls no more, keeps no
// memory, and leaves nothing behind that changes the next call's value.
//
// Under AddressSanitizer (make sanitize) every interrupted call is followed
// by a leak check of the whole process, so that memory lost by an unwinding
// search fails the test that lost it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "fisher/fisher2xk.h"
#include "fisher/fisher3xk.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#define VONDRA_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/lsan_interface.h>
#define VONDRA_LEAK_CHECK 1
#endif
#endif

namespace {

constexpr double kLowest = -1.7976931348623157e308;

struct Poll {
  int calls = 0;
  int stop_at = 0;  // 0: never stop
};

bool poll(void *ctx) {
  Poll &p = *static_cast<Poll *>(ctx);
  ++p.calls;
  return p.stop_at > 0 && p.calls >= p.stop_at;
}

// One way of running a search: fills in the interrupt of its control and
// returns the log p-value and whether the kernel reported the interrupt.
using Runner = std::function<double(Poll &, bool &interrupted)>;

struct Config {
  std::string name;
  Runner run;
};

// The polls of stop_at values to try out of `total`: the first two, the
// middle, the last two.
std::vector<int> stops(int total) {
  std::vector<int> s;
  for (int v : {1, 2, total / 2, total - 1, total})
    if (v >= 1 && v <= total && (s.empty() || v > s.back())) s.push_back(v);
  return s;
}

void check_interrupts(const Config &c, int min_polls) {
  Poll free_run;
  bool interrupted = true;
  const double ref = c.run(free_run, interrupted);
  ASSERT_FALSE(interrupted) << c.name;
  ASSERT_TRUE(ref <= 0.0) << c.name << ": " << ref;
  ASSERT_GE(free_run.calls, min_polls) << c.name << ": too few polls to test";
  for (int stop_at : stops(free_run.calls)) {
    Poll p;
    p.stop_at = stop_at;
    bool got = false;
    const double v = c.run(p, got);
    EXPECT_TRUE(std::isnan(v)) << c.name << ", stop at poll " << stop_at << ": " << v;
    EXPECT_TRUE(got) << c.name << ", stop at poll " << stop_at;
    EXPECT_EQ(p.calls, stop_at) << c.name << ": polled after the stop";
#ifdef VONDRA_LEAK_CHECK
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0)
        << c.name << ", stop at poll " << stop_at << ": memory lost";
#endif
    // nothing of the interrupted call changes the next one
    Poll again;
    bool again_interrupted = true;
    EXPECT_EQ(c.run(again, again_interrupted), ref) << c.name << ", after poll " << stop_at;
    EXPECT_FALSE(again_interrupted);
  }
}

Config two_row(std::string name, std::vector<int32_t> t, Fisher2xkMethod method,
               int memo, int split_index = 0, size_t pool = 0) {
  return {name, [=](Poll &p, bool &interrupted) {
            Fisher2xkControl c;
            c.method = method;
            c.memo = memo;
            c.network = 0;  // test_fisher_network.cpp interrupts the other search
            c.split_index = split_index;
            c.split_pool = pool;
            c.interrupt = poll;
            c.interrupt_context = &p;
            const double v = fisher2xk_core_ex(t.data(), static_cast<int64_t>(t.size() / 2),
                                               false, kLowest, c);
            interrupted = c.interrupted;
            return v;
          }};
}

Config three_row(std::string name, std::vector<int32_t> t, Fisher3xkMethod method,
                 int memo, int split_index = 0) {
  return {name, [=](Poll &p, bool &interrupted) {
            Fisher3xkControl c;
            c.method = method;
            c.memo = memo;
            c.network = 0;
            c.split_index = split_index;
            c.interrupt = poll;
            c.interrupt_context = &p;
            const double v = fisher3xk_core_ex(t.data(), static_cast<int64_t>(t.size() / 3),
                                               true, kLowest, c);
            interrupted = c.interrupted;
            return v;
          }};
}

// Tables whose searches poll the callback some 5 to 100 times (a poll
// every 2^16 nodes), small enough for a dozen runs each under ASan.
const std::vector<int32_t> kTwo10 = {9,  12, 7,  10, 4, 6, 3, 5, 8, 2,
                                     11, 6,  10, 5,  9, 4, 7, 2, 3, 6};
// The split search, which shares one right-part search per key and takes
// the first item's share by subtraction, needs more units to poll as often
// (some 40 polls).
const std::vector<int32_t> kTwo10Split = {14, 18, 11, 15, 6, 9, 5, 8, 12, 3,
                                          17, 9,  15, 8,  14, 6, 11, 3, 5, 9};
const std::vector<int32_t> kTwo9 = {9, 12, 7, 10, 4, 6, 3, 5, 8,
                                    11, 6, 10, 5, 9, 4, 7, 2, 3};
const std::vector<int32_t> kThree5 = {9, 12, 7, 10, 4, 11, 6, 10, 5, 9, 3, 8, 6, 9, 7};
const std::vector<int32_t> kThree5Small = {7, 9, 5, 8, 3, 8, 5, 8, 4, 7, 2, 6, 5, 7, 5};

TEST(SearchInterrupt, TwoRowSearchesAtEveryStage) {
  const Config configs[] = {
      // the budgeted plain search, abandoned, then the split search
      two_row("2xk automatic", kTwo10Split, Fisher2xkMethod::automatic, -1),
      two_row("2xk plain, no memo", kTwo9, Fisher2xkMethod::plain, 0),
      two_row("2xk plain, memo", kTwo9, Fisher2xkMethod::plain, 1),
      two_row("2xk split", kTwo10Split, Fisher2xkMethod::split, -1),
      // a pool of 16 items: the left parts are enumerated once per batch
      two_row("2xk split, batches", kTwo10, Fisher2xkMethod::split, -1, 5, 16),
  };
  for (const Config &c : configs) check_interrupts(c, 5);
}

TEST(SearchInterrupt, ThreeRowSearchesAtEveryStage) {
  // an empty third row: the 2xk search runs with the 3xk call's interrupt
  std::vector<int32_t> empty_row(kTwo10);
  empty_row.insert(empty_row.end(), 10, 0);
  const Config configs[] = {
      three_row("3xk automatic", kThree5, Fisher3xkMethod::automatic, -1),
      three_row("3xk plain, no memo", kThree5Small, Fisher3xkMethod::plain, 0),
      three_row("3xk plain, memo", kThree5, Fisher3xkMethod::plain, 1),
      three_row("3xk split", kThree5, Fisher3xkMethod::split, -1),
      three_row("3xk with an empty row", empty_row, Fisher3xkMethod::automatic, -1),
  };
  for (const Config &c : configs) check_interrupts(c, 5);
}

}  // namespace
