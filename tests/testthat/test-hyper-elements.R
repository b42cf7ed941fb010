# dhyper, phyper_cpp and qhyper_cpp: the rules that decide an element before
# the kernels, the stops, missing values and the warnings with their texts.

test_that("dhyper element rules give their values and exactly their warnings", {
  cases <- list(
    # x, m, n, k, log, expected value, expected warnings
    list(2.5, 5, 5, 5, FALSE, NaN, c("non-integer x = 2.5", "NaNs produced")),
    list(-0.5, 5, 5, 5, FALSE, 0, character()),   # sign test before integer test
    list(-1, 5, 5, 5, TRUE, -Inf, character()),
    list(1, -1, 5, 2, FALSE, NaN, "NaNs produced"),
    list(1, 5.5, 5, 2, FALSE, NaN, "NaNs produced"),
    list(1, 5, 5.5, 2, FALSE, NaN, "NaNs produced"),
    list(1, 5, 5, 11, FALSE, NaN, "NaNs produced"),  # k > m + n
    list(1, 5, 5, -1, FALSE, NaN, "NaNs produced"),
    list(2.5, 5, 5, 11, FALSE, NaN, "NaNs produced"),  # validity before x
    list(4, 5, 5, 3, FALSE, 0, character()),       # x > k
    list(6, 5, 10, 8, TRUE, -Inf, character()),    # x > m
    list(0, 5, 2, 3, FALSE, 0, character()),       # k - x > n
    list(Inf, 5, 5, 3, FALSE, 0, character()),
    list(0, 5, 5, 0, FALSE, 1, character()),
    list(0, 5, 5, 0, TRUE, 0, character()),
    list(3, 5.0000000001, 5, 3, FALSE, 10 / 120, character()),
    list(0, 0, 5, 3, FALSE, 1, character()),
    list(1, 1, 1e300, 1, FALSE, 1e-300, character()),
    list(0, 1, 1e308, 1, TRUE, -1e-308, character())  # ln P subnormal, not 0
  )
  for (cs in cases) {
    label <- sprintf("dhyper_cpp(%.17g, %.17g, %.17g, %.17g, log = %s)", cs[[1]],
                     cs[[2]], cs[[3]], cs[[4]], cs[[5]])
    got <- with_warnings(dhyper_cpp(cs[[1]], cs[[2]], cs[[3]], cs[[4]], cs[[5]]))
    expect_identical(got$value, cs[[6]], label = label)
    expect_identical(got$warnings, cs[[7]], label = label)
  }
})

test_that("dhyper stops for m + n above the largest double, even at the last element", {
  expect_error(dhyper_cpp(c(1, 1), c(5, 1.7976931348623157e308),
                      c(5, 1.7976931348623157e308), 2),
               "m+n values > DBL_MAX not supported", fixed = TRUE)
  # The exact sum decides: m + n rounds to the largest double but exceeds it.
  expect_error(dhyper_cpp(1, 1.7976931348623157e308, 1e200, 2),
               "m+n values > DBL_MAX not supported", fixed = TRUE)
  expect_true(is.finite(dhyper_cpp(1, 1e308, 5e307, 2, log = TRUE)))
})

test_that("phyper_cpp element rules", {
  cases <- list(
    # q, m, n, k, lower_tail, log_p, expected
    list(-1, 5, 5, 3, TRUE, FALSE, 0),
    list(-1e-8, 5, 5, 3, TRUE, FALSE, 1 / 12),     # floor(q + 1e-7) = 0
    list(2.9999999, 5, 5, 3, TRUE, FALSE, 1),       # counts as 3
    list(2.99999, 5, 5, 3, TRUE, FALSE, 11 / 12),
    list(-1, 5, 5, 3, FALSE, TRUE, 0),
    list(3, 5, 5, 3, TRUE, TRUE, 0),
    list(3, 5, 5, 3, FALSE, FALSE, 0),
    list(Inf, 5, 5, 3, FALSE, TRUE, -Inf),
    list(-Inf, 5, 5, 3, TRUE, TRUE, -Inf),
    list(0, 5, 2, 4, TRUE, FALSE, 0),              # below max(0, k - n) = 2
    list(1, 5.4, 5, 3, TRUE, FALSE, 0.5),          # m rounded, no integer test
    list(1, -1, 5, 3, TRUE, FALSE, NaN),
    list(1, Inf, 5, 3, TRUE, FALSE, NaN),
    list(1, 5, 5, 11, TRUE, FALSE, NaN),
    list(1, 5, 5, -1, TRUE, FALSE, NaN)
  )
  for (cs in cases) {
    label <- sprintf("phyper_cpp(%.17g, %g, %g, %g, %s, %s)", cs[[1]], cs[[2]],
                     cs[[3]], cs[[4]], cs[[5]], cs[[6]])
    expect_equal(suppressWarnings(phyper_cpp(cs[[1]], cs[[2]], cs[[3]], cs[[4]],
                                             cs[[5]], cs[[6]])),
                 cs[[7]], tolerance = 1e-15, label = label)
  }
  expect_warning(phyper_cpp(1, -1, 5, 3), "NaNs produced")
  expect_error(phyper_cpp(c(1, 1), c(5, 2^51), c(5, 2^51), 3),
               "m+n values in [2^52, Inf) not currently supported", fixed = TRUE)
  expect_equal(phyper_cpp(1, 2^51, 2^51 - 1, 3), stats::phyper(1, 2^51, 2^51 - 1, 3))
})

