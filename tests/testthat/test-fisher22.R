# fisher22_2sided_pval: the two-sided Fisher exact test of a 2x2 table,
# against the exact references of tools/gen_fisher22_fixtures.py (rational
# arithmetic for small tables, mpmath at 100 digits with exact tie checks for
# large totals and far tails).
#
# Accuracy demanded: relative 1e-14 for p-values above 1e-300, and 1e-14
# relative to max(1, |log p|) on the log scale.

reference <- local({
  path <- test_path("fixtures", "fisher22_reference.csv")
  x <- utils::read.csv(path, comment.char = "#", colClasses = "character")
  num <- c("a", "b", "c", "d", "ties", "gap", "p", "p_mid", "log_p", "log_p_mid")
  for (col in num) x[[col]] <- as.numeric(x[[col]])
  x
})

# All four results of fisher22_2sided_pval for each row of a fixture.
compute_all <- function(ref) {
  one <- function(midp, log_p) {
    vapply(seq_len(nrow(ref)), function(i)
      fisher22_2sided_pval(ref$a[i], ref$b[i], ref$c[i], ref$d[i],
                           midp = midp, log_p = log_p), numeric(1))
  }
  list(p = one(FALSE, FALSE), p_mid = one(TRUE, FALSE),
       log_p = one(FALSE, TRUE), log_p_mid = one(TRUE, TRUE))
}

# Largest relative error over the rows where the reference is above 1e-300;
# below it the result must underflow like the reference (0 where it is 0).
plain_error <- function(got, want) {
  big <- want > 1e-300
  expect_true(all(got[want == 0] == 0))
  if (!any(big)) return(0)
  max(abs(got[big] - want[big]) / want[big])
}
log_error <- function(got, want) {
  same <- is.infinite(want) & got == want
  max(c(0, abs(got[!same] - want[!same]) / pmax(1, abs(want[!same]))))
}

describe_worst <- function(ref, got, want) {
  i <- which.max(abs(got - want) / pmax(abs(want), 1e-300))
  sprintf("worst at (%.17g, %.17g, %.17g, %.17g): %.17g vs %.17g",
          ref$a[i], ref$b[i], ref$c[i], ref$d[i], got[i], want[i])
}

test_that("every table with a total up to 20, and random ones up to 400, is exact", {
  ref <- reference[reference$kind == "exact", ]
  expect_gt(nrow(ref), 10000)
  got <- compute_all(ref)
  expect_lte(plain_error(got$p, ref$p), 1e-14,
             label = describe_worst(ref, got$p, ref$p))
  expect_lte(plain_error(got$p_mid, ref$p_mid), 1e-14,
             label = describe_worst(ref, got$p_mid, ref$p_mid))
  expect_lte(log_error(got$log_p, ref$log_p), 1e-14)
  expect_lte(log_error(got$log_p_mid, ref$log_p_mid), 1e-14)
})

test_that("exact ties count on either side of the mode, and mid-p halves each", {
  ref <- reference[reference$kind == "exact" & reference$ties > 0, ]
  r1 <- ref$a + ref$b
  c1 <- ref$a + ref$c
  n <- r1 + ref$c + ref$d
  mode <- floor((r1 + 1) * (c1 + 1) / (n + 2))
  # ties of tables below and above the mode, and ties that are not
  # neighbours (the mirror image across the mode)
  expect_true(any(ref$a < mode) && any(ref$a > mode))
  ref$far <- ref$a < mode - 1 | ref$a > mode + 1
  expect_true(any(ref$far))
  got <- compute_all(ref)
  expect_lte(plain_error(got$p, ref$p), 1e-14)
  expect_lte(plain_error(got$p_mid, ref$p_mid), 1e-14)
  # p - p_mid is half of the observed table and half of every tie.
  p0 <- stats::dhyper(ref$a, r1, n - r1, c1)
  half <- (ref$ties + 1) * p0 / 2
  moved <- got$p - got$p_mid
  expect_lte(max(abs(moved - half) / got$p), 1e-14)
})

