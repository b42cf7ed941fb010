# poisson_1sided_pval and poisson_2sided_pval: agreement with
# stats::poisson.test, the flags, and the stop messages.

test_that("one-sided p-values are the Poisson tails at lambda = r T", {
  for (cs in list(c(10, 2, 3), c(0, 1, 1), c(150, 1.25, 100), c(3, 0.5, 20))) {
    x <- cs[1]; r <- cs[2]; T <- cs[3]
    expect_equal(poisson_1sided_pval(x, r, T, greater = TRUE),
                 stats::poisson.test(x, T, r, alternative = "greater")$p.value,
                 tolerance = 1e-13)
    expect_equal(poisson_1sided_pval(x, r, T, greater = FALSE),
                 stats::poisson.test(x, T, r, alternative = "less")$p.value,
                 tolerance = 1e-13)
    expect_equal(poisson_1sided_pval(x, r, T, greater = FALSE, log_p = TRUE),
                 stats::ppois(x, r * T, log.p = TRUE), tolerance = 1e-13)
  }
  # mid-p: P[X > x] + P[X = x]/2 and P[X < x] + P[X = x]/2
  expect_equal(poisson_1sided_pval(10, 2, 3, TRUE, midp = TRUE),
               stats::ppois(10, 6, FALSE) + stats::dpois(10, 6) / 2,
               tolerance = 1e-13)
  expect_equal(poisson_1sided_pval(10, 2, 3, FALSE, midp = TRUE),
               stats::ppois(10, 6) - stats::dpois(10, 6) / 2, tolerance = 1e-13)
})

test_that("x = 0 on the upper tail is 1 without the kernel, except with mid-p", {
  expect_identical(poisson_1sided_pval(0, 1, 1, TRUE, FALSE, FALSE), 1)
  expect_identical(poisson_1sided_pval(0, 1, 1, TRUE, FALSE, TRUE), 0)
  expect_equal(poisson_1sided_pval(0, 1, 1, TRUE, TRUE, FALSE),
               1 - exp(-1) / 2, tolerance = 1e-15)
  expect_true(is.na(poisson_1sided_pval(NA_real_, 1, 1)))
})

test_that("two-sided p-values agree with stats::poisson.test", {
  # away from near-ties, where its relative tolerance 1e-7 cannot matter
  for (cs in list(c(10, 2, 3), c(0, 3, 1), c(150, 1, 100), c(100, 1.3, 100),
                  c(1e5 + 900, 1, 1e5), c(999000, 1, 1e6))) {
    x <- cs[1]; r <- cs[2]; T <- cs[3]
    expect_equal(poisson_2sided_pval(x, r, T),
                 stats::poisson.test(x, T, r)$p.value, tolerance = 1e-13)
  }
  # a mode: 1, and with mid-p 1 - P[X = x] when lambda is whole
  expect_identical(poisson_2sided_pval(4, 5, 1), 1)
  expect_equal(poisson_2sided_pval(4, 5, 1, midp = TRUE), 1 - stats::dpois(4, 5),
               tolerance = 1e-15)
  expect_equal(poisson_2sided_pval(10, 1e4, 100, log_p = TRUE),
               -1e6, tolerance = 1e-3)
})

test_that("unsupported arguments stop with the documented messages", {
  expect_error(poisson_1sided_pval(5, -1, 1), "(r * T) is not in [0, 2^950)",
               fixed = TRUE)
  expect_error(poisson_1sided_pval(5, Inf, 0), "(r * T) is not in [0, 2^950)",
               fixed = TRUE)
  expect_error(poisson_1sided_pval(2^53, 2^26, 2^25),
               "x values in [2^53, Inf) not currently supported when r * T >= 2^51",
               fixed = TRUE)
  expect_identical(poisson_1sided_pval(2^53, 1, 1, greater = FALSE), 1)
  expect_error(poisson_2sided_pval(5, -1, 1), "(r * T) is not in [0, 2^950)",
               fixed = TRUE)
  expect_error(poisson_2sided_pval(5, 2^25, 2^25), "r * T is not in [0, 2^50)",
               fixed = TRUE)
  expect_error(poisson_2sided_pval(2^52, 1, 1), "x is not in [0, 2^52 - 1]",
               fixed = TRUE)
  # a negative count has no log-density: refused, not looped on
  expect_error(poisson_2sided_pval(-3, 1, 1), "x is not in [0, 2^52 - 1]",
               fixed = TRUE)
  # a missing count or rate is a missing p-value, as in ppois
  expect_identical(poisson_2sided_pval(NaN, 1, 1), NaN)
  expect_identical(poisson_1sided_pval(5, NaN, 1), NaN)
})
