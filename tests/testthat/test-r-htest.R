# The exact tests of the R interface: htest objects shaped and printed like
# those of stats, exact p-values with their logarithms, the vectorised 2x2
# test, and the argument checks.

# The output of print() for a test result.
printed <- function(x) utils::capture.output(print(x))

# A result of ours equals stats' apart from its class, its log p-value and a
# p-value that may differ in the last bits (stats sums rounded densities).
# The elements named in `root_found` (stats finds them by root finding, to
# about 1e-4) are compared loosely, and the printed output with stats' values
# of them replaced by ours.
expect_like_stats <- function(ours, theirs, tol = 1e-12, root_found = character()) {
  expect_s3_class(ours, c("vondra_htest", "htest"), exact = TRUE)
  expect_identical(setdiff(names(ours), "log.p.value"), names(theirs))
  for (el in setdiff(names(theirs), "p.value"))
    expect_equal(ours[[el]], theirs[[el]],
                 tolerance = if (el %in% root_found) 1e-2 else 1e-12, label = el)
  expect_equal(ours$p.value, theirs$p.value, tolerance = tol)
  expect_equal(ours$log.p.value, log(ours$p.value), tolerance = 1e-13)
  for (el in root_found) theirs[[el]][] <- ours[[el]]
  expect_identical(printed(ours), printed(theirs))
}

# The conditional maximum-likelihood estimate of the odds ratio of the table
# (a, b; c, d) and its exact conditional limits, found here independently by
# root finding in log psi on the support of X11, to about 1e-13.
or_reference <- function(a, b, c, d, conf.level = 0.95, alternative = "two.sided") {
  m <- a + c; n <- b + d; k <- a + b
  s <- max(0, k - n):min(k, m)
  lc <- lchoose(m, s) + lchoose(n, k - s)
  dn <- function(lp) { l <- lc + lp * s; w <- exp(l - max(l)); w / sum(w) }
  root <- function(f) exp(stats::uniroot(f, c(-60, 60), tol = 1e-14)$root)
  mle <- if (a == min(s)) 0 else if (a == max(s)) Inf else
    root(function(lp) sum(s * dn(lp)) - a)
  lower_at <- function(alpha) if (a == min(s)) 0 else
    root(function(lp) sum(dn(lp)[s >= a]) - alpha)
  upper_at <- function(alpha) if (a == max(s)) Inf else
    root(function(lp) sum(dn(lp)[s <= a]) - alpha)
  alpha <- 1 - conf.level
  ci <- switch(alternative,
    two.sided = c(lower_at(alpha / 2), upper_at(alpha / 2)),
    less = c(0, upper_at(alpha)), greater = c(lower_at(alpha), Inf))
  list(mle = mle, ci = ci)
}

test_that("binom_test is binom.test with exact p-values", {
  cases <- list(list(682, 925, 0.75), list(c(682, 243), NULL, 0.75),
                list(3, 10, 0.5), list(0, 10, 0.3), list(10, 10, 0.3),
                list(7, 20, 0.1), list(1, 1000, 0.001))
  for (cs in cases) for (alt in c("two.sided", "less", "greater")) {
    args <- list(cs[[1]], cs[[2]], cs[[3]], alternative = alt, conf.level = 0.9)
    if (is.null(cs[[2]])) args[[2]] <- NULL
    expect_like_stats(do.call(binom_test, args), do.call(stats::binom.test, args))
  }
})

