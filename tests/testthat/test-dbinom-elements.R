# dbinom: the rules that decide an element before the kernel, the integer
# test, missing values, and the warnings with their exact texts.

test_that("each element rule gives its value and exactly its warnings", {
  cases <- list(
    # x, size, prob, log, expected value, expected warnings
    list(2.5, 5, 0.5, FALSE, 0, "non-integer x = 2.5"),
    list(2.5, 5, 0.5, TRUE, -Inf, "non-integer x = 2.5"),
    list(-0.5, 5, 0.5, FALSE, 0, "non-integer x = -0.5"),  # integer test first
    list(0.1, 5, 0.5, FALSE, 0, "non-integer x = 0.10000000000000001"),
    list(3, 5.0000000001, 0.5, FALSE, 10 / 32, character()),
    list(3 + 2e-9, 5, 0.5, FALSE, 10 / 32, character()),
    list(3 + 4e-9, 5, 0.5, FALSE, 0, "non-integer x = 3.0000000039999999"),
    list(5e-10, 5, 0.5, FALSE, 1 / 32, character()),       # tolerance 1e-9 near 0
    list(3, 5.1, 0.5, FALSE, NaN, "NaNs produced"),
    list(1, 5, -0.1, FALSE, NaN, "NaNs produced"),
    list(1, 5, 1.1, TRUE, NaN, "NaNs produced"),
    list(1, -1, 0.5, FALSE, NaN, "NaNs produced"),
    list(0, -Inf, 0.5, FALSE, NaN, "NaNs produced"),
    list(2.5, 5.1, 0.5, FALSE, NaN, "NaNs produced"),      # validity before x
    list(-1, 5, 0.5, FALSE, 0, character()),
    list(-Inf, 5, 0.5, TRUE, -Inf, character()),
    list(Inf, 5, 0.5, FALSE, 0, character()),
    list(Inf, Inf, 0.5, FALSE, 0, character()),
    list(6, 5, 0.5, TRUE, -Inf, character()),
    list(1, Inf, 0.5, FALSE, 0, character()),
    list(0, Inf, 0, FALSE, 1, character()),
    list(0, 5, 0, TRUE, 0, character()),
    list(1, 5, 0, FALSE, 0, character()),
    list(5, 5, 1, FALSE, 1, character()),
    list(4, 5, 1, TRUE, -Inf, character()),
    list(0, 0, 0.5, FALSE, 1, character()),
    list(-0, 3, 0.5, FALSE, 1 / 8, character())
  )
  for (cs in cases) {
    label <- sprintf("dbinom_cpp(%.17g, %.17g, %g, log = %s)", cs[[1]], cs[[2]],
                     cs[[3]], cs[[4]])
    got <- with_warnings(dbinom_cpp(cs[[1]], cs[[2]], cs[[3]], cs[[4]]))
    expect_identical(got$value, cs[[5]], label = label)
    expect_identical(got$warnings, cs[[6]], label = label)
  }
})

test_that("a count within the relative tolerance is replaced by the whole number", {
  # tolerance 1e-9 * |v|: 5e-4 is inside at 1e6, 2e-3 is not
  expect_identical(dbinom_cpp(1e6 + 5e-4, 2e6, 0.5, log = TRUE),
                   dbinom_cpp(1e6, 2e6, 0.5, log = TRUE))
  expect_identical(dbinom_cpp(1e6, 2e6 - 1e-3, 0.5), dbinom_cpp(1e6, 2e6, 0.5))
  got <- with_warnings(dbinom_cpp(1e6 + 2e-3, 2e6, 0.5))
  expect_identical(got$value, 0)
  expect_identical(got$warnings, "non-integer x = 1000000.002")
})

test_that("missing values give NA or NaN, without a warning", {
  got <- with_warnings(dbinom_cpp(c(NA, NaN, NaN, 1, NA, 1, NA_integer_),
                              c(5, 5, NA, 5, 5, NaN, 5),
                              c(NaN, NaN, 0.5, NA, 2, 0.5, 0.5)))
  expect_identical(got$warnings, character())
  expect_identical(is.na(got$value), rep(TRUE, 7))
  # NA when one of the arguments is NA, NaN when all missing ones are NaN
  expect_identical(is.nan(got$value), c(FALSE, TRUE, FALSE, FALSE, FALSE, TRUE, FALSE))
  # a missing argument is decided before an invalid one: no "NaNs produced"
  expect_identical(with_warnings(dbinom_cpp(NA, -1, 2))$warnings, character())
})

test_that("warnings come once per non-integer x, and NaNs produced once after them", {
  got <- with_warnings(dbinom_cpp(c(0.5, 1, 1.5, 2, 3), 5, c(0.5, -1, 0.5, 2, 0.5)))
  expect_identical(got$warnings,
                   c("non-integer x = 0.5", "non-integer x = 1.5", "NaNs produced"))
  expect_identical(got$value, c(0, NaN, 0, NaN, 10 / 32))
})

test_that("far tails stay finite on the log scale and are 0 on the probability scale", {
  expect_identical(dbinom_cpp(0, 1e15, 1e-16), 0.9048374180359595)
  expect_identical(dbinom_cpp(0, 2000, 0.5, log = TRUE), -1386.2943611198907)
  expect_identical(dbinom_cpp(0, 2000, 0.5), 0)
  expect_lt(dbinom_cpp(1e6, 1e6, 1e-3, log = TRUE), -1e5)
  expect_identical(dbinom_cpp(1e6, 1e6, 1e-3), 0)
})
