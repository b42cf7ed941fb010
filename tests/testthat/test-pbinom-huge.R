# pbinom_cpp for sizes from 2^52 to 2^900: exact references near the ends
# of the support and at points whose distance from the mean is a tiny
# fraction of it, and finite, monotone, complementary tails everywhere.

huge <- read_pbinom_fixture("pbinom_huge.csv")

test_that("huge sizes match exact references near the ends and near the mean", {
  expect_gt(nrow(huge), 25)
  for (col in pbinom_columns) {
    got <- pbinom_rows(huge, col[[2]], col[[3]], midp = col[[4]], fast = TRUE)
    ref <- huge[[col[[1]]]]
    rel <- ifelse(got == ref, 0, abs(got - ref) / abs(ref))
    expect_true(all(rel <= 1e-13), label = paste("fast", col[[1]]))
    if (!col[[4]]) {
      got <- pbinom_rows(huge, col[[2]], col[[3]])
      expect_true(all(ulps(got, ref) <= 1), label = paste("default", col[[1]]))
    }
  }
})

test_that("prob 2^-930, size 2^900, q = 0: the exact upper tail, not 2^-30", {
  # 1 - (1 - 2^-930)^(2^900) = 2^-30 (1 - 2^-31 + ...) = 9.313225741817976e-10
  row <- huge[huge$size == 2^900 & huge$prob == 2^-930 & huge$q == 0, ]
  expect_identical(nrow(row), 1L)
  expect_identical(row$upper_p, 9.313225741817976e-10)
  for (fast in c(FALSE, TRUE)) {
    expect_identical(pbinom_cpp(0, 2^900, 2^-930, lower_tail = FALSE,
                                fast = fast), row$upper_p)
    expect_identical(pbinom_cpp(0, 2^900, 2^-930, log_p = TRUE, fast = fast),
                     -2^-30)
  }
  expect_false(row$upper_p == 2^-30)
})

test_that("tails of sizes 2^52 to 2^900 are finite, monotone and complementary", {
  for (size in c(2^52, 2^53, 2^60, 2^100, 2^300, 2^600, 2^900)) {
    for (p in c(0.5, 0.3, 1e-10, 1 - 1e-10)) {
      mean <- size * p
      sd <- sqrt(size * p * (1 - p))
      q <- c(0, 1, 5, 39, 40, 41, 1000, 2047, 2048, 2049, 5000,
             mean + c(-40, -10, -3, -1, -0.1, 0, 0.1, 1, 3, 10, 40) * sd,
             size - c(5000, 2049, 2048, 2047, 41, 40, 39, 2, 1))
      q <- sort(unique(floor(q[q >= 0 & q < size])))
      for (fast in c(FALSE, TRUE)) {
        label <- sprintf("size 2^%g, prob %g, fast %s", log2(size), p, fast)
        lo <- pbinom_cpp(q, size, p, fast = fast)
        up <- pbinom_cpp(q, size, p, lower_tail = FALSE, fast = fast)
        llo <- pbinom_cpp(q, size, p, log_p = TRUE, fast = fast)
        lup <- pbinom_cpp(q, size, p, lower_tail = FALSE, log_p = TRUE,
                          fast = fast)
        expect_true(all(is.finite(c(lo, up)) & lo >= 0 & lo <= 1 &
                        up >= 0 & up <= 1), label = label)
        expect_true(all(!is.na(c(llo, lup)) & c(llo, lup) <= 0), label = label)
        expect_true(all(diff(lo) >= 0) && all(diff(up) <= 0) &&
                    all(diff(llo) >= 0) && all(diff(lup) <= 0), label = label)
        expect_true(all(abs(lo + up - 1) <= 2^-52), label = label)
        both <- lo > 1e-300 & up > 1e-300
        expect_true(all(abs(exp(llo[both]) - lo[both]) <= 1e-13 * lo[both]) &&
                    all(abs(exp(lup[both]) - up[both]) <= 1e-13 * up[both]),
                    label = label)
      }
    }
  }
})