test_that("binom_test: exact minimum-likelihood p-values, ties included", {
  skip_if_not_installed("gmp")
  skip_if_not_installed("Rmpfr")
  # exact rationals: every count whose probability does not exceed that of x
  exact_two_sided <- function(x, n, p, midp) {
    k <- 0:n
    d <- gmp::chooseZ(n, k) * p^k * (1 - p)^(n - k)
    at_most <- d <= d[x + 1]
    tie <- d == d[x + 1]
    s <- sum(d[at_most]) - if (midp) sum(d[tie]) / 2 else 0
    Rmpfr::mpfr(s, exact_prec)
  }
  set.seed(17)
  for (rep in 1:60) {
    n <- sample(1:40, 1)
    x <- sample(0:n, 1)
    pq <- if (rep %% 3 == 0) c(1, 2) else if (rep %% 3 == 1) c(1, 4) else c(sample(1:9, 1), 10)
    p <- gmp::as.bigq(pq[1], pq[2])
    for (midp in c(FALSE, TRUE)) {
      ref <- exact_two_sided(x, n, p, midp)
      got <- binom_test(x, n, pq[1], midp = midp, prob_denom = pq[2])
      # a few units in the last place of the p-value, on both scales (up
      # to 14 ulps seen in 600 random calls with denominators up to 12)
      expect_lte(ulps(got$p.value, nearest(ref)), 16)
      expect_lte(abs(got$log.p.value - nearest(log(ref))),
                 8 * 2^-53 * max(1, abs(nearest(log(ref)))))
    }
  }
  # with p = 1/2 the counts x and n - x are exactly as probable: 2 P[X <= 3]
  # = 352/1024, and half of the two ties off for the mid-p-value
  expect_lte(ulps(binom_test(3, 10)$p.value, 352 / 1024), 2)
  expect_lte(ulps(binom_test(3, 10, midp = TRUE)$p.value, 232 / 1024), 2)
  # p = 1/2 + 1.25e-9 makes 15 more probable than 5 by a factor 1 + 5e-8:
  # not counted here, counted by stats' relative tolerance 1e-7
  p <- 0.5 + 1.25e-9
  expect_equal(binom_test(5, 20, p)$p.value,
               vondra::pbinom(5, 20, p) + vondra::pbinom(15, 20, p, lower.tail = FALSE),
               tolerance = 1e-14)
  expect_equal(stats::binom.test(5, 20, p)$p.value,
               vondra::pbinom(5, 20, p) + vondra::pbinom(14, 20, p, lower.tail = FALSE),
               tolerance = 1e-12)
})

test_that("p-values below the double range are carried as logarithms and printed in full", {
  b <- binom_test(0, 5000)          # 2^-4999: counts 0 and 5000 tie
  expect_identical(b$p.value, 0)
  expect_equal(b$log.p.value, -4999 * log(2), tolerance = 1e-15)
  out <- printed(b)
  expect_true(any(grepl("p-value = 1.416e-1505", out, fixed = TRUE)))
  expect_false(any(grepl("p-value < 2.2e-16", out, fixed = TRUE)))
})

test_that("the printed p-value below the double range has the digits of stats' format", {
  x <- structure(list(statistic = c(`number of events` = 0), p.value = 0,
                      log.p.value = -1000, method = "Exact Poisson test",
                      data.name = "0"),
                 class = c("vondra_htest", "htest"))
  # e^-1000 = 5.075958897549456e-435
  expect_true(any(grepl("p-value = 5.076e-435", printed(x), fixed = TRUE)))
  expect_true(any(grepl("p-value = 5.075959e-435",
                        utils::capture.output(print(x, digits = 10)), fixed = TRUE)))
  x$log.p.value <- -log(10) * 400   # 1e-400 exactly: no "10e-401"
  expect_true(any(grepl("p-value = 1e-400", printed(x), fixed = TRUE)))
  # p-values in the double range print exactly as stats prints them
  x$p.value <- 1e-20
  x$log.p.value <- log(1e-20)
  y <- x
  class(y) <- "htest"
  expect_identical(printed(x), printed(y))
})

test_that("poisson_test is poisson.test with exact p-values", {
  cases <- list(list(137, 24.19893, 1), list(10, 3, 2), list(0, 2, 1),
                list(5, 1, 5), list(c(11, 23), c(800, 3011), 1),
                list(c(11, 23), c(800, 3011), 2.5), list(c(0, 4), 1, 1))
  for (cs in cases) for (alt in c("two.sided", "less", "greater")) {
    args <- list(cs[[1]], cs[[2]], cs[[3]], alternative = alt, conf.level = 0.99)
    expect_like_stats(do.call(poisson_test, args),
                      do.call(stats::poisson.test, args), tol = 1e-10)
  }
  # one sample: the p-values of the exact Poisson test entries
  expect_identical(poisson_test(10, 3, 2)$p.value, poisson_2sided_pval(10, 2, 3))
  expect_identical(poisson_test(10, 3, 2, "g", midp = TRUE)$log.p.value,
                   poisson_1sided_pval(10, 2, 3, TRUE, TRUE, TRUE))
  p0 <- poisson_test(0, T = 1000, alternative = "less")   # e^-1000
  expect_identical(p0$p.value, 0)
  expect_equal(p0$log.p.value, -1000, tolerance = 1e-15)
  expect_true(any(grepl("p-value = 5.076e-435", printed(p0), fixed = TRUE)))
})

