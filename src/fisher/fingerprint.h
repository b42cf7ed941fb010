// fingerprint.h -- 64-bit fingerprints of n! for exact-probability keys.
//
// F[n] = sum over primes p of (exponent of p in n!) * mix(p), modulo 2^64,
// where mix is the SplitMix64 finaliser of p + 0x9E3779B97F4A7C15.  The
// fingerprint of a table (or part of one) is the sum of F over its cells.
// Two cell multisets with equal factorial products have equal fingerprints
// (the prime exponents agree); unequal products collide only by accident of
// the 64-bit hash, so the searches use a fingerprint together with a
// log-weight, never alone, to decide that two partial tables are exactly
// equally probable.
//
// Method: a sieve of smallest prime factors spf(i) for i <= N; h(i) =
// mix(spf(i)) + h(i / spf(i)) is the sum of mix over the prime factors of i
// with multiplicity, and F[i] = F[i - 1] + h(i).
#ifndef VONDRA_FISHER_FINGERPRINT_H
#define VONDRA_FISHER_FINGERPRINT_H

#include <cstdint>
#include <memory>

inline uint64_t fingerprint_mix(uint64_t p) {
  uint64_t z = p + 0x9E3779B97F4A7C15ULL;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

// F[0..N] into `table` (N + 1 entries).  Returns false, leaving `table`
// empty, if the table or the sieve cannot be allocated.
bool build_factorial_fingerprints(int64_t N, std::unique_ptr<uint64_t[]> &table);

#endif  // VONDRA_FISHER_FINGERPRINT_H