test_that("large totals, up to 2^52 - 1, and far tails agree with mpmath", {
  ref <- reference[reference$kind == "large", ]
  got <- compute_all(ref)
  expect_lte(plain_error(got$p, ref$p), 1e-14,
             label = describe_worst(ref, got$p, ref$p))
  expect_lte(plain_error(got$p_mid, ref$p_mid), 1e-14,
             label = describe_worst(ref, got$p_mid, ref$p_mid))
  expect_lte(log_error(got$log_p, ref$log_p), 1e-14)
  expect_lte(log_error(got$log_p_mid, ref$log_p_mid), 1e-14)
  n <- ref$a + ref$b + ref$c + ref$d
  expect_equal(max(n), 2^52 - 1)
  # far below the smallest double: 0 on the plain scale, finite on the log one
  deep <- ref$p == 0
  expect_true(sum(deep & n >= 1e9) >= 3)
  expect_true(all(got$p[deep] == 0) && all(is.finite(got$log_p[deep])))
  expect_true(all(got$log_p[deep] < -745))
})

test_that("the listed edge cases give their exact values", {
  expect_identical(fisher22_2sided_pval(0, 0, 0, 0), 1)
  expect_identical(fisher22_2sided_pval(0, 0, 0, 0, log_p = TRUE), 0)
  expect_identical(fisher22_2sided_pval(0, 0, 0, 0, midp = TRUE), 0.5)
  expect_identical(fisher22_2sided_pval(5, 5, 5, 5), 1)
  # (2, 0; 3, 2) ties (1, 1; 4, 1) at 10/21
  expect_identical(fisher22_2sided_pval(2, 0, 3, 2), 1)
  expect_equal(fisher22_2sided_pval(2, 0, 3, 2, midp = TRUE), 11 / 21,
               tolerance = 1e-15)
  # the mirror image of (0, 1e6; 1e6, 0) is an exact tie: 2 / C(2e6, 1e6)
  expect_identical(fisher22_2sided_pval(0, 1e6, 1e6, 0), 0)
  expect_equal(fisher22_2sided_pval(0, 1e6, 1e6, 0, log_p = TRUE),
               log(2) - lchoose(2e6, 1e6), tolerance = 1e-14)
  # cells are truncated toward zero
  expect_identical(fisher22_2sided_pval(3.7, 1.2, 1.9, 3.1),
                   fisher22_2sided_pval(3, 1, 1, 3))
})

test_that("stats::fisher.test agrees where it is exact", {
  # fisher.test counts tables within a relative 1e-7 of the observed one as
  # ties; where no table is that close without being tied it computes the
  # same p-value, to its own rounding.
  ref <- reference[reference$kind == "exact" & reference$gap > 1e-6, ]
  set.seed(1)
  ref <- ref[sample(nrow(ref), 1500), ]
  ours <- mapply(fisher22_2sided_pval, ref$a, ref$b, ref$c, ref$d)
  theirs <- mapply(function(a, b, c, d)
    stats::fisher.test(matrix(c(a, c, b, d), 2))$p.value,
    ref$a, ref$b, ref$c, ref$d)
  expect_lte(max(abs(ours - theirs) / theirs), 1e-13)
  expect_lte(max(abs(ours - ref$p) / ref$p), 1e-14)
})

test_that("totals of 2^52 and more stop; bad cells stop", {
  too_large <- paste("problem instance too large",
                     "(2x2 table entries must sum to less than 2^52)")
  expect_error(fisher22_2sided_pval(2^51, 0, 0, 2^51), too_large, fixed = TRUE)
  expect_error(fisher22_2sided_pval(1, 2, 3, 2^52), too_large, fixed = TRUE)
  expect_error(fisher22_2sided_pval(Inf, 0, 0, 0), too_large, fixed = TRUE)
  expect_true(is.finite(fisher22_2sided_pval(2^51, 0, 0, 2^51 - 1, log_p = TRUE)))
  bad <- "2x2 table entries must be non-negative and not NA"
  expect_error(fisher22_2sided_pval(-1, 2, 3, 4), bad, fixed = TRUE)
  expect_error(fisher22_2sided_pval(1, NA, 3, 4), bad, fixed = TRUE)
  expect_error(fisher22_2sided_pval(1, 2, NaN, 4), bad, fixed = TRUE)
  expect_error(fisher22_2sided_pval(1, 2, 3, -Inf), bad, fixed = TRUE)
})