test_that("phyper_cpp honours midp with fast only", {
  d <- stats::dhyper(0:3, 5, 5, 3)
  expect_equal(phyper_cpp(2, 5, 5, 3, midp = TRUE, fast = TRUE), sum(d[1:2]) + d[3] / 2)
  expect_equal(phyper_cpp(1, 5, 5, 3, FALSE, midp = TRUE, fast = TRUE), d[4] + d[3] / 2)
  expect_identical(phyper_cpp(2, 5, 5, 3, midp = TRUE), phyper_cpp(2, 5, 5, 3))
  # A one-point distribution: 1, or 1/2 with mid-p.
  expect_identical(phyper_cpp(0, 0, 8, 3, fast = TRUE), 1)
  expect_identical(phyper_cpp(0, 0, 8, 3, midp = TRUE, fast = TRUE), 0.5)
})

test_that("qhyper_cpp element rules", {
  cases <- list(
    # p, m, n, k, lower_tail, log_p, expected
    list(-Inf, 10, 10, 5, TRUE, TRUE, NaN),
    list(Inf, 10, 10, 5, TRUE, FALSE, NaN),
    list(0.5, -1, 10, 5, TRUE, FALSE, NaN),
    list(0.5, 10, 10, 21, TRUE, FALSE, NaN),
    list(1.5, 10, 10, 5, TRUE, FALSE, NaN),
    list(-0.5, 10, 10, 5, TRUE, FALSE, NaN),
    list(0.5, 10, 10, 5, TRUE, TRUE, NaN),
    list(0, 10, 4, 8, TRUE, FALSE, 4),   # bottom of the support
    list(0, 10, 4, 8, TRUE, TRUE, 8),    # log target 0: the top
    list(1, 10, 4, 8, TRUE, FALSE, 8),   # exactly 1: the top
    list(0, 10, 4, 8, FALSE, FALSE, 8),
    list(1, 10, 4, 8, FALSE, FALSE, 4),
    list(0.3, 10, 4, 0, TRUE, FALSE, 0), # one-point supports
    list(0.3, 10, 4, 14, TRUE, FALSE, 10),
    list(0.3, 0, 4, 3, TRUE, FALSE, 0),
    list(0.3, 10, 0, 3, TRUE, FALSE, 3)
  )
  for (cs in cases) {
    label <- sprintf("qhyper_cpp(%.17g, %g, %g, %g, %s, %s)", cs[[1]], cs[[2]],
                     cs[[3]], cs[[4]], cs[[5]], cs[[6]])
    expect_identical(suppressWarnings(qhyper_cpp(cs[[1]], cs[[2]], cs[[3]], cs[[4]],
                                                 cs[[5]], cs[[6]])),
                     cs[[7]], label = label)
  }
  expect_warning(qhyper_cpp(-Inf, 10, 10, 5, TRUE, TRUE), "NaNs produced")
  expect_error(qhyper_cpp(0.5, 2^52, 0, 3),
               "m+n values in [2^52, Inf) not currently supported", fixed = TRUE)
})

test_that("the three functions recycle, keep dim and settle missing values", {
  x <- matrix(0:3, 2)
  expect_identical(dim(dhyper_cpp(x, 5, 5, 3)), c(2L, 2L))
  expect_identical(dim(phyper_cpp(1, x + 5, 5, 3)), c(2L, 2L))
  expect_identical(dim(qhyper_cpp(0.5, 5, 5, x)), c(2L, 2L))
  expect_length(dhyper_cpp(numeric(0), 5, 5, 3), 0)
  expect_length(phyper_cpp(1, numeric(0), 5, 3), 0)
  expect_identical(dhyper_cpp(c(NA, 1), c(5, NaN), 5, 3), c(NA_real_, NaN))
  expect_identical(qhyper_cpp(NA, 5, 5, 3), NA_real_)
  expect_equal(dhyper_cpp(0:3, 5, 5, c(3, 2)), stats::dhyper(0:3, 5, 5, c(3, 2)))
  expect_equal(phyper_cpp(0:3, 1:4, 5, 3), stats::phyper(0:3, 1:4, 5, 3))
  expect_identical(dhyper_cpp(1L, 5L, 5L, 3L), dhyper_cpp(1, 5, 5, 3))
})