test_that("fisher_test(matrix(c(3, 1, 1, 3), 2)) prints like stats::fisher.test", {
  x <- matrix(c(3, 1, 1, 3), 2)
  ours <- fisher_test(x)
  theirs <- stats::fisher.test(x)
  # the estimate and the limits are exact here, stats' to about 1e-5
  ref <- or_reference(3, 1, 1, 3)
  expect_equal(unname(ours$estimate), ref$mle, tolerance = 1e-12)
  expect_equal(as.vector(ours$conf.int), ref$ci, tolerance = 1e-12)
  expect_like_stats(ours, theirs, tol = 1e-14, root_found = c("estimate", "conf.int"))
  tab <- matrix(c(3, 1, 1, 3), 2, dimnames = list(Guess = c("Milk", "Tea"),
                                                   Truth = c("Milk", "Tea")))
  for (alt in c("two.sided", "less", "greater"))
    expect_like_stats(fisher_test(tab, alternative = alt),
                      stats::fisher.test(tab, alternative = alt), tol = 1e-10,
                      root_found = c("estimate", "conf.int"))
})

test_that("2x2 tables: p-values of stats, exact estimate and interval, also under another odds ratio", {
  tables <- list(c(3, 1, 1, 3), c(10, 2, 3, 15), c(0, 5, 5, 5), c(5, 0, 5, 5),
                 c(20, 14, 8, 30), c(1, 9, 11, 3))
  for (cells in tables) for (alt in c("two.sided", "less", "greater")) {
    ref <- or_reference(cells[1], cells[3], cells[2], cells[4], 0.9, alt)
    for (or in c(1, 0.5, 3)) {
      x <- matrix(cells, 2)
      ours <- fisher_test(x, or = or, alternative = alt, conf.level = 0.9)
      theirs <- stats::fisher.test(x, or = or, alternative = alt, conf.level = 0.9)
      expect_equal(ours$p.value, theirs$p.value, tolerance = 1e-9)
      expect_equal(unname(ours$estimate), ref$mle, tolerance = 1e-10)
      expect_equal(as.vector(ours$conf.int), ref$ci, tolerance = 1e-10)
      expect_equal(ours$conf.int, theirs$conf.int, tolerance = 1e-2)
    }
  }
  # the one-point distribution of a table with an empty row
  e <- fisher_test(matrix(c(0, 3, 0, 4), 2))
  expect_identical(e$p.value, 1)
  expect_identical(as.vector(e$conf.int), c(0, Inf))
})

