# Agreement with stats at random small parameters, where stats is exact or
# close to it: thousands of points per function against the exact references
# of tools/gen_stats_agreement_fixtures.py.  Each reference is a pair
# (hi, lo): hi is the double nearest to the exact value, lo the double
# nearest to the rest, so that of two doubles the closer one can be told.

read_agreement_fixture <- function(name) {
  raw <- utils::read.csv(test_path("fixtures", name), colClasses = "character",
                         comment.char = "#")
  as.data.frame(lapply(raw, function(v)
    if (all(grepl("^[a-z]+$", v))) v else as.numeric(v)))
}

# `ours` is within `tol` ulps of the exact value, the same double as
# `theirs` wherever `theirs` is the nearest double, and nowhere farther from
# the exact value than `theirs`.  Returns how often stats was the nearest.
expect_agrees_or_closer <- function(ours, theirs, hi, lo, tol = 1, label = "") {
  err <- ulps(ours, hi)
  w <- which.max(err)
  expect_lte(max(err), tol, label = sprintf("%s: worst at %d, %a against %a",
                                            label, w, ours[w], hi[w]))
  right <- which(theirs == hi)
  expect_identical(ours[right], theirs[right], label = label)
  # distances to the exact value hi + lo; ours - hi and theirs - hi are
  # exact where either is within a factor 2 of hi, and the subtraction of lo
  # keeps their order
  farther <- which(ours != theirs &
                   abs((ours - hi) - lo) > abs((theirs - hi) - lo))
  expect_identical(farther, integer(0), label = paste(label, "farther than stats"))
  invisible(length(right))
}

# The density and the distribution function on both tails and both scales.
check_law <- function(fun, ours_fun, theirs_fun, args, ref, label) {
  right <- 0
  for (cs in list(list("d", FALSE), list("logd", TRUE))) {
    if (fun != "d") break
    right <- right + expect_agrees_or_closer(
      do.call(ours_fun, c(args, list(log = cs[[2]]))),
      do.call(theirs_fun, c(args, list(log = cs[[2]]))),
      ref[[paste0(cs[[1]], "_hi")]], ref[[paste0(cs[[1]], "_lo")]],
      label = paste(label, cs[[1]]))
  }
  if (fun == "p") for (lower in c(TRUE, FALSE)) for (lg in c(FALSE, TRUE)) {
    col <- paste0(if (lg) "log" else "", if (lower) "lower" else "upper")
    right <- right + expect_agrees_or_closer(
      do.call(ours_fun, c(args, list(lower.tail = lower, log.p = lg))),
      do.call(theirs_fun, c(args, list(lower.tail = lower, log.p = lg))),
      ref[[paste0(col, "_hi")]], ref[[paste0(col, "_lo")]],
      label = paste(label, col))
  }
  right
}

# Quantiles: the exact inversion (where no tail is within 1e-9 of the
# target, so that no fuzz decides) and the result of stats, on both tails
# and both scales.
check_quantiles <- function(ours_fun, theirs_fun, args, ref, label) {
  ok <- ref$amb == 0
  expect_gt(sum(ok), 0.9 * nrow(ref))
  for (cs in list(list("qlo", "p", TRUE, FALSE), list("qup", "p", FALSE, FALSE),
                  list("qlog", "lp", TRUE, TRUE), list("qlogup", "lp", FALSE, TRUE))) {
    a <- c(list(ref[[cs[[2]]]]), args, list(lower.tail = cs[[3]], log.p = cs[[4]]))
    ours <- do.call(ours_fun, a)
    expect_identical(ours[ok], ref[[cs[[1]]]][ok], label = paste(label, cs[[1]]))
    expect_identical(ours, do.call(theirs_fun, a), label = paste(label, cs[[1]], "stats"))
  }
}

test_that("binomial: 3000 random points agree with stats, or are closer to the exact value", {
  b <- read_agreement_fixture("agree_binom.csv")
  args <- list(b$x, b$size, b$prob)
  right <- check_law("d", vondra::dbinom, stats::dbinom, args, b, "dbinom") +
    check_law("p", vondra::pbinom, stats::pbinom, args, b, "pbinom")
  expect_gt(right, 3000)   # stats is the nearest double at many points
  check_quantiles(vondra::qbinom, stats::qbinom, list(b$size, b$prob), b, "qbinom")
})

test_that("hypergeometric: 3000 random points agree with stats, or are closer to the exact value", {
  h <- read_agreement_fixture("agree_hyper.csv")
  args <- list(h$x, h$m, h$n, h$k)
  right <- check_law("d", vondra::dhyper, stats::dhyper, args, h, "dhyper") +
    check_law("p", vondra::phyper, stats::phyper, args, h, "phyper")
  expect_gt(right, 3000)
  check_quantiles(vondra::qhyper, stats::qhyper, list(h$m, h$n, h$k), h, "qhyper")
})

