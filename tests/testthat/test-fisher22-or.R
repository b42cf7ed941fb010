# fisher22_1sided_pval_ex, fisher22_2sided_pval_ex, odds_ratio_22 and
# odds_ratio_ci_22: the 2x2 tests under a given odds ratio, the conditional
# odds-ratio estimate and its exact interval, against the references of
# tools/gen_fisher22_or_fixtures.py (exact integer arithmetic for totals up
# to 3000, mpmath beyond; the estimate and the limits by mpmath root finding
# at 110 digits) and against stats::fisher.test where it is exact.

reference <- local({
  path <- test_path("fixtures", "fisher22_or_reference.csv")
  x <- utils::read.csv(path, comment.char = "#", colClasses = "character")
  for (col in setdiff(names(x), c("file", "kind"))) x[[col]] <- as.numeric(x[[col]])
  x
})
tails <- reference[reference$file == "tails", ]
odds <- reference[reference$file == "odds", ]

rel_error <- function(got, want) {
  big <- want > 1e-300
  expect_true(all(got[want == 0] == 0))
  if (!any(big)) return(0)
  max(abs(got[big] - want[big]) / want[big])
}
log_error <- function(got, want) {
  same <- got == want
  max(c(0, abs(got[!same] - want[!same]) / pmax(1, abs(want[!same]))))
}
worst_at <- function(ref, got, want) {
  i <- which.max(abs(got - want) / pmax(abs(want), 1e-300))
  sprintf("worst at (%.17g, %.17g, %.17g, %.17g) psi %.17g / %.17g: %.17g vs %.17g",
          ref$a[i], ref$b[i], ref$c[i], ref$d[i], ref$p[i], ref$q[i], got[i], want[i])
}
each_row <- function(ref, f) vapply(seq_len(nrow(ref)), function(i) f(ref[i, ]), numeric(1))

test_that("one-sided tails agree with the exact and mpmath references", {
  expect_gt(nrow(tails), 400)
  for (side in c(TRUE, FALSE)) for (midp in c(FALSE, TRUE)) for (log_p in c(FALSE, TRUE)) {
    col <- paste0(if (log_p) "log_" else "", if (side) "lower" else "upper",
                  if (midp) "_mid" else "")
    got <- each_row(tails, function(r)
      fisher22_1sided_pval_ex(r$a, r$b, r$c, r$d, r$psi, side, midp, log_p))
    want <- tails[[col]]
    err <- if (log_p) log_error(got, want) else rel_error(got, want)
    expect_lte(err, 1e-13, label = paste(col, worst_at(tails, got, want)))
  }
})

test_that("two-sided p-values agree with the references, ties decided exactly", {
  expect_gt(sum(tails$ties > 0), 50)
  for (midp in c(FALSE, TRUE)) for (log_p in c(FALSE, TRUE)) {
    col <- paste0(if (log_p) "log_" else "", "two", if (midp) "_mid" else "")
    got <- each_row(tails, function(r)
      fisher22_2sided_pval_ex(r$a, r$b, r$c, r$d, r$p, midp, log_p,
                              odds_ratio_denom = r$q))
    want <- tails[[col]]
    err <- if (log_p) log_error(got, want) else rel_error(got, want)
    expect_lte(err, 1e-14, label = paste(col, worst_at(tails, got, want)))
  }
})

test_that("the estimate and both limits agree with high-precision roots", {
  expect_gt(nrow(odds), 50)
  est <- each_row(odds, function(r) odds_ratio_22(r$a, r$b, r$c, r$d))
  ci <- t(vapply(seq_len(nrow(odds)), function(i) {
    r <- odds[i, ]
    odds_ratio_ci_22(r$a, r$b, r$c, r$d, r$alpha_lower, 1 - r$alpha_upper)
  }, numeric(2)))
  rel <- function(got, want) {
    same <- got == want
    max(c(0, abs(got[!same] - want[!same]) / want[!same]))
  }
  expect_lte(rel(est, odds$estimate), 1e-7)
  expect_lte(rel(ci[, 1], odds$lower_limit), 1e-7)
  expect_lte(rel(ci[, 2], odds$upper_limit), 1e-7)
})

test_that("an odds ratio of 1 reproduces fisher22_2sided_pval", {
  set.seed(8)
  for (i in 1:300) {
    x <- rpois(4, sample(c(2, 20, 500, 1e5), 1))
    for (midp in c(FALSE, TRUE)) for (log_p in c(FALSE, TRUE)) {
      want <- fisher22_2sided_pval(x[1], x[2], x[3], x[4], midp, log_p)
      got <- fisher22_2sided_pval_ex(x[1], x[2], x[3], x[4], 1, midp, log_p)
      expect_lte(abs(got - want), 1e-14 * max(1, abs(want)),
                 label = paste(c(x, midp, log_p), collapse = " "))
    }
  }
})

