# poisson_1sided_pval and poisson_2sided_pval over vectors of tests: one
# call equals the tests called one by one, recycling, missing values, empty
# arguments, and what an invalid test does to the call.

# The exact two-sided p-values of tools/gen_poisson_test_fixtures.py, on the
# rows whose lambda is a double (so that r T can carry it exactly).
pois_rows <- local({
  d <- read_exact_fixture("poisson_2sided.csv")
  d[d$lambda_lo == 0, ]
})

# The tests one call at a time.
one_by_one <- function(f, x, r, T, ...) {
  n <- max(length(x), length(r), length(T))
  vapply(seq_len(n), function(i)
    f(x[(i - 1) %% length(x) + 1], r[(i - 1) %% length(r) + 1],
      T[(i - 1) %% length(T) + 1], ...), 0)
}

test_that("one call over the fixture rows equals the scalar tests and the exact p-values", {
  x <- pois_rows$x
  # lambda = r T exactly: as the rate itself, and split by a power of two
  splits <- list(list(r = pois_rows$lambda_hi, T = 1),
                 list(r = pois_rows$lambda_hi / 8, T = 8))
  ref <- list(p = pois_rows$p_hi + pois_rows$p_lo,
              logp = pois_rows$logp_hi + pois_rows$logp_lo,
              midp = pois_rows$midp_hi + pois_rows$midp_lo,
              logmidp = pois_rows$logmidp_hi + pois_rows$logmidp_lo)
  for (s in splits) for (midp in c(FALSE, TRUE)) for (log_p in c(FALSE, TRUE)) {
    v <- poisson_2sided_pval(x, s$r, s$T, midp, log_p)
    expect_identical(v, one_by_one(poisson_2sided_pval, x, s$r, s$T, midp, log_p))
    exact <- ref[[paste0(if (log_p) "log", if (midp) "midp" else "p")]]
    err <- ifelse(v == exact, 0, abs(v - exact) / abs(exact))
    expect_lt(max(err), 1e-14, label = sprintf("midp %s log_p %s", midp, log_p))
  }
  for (greater in c(FALSE, TRUE)) for (midp in c(FALSE, TRUE))
    for (log_p in c(FALSE, TRUE)) {
      r <- pois_rows$lambda_hi / 8
      expect_identical(poisson_1sided_pval(x, r, 8, greater, midp, log_p),
                       one_by_one(poisson_1sided_pval, x, r, 8, greater, midp, log_p))
    }
})

test_that("x, r and T recycle like ppois, and a rate with a low part stays exact", {
  # 7 is no multiple of 2 or 3: recycled without a warning
  x <- c(0, 3, 5, 12, 40, 2, 9)
  r <- c(0.1, 1.7)   # 0.1 * 30 and 1.7 * 30 are not doubles: lambda has a low part
  T <- c(30, 3, 0.25)
  for (f in list(poisson_2sided_pval, poisson_1sided_pval)) {
    expect_no_warning(v <- f(x, r, T))
    expect_identical(v, one_by_one(f, x, r, T))
  }
  expect_identical(poisson_2sided_pval(5, c(1, 2, 3), 2),
                   one_by_one(poisson_2sided_pval, 5, c(1, 2, 3), 2))
  # the dim of the first argument of full length
  m <- matrix(c(1, 4, 9, 16), 2)
  expect_identical(dim(poisson_2sided_pval(m, 2, 3)), c(2L, 2L))
  expect_identical(dim(poisson_1sided_pval(5, 2, m)), c(2L, 2L))
  expect_null(dim(poisson_2sided_pval(c(m), 2, m[1:2])))
  expect_identical(poisson_2sided_pval(m, 2, 3),
                   matrix(one_by_one(poisson_2sided_pval, c(m), 2, 3), 2))
})

test_that("empty arguments give empty results, the first keeping its dim", {
  e <- matrix(numeric(0), 0, 3)
  for (f in list(poisson_2sided_pval, poisson_1sided_pval)) {
    expect_identical(f(e, 1, 1), e)
    expect_identical(f(numeric(0), 1:3, 1), numeric(0))
    expect_identical(f(1:3, numeric(0), 1), numeric(0))
    expect_identical(f(1:3, 1, e), numeric(0))
  }
})

