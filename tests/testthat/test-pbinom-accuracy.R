# pbinom_cpp against exact references: the default kernel within 1 ulp of
# the correctly rounded tail on both tails and both scales, the fast kernel
# (with and without mid-p) within a relative 1e-13.

exact <- read_pbinom_fixture("pbinom_exact.csv")

worst_ulps <- function(tab, fast = FALSE) {
  sapply(pbinom_columns[1:4], function(col) {
    got <- pbinom_rows(tab, col[[2]], col[[3]], fast = fast)
    max(ulps(got, tab[[col[[1]]]]))
  })
}

test_that("the default kernel is within 1 ulp on both tails and scales", {
  expect_gt(nrow(exact), 800)
  for (col in pbinom_columns[1:4]) {
    got <- pbinom_rows(exact, col[[2]], col[[3]])
    d <- ulps(got, exact[[col[[1]]]])
    bad <- which(d > 1)
    expect_true(length(bad) == 0,
                label = sprintf("%s: %d rows beyond 1 ulp, first size %g q %g",
                                col[[1]], length(bad), exact$size[bad[1]],
                                exact$q[bad[1]]))
  }
})

test_that("regimes and dispatch boundaries are covered and exact", {
  regimes <- list(
    small = exact$size <= 511,
    fast_switch = exact$size %in% c(511, 512, 513),
    counts_40 = exact$q %in% c(39, 40, 41) | (exact$size - exact$q) %in% c(39, 40, 41),
    dd_switch = exact$size %in% c(131072, 131073) &
      (exact$q %in% 2046:2049 | (exact$size - exact$q) %in% 2046:2049),
    expansion_switches = exact$size == 900 | (exact$size %in% c(4096, 4097) &
      (exact$q %in% 2046:2050 | (exact$size - exact$q) %in% 2046:2050)),
    # from 3.5 sd at sizes from 300 the tail kernels, and inside them the
    # fraction from 5 sd (4 sd fast) instead of the expansion
    far_switches = exact$size %in% c(299, 300, 4000) |
      (exact$size %in% c(1e4, 1e6) & abs(exact$q + 1 - (exact$size + 1) *
        exact$prob / exact$prob_denom) >= 3 * sqrt(exact$size / 4)) |
      (exact$size == 1e7 & exact$prob == 0.01),
    size_1e7 = exact$size == 1e7,
    size_1e15 = exact$size == 1e15,
    size_2p52 = exact$size == 2^52
  )
  for (name in names(regimes)) {
    tab <- exact[regimes[[name]], ]
    expect_gt(nrow(tab), 3)
    expect_true(all(worst_ulps(tab) <= 1), label = name)
  }
})

test_that("log-scale tails close to 1 and tails near the underflow keep every bit", {
  near_one <- exact[exact$upper_p > 0.999999 & exact$upper_p < 1, ]
  expect_gt(nrow(near_one), 10)
  expect_true(all(ulps(pbinom_rows(near_one, FALSE, TRUE),
                       near_one$upper_log) <= 1))
  tiny <- exact[exact$lower_p > 0 & exact$lower_p < 1e-290, ]
  expect_gt(nrow(tiny), 3)
  expect_true(all(ulps(pbinom_rows(tiny, TRUE, FALSE), tiny$lower_p) <= 1))
  expect_true(all(ulps(pbinom_rows(tiny, FALSE, TRUE), tiny$upper_log) <= 1))
})

test_that("the fast kernel is within a relative 1e-13, mid-p included", {
  for (col in pbinom_columns) {
    got <- pbinom_rows(exact, col[[2]], col[[3]], midp = col[[4]], fast = TRUE)
    ref <- exact[[col[[1]]]]
    rel <- ifelse(got == ref, 0, abs(got - ref) / abs(ref))
    expect_true(all(rel <= 1e-13), label = sprintf(
      "%s: worst relative error %g", col[[1]], max(rel)))
  }
})

test_that("the default kernel ignores midp", {
  tab <- exact[seq(1, nrow(exact), by = 7), ]
  expect_identical(
    pbinom_cpp(tab$q, tab$size, tab$prob / tab$prob_denom, midp = TRUE),
    pbinom_cpp(tab$q, tab$size, tab$prob / tab$prob_denom))
})

test_that("probabilities given as a quotient are used exactly", {
  quot <- exact[exact$prob_denom != 1, ]
  expect_gt(nrow(quot), 30)
  # among them (2^53 - 1) / (2^53 + 2), within 3.4e-16 of 1
  expect_true(any(quot$prob == 2^53 - 1))
  expect_true(all(worst_ulps(quot) <= 1))
  # 1/3 differs from the double nearest to it in the tail's last bits
  third <- quot[quot$prob == 1 & quot$prob_denom == 3 & quot$lower_p < 1e-5, ]
  expect_gt(nrow(third), 0)
  expect_false(all(pbinom_cpp(third$q, third$size, 1 / 3) == third$lower_p))
})

test_that("a probability below 2^-924", {
  tiny <- exact[exact$prob == 1e-300, ]
  expect_gt(nrow(tiny), 5)
  expect_true(all(worst_ulps(tiny) <= 1))
  expect_true(all(worst_ulps(tiny, fast = TRUE) <= 1))
})
