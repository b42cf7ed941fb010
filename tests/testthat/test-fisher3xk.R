# fisher3xk_test_pval: Fisher's exact test for 3 x k tables from R: exact
# references computed here with gmp, agreement with stats::fisher.test,
# orientation, reductions, scales, and the errors of the entry function.

# Exact two-sided p-value (and mid-p) of a 3 x k table by enumeration of all
# tables with its margins: P(x) proportional to prod_j s_j! / (x1j! x2j! x3j!).
exact_p3k <- function(x) {
  s <- colSums(x); r <- rowSums(x); n <- sum(x); k <- length(s)
  mult <- function(sj, a, b)
    gmp::factorialZ(sj) / (gmp::factorialZ(a) * gmp::factorialZ(b) *
                             gmp::factorialZ(sj - a - b))
  # weights of all partial tables, by their row-1 and row-2 totals
  w <- list(`0 0` = gmp::as.bigz(1))
  for (j in seq_len(k)) {
    nw <- list()
    for (key in names(w)) {
      ab <- as.integer(strsplit(key, " ")[[1]])
      for (a in 0:s[j]) for (b in 0:(s[j] - a)) {
        if (ab[1] + a > r[1] || ab[2] + b > r[2]) next
        t <- paste(ab[1] + a, ab[2] + b)
        add <- w[[key]] * mult(s[j], a, b)
        nw[[t]] <- if (is.null(nw[[t]])) add else c(nw[[t]], add)
      }
    }
    w <- nw
  }
  all <- w[[paste(r[1], r[2])]]
  wo <- Reduce(`*`, lapply(seq_len(k), function(j) mult(s[j], x[1, j], x[2, j])))
  below <- if (any(all < wo)) sum(all[all < wo]) else gmp::as.bigz(0)
  tied <- sum(all[all == wo])
  total <- gmp::factorialZ(n) / (gmp::factorialZ(r[1]) * gmp::factorialZ(r[2]) *
                                   gmp::factorialZ(r[3]))
  list(p = as.numeric(gmp::as.bigq(below + tied, total)),
       p_mid = as.numeric(gmp::as.bigq(2 * below + tied, 2 * total)))
}

test_that("p-values equal exact enumeration in rational arithmetic", {
  skip_if_not_installed("gmp")
  set.seed(3)
  tables <- list(matrix(c(3, 1, 4, 1, 5, 9, 2, 6, 5), 3),
                 matrix(c(1, 0, 0, 0, 1, 0, 0, 0, 1), 3),      # ties
                 matrix(rep(c(2, 1, 1), 4), 3),                # equal sums
                 matrix(c(4, 1, 1, 1, 2, 2, 2, 0, 2, 2, 3, 0), 3))
  for (i in 1:8) {
    k <- sample(3:4, 1)
    tables[[length(tables) + 1]] <- matrix(rpois(3 * k, runif(1, 0.5, 1.5)), 3)
  }
  for (x in tables) {
    if (any(rowSums(x) == 0)) next
    ref <- exact_p3k(x)
    expect_equal(fisher3xk_test_pval(x), ref$p, tolerance = 1e-13)
    expect_equal(fisher3xk_test_pval(x, midp = TRUE), ref$p_mid, tolerance = 1e-13)
    expect_equal(fisher3xk_test_pval(x, log_p = TRUE), log(ref$p), tolerance = 1e-13)
  }
})

test_that("p-values agree with stats::fisher.test", {
  set.seed(30)
  for (i in 1:30) {
    k <- sample(3:6, 1)
    x <- matrix(rpois(3 * k, exp(runif(1, 0, 1.6))), 3)
    if (sum(x) == 0) next
    p <- stats::fisher.test(x, workspace = 2e7)$p.value
    # stats decides ties with a relative tolerance of 1e-7 and sums in plain
    # double precision; p-values with no table that close agree to 1e-9
    expect_equal(fisher3xk_test_pval(x), min(1, p), tolerance = 1e-9)
  }
})

test_that("a k x 3 matrix is the transpose of its 3 x k table", {
  x <- matrix(c(12, 5, 0, 7, 30, 2, 4, 4, 9, 1, 0, 3, 6, 2, 8), 3)
  for (midp in c(FALSE, TRUE)) for (log_p in c(FALSE, TRUE))
    expect_identical(fisher3xk_test_pval(t(x), midp, log_p),
                     fisher3xk_test_pval(x, midp, log_p))
  # rows and columns permuted: the same p-value
  expect_equal(fisher3xk_test_pval(x[c(3, 1, 2), c(3, 5, 1, 4, 2)]),
               fisher3xk_test_pval(x), tolerance = 1e-14)
  # a numeric matrix is converted to integer
  expect_identical(fisher3xk_test_pval(x + 0), fisher3xk_test_pval(x))
  # a 3 x 3 matrix is read with its rows as rows
  y <- matrix(c(9, 3, 4, 2, 8, 5, 1, 4, 7), 3)
  expect_equal(fisher3xk_test_pval(y), stats::fisher.test(y)$p.value, tolerance = 1e-9)
})

test_that("empty tables, empty rows, few columns and the two scales", {
  expect_identical(fisher3xk_test_pval(matrix(integer(0), 3, 0)), 1)
  expect_identical(fisher3xk_test_pval(matrix(integer(0), 3, 0), midp = TRUE), 0.5)
  expect_identical(fisher3xk_test_pval(matrix(0L, 3, 6), log_p = TRUE), 0)
  # an empty row: the 2 x k test of the other two
  x <- matrix(c(3, 0, 1, 5, 0, 2, 0, 0, 6, 4, 0, 4), 3)
  expect_identical(fisher3xk_test_pval(x), fisher2xk_test_pval(x[c(1, 3), ]))
  # two non-empty columns: the 2 x 3 test of the transpose
  y <- matrix(c(0, 0, 0, 4, 2, 5, 0, 0, 0, 7, 1, 3), 3)
  expect_equal(fisher3xk_test_pval(y), fisher23_test_pval(t(y[, c(2, 4)])),
               tolerance = 1e-15)
  # below the double range: finite on the log scale, 0 on the plain one
  z <- matrix(c(100, 0, 0, 0, 100, 0, 0, 0, 100), 3)
  expect_lt(fisher3xk_test_pval(z, log_p = TRUE), -300)
  expect_equal(fisher3xk_test_pval(z), exp(fisher3xk_test_pval(z, log_p = TRUE)),
               tolerance = 1e-13)
  expect_identical(fisher3xk_test_pval(3L * z), 0)
})

test_that("shapes, cells and totals the entry rejects", {
  expect_error(fisher3xk_test_pval(matrix(1:8, 2)), "'x' must be a 3 x k or k x 3 matrix")
  expect_error(fisher3xk_test_pval(matrix(1:16, 4)), "'x' must be a 3 x k or k x 3 matrix")
  expect_error(fisher3xk_test_pval(matrix(c(-1L, 1:8), 3)),
               "all entries of 'x' must be nonnegative and finite")
  expect_error(fisher3xk_test_pval(matrix(c(NA, 1:8), 3)),
               "all entries of 'x' must be nonnegative and finite")
  expect_error(fisher3xk_test_pval(matrix(c(2^30, 2^30, 1:7), 3)),
               "problem instance too large (3xk table entries must sum to less than 2^31)",
               fixed = TRUE)
  expect_error(fisher3xk_test_pval(1:9), "Not a matrix")
})