test_that("a missing x, r or T gives NA or NaN, without a warning, and spares the others", {
  x <- c(4, NA, 4, NaN, 4, NA, 4)
  r <- c(2, 2, NaN, 2, 2, NaN, NA)
  T <- c(1, 1, 1, 1, NaN, 1, 1)
  want <- c(FALSE, TRUE, FALSE, FALSE, FALSE, TRUE, TRUE)  # NA; NaN elsewhere
  for (f in list(poisson_2sided_pval, poisson_1sided_pval)) {
    expect_no_warning(v <- f(x, r, T))
    expect_identical(is.na(v) & !is.nan(v), want)
    expect_true(all(is.nan(v[c(3, 4, 5)])))
    expect_identical(v[1], f(4, 2, 1))
    expect_identical(v[7], NA_real_)
  }
  # missing wins over an argument that would stop the call
  expect_identical(poisson_2sided_pval(NA, -1, 1), NA_real_)
  expect_identical(poisson_2sided_pval(-1, NaN, 1), NaN)
})

test_that("an invalid test anywhere in the vector stops the call with its message", {
  cases <- list(
    list(poisson_2sided_pval, 4, -1, 1, "(r * T) is not in [0, 2^950)"),
    list(poisson_2sided_pval, 4, Inf, 0, "(r * T) is not in [0, 2^950)"),
    list(poisson_2sided_pval, -2, 1, 1, "x is not in [0, 2^52 - 1]"),
    list(poisson_2sided_pval, Inf, 1, 1, "x is not in [0, 2^52 - 1]"),
    list(poisson_2sided_pval, 2^52, 1, 1, "x is not in [0, 2^52 - 1]"),
    list(poisson_2sided_pval, 4, 2^25, 2^25, "r * T is not in [0, 2^50)"),
    list(poisson_1sided_pval, 4, 2^950, 1, "(r * T) is not in [0, 2^950)"),
    list(poisson_1sided_pval, 4, 0, Inf, "(r * T) is not in [0, 2^950)"),
    list(poisson_1sided_pval, 2^53, 2^26, 2^25,
         "x values in [2^53, Inf) not currently supported when r * T >= 2^51"))
  for (cs in cases) {
    f <- cs[[1]]
    # alone, after valid tests, and first of several
    expect_error(f(cs[[2]], cs[[3]], cs[[4]]), cs[[5]], fixed = TRUE)
    expect_error(f(c(3, 5, cs[[2]]), c(1, 2, cs[[3]]), c(1, 1, cs[[4]])),
                 cs[[5]], fixed = TRUE)
    expect_error(f(c(cs[[2]], 3, NA), c(cs[[3]], 1, 1), c(cs[[4]], 1, 1)),
                 cs[[5]], fixed = TRUE)
  }
  # the limits themselves are served
  expect_identical(poisson_2sided_pval(c(0, 2^52 - 1), 1, 1), c(1, 0))
  expect_identical(poisson_1sided_pval(c(2^53, 1), 2^25, 2^25, FALSE), c(1, 0))
})

test_that("arguments of other types are converted as before", {
  # integers and logicals as doubles, NA kept
  expect_identical(poisson_2sided_pval(c(3L, NA, 7L), 2L, TRUE),
                   poisson_2sided_pval(c(3, NA, 7), 2, 1))
  expect_error(poisson_2sided_pval("3", 1, 1),
               "Not compatible with requested type: [type=character; target=double].",
               fixed = TRUE)
  expect_error(poisson_1sided_pval(3, list(1), 1),
               "Not compatible with requested type: [type=list; target=double].",
               fixed = TRUE)
  # flags: one value, NA and non-zero numbers count as true
  v <- poisson_2sided_pval(c(1, 9), 2, 2, midp = TRUE, log_p = TRUE)
  expect_identical(poisson_2sided_pval(c(1, 9), 2, 2, NA, 1), v)
  expect_identical(poisson_1sided_pval(9, 2, 2, 0L, NA, FALSE),
                   poisson_1sided_pval(9, 2, 2, FALSE, TRUE, FALSE))
  expect_error(poisson_2sided_pval(1, 2, 2, c(TRUE, FALSE)),
               "Expecting a single value: [extent=2].", fixed = TRUE)
  expect_error(poisson_1sided_pval(1, 2, 2, logical(0)),
               "Expecting a single value: [extent=0].", fixed = TRUE)
})

test_that("poisson_test keeps a plain p-value for a count given as a 1 x 1 matrix", {
  for (alt in c("two.sided", "less", "greater")) {
    h <- poisson_test(matrix(5), T = 2, alternative = alt)
    expect_identical(h$p.value, poisson_test(5, T = 2, alternative = alt)$p.value)
    expect_null(dim(h$log.p.value))
  }
})
