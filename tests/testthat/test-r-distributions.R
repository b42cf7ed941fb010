# The stats-compatible distribution functions of the R interface: random
# calls against exact references and against stats, the attributes of the
# results, mid-p forms, and the argument checks.

skip_if_not_installed("gmp")
skip_if_not_installed("Rmpfr")

# Random laws with small parameters, where stats is often exact; every count
# of the support is evaluated, on both tails and both scales.
test_that("binomial: agrees with stats where stats is exact, never farther from the exact value", {
  set.seed(20240611)
  n_right <- 0
  for (rep in 1:40) {
    size <- sample(1:60, 1)
    prob <- if (rep %% 5 == 0) sample(c(0.5, 0.25, 0.1), 1) else runif(1)
    k <- 0:size
    ex <- exact_binom(size, prob)
    lab <- sprintf("size %d, prob %.17g", size, prob)
    n_right <- n_right +
      expect_stats_or_better(vondra::dbinom(k, size, prob),
                             stats::dbinom(k, size, prob), ex$d,
                             label = paste("dbinom", lab)) +
      expect_stats_or_better(vondra::dbinom(k, size, prob, log = TRUE),
                             stats::dbinom(k, size, prob, log = TRUE),
                             ex$log_d, label = paste("dbinom log", lab))
    for (lower in c(TRUE, FALSE)) for (lg in c(FALSE, TRUE)) {
      ref <- ex[[paste0(if (lg) "log_" else "", if (lower) "lower" else "upper")]]
      n_right <- n_right +
        expect_stats_or_better(vondra::pbinom(k, size, prob, lower, lg),
                               stats::pbinom(k, size, prob, lower, lg), ref,
                               label = sprintf("pbinom(%s, %s) %s", lower, lg, lab))
    }
  }
  expect_gt(n_right, 500)  # the comparison with stats did take place
})

test_that("hypergeometric: agrees with stats where stats is exact, never farther from the exact value", {
  set.seed(7)
  for (rep in 1:40) {
    m <- sample(1:40, 1)
    n <- sample(1:40, 1)
    k <- sample(0:(m + n), 1)
    ex <- exact_hyper(m, n, k)
    x <- ex$x
    lab <- sprintf("m %d, n %d, k %d", m, n, k)
    expect_stats_or_better(vondra::dhyper(x, m, n, k), stats::dhyper(x, m, n, k),
                           ex$d, label = paste("dhyper", lab))
    expect_stats_or_better(vondra::dhyper(x, m, n, k, log = TRUE),
                           stats::dhyper(x, m, n, k, log = TRUE), ex$log_d,
                           label = paste("dhyper log", lab))
    for (lower in c(TRUE, FALSE)) for (lg in c(FALSE, TRUE)) {
      ref <- ex[[paste0(if (lg) "log_" else "", if (lower) "lower" else "upper")]]
      expect_stats_or_better(vondra::phyper(x, m, n, k, lower, lg),
                             stats::phyper(x, m, n, k, lower, lg), ref,
                             label = sprintf("phyper(%s, %s) %s", lower, lg, lab))
    }
  }
})

test_that("Poisson: agrees with stats where stats is exact, never farther from the exact value", {
  set.seed(11)
  for (rep in 1:30) {
    lambda <- if (rep %% 6 == 0) sample(c(1, 2.5, 10), 1) else rexp(1, 1 / 8)
    qmax <- ceiling(lambda + 8 * sqrt(lambda) + 10)
    ex <- exact_pois(lambda, qmax)
    q <- 0:qmax
    for (lower in c(TRUE, FALSE)) for (lg in c(FALSE, TRUE)) {
      ref <- ex[[paste0(if (lg) "log_" else "", if (lower) "lower" else "upper")]]
      expect_stats_or_better(vondra::ppois(q, lambda, lower, lg),
                             stats::ppois(q, lambda, lower, lg), ref,
                             label = sprintf("ppois(%s, %s) lambda %.17g", lower,
                                             lg, lambda))
    }
  }
})

