# binom_2sided_pval against exact p-values (fixture of
# tools/gen_binom_quantile_test_fixtures.py: exact rationals with every tie
# exact for sizes up to 600, 440-bit values for sizes up to 2^52 - 1), the
# argument checks, quotient probabilities, and stats::binom.test.

pval_rows <- function(tab, midp, log_p) {
  vapply(seq_len(nrow(tab)), function(i)
    binom_2sided_pval(tab$x[i], tab$size[i], tab$prob[i], midp = tab$midp[i] == 1,
                      log_p = log_p, prob_denom = tab$prob_denom[i]), 0)
}

test_that("p-values match the exact references on both scales", {
  tab <- read_exact_fixture("binom_2sided_exact.csv")
  expect_gt(nrow(tab), 400)
  expect_gt(max(tab$size), 2^52 - 2)
  p <- pval_rows(tab, TRUE, FALSE)
  lp <- pval_rows(tab, TRUE, TRUE)
  # Probability scale: relative 1e-14 where the reference is a normal
  # double, a few ulps of the subnormal spacing below.
  normal <- tab$pval >= 2^-1022
  rel <- abs(p[normal] / tab$pval[normal] - 1)
  expect_lt(max(rel), 1e-14)
  expect_true(all(ulps(p[!normal], tab$pval[!normal]) <= 2))
  # Log scale: 1e-14 relative to max(1, |log p|).
  err <- abs(lp - tab$log_pval) / pmax(1, abs(tab$log_pval))
  expect_lt(max(err), 1e-14)
  # Exact dyadic values (prob 1/2, small sizes) come out exactly or within
  # an ulp.
  dy <- tab$prob == 0.5 & tab$prob_denom == 1 & tab$size <= 60
  expect_true(all(ulps(p[dy], tab$pval[dy]) <= 1))
})

test_that("edge cases: size 0, the mode, symmetric ties, tiny probabilities", {
  expect_identical(binom_2sided_pval(0, 0, 0.3), 1)
  expect_identical(binom_2sided_pval(0, 0, 0.3, midp = TRUE), 0.5)
  expect_identical(binom_2sided_pval(5, 10, 0.5), 1)
  expect_identical(binom_2sided_pval(5, 10, 0.5, log_p = TRUE), 0)
  expect_equal(binom_2sided_pval(2, 10, 0.5), 112 / 1024, tolerance = 1e-15)
  expect_identical(binom_2sided_pval(0, 4, 0.5), 2 / 16)
  expect_identical(binom_2sided_pval(0, 4, 0.5, midp = TRUE), 1 / 16)
  # Bin(9, 3/10) has two modes, 2 and 3, when 3/10 is given exactly.
  expect_identical(binom_2sided_pval(3, 9, 3, prob_denom = 10), 1)
  expect_identical(binom_2sided_pval(2, 9, 3, prob_denom = 10), 1)
  e <- 2^-600
  expect_identical(binom_2sided_pval(0, 1000, e), 1)
  expect_identical(binom_2sided_pval(1, 1000, e), 1000 * e)
  # Far from the mean of a size of 2^40 the log scale stays finite.
  lp <- binom_2sided_pval(2^39 - 2^25, 2^40, 0.5, log_p = TRUE)
  expect_true(is.finite(lp) && lp < -2000)  # 64 standard deviations out
  expect_identical(binom_2sided_pval(2^39 - 2^25, 2^40, 0.5), 0)
})

test_that("argument checks: size, probability, counts outside [0, size]", {
  expect_error(binom_2sided_pval(3, 2^52, 0.5), "size is not in [1, 2^52 - 1]",
               fixed = TRUE)
  expect_error(binom_2sided_pval(3, NaN, 0.5), "size is not in [1, 2^52 - 1]",
               fixed = TRUE)
  expect_error(binom_2sided_pval(3, -2, 0.5), "size is not in [1, 2^52 - 1]",
               fixed = TRUE)
  expect_true(is.finite(binom_2sided_pval(3, 10, 0.5)))
  expect_error(binom_2sided_pval(3, 10, 4, prob_denom = 3),
               "(prob / prob_denom) is not in [0, 1]", fixed = TRUE)
  expect_error(binom_2sided_pval(3, 10, NaN), "(prob / prob_denom) is not in [0, 1]",
               fixed = TRUE)
  expect_error(binom_2sided_pval(11, 10, 0.5), "x is not a count in [0, size]",
               fixed = TRUE)
  expect_error(binom_2sided_pval(-1, 10, 0.5), "x is not a count in [0, size]",
               fixed = TRUE)
  expect_error(binom_2sided_pval(NA, 10, 0.5), "x is not a count in [0, size]",
               fixed = TRUE)
  expect_error(binom_2sided_pval(2^51 + 1, 2^51, 0.5), "x is not a count",
               fixed = TRUE)
  # Whole counts are truncated, not tested for integrality.
  expect_identical(binom_2sided_pval(2.7, 10.9, 0.5), binom_2sided_pval(2, 10, 0.5))
})

test_that("a quotient probability outside [0, 1] stops the call", {
  # formed by make_prob_tdr, which is not registered with R
  expect_error(binom_2sided_pval(1, 3, 4, prob_denom = 3),
               "(prob / prob_denom) is not in [0, 1]", fixed = TRUE)
  expect_error(binom_2sided_pval(1, 3, NaN), "(prob / prob_denom) is not in [0, 1]",
               fixed = TRUE)
  # prob 1/3 exactly: P[X = k] = 8, 12, 6, 1 (/27); x = 2 has p = 7/27
  expect_equal(binom_2sided_pval(2, 3, 1, prob_denom = 3), 7 / 27,
               tolerance = 1e-15)
})

test_that("binom_2sided_pval agrees with stats::binom.test where stats is exact", {
  # stats counts every count within a relative 1e-7 of P[x] as a tie; away
  # from such near-ties its p-value is exact to rounding.
  set.seed(3)
  checked <- 0
  for (i in 1:300) {
    n <- sample(c(1:60, 100, 333, 1000), 1)
    prob <- if (runif(1) < 0.3) 0.5 else round(runif(1), 3)
    x <- sample(0:n, 1)
    d <- stats::dbinom(0:n, n, prob)
    dx <- d[x + 1]
    r <- d / dx
    if (any(r != 1 & abs(r - 1) < 1e-6)) next
    ours <- binom_2sided_pval(x, n, prob)
    theirs <- stats::binom.test(x, n, prob)$p.value
    expect_equal(ours, theirs, tolerance = 1e-13)
    checked <- checked + 1
  }
  expect_gt(checked, 200)
})

test_that("a size of 1e12 is answered well under a millisecond", {
  xs <- 5e11 + c(-3e6, -2e5, 1e6, 4e6)
  t <- system.time(for (k in 1:50) for (x in xs) binom_2sided_pval(x, 1e12, 0.5))
  expect_lt(t[["elapsed"]] / 200, 1e-3)
})
