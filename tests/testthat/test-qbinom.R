# qbinom_cpp: exact quantiles after the quantile fuzz (fixture of
# tools/gen_binom_quantile_test_fixtures.py: exact rationals, or 440-bit
# tails for sizes up to 2^52 - 1), the per-element rules, and stats::qbinom.

test_that("qbinom_cpp returns the exact quantile on both tails and scales", {
  tab <- read_exact_fixture("qbinom_exact.csv")
  expect_gt(nrow(tab), 300)
  expect_true(all(c(0, 1) %in% tab$lower_tail) && all(c(0, 1) %in% tab$log_p))
  expect_gt(max(tab$size), 2^52 - 2)
  got <- numeric(nrow(tab))
  for (lt in c(0, 1)) for (lg in c(0, 1)) {
    i <- tab$lower_tail == lt & tab$log_p == lg
    got[i] <- qbinom_cpp(tab$p[i], tab$size[i], tab$prob[i],
                         lower_tail = lt == 1, log_p = lg == 1)
  }
  bad <- which(got != tab$expect)
  expect_identical(length(bad), 0L,
                   info = paste(utils::capture.output(print(
                     cbind(tab[head(bad, 10), ], got = got[head(bad, 10)]),
                     digits = 17)), collapse = "\n"))
})

test_that("a tiny upper-tail probability is loosened relative to itself", {
  # P[X > 9] = 0.01^10 lies just above the double 1e-20; P[X > 8] ~ 1e-17.
  expect_identical(qbinom_cpp(1e-20, 10, 0.01, lower_tail = FALSE), 10)
  expect_identical(qbinom_cpp(1e-17, 10, 0.01, lower_tail = FALSE), 8)
  # On the log scale far below the double range, where 1 - e^p is 1.
  p <- pbinom_cpp(900, 1000, 0.3, lower_tail = FALSE, log_p = TRUE)
  expect_lt(p, -708)
  expect_identical(qbinom_cpp(p, 1000, 0.3, lower_tail = FALSE, log_p = TRUE), 900)
  expect_identical(qbinom_cpp(p * (1 + 1e-12), 1000, 0.3, lower_tail = FALSE,
                              log_p = TRUE), 901)
  expect_identical(qbinom_cpp(p * (1 - 1e-12), 1000, 0.3, lower_tail = FALSE,
                              log_p = TRUE), 900)
})

test_that("per-element rules, in their order", {
  expect_warning(v <- qbinom_cpp(0.5, c(Inf, 10, 10, -1), c(0.5, -0.1, 1.1, 0.5)),
                 "NaNs produced")
  expect_true(all(is.nan(v)))
  expect_warning(expect_true(is.nan(qbinom_cpp(0.1, 10, 0.5, log_p = TRUE))),
                 "NaNs produced")
  expect_warning(expect_true(is.nan(qbinom_cpp(1.5, 10, 0.5))), "NaNs produced")
  expect_identical(qbinom_cpp(0, 100, 0.5, log_p = TRUE), 100)
  expect_identical(qbinom_cpp(0, 100, 0.5, lower_tail = FALSE, log_p = TRUE), 0)
  expect_identical(qbinom_cpp(-Inf, 100, 0.5, log_p = TRUE), 0)
  expect_identical(qbinom_cpp(-Inf, 100, 0.5, lower_tail = FALSE, log_p = TRUE), 100)
  expect_identical(qbinom_cpp(c(0, 1), 100, 0.5), c(0, 100))
  expect_identical(qbinom_cpp(c(0, 1), 100, 0.5, lower_tail = FALSE), c(100, 0))
  expect_identical(qbinom_cpp(0.3, c(0, 7), c(0.4, 0)), c(0, 0))
  expect_identical(qbinom_cpp(0.3, 7, 1), 7)
  # size rounded half to even, no integer test and no warning.
  expect_silent(expect_identical(qbinom_cpp(0.5, 2.5, 0.3),
                                 qbinom_cpp(0.5, 2, 0.3)))
  expect_identical(qbinom_cpp(0.5, -0.3, 0.3), 0)
  # The trivial rules come first; the size limit stops the call after them.
  expect_identical(qbinom_cpp(0, 2^60, 0.5), 0)
  expect_error(qbinom_cpp(c(0.5, 0.5), c(10, 2^52), 0.5),
               "size values in [2^52, Inf) not currently supported", fixed = TRUE)
  expect_identical(qbinom_cpp(0.5, 2^52 - 1, 0.5), (2^52 - 2) / 2)
  # Missing values, recycling and dim.
  expect_identical(qbinom_cpp(c(NA, NaN, 0.5), 10, 0.5), c(NA, NaN, 5))
  m <- matrix(c(0.1, 0.5, 0.9, 0.99), 2)
  expect_identical(dim(qbinom_cpp(m, 50, 0.2)), c(2L, 2L))
})

test_that("qbinom_cpp agrees with stats::qbinom where stats is exact", {
  set.seed(5)
  n <- 4000
  size <- floor(exp(runif(n, 0, log(1e7))))
  prob <- ifelse(runif(n) < 0.2, 10^-runif(n, 1, 12), runif(n))
  p <- ifelse(runif(n) < 0.3, 10^-runif(n, 0, 200), runif(n))
  for (lt in c(TRUE, FALSE)) {
    ours <- qbinom_cpp(p, size, prob, lower_tail = lt)
    theirs <- stats::qbinom(p, size, prob, lower.tail = lt)
    # stats compares with p (1 - 64 eps) and rounds 1 - p: leave out p
    # within 1e-10 of a tail value at either count.
    tail <- function(x) pbinom_cpp(x, size, prob, lower_tail = lt)
    near <- abs(tail(ours) / p - 1) < 1e-10 | abs(tail(ours - 1) / p - 1) < 1e-10
    if (!lt) near <- near | p < 1e-15  # 1 - p rounds to 1 in stats
    expect_gt(sum(!near), 0.5 * n)
    # Where the two differ, ours is the quantile and stats' is not (stats
    # misses lower-tail quantiles far below 1e-40 when prob is near 1).
    quantile_ok <- function(x) {
      if (lt) tail(x) >= p & (x == 0 | tail(x - 1) < p)
      else tail(x) <= p & (x == 0 | tail(x - 1) > p)
    }
    differ <- !near & ours != theirs
    expect_true(all(quantile_ok(ours)[!near]))
    expect_false(any(quantile_ok(theirs)[differ]))
    expect_lt(sum(differ), 0.01 * n)
  }
})
