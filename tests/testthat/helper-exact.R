# Exact references for the tests of the R interface, computed here from
# first principles: binomial and Poisson terms in 256-bit Rmpfr arithmetic
# (every double parameter converts exactly), hypergeometric and table
# probabilities as exact rationals with gmp.  Tails are summed from their
# own end, and the log of a tail near 1 is log1p of minus the other tail, so
# that every reference is good to far more than 53 bits.

exact_prec <- 256

# The double nearest to each reference (ties to even).
nearest <- function(v) Rmpfr::asNumeric(v)

# For a law on 0..N with point probabilities `terms` (mpfr): the references
# at every count k of the support, as mpfr vectors of length N + 1.
tails_of <- function(terms) {
  zero <- Rmpfr::mpfr(0, exact_prec)
  lower <- cumsum(terms)                      # P[X <= k]
  upper <- c(rev(cumsum(rev(terms)))[-1L], zero)   # P[X > k]
  log_lower <- log(lower)
  i <- which(Rmpfr::asNumeric(lower) > 0.5)
  log_lower[i] <- log1p(-upper[i])
  log_upper <- log(upper)
  i <- which(Rmpfr::asNumeric(upper) > 0.5)
  log_upper[i] <- log1p(-lower[i])
  midlo <- lower - terms / 2                  # P[X < k] + P[X = k]/2
  midup <- upper + terms / 2                  # P[X > k] + P[X = k]/2
  log_midlo <- log(midlo)
  i <- which(Rmpfr::asNumeric(midlo) > 0.5)
  log_midlo[i] <- log1p(-midup[i])
  log_midup <- log(midup)
  i <- which(Rmpfr::asNumeric(midup) > 0.5)
  log_midup[i] <- log1p(-midlo[i])
  list(d = terms, log_d = log(terms), lower = lower, upper = upper,
       log_lower = log_lower, log_upper = log_upper, midlo = midlo,
       midup = midup, log_midlo = log_midlo, log_midup = log_midup)
}

exact_binom <- function(size, prob) {
  k <- 0:size
  p <- Rmpfr::mpfr(prob, exact_prec)
  ch <- Rmpfr::mpfr(as.character(gmp::chooseZ(size, k)), exact_prec)
  tails_of(ch * p^k * (1 - p)^(size - k))
}

exact_hyper <- function(m, n, k) {
  x <- max(0, k - n):min(k, m)
  q <- gmp::chooseZ(m, x) * gmp::chooseZ(n, k - x) / gmp::chooseZ(m + n, k)
  r <- tails_of(Rmpfr::mpfr(q, exact_prec))
  r$x <- x
  r
}

# Poisson(lambda) at 0..qmax; the upper tail sums the terms up to
# qmax + 400, beyond which they are negligible for the lambdas used here.
exact_pois <- function(lambda, qmax) {
  K <- qmax + 400
  l <- Rmpfr::mpfr(lambda, exact_prec)
  j <- 0:K
  terms <- exp(-l) * l^j / Rmpfr::factorialMpfr(j, precBits = exact_prec)
  r <- tails_of(terms)
  lapply(r, function(v) v[seq_len(qmax + 1L)])
}

# Distance of each double in `x` from the mpfr reference `ref`, and whether
# `x` is at least as close to it as `y`.
closer_or_equal <- function(x, y, ref) {
  dx <- abs(Rmpfr::mpfr(x, exact_prec) - ref)
  dy <- abs(Rmpfr::mpfr(y, exact_prec) - ref)
  ok <- Rmpfr::asNumeric(dx <= dy)
  ok[x == y] <- TRUE
  as.logical(ok)
}

# The comparison the R interface promises against its stats namesake, for
# doubles `ours` and `theirs` and the mpfr reference `ref`: `ours` is within
# `tol` ulps of the reference, equal to `theirs` wherever `theirs` is the
# correctly rounded value, and never farther from the reference.
expect_stats_or_better <- function(ours, theirs, ref, tol = 1, label = "") {
  want <- nearest(ref)
  err <- ulps(ours, want)
  worst <- which.max(err)
  expect_lte(max(err), tol,
             label = sprintf("%s: worst %a against %a", label, ours[worst],
                             want[worst]))
  right <- !is.na(theirs) & theirs == want
  expect_identical(ours[right], theirs[right], label = label)
  closer <- closer_or_equal(ours, theirs, ref)
  expect_true(all(closer), label = sprintf("%s: %d farther than stats", label,
                                           sum(!closer)))
  invisible(sum(right))
}