test_that("the tests match stats::fisher.test where it is exact", {
  # fisher.test counts the tables within a relative 1e-7 of the observed
  # probability as equally probable: compare only rows whose nearest
  # near-tie is further away, and p-values of ordinary size.
  ref <- tails[tails$kind == "exact" & tails$gap > 1e-5 & tails$two > 1e-200 &
                 tails$p / tails$q > 1e-6 & tails$p / tails$q < 1e6, ]
  ref <- ref[seq(1, nrow(ref), length.out = min(nrow(ref), 150)), ]
  for (i in seq_len(nrow(ref))) {
    r <- ref[i, ]
    m <- matrix(c(r$a, r$c, r$b, r$d), 2)
    psi <- r$p / r$q
    lab <- paste(r$a, r$b, r$c, r$d, psi)
    expect_equal(fisher22_2sided_pval_ex(r$a, r$b, r$c, r$d, psi),
                 stats::fisher.test(m, or = psi)$p.value, tolerance = 1e-10, label = lab)
    expect_equal(fisher22_1sided_pval_ex(r$a, r$b, r$c, r$d, psi, side = TRUE),
                 stats::fisher.test(m, or = psi, alternative = "less")$p.value,
                 tolerance = 1e-10, label = lab)
    expect_equal(fisher22_1sided_pval_ex(r$a, r$b, r$c, r$d, psi, side = FALSE),
                 stats::fisher.test(m, or = psi, alternative = "greater")$p.value,
                 tolerance = 1e-10, label = lab)
  }
  # Its estimate and interval come from uniroot at a tolerance of about
  # 1e-4; they agree to that.
  for (x in list(c(3, 1, 1, 3), c(12, 5, 7, 15), c(40, 60, 55, 30), c(1, 9, 8, 2))) {
    m <- matrix(x[c(1, 3, 2, 4)], 2)
    ft <- stats::fisher.test(m)
    expect_equal(odds_ratio_22(x[1], x[2], x[3], x[4]), unname(ft$estimate),
                 tolerance = 1e-3)
    expect_equal(odds_ratio_ci_22(x[1], x[2], x[3], x[4]), as.numeric(ft$conf.int),
                 tolerance = 1e-2)
  }
})

test_that("the interval is c(lower, upper) around the estimate, with the ends of the line", {
  ci <- odds_ratio_ci_22(5, 5, 5, 5)
  expect_length(ci, 2)
  expect_lt(ci[1], 1)
  expect_gt(ci[2], 1)
  expect_equal(ci[1], 1 / ci[2], tolerance = 1e-14)
  expect_equal(odds_ratio_22(5, 5, 5, 5), 1, tolerance = 2^-24)
  expect_identical(odds_ratio_22(0, 5, 5, 0), 0)
  expect_identical(odds_ratio_22(5, 0, 0, 5), Inf)
  expect_identical(odds_ratio_22(0, 0, 3, 4), 1)
  expect_identical(odds_ratio_ci_22(0, 5, 5, 0)[1], 0)
  expect_identical(odds_ratio_ci_22(5, 0, 0, 5)[2], Inf)
  # A zero row or column sum: no information, every odds ratio fits.
  for (x in list(c(0, 0, 3, 4), c(3, 4, 0, 0), c(0, 3, 0, 4), c(3, 0, 4, 0)))
    expect_identical(odds_ratio_ci_22(x[1], x[2], x[3], x[4]), c(0, Inf))
  # One-sided intervals, and levels within 2^-24 of 0 or 1.
  expect_identical(odds_ratio_ci_22(3, 1, 1, 3, 0.05, 1)[2], Inf)
  expect_identical(odds_ratio_ci_22(3, 1, 1, 3, 0, 0.95)[1], 0)
  expect_identical(odds_ratio_ci_22(3, 1, 1, 3, 0.05, 1 - 2^-25)[2], Inf)
  est <- odds_ratio_22(12, 5, 7, 15)
  ci <- odds_ratio_ci_22(12, 5, 7, 15)
  expect_true(ci[1] < est && est < ci[2])
})

