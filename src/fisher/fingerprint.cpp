// fingerprint.cpp -- the factorial fingerprint table (see fingerprint.h).
//
// The sieve holds 32-bit smallest prime factors for 0..N and is released
// before returning; h(i) is read back from the table being built, since
// h(i) = F[i] - F[i - 1] and i / spf(i) < i.
#include "fisher/fingerprint.h"

#include <new>

bool build_factorial_fingerprints(int64_t N,
                                  std::unique_ptr<uint64_t[]> &table) {
  table.reset();
  if (N < 0) return false;
  const size_t n1 = static_cast<size_t>(N) + 1;
  std::unique_ptr<uint64_t[]> F(new (std::nothrow) uint64_t[n1]());
  std::unique_ptr<uint32_t[]> spf(new (std::nothrow) uint32_t[n1]());
  if (!F || !spf) return false;
  for (int64_t i = 2; i <= N; ++i) {
    if (spf[i] != 0) continue;
    spf[i] = static_cast<uint32_t>(i);
    if (i <= N / i)
      for (int64_t q = i * i; q <= N; q += i)
        if (spf[q] == 0) spf[q] = static_cast<uint32_t>(i);
  }
  // h(i) lives temporarily in F[i]; the prefix sums follow.
  if (N >= 1) F[1] = 0;
  for (int64_t i = 2; i <= N; ++i) {
    const uint64_t p = spf[i];
    const int64_t rest = i / static_cast<int64_t>(p);
    F[i] = fingerprint_mix(p) + (rest >= 2 ? F[rest] : 0);
  }
  for (int64_t i = 2; i <= N; ++i) F[i] += F[i - 1];
  table = std::move(F);
  return true;
}