test_that("2x2 p-values are exact and match fisher_test_2x2", {
  ref <- utils::read.csv(test_path("fixtures", "fisher22_reference.csv"),
                         comment.char = "#", colClasses = "character")
  num <- c("a", "b", "c", "d", "p", "p_mid", "log_p", "log_p_mid")
  ref[num] <- lapply(ref[num], as.numeric)
  ref <- ref[ref$a + ref$b + ref$c + ref$d < 2^31, ]
  ref <- ref[seq(1, nrow(ref), length.out = min(nrow(ref), 3000)), ]
  for (midp in c(FALSE, TRUE)) for (lg in c(FALSE, TRUE)) {
    col <- paste0(if (lg) "log_p" else "p", if (midp) "_mid" else "")
    got <- fisher_test_2x2(ref$a, ref$b, ref$c, ref$d, midp = midp, log.p = lg)
    expect_identical(got, vapply(seq_len(nrow(ref)), function(i)
      fisher22_2sided_pval(ref$a[i], ref$b[i], ref$c[i], ref$d[i], midp, lg), 0))
    expect_lte(stats::quantile(ulps(got, ref[[col]]), 0.99), 8, label = col)
  }
  # a few tables through the htest interface
  for (i in c(1, 50, 500)) {
    x <- matrix(c(ref$a[i], ref$c[i], ref$b[i], ref$d[i]), 2)
    f <- fisher_test(x, midp = TRUE)
    expect_identical(f$p.value, fisher_test_2x2(ref$a[i], ref$b[i], ref$c[i],
                                                ref$d[i], midp = TRUE))
  }
  # one-sided: the hypergeometric tails of X11, exact
  set.seed(9)
  cells <- matrix(sample(0:30, 400, TRUE), ncol = 4)
  a <- cells[, 1]; b <- cells[, 2]; c <- cells[, 3]; d <- cells[, 4]
  expect_identical(fisher_test_2x2(a, b, c, d, "less"),
                   vondra::phyper(a, a + c, b + d, a + b))
  expect_identical(fisher_test_2x2(a, b, c, d, "greater"),
                   vondra::phyper(a - 1, a + c, b + d, a + b, lower.tail = FALSE))
  expect_equal(fisher_test_2x2(a, b, c, d, "greater"),
               stats::phyper(a - 1, a + c, b + d, a + b, lower.tail = FALSE),
               tolerance = 1e-12)
  # recycling, attributes and missing cells
  expect_identical(fisher_test_2x2(c(x = 3, y = 1), 1, 1, 3),
                   c(x = fisher_test_2x2(3, 1, 1, 3), y = fisher_test_2x2(1, 1, 1, 3)))
  expect_identical(fisher_test_2x2(c(3, NA), 1, 1, 3), c(fisher_test_2x2(3, 1, 1, 3), NA))
  expect_identical(fisher_test_2x2(numeric(0), 1, 1, 3), numeric(0))
})

test_that("r x c tables: the exact p-value of stats where stats can solve them", {
  job <- matrix(c(1, 2, 1, 0, 3, 3, 6, 1, 10, 10, 14, 9, 6, 7, 12, 11), 4, 4)
  tables <- list(job[1:2, 1:3], job[1:3, ], job[, 1:3], job[1:2, ],
                 matrix(c(2, 7, 3, 1, 0, 4, 5, 2, 1, 6, 3, 3), 3),
                 matrix(c(12, 5, 7, 7, 5, 9, 4, 11), 2))
  for (x in tables) {
    if (min(dim(x)) == 3L && !vondra:::has_compiled("fisher3xk_test_pval")) next
    ours <- fisher_test(x)
    theirs <- stats::fisher.test(x)
    expect_equal(ours$p.value, theirs$p.value, tolerance = 1e-9)
    expect_identical(printed(ours), printed(theirs))
    expect_identical(fisher_test(t(x))$p.value, ours$p.value)
    expect_equal(ours$log.p.value, log(ours$p.value), tolerance = 1e-13)
  }
  # rows and columns of zeros change nothing
  x <- job[1:2, 1:3]
  expect_identical(fisher_test(cbind(x, 0))$p.value, fisher_test(x)$p.value)
  expect_identical(fisher_test(rbind(0, x, 0, 0))$p.value, fisher_test(x)$p.value)
  # two factors give the test of their table
  f1 <- factor(rep(c("a", "b"), c(14, 21)))
  f2 <- factor(c(rep(1:3, c(1, 3, 10)), rep(1:3, c(2, 3, 16))))
  expect_identical(fisher_test(f1, f2)$p.value, fisher_test(table(f1, f2))$p.value)
  expect_identical(fisher_test(f1, f2)$data.name, "f1 and f2")
  # the mid-p-value takes half of the observed table (and of its ties)
  mp <- fisher_test(x, midp = TRUE)
  expect_lt(mp$p.value, fisher_test(x)$p.value)
  expect_identical(mp$method, "Fisher's Exact Test for Count Data, mid-p")
})

test_that("r x c tables far in the tail keep their logarithm", {
  x <- matrix(c(1000, 0, 0, 1000, 0, 1000), 2)
  f <- fisher_test(x)
  expect_identical(f$p.value, 0)
  # P(observed) = 1000! 2000! / 3000!; the p-value sums at least it and at
  # most the 1001^2 tables of these margins, each at most as probable
  lp_obs <- lfactorial(1000) + lfactorial(2000) - lfactorial(3000)
  expect_gte(f$log.p.value, lp_obs)
  expect_lt(f$log.p.value, lp_obs + log(1001^2))
  expect_true(any(grepl("p-value = [0-9.]+e-8[0-9][0-9]", printed(f))))
})