test_that("the mid-p forms and both scales fit together", {
  # lower + upper - P(X = a) = 1, and the mid forms add up to 1.
  lo <- fisher22_1sided_pval_ex(7, 3, 2, 9, 0.7, side = TRUE, midp = TRUE)
  up <- fisher22_1sided_pval_ex(7, 3, 2, 9, 0.7, side = FALSE, midp = TRUE)
  expect_equal(lo + up, 1, tolerance = 1e-15)
  expect_equal(exp(fisher22_2sided_pval_ex(7, 3, 2, 9, 0.7, log_p = TRUE)),
               fisher22_2sided_pval_ex(7, 3, 2, 9, 0.7), tolerance = 1e-15)
  # Far tails underflow on the plain scale and stay finite on the log scale.
  expect_identical(fisher22_1sided_pval_ex(0, 5000, 5000, 0, 3), 0)
  expect_lt(fisher22_1sided_pval_ex(0, 5000, 5000, 0, 3, log_p = TRUE), -1e4)
  expect_lt(fisher22_2sided_pval_ex(0, 5000, 5000, 0, 9, log_p = TRUE,
                                    odds_ratio_denom = 3), -1e4)
})

test_that("odds ratios that are zero, negative, infinite or missing stop both tests", {
  bad <- c(0, -1, Inf, -Inf, NA, NaN)
  for (psi in bad) {
    expect_error(fisher22_1sided_pval_ex(3, 1, 1, 3, psi), "odds_ratio must be positive and finite",
                 fixed = TRUE)
    expect_error(fisher22_2sided_pval_ex(3, 1, 1, 3, psi),
                 "odds_ratio and odds_ratio_denom must be positive and finite", fixed = TRUE)
    expect_error(fisher22_2sided_pval_ex(3, 1, 1, 3, 2, odds_ratio_denom = psi),
                 "odds_ratio and odds_ratio_denom must be positive and finite", fixed = TRUE)
  }
  expect_error(fisher22_2sided_pval_ex(3, 1, 1, 3, 1e300, odds_ratio_denom = 1e-300),
               "odds_ratio / odds_ratio_denom must be positive and finite", fixed = TRUE)
  expect_error(fisher22_2sided_pval_ex(3, 1, 1, 3, 1e-300, odds_ratio_denom = 1e300),
               "odds_ratio / odds_ratio_denom must be positive and finite", fixed = TRUE)
  range_msg <- "odds ratios outside [2^-1022, 2^1022] not currently supported"
  for (psi in c(2^-1023, 1e-320, 2^1022 * 1.5, .Machine$double.xmax)) {
    expect_error(fisher22_1sided_pval_ex(3, 1, 1, 3, psi), range_msg, fixed = TRUE)
    expect_error(fisher22_2sided_pval_ex(3, 1, 1, 3, psi), range_msg, fixed = TRUE)
  }
  expect_error(fisher22_2sided_pval_ex(3, 1, 1, 3, 1e-300, odds_ratio_denom = 1e10),
               range_msg, fixed = TRUE)
  # The ends of the range are served.
  for (psi in c(2^-1022, 2^1022)) {
    expect_true(is.finite(fisher22_1sided_pval_ex(3, 1, 1, 3, psi, log_p = TRUE)))
    expect_true(is.finite(fisher22_2sided_pval_ex(3, 1, 1, 3, psi, log_p = TRUE)))
  }
})

test_that("tables out of range and bad levels stop every entry function", {
  calls <- list(
    function(a, b, c, d) fisher22_1sided_pval_ex(a, b, c, d, 2),
    function(a, b, c, d) fisher22_2sided_pval_ex(a, b, c, d, 2),
    function(a, b, c, d) odds_ratio_22(a, b, c, d),
    function(a, b, c, d) odds_ratio_ci_22(a, b, c, d))
  for (f in calls) {
    expect_error(f(2^51, 2^51, 0, 0),
                 "problem instance too large (2x2 table entries must sum to less than 2^52)",
                 fixed = TRUE)
    expect_error(f(Inf, 1, 1, 1), "problem instance too large", fixed = TRUE)
    for (bad in c(-1, NA, NaN))
      expect_error(f(3, bad, 1, 3), "2x2 table entries must be non-negative and not NA",
                   fixed = TRUE)
  }
  for (lv in list(c(NA, 0.975), c(0.025, NaN), c(-0.1, 0.975), c(0.025, 1.5)))
    expect_error(odds_ratio_ci_22(3, 1, 1, 3, lv[1], lv[2]),
                 "lower_level and upper_level must lie in [0, 1]", fixed = TRUE)
  # Fractional cells are truncated, as in fisher22_2sided_pval.
  expect_identical(fisher22_2sided_pval_ex(3.7, 1.2, 1.9, 3.01, 2),
                   fisher22_2sided_pval_ex(3, 1, 1, 3, 2))
})
