# ppois_cpp: the element rules before the kernels, the stop messages, the
# flags, and agreement with stats::ppois where that is accurate.

test_that("element rules give the boundary values without warnings", {
  inf <- Inf
  cases <- list(
    # q, lambda, lower_tail, log_p, midp, expected
    list(-0.5, 3, TRUE, FALSE, FALSE, 0),
    list(-0.5, 3, FALSE, FALSE, FALSE, 1),
    list(-1e-8, 3, TRUE, TRUE, FALSE, -Inf),   # below 0 before the floor
    list(-1, 3, FALSE, TRUE, FALSE, 0),
    list(5, Inf, TRUE, FALSE, FALSE, 0),       # lambda = Inf: below support
    list(5, Inf, FALSE, TRUE, FALSE, 0),
    list(Inf, 3, TRUE, FALSE, FALSE, 1),       # q = Inf: above support
    list(Inf, 3, FALSE, TRUE, FALSE, -Inf),
    list(4, 0, TRUE, FALSE, FALSE, 1),         # lambda = 0
    list(0, 0, FALSE, FALSE, FALSE, 0),
    list(0, 0, TRUE, FALSE, TRUE, 0.5),        # mid-p: P[X = 0]/2
    list(0, 0, FALSE, TRUE, TRUE, -log(2)),
    list(1, 0, TRUE, FALSE, TRUE, 1),
    list(2^53, 3, TRUE, FALSE, FALSE, 1),
    list(2^53, 3, FALSE, TRUE, FALSE, -Inf)
  )
  for (cs in cases) {
    label <- sprintf("ppois_cpp(%.17g, %g, %s, %s, midp = %s)", cs[[1]],
                     cs[[2]], cs[[3]], cs[[4]], cs[[5]])
    got <- with_warnings(ppois_cpp(cs[[1]], cs[[2]], cs[[3]], cs[[4]],
                                   midp = cs[[5]]))
    expect_identical(got$value, cs[[6]], label = label)
    expect_identical(got$warnings, character(), label = label)
  }
})

test_that("q is floored after adding 1e-7, without a warning", {
  expect_identical(ppois_cpp(3.7, 2.5), ppois_cpp(3, 2.5))
  expect_identical(ppois_cpp(2.9999999999, 2.5), ppois_cpp(3, 2.5))
  expect_identical(ppois_cpp(2.9999, 2.5), ppois_cpp(2, 2.5))
})

test_that("negative lambda is NaN with one warning; missing values are NA", {
  got <- with_warnings(ppois_cpp(c(1, 2, 3), c(-1, -2, 1)))
  expect_identical(got$value[1:2], c(NaN, NaN))
  expect_identical(got$warnings, "NaNs produced")
  got <- with_warnings(ppois_cpp(c(NA, NaN, 1, NaN), c(1, 1, NA, -1)))
  expect_identical(got$value, c(NA_real_, NaN, NA_real_, NaN))
  expect_identical(got$warnings, character())
})

test_that("unsupported arguments stop the whole call", {
  expect_error(ppois_cpp(c(1, 1), c(1, 2^950)),
               "lambda values in [2^950, Inf) not currently supported",
               fixed = TRUE)
  expect_error(ppois_cpp(2^53, 2^51),
               "q values in [2^53, Inf) not currently supported when lambda >= 2^51",
               fixed = TRUE)
  # just below the limits the call is served
  expect_true(is.finite(ppois_cpp(1, 2^949, log_p = TRUE)))
  expect_identical(ppois_cpp(2^53, 2^51 - 1), 1)
})

test_that("vectors recycle and keep the dim of the first full-length argument", {
  m <- matrix(0:5, 2)
  r <- ppois_cpp(m, 2.5)
  expect_identical(dim(r), c(2L, 3L))
  expect_equal(as.vector(r), stats::ppois(0:5, 2.5), tolerance = 1e-15)
  r <- ppois_cpp(3, matrix(c(1, 2, 3, 4), 2))
  expect_identical(dim(r), c(2L, 2L))
  expect_identical(ppois_cpp(numeric(0), 1), numeric(0))
  expect_length(ppois_cpp(0:4, c(1, 2)), 5)
})

test_that("both kernels agree with stats::ppois and their tails add to 1", {
  grid <- expand.grid(q = c(0, 1, 5, 20, 99, 150, 1000, 1e5),
                      lambda = c(0.01, 3, 100, 1000, 1e5))
  for (fast in c(FALSE, TRUE)) {
    lo <- ppois_cpp(grid$q, grid$lambda, fast = fast)
    up <- ppois_cpp(grid$q, grid$lambda, FALSE, fast = fast)
    expect_equal(lo, stats::ppois(grid$q, grid$lambda), tolerance = 1e-13)
    expect_equal(lo + up, rep(1, nrow(grid)), tolerance = 2e-16)
    expect_equal(ppois_cpp(grid$q, grid$lambda, log_p = TRUE, fast = fast),
                 stats::ppois(grid$q, grid$lambda, log.p = TRUE),
                 tolerance = 1e-13)
    expect_equal(ppois_cpp(grid$q, grid$lambda, FALSE, TRUE, fast = fast),
                 stats::ppois(grid$q, grid$lambda, FALSE, TRUE),
                 tolerance = 1e-13)
  }
})

test_that("the mid-p form moves half of P[X = q] between the tails", {
  q <- c(0, 2, 10, 100)
  lambda <- c(0.5, 3, 12, 90)
  d <- stats::dpois(q, lambda)
  expect_equal(ppois_cpp(q, lambda, midp = TRUE),
               stats::ppois(q, lambda) - d / 2, tolerance = 1e-13)
  expect_equal(ppois_cpp(q, lambda, FALSE, midp = TRUE),
               stats::ppois(q, lambda, FALSE) + d / 2, tolerance = 1e-13)
})

test_that("far tails stay finite on the log scale", {
  v <- ppois_cpp(1000, 10, FALSE, TRUE)
  expect_equal(v, stats::ppois(1000, 10, FALSE, TRUE), tolerance = 1e-14)
  expect_lt(v, -3600)
  expect_identical(ppois_cpp(1000, 10, FALSE), 0)
  # the lower tail near 1 on the log scale is -P[X > q]
  expect_equal(ppois_cpp(30, 3, TRUE, TRUE), -stats::ppois(30, 3, FALSE),
               tolerance = 1e-15)
})