test_that("quantiles equal those of stats and invert the exact distribution function", {
  set.seed(5)
  for (rep in 1:40) {
    m <- sample(1:60, 1)
    n <- sample(1:60, 1)
    k <- sample(0:(m + n), 1)
    p <- runif(25)
    ex <- exact_hyper(m, n, k)
    # the smallest count whose exact lower tail reaches p
    want <- vapply(p, function(pp) ex$x[which(nearest(ex$lower) >= pp)[1L]], 0)
    expect_identical(vondra::qhyper(p, m, n, k), want)
    expect_identical(vondra::qhyper(p, m, n, k), stats::qhyper(p, m, n, k))
    expect_identical(vondra::qhyper(log(p), m, n, k, log.p = TRUE), want)
    expect_identical(vondra::qhyper(1 - p, m, n, k, lower.tail = FALSE),
                     stats::qhyper(1 - p, m, n, k, lower.tail = FALSE))
  }
  for (rep in 1:40) {
    size <- sample(1:80, 1)
    prob <- runif(1)
    p <- runif(25)
    ex <- exact_binom(size, prob)
    want <- vapply(p, function(pp) which(nearest(ex$lower) >= pp)[1L] - 1, 0)
    expect_identical(vondra::qbinom(p, size, prob), want)
    expect_identical(vondra::qbinom(p, size, prob), stats::qbinom(p, size, prob))
    expect_identical(vondra::qbinom(1 - p, size, prob, lower.tail = FALSE),
                     stats::qbinom(1 - p, size, prob, lower.tail = FALSE))
  }
})

test_that("mid-p tails are exact and complementary", {
  # exact references of the binomial mid-p tails (tools/gen_pbinom_fixtures.py)
  tab <- read_pbinom_fixture("pbinom_exact.csv")
  tab <- tab[tab$prob_denom == 1, ]
  for (cs in pbinom_columns[5:8]) {
    got <- vondra::pbinom(tab$q, tab$size, tab$prob, cs[[2]], cs[[3]],
                          midp = TRUE)
    expect_lte(max(ulps(got, tab[[cs[[1]]]])), 2, label = cs[[1]])
  }
  # hypergeometric and binomial, default and fast kernels, against the exact
  # P[X < q] + P[X = q]/2 and P[X > q] + P[X = q]/2
  set.seed(3)
  for (rep in 1:15) {
    m <- sample(1:30, 1); n <- sample(1:30, 1); k <- sample(1:(m + n), 1)
    ex <- exact_hyper(m, n, k)
    x <- ex$x
    for (fast in c(FALSE, TRUE)) {
      tol <- if (fast) 1e3 else 2
      lo <- vondra::phyper(x, m, n, k, midp = TRUE, fast = fast)
      up <- vondra::phyper(x, m, n, k, lower.tail = FALSE, midp = TRUE, fast = fast)
      expect_lte(max(ulps(lo, nearest(ex$midlo))), tol)
      expect_lte(max(ulps(up, nearest(ex$midup))), tol)
      expect_lte(max(ulps(vondra::phyper(x, m, n, k, log.p = TRUE, midp = TRUE,
                                         fast = fast), nearest(ex$log_midlo))), tol)
      expect_lte(max(ulps(vondra::phyper(x, m, n, k, FALSE, TRUE, midp = TRUE,
                                         fast = fast), nearest(ex$log_midup))), tol)
      expect_equal(lo + up, rep(1, length(x)), tolerance = 1e-13)
    }
    size <- sample(1:50, 1); prob <- runif(1)
    eb <- exact_binom(size, prob)
    q <- 0:size
    for (fast in c(FALSE, TRUE)) {
      tol <- if (fast) 1e4 else 2
      expect_lte(max(ulps(vondra::pbinom(q, size, prob, midp = TRUE, fast = fast),
                          nearest(eb$midlo))), tol)
      expect_lte(max(ulps(vondra::pbinom(q, size, prob, FALSE, TRUE, midp = TRUE,
                                         fast = fast), nearest(eb$log_midup))), tol)
    }
  }
  # Poisson: the double-precision kernel, about 1e-14 relative
  for (lambda in c(0.3, 4.5, 37)) {
    qmax <- ceiling(lambda + 8 * sqrt(lambda) + 10)
    ep <- exact_pois(lambda, qmax)
    q <- 0:qmax
    rel <- function(got, want) max(abs(got / want - 1))
    expect_lt(rel(vondra::ppois(q, lambda, midp = TRUE), nearest(ep$midlo)), 1e-13)
    expect_lt(rel(vondra::ppois(q, lambda, FALSE, TRUE, midp = TRUE),
                  nearest(ep$log_midup)), 1e-13)
  }
  # outside the support the mid-p tails are the plain ones
  expect_identical(vondra::pbinom(c(-1, -1e-9, 10, 11), 10, 0.3, midp = TRUE),
                   c(0, 0, 1 - stats::dbinom(10, 10, 0.3) / 2, 1))
  expect_identical(vondra::phyper(c(-1, 3), 5, 5, 3, lower.tail = FALSE, midp = TRUE),
                   c(1, vondra::dhyper(3, 5, 5, 3) / 2))
  expect_identical(vondra::ppois(-1, 3, midp = TRUE), 0)
  # a log mid-p tail above 1/2 is formed from the other tail: the warnings of
  # the call are still given once
  w <- with_warnings(vondra::pbinom(c(4.9, 1), c(5, 5.5), 0.5, midp = TRUE,
                                    log.p = TRUE))
  expect_identical(w$warnings, c("non-integer x = 5.5", "NaNs produced"))
  expect_identical(w$value, c(log1p(-7 / 64), NaN))   # P[X > 4] + P[X = 4]/2 = 7/64
})