test_that("tests check their arguments with the messages of stats", {
  expect_identical(binom_test(TRUE, 3)$p.value, binom_test(1, 3)$p.value)  # as stats
  expect_error(binom_test(-1, 10), "'x' must be nonnegative and integer")
  expect_error(binom_test(2.5, 10), "'x' must be nonnegative and integer")
  expect_error(binom_test(NA, 10), "'x' must be nonnegative and integer")
  expect_error(binom_test(Inf, 10), "'x' must be nonnegative and integer")
  expect_error(binom_test(11, 10), "'n' must be a positive integer >= 'x'")
  expect_error(binom_test(1:3), "incorrect length of 'x'")
  expect_error(binom_test(1, 10, p = 1.5), "'p' must be a single number between 0 and 1")
  expect_error(binom_test(1, 10, p = 2, prob_denom = 1), "between 0 and 1")
  expect_error(binom_test(1, 10, alternative = "both"), "'alternative' must be")
  expect_error(binom_test(1, 10, conf.level = 1), "'conf.level' must be a single number between 0 and 1")
  expect_error(binom_test(1, 10, midp = NA), "'midp' must be TRUE or FALSE")
  expect_error(poisson_test(-1), "'x' must be finite, nonnegative, and integer")
  expect_error(poisson_test(1, T = -1), "'T' must be nonnegative")
  expect_error(poisson_test(1:3, 1), "the case k > 2 is unimplemented")
  expect_error(poisson_test(1:2, 1:3), "'x' and 'T' have incompatible length")
  expect_error(poisson_test(1, r = -2), "'r' must be a single positive number")
  expect_error(fisher_test(matrix(1:3, 1)), "'x' must have at least 2 rows and columns")
  expect_error(fisher_test(matrix(c(1, -1, 2, 3), 2)), "all entries of 'x' must be nonnegative and finite")
  expect_error(fisher_test(matrix(c(1, NA, 2, 3), 2)), "all entries of 'x' must be nonnegative and finite")
  expect_error(fisher_test(matrix(c(1, Inf, 2, 3), 2)), "all entries of 'x' must be nonnegative and finite")
  expect_warning(fisher_test(matrix(c(1.2, 1, 2, 3, 4, 5), 2)),
                 "'x' has been rounded to integer")
  expect_error(fisher_test(1:3), "if 'x' is not a matrix, 'y' must be given")
  expect_error(fisher_test(1:3, 1:2), "'x' and 'y' must have the same length")
  expect_error(fisher_test(c(1, 1), c(1, 2)), "'x' and 'y' must have at least 2 levels")
  expect_error(fisher_test(matrix(1, 4, 4)),
               "Fisher's exact test is implemented for 2 x k, k x 2, 3 x k and k x 3 tables; this one is 4 x 4")
  expect_error(fisher_test(matrix(c(1, 2, 3, 4), 2), or = -1),
               "'or' must be a single number between 0 and Inf")
  expect_error(fisher_test(matrix(c(1, 2, 3, 4), 2), simulate.p.value = TRUE),
               "the p-value is always exact")
  expect_error(fisher_test(matrix(c(1, 2, 3, 4), 2), workspce = 1e6), "unused argument")
  expect_error(fisher_test(matrix(c(1, 2, 3, 4), 2), NULL, 2e5), "unused argument")
  expect_identical(fisher_test(matrix(1:6, 2), workspace = 2e7, B = 10)$p.value,
                   fisher_test(matrix(1:6, 2))$p.value)
  expect_warning(fisher_test(matrix(1:6, 2), alternative = "less"), "'alternative' is ignored")
  expect_error(fisher_test(matrix(c(2^31, 1, 1, 1, 1, 1), 2)), "must sum to less than 2\\^31")
  expect_error(fisher_test_2x2(-1, 1, 1, 1), "must be nonnegative, finite and integer")
  expect_error(fisher_test_2x2(1.5, 1, 1, 1), "must be nonnegative, finite and integer")
  expect_error(fisher_test_2x2("a", 1, 1, 1), "must be numeric")
  expect_error(fisher_test_2x2(2^52, 1, 1, 1), "must sum to less than 2\\^52")
})
