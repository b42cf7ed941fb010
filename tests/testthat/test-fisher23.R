# fisher23_test_pval: Fisher's exact test for 2 x 3 tables from R: exact
# references computed here with gmp, agreement with stats::fisher.test,
# orientation, scales, and the errors of the entry function.

# Exact two-sided p-value (and mid-p) of a 2 x 3 table by enumeration of all
# tables with its margins: P(t) = C(S1, t1) C(S2, t2) C(S3, t3) / C(N, R1).
exact_p23 <- function(x) {
  r1 <- sum(x[1, ]); s <- colSums(x); n <- sum(x)
  w <- function(t) gmp::chooseZ(s[1], t[1]) * gmp::chooseZ(s[2], t[2]) *
    gmp::chooseZ(s[3], t[3])
  wo <- w(x[1, ])
  below <- gmp::as.bigz(0); tied <- gmp::as.bigz(0)
  for (t3 in max(0, r1 - s[1] - s[2]):min(s[3], r1))
    for (t2 in max(0, r1 - t3 - s[1]):min(s[2], r1 - t3)) {
      wt <- w(c(r1 - t2 - t3, t2, t3))
      if (wt < wo) below <- below + wt else if (wt == wo) tied <- tied + wt
    }
  total <- gmp::chooseZ(n, r1)
  list(p = as.numeric(gmp::as.bigq(below + tied, total)),
       p_mid = as.numeric(gmp::as.bigq(2 * below + tied, 2 * total)))
}

test_that("p-values equal exact enumeration in rational arithmetic", {
  skip_if_not_installed("gmp")
  set.seed(23)
  tables <- list(matrix(c(3, 1, 4, 1, 5, 9), 2), matrix(c(2, 3, 0, 2, 0, 0), 2),
                 matrix(c(10, 10, 10, 10, 10, 10), 2), matrix(c(0, 40, 25, 0, 1, 30), 2))
  for (i in 1:25) tables[[length(tables) + 1]] <- matrix(rpois(6, runif(1, 0.5, 15)), 2)
  for (x in tables) {
    ref <- exact_p23(x)
    expect_equal(fisher23_test_pval(x), ref$p, tolerance = 1e-13)
    expect_equal(fisher23_test_pval(x, midp = TRUE), ref$p_mid, tolerance = 1e-13)
    expect_equal(fisher23_test_pval(x, log_p = TRUE), log(ref$p), tolerance = 1e-13)
  }
})

test_that("p-values agree with stats::fisher.test", {
  set.seed(230)
  for (i in 1:40) {
    x <- matrix(rpois(6, exp(runif(1, 0, 4))), 2)
    if (any(colSums(x) == 0) || any(rowSums(x) == 0)) next
    p <- stats::fisher.test(x)$p.value
    # stats decides ties with a relative tolerance of 1e-7 and sums in plain
    # double precision; p-values with no table that close agree to 1e-9
    expect_equal(fisher23_test_pval(x), min(1, p), tolerance = 1e-9)
  }
})

test_that("a 3 x 2 matrix is the transpose of its 2 x 3 table", {
  x <- matrix(c(12, 5, 0, 7, 30, 2), 2)
  for (midp in c(FALSE, TRUE)) for (log_p in c(FALSE, TRUE))
    expect_identical(fisher23_test_pval(t(x), midp, log_p),
                     fisher23_test_pval(x, midp, log_p))
  # rows exchanged and columns permuted: the same p-value
  expect_equal(fisher23_test_pval(x[2:1, c(3, 1, 2)]), fisher23_test_pval(x),
               tolerance = 1e-14)
})

test_that("an empty column gives the 2 x 2 test of the other two", {
  x <- matrix(c(8, 2, 0, 0, 1, 9), 2)
  expect_identical(fisher23_test_pval(x, log_p = TRUE),
                   fisher22_2sided_pval(8, 1, 2, 9, FALSE, TRUE))
  expect_identical(fisher23_test_pval(x, midp = TRUE),
                   fisher22_2sided_pval(8, 1, 2, 9, TRUE, FALSE))
})

test_that("the log scale stays finite far below the smallest double", {
  # (n, 0, 0) over (0, n, n): three exactly tied vertex tables,
  # p = 3 n! (2n)! / (3n)!
  n <- 5000
  x <- matrix(c(n, 0, 0, n, 0, n), 2)
  want <- log(3) + lfactorial(n) + lfactorial(2 * n) - lfactorial(3 * n)
  expect_equal(fisher23_test_pval(x, log_p = TRUE), want, tolerance = 1e-13)
  expect_equal(fisher23_test_pval(x, midp = TRUE, log_p = TRUE), want - log(2),
               tolerance = 1e-13)
  expect_identical(fisher23_test_pval(x), 0)
  # a most probable table gives exactly 1
  expect_identical(fisher23_test_pval(matrix(c(5, 5, 5, 5, 5, 5), 2)), 1)
})

test_that("tables that stats::fisher.test cannot take are answered", {
  x <- matrix(c(2000, 1500, 1800, 2100, 900, 1300), 2)
  p <- fisher23_test_pval(x)
  expect_true(p > 0 && p < 1e-20)
  expect_equal(fisher23_test_pval(x, log_p = TRUE), log(p), tolerance = 1e-13)
  # totals near 2^31 (exact value from tools/gen_fisher23_fixtures.py)
  big <- matrix(c(1073741823L, 1073741724L, 20L, 30L, 30L, 20L), 2)
  expect_equal(fisher23_test_pval(big), 0.14853968865370834, tolerance = 1e-13)
})

test_that("bad tables are rejected before any cell is used", {
  expect_error(fisher23_test_pval(matrix(1:4, 2)),
               "'x' must be a 2 x 3 or 3 x 2 matrix", fixed = TRUE)
  expect_error(fisher23_test_pval(matrix(1:9, 3)),
               "'x' must be a 2 x 3 or 3 x 2 matrix", fixed = TRUE)
  expect_error(fisher23_test_pval(matrix(1:8, 2)),
               "'x' must be a 2 x 3 or 3 x 2 matrix", fixed = TRUE)
  expect_error(fisher23_test_pval(1:6), "Not a matrix.", fixed = TRUE)
  for (bad in list(c(1, -1, 2, 3, 4, 5), c(1, NA, 2, 3, 4, 5), c(1, 2, 3, 4, 5, NaN)))
    expect_error(fisher23_test_pval(matrix(bad, 2)),
                 "all entries of 'x' must be nonnegative and finite", fixed = TRUE)
  expect_error(fisher23_test_pval(matrix(c(2^30, 2^30, 1, 0, 0, 0), 2)),
               "problem instance too large (2x3 table entries must sum to less than 2^31)",
               fixed = TRUE)
  # 2^31 - 1 in all is accepted
  expect_identical(fisher23_test_pval(matrix(c(2^30, 2^30 - 1, 0, 0, 0, 0), 2)), 1)
})

test_that("flags follow the conversion rules of the wrappers", {
  x <- matrix(c(3, 1, 4, 1, 5, 9), 2)
  expect_identical(fisher23_test_pval(x, midp = NA), fisher23_test_pval(x, midp = TRUE))
  expect_error(fisher23_test_pval(x, midp = c(TRUE, FALSE)),
               "Expecting a single value: [extent=2].", fixed = TRUE)
  # a numeric matrix is converted to integer
  expect_identical(fisher23_test_pval(x), fisher23_test_pval(matrix(as.integer(x), 2)))
})