test_that("far tails: finite logs where stats underflows, and exact values where it loses digits", {
  tab <- read_pbinom_fixture("pbinom_exact.csv")
  tab <- tab[tab$prob_denom == 1, ]
  got <- vondra::pbinom(tab$q, tab$size, tab$prob, log.p = TRUE)
  theirs <- stats::pbinom(tab$q, tab$size, tab$prob, log.p = TRUE)
  err <- ulps(got, tab$lower_log)
  expect_lte(max(err), 1)
  expect_true(all(err <= ulps(theirs, tab$lower_log)))
  expect_identical(vondra::pbinom(10, 1e6, 0.5, log.p = TRUE) > -1e6, TRUE)
  expect_identical(stats::ppois(1e3, 10, lower.tail = FALSE), 0)
  expect_lt(vondra::ppois(1e3, 10, lower.tail = FALSE, log.p = TRUE), -1000)
})

test_that("results carry the attributes stats gives them", {
  m <- matrix(0:5, 2, 3, dimnames = list(c("a", "b"), NULL))
  cases <- list(
    list("dbinom", list(c(a = 1, b = 2), 3, 0.5)),
    list("dbinom", list(1, c(u = 4, v = 5, w = 6), 0.5)),
    list("dbinom", list(m, 5, 0.5)),
    list("dbinom", list(1:2, m, 0.5)),
    list("dbinom", list(stats::ts(1:3), 3, 0.5)),
    list("dbinom", list(numeric(0), 3, 0.5)),
    list("dbinom", list(matrix(numeric(0), 0, 2), 3, 0.5)),
    list("pbinom", list(m, 5, 0.5, FALSE)),
    list("pbinom", list(c(x = 2), 5, c(p = 0.5, q = 0.25))),
    list("dhyper", list(c(a = 1, b = 2), 5, 5, 3)),
    list("phyper", list(m, 5, 5, 5, TRUE, TRUE)),
    list("qhyper", list(c(lo = 0.1, hi = 0.9), 5, 5, 3)),
    list("ppois", list(m, 2.5)),
    list("ppois", list(1:3, numeric(0))),
    # the full-length argument of a four-argument function is its third or
    # fourth; an empty first argument of ppois keeps its attributes
    list("dhyper", list(1, 5, 4, c(a = 3, b = 2))),
    list("phyper", list(1, 5, c(a = 5, b = 4), 3, FALSE)),
    list("qhyper", list(0.5, 5, 4, m)),
    list("dhyper", list(1:2, 5, numeric(0), c(a = 3))),
    list("ppois", list(matrix(numeric(0), 0, 3), 5)),
    list("ppois", list(c(a = 1)[0], c(b = 5)))
  )
  for (cs in cases) {
    ours <- do.call(getExportedValue("vondra", cs[[1]]), cs[[2]])
    theirs <- do.call(getExportedValue("stats", cs[[1]]), cs[[2]])
    expect_identical(attributes(ours), attributes(theirs), label = cs[[1]])
    expect_equal(ours, theirs, tolerance = 1e-14, label = cs[[1]])
  }
  # missing values, invalid parameters and their warnings are those of stats
  expect_identical(vondra::dbinom(c(1, NA, NaN), 3, 0.5), c(3 / 8, NA, NaN))
  expect_identical(is.na(vondra::pbinom(c(1, NA, NaN), 3, 0.5)),
                   is.na(stats::pbinom(c(1, NA, NaN), 3, 0.5)))
  expect_warning(r <- vondra::pbinom(1, 3, 1.5), "NaNs produced")
  expect_identical(r, NaN)
  expect_warning(vondra::dbinom(2.5, 5, 0.5), "non-integer x = 2.5")
  # a probability given as a quotient is used exactly: 1/3, not its double
  third <- gmp::as.bigq(1, 3)
  k <- 0:30
  lower <- cumsum(gmp::chooseZ(30, k) * third^k * (1 - third)^(30 - k))
  expect_lte(max(ulps(vondra::pbinom(k, 30, 1, prob_denom = 3),
                      nearest(Rmpfr::mpfr(lower, exact_prec)))), 1)
})

