# pbinom_cpp: the rules that decide an element before a kernel, the flags,
# the quotient probability and the size limit.

test_that("each element rule gives its value and exactly its warnings", {
  cases <- list(
    # q, size, prob, lower_tail, log_p, expected value, expected warnings
    list(3, 5.5, 0.5, TRUE, FALSE, NaN, c("non-integer x = 5.5", "NaNs produced")),
    list(3, Inf, 0.5, TRUE, FALSE, NaN, "NaNs produced"),
    list(3, -1, 0.5, TRUE, FALSE, NaN, "NaNs produced"),
    list(3, 5, 1.5, TRUE, FALSE, NaN, "NaNs produced"),
    list(3, 5, -0.1, FALSE, TRUE, NaN, "NaNs produced"),
    list(-1e-8, 5, 0.5, TRUE, FALSE, 0, character()),   # q < 0 before flooring
    list(-1, 5, 0.5, TRUE, TRUE, -Inf, character()),
    list(-1, 5, 0.5, FALSE, FALSE, 1, character()),
    list(-1, 5, 0.5, FALSE, TRUE, 0, character()),
    list(7, 5, 0.5, TRUE, FALSE, 1, character()),
    list(Inf, 5, 0.5, FALSE, TRUE, -Inf, character()),
    list(5, 5, 0.5, TRUE, TRUE, 0, character()),       # q = size: no kernel
    list(5, 5, 0.5, FALSE, FALSE, 0, character()),
    list(2.9999999, 5, 0.5, TRUE, FALSE, 26 / 32, character()),  # 1e-7 allowance
    list(2.99, 5, 0.5, TRUE, FALSE, 16 / 32, character()),
    list(3, 5.0000000001, 0.5, TRUE, FALSE, 26 / 32, character()),
    list(0, 5, 0, TRUE, FALSE, 1, character()),
    list(0, 5, 0, FALSE, TRUE, -Inf, character()),
    list(4, 5, 1, TRUE, FALSE, 0, character()),
    list(4, 5, 1, FALSE, TRUE, 0, character()),
    list(0, 0, 0.3, TRUE, FALSE, 1, character())
  )
  for (cs in cases) {
    r <- with_warnings(pbinom_cpp(cs[[1]], cs[[2]], cs[[3]],
                                  lower_tail = cs[[4]], log_p = cs[[5]]))
    label <- sprintf("pbinom_cpp(%.10g, %.10g, %g, %s, %s)", cs[[1]], cs[[2]],
                     cs[[3]], cs[[4]], cs[[5]])
    expect_identical(r$value, cs[[6]], label = label)
    expect_identical(r$warnings, cs[[7]], label = label)
  }
})

test_that("mid-p needs fast; at q = size only both together reach a kernel", {
  expect_identical(pbinom_cpp(3, 5, 0.5, midp = TRUE), pbinom_cpp(3, 5, 0.5))
  expect_equal(pbinom_cpp(3, 5, 0.5, midp = TRUE, fast = TRUE),
               (16 + 10 / 2) / 32, tolerance = 1e-15)
  expect_equal(pbinom_cpp(3, 5, 0.5, lower_tail = FALSE, midp = TRUE,
                          fast = TRUE), (6 + 10 / 2) / 32, tolerance = 1e-15)
  expect_identical(pbinom_cpp(5, 5, 0.5, midp = TRUE), 1)
  expect_equal(pbinom_cpp(5, 5, 0.5, midp = TRUE, fast = TRUE), 1 - 1 / 64,
               tolerance = 1e-15)
  expect_equal(pbinom_cpp(5, 5, 0.5, lower_tail = FALSE, midp = TRUE,
                          fast = TRUE, log_p = TRUE), log(1 / 64),
               tolerance = 1e-15)
})

test_that("the probability is prob / prob_denom in triple-double", {
  r <- with_warnings(pbinom_cpp(3, 10, c(1, 4), prob_denom = 3))
  expect_identical(r$warnings, "NaNs produced")
  expect_true(is.nan(r$value[2]))
  # P[X <= 3] for Bin(10, 1/3) = 33024 / 59049 exactly (rounded once)
  expect_identical(r$value[1], 33024 / 59049)
  expect_identical(pbinom_cpp(3, 10, 0.5, prob_denom = 1), pbinom_cpp(3, 10, 0.5))
  expect_true(is.nan(suppressWarnings(pbinom_cpp(3, 10, 1, prob_denom = 0))))
})

test_that("sizes above 2^900 stop the call with the exact message", {
  expect_error(pbinom_cpp(3, 2^901, 0.5),
               "size values in (2^900, Inf) not currently supported",
               fixed = TRUE)
  # the stop ends the call even when only the last element meets it, and
  # warnings of earlier elements are still raised
  expect_warning(
    expect_error(pbinom_cpp(3, c(5.5, 10, 1e300), 0.5),
                 "size values in (2^900, Inf) not currently supported",
                 fixed = TRUE),
    "non-integer x = 5.5")
  expect_true(is.finite(pbinom_cpp(2^899, 2^900, 0.5)))
})

test_that("vectors recycle and keep the dim of the first full-length argument", {
  q <- matrix(0:5, 2, 3)
  r <- pbinom_cpp(q, 5, c(0.2, 0.7))
  expect_identical(dim(r), c(2L, 3L))
  expect_equal(as.vector(r), stats::pbinom(0:5, 5, c(0.2, 0.7)),
               tolerance = 1e-14)
  expect_length(pbinom_cpp(numeric(0), 5, 0.5), 0)
  expect_identical(pbinom_cpp(c(NA, NaN, 1), 5, 0.5)[1:2], c(NA, NaN))
  expect_identical(pbinom_cpp(1L, 5L, 0.5), pbinom_cpp(1, 5, 0.5))
})