test_that("Poisson: 3000 random points agree with stats, or are closer to the exact value", {
  p <- read_agreement_fixture("agree_pois.csv")
  right <- check_law("p", vondra::ppois, stats::ppois, list(p$q, p$lambda), p,
                     "ppois")
  expect_gt(right, 3000)
})

# The tests: every element of the result equals that of stats except the
# p-value, which is within a few dozen ulps of the exact minimum-likelihood
# p-value (its logarithm within a few ulps), and the printed result is that
# of stats with our p-value (and, for 2 x 2 tables, our estimate and
# interval, which stats finds by root finding to about 1e-4).
check_tests <- function(ours, theirs, ref, tol, label, root_found = character()) {
  for (el in setdiff(names(theirs[[1]]), c("p.value", root_found)))
    expect_identical(lapply(ours, `[[`, el), lapply(theirs, `[[`, el),
                     label = paste(label, el))
  p <- vapply(ours, `[[`, 0, "p.value")
  expect_lte(max(ulps(p, ref$p_hi)), tol, label = paste(label, "p-value"))
  lp <- vapply(ours, `[[`, 0, "log.p.value")
  small <- ref$p_hi < 0.5
  expect_lte(max(abs(lp[small] - log(ref$p_hi[small])) /
                 abs(log(ref$p_hi[small]))), 4 * 2^-52,
             label = paste(label, "log p-value"))
  expect_equal(lp[!small], log(p[!small]), tolerance = 1e-14,
               label = paste(label, "log p-value near 1"))
  same_print <- vapply(seq_along(ours), function(i) {
    s <- theirs[[i]]
    s$p.value <- unname(ours[[i]]$p.value)
    for (el in root_found) s[[el]] <- ours[[i]][[el]]
    identical(utils::capture.output(print(ours[[i]])),
              utils::capture.output(print(s)))
  }, TRUE)
  expect_true(all(same_print), label = paste(label, "printed like stats"))
  p
}

test_that("binom_test, poisson_test and fisher_test at 2500 random points: stats' results with exact p-values", {
  ref <- read_agreement_fixture("agree_tests.csv")
  b <- ref[ref$kind == "binom", ]
  ours <- lapply(seq_len(nrow(b)), function(i) binom_test(b$a[i], b$b[i], b$prob[i]))
  theirs <- lapply(seq_len(nrow(b)), function(i)
    stats::binom.test(b$a[i], b$b[i], b$prob[i]))
  # the p-value is S exp(ln P[x]); its error grows with |ln p| (43 ulps seen
  # at p = 1e-77)
  check_tests(ours, theirs, b, 64, "binom_test")
  mid <- vapply(seq_len(nrow(b)), function(i)
    binom_test(b$a[i], b$b[i], b$prob[i], midp = TRUE)$p.value, 0)
  expect_lte(max(ulps(mid, b$pmid_hi)), 64)

  po <- ref[ref$kind == "pois", ]
  ours <- lapply(seq_len(nrow(po)), function(i)
    poisson_test(po$a[i], po$T[i], po$prob[i]))
  theirs <- lapply(seq_len(nrow(po)), function(i)
    stats::poisson.test(po$a[i], po$T[i], po$prob[i]))
  check_tests(ours, theirs, po, 16, "poisson_test")
  mid <- vapply(seq_len(nrow(po)), function(i)
    poisson_test(po$a[i], po$T[i], po$prob[i], midp = TRUE)$p.value, 0)
  expect_lte(max(ulps(mid, po$pmid_hi)), 16)

  f <- ref[ref$kind == "fisher", ]
  tab <- function(i) matrix(c(f$a[i], f$c[i], f$b[i], f$d[i]), 2)
  ours <- lapply(seq_len(nrow(f)), function(i) fisher_test(tab(i)))
  theirs <- lapply(seq_len(nrow(f)), function(i) stats::fisher.test(tab(i)))
  p <- check_tests(ours, theirs, f, 8, "fisher_test",
                   root_found = c("estimate", "conf.int"))
  # the exact p-values of fisher_test_2x2 are those of fisher_test
  expect_identical(fisher_test_2x2(f$a, f$b, f$c, f$d), p)
  expect_lte(max(ulps(fisher_test_2x2(f$a, f$b, f$c, f$d, midp = TRUE),
                      f$pmid_hi)), 8)
  # stats' estimates are close to ours (a table at the end of its support
  # has the estimate 0 or Inf in both; one with an empty row or column, whose
  # support is a single point, is left out: its estimate is 1 here, 0 there)
  one_point <- pmin(f$a + f$b, f$a + f$c) == pmax(0, f$a - f$d)
  est <- vapply(ours, function(r) unname(r$estimate), 0)[!one_point]
  est_s <- vapply(theirs, function(r) unname(r$estimate), 0)[!one_point]
  inner <- is.finite(est) & est > 0
  expect_identical(est[!inner], est_s[!inner])
  expect_equal(est[inner], est_s[inner], tolerance = 1e-3)
})