test_that("arguments are checked as stats checks them, before any compiled code", {
  for (f in c("dbinom", "pbinom", "qbinom", "dhyper", "phyper", "qhyper", "ppois")) {
    fun <- getExportedValue("vondra", f)
    nargs <- if (f %in% c("dhyper", "phyper", "qhyper")) 4 else if (f == "ppois") 2 else 3
    for (bad in list("a", NULL, factor(1), list(1), 1i)) {
      args <- c(list(bad), as.list(rep(1, nargs - 1)))
      expect_error(do.call(fun, args),
                   "Non-numeric argument to mathematical function", fixed = TRUE,
                   label = f)
    }
  }
  expect_error(vondra::dbinom(1, 5, 0.5, log = NA), "'log' must be TRUE or FALSE")
  expect_error(vondra::pbinom(1, 5, 0.5, lower.tail = c(TRUE, FALSE)),
               "'lower.tail' must be TRUE or FALSE")
  expect_error(vondra::ppois(1, 5, midp = "yes"), "'midp' must be TRUE or FALSE")
  expect_error(vondra::pbinom(1, 5, 1, prob_denom = 0),
               "'prob_denom' must be a single positive finite number")
  expect_error(vondra::pbinom(1, 5, 1, prob_denom = c(2, 3)),
               "'prob_denom' must be a single positive finite number")
  expect_identical(vondra::dbinom(1, 5, 0.5, log = 1), vondra::dbinom(1, 5, 0.5, log = TRUE))
})

test_that("the differences from stats listed in the help pages hold", {
  cases <- list(
    # call, our value, our warnings, stats' value
    list(quote(dbinom(1 + 1e-8, 4, 0.5)), 0, "non-integer x = 1.0000000099999999", 0.25),
    list(quote(dbinom(2, 5 + 1e-8, 0.5)), NaN, "NaNs produced", 0.3125),
    list(quote(dbinom(2, Inf, 0.3)), 0, character(), NaN),
    list(quote(pbinom(3, 5.5, 0.5)), NaN, c("non-integer x = 5.5", "NaNs produced"), NaN),
    list(quote(dhyper(2.5, 5, 5, 5)), NaN, c("non-integer x = 2.5", "NaNs produced"), 0),
    list(quote(dhyper(2, 5 + 1e-8, 4, 3)), NaN, "NaNs produced", 10 / 21),
    list(quote(ppois(Inf, Inf)), 0, character(), 1))
  for (cs in cases) {
    ours <- with_warnings(eval(cs[[1]], asNamespace("vondra")))
    expect_identical(ours$value, cs[[2]], label = deparse1(cs[[1]]))
    expect_identical(ours$warnings, cs[[3]], label = deparse1(cs[[1]]))
    theirs <- suppressWarnings(eval(cs[[1]], asNamespace("stats")))
    expect_equal(theirs, cs[[4]], tolerance = 1e-15, label = deparse1(cs[[1]]))
  }
  expect_error(vondra::dhyper(1, Inf, 4, 3), "m+n values > DBL_MAX not supported",
               fixed = TRUE)
  expect_error(vondra::dbinom(1, 4, 0.5, log = NA), "'log' must be TRUE or FALSE")
})
