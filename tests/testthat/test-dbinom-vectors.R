# dbinom over vectors: recycling, empty arguments, the dim attribute, and the
# conversions of the arguments.

test_that("arguments are recycled to the longest, with no warning", {
  got <- with_warnings(dbinom_cpp(0:4, 4, c(0.2, 0.5)))
  expect_identical(got$warnings, character())
  expect_identical(got$value,
                   vapply(0:4, function(k) dbinom_cpp(k, 4, c(0.2, 0.5)[k %% 2 + 1]), 0))
  expect_identical(dbinom_cpp(2, c(2, 3, 4), 0.5), c(1 / 4, 3 / 8, 6 / 16))
  expect_equal(dbinom_cpp(0:4, 4, c(0.2, 0.5)), stats::dbinom(0:4, 4, c(0.2, 0.5)),
               tolerance = 1e-15)
})

test_that("empty arguments give empty results, keeping only the dim of x", {
  x0 <- matrix(numeric(0), 0, 3)
  cases <- list(
    list(dbinom_cpp(numeric(0), 1:3, 0.5), numeric(0)),
    list(dbinom_cpp(x0, 1:3, 0.5), x0),
    list(dbinom_cpp(x0, numeric(0), 0.5), x0),
    list(dbinom_cpp(1:3, numeric(0), 0.5), numeric(0)),
    list(dbinom_cpp(matrix(1:3, 1), 3, numeric(0)), numeric(0)),
    list(dbinom_cpp(integer(0), 3, 0.5, log = TRUE), numeric(0))
  )
  for (cs in cases) expect_identical(cs[[1]], cs[[2]])
  expect_silent(dbinom_cpp(numeric(0), -1, 2))
})

test_that("the result takes the dim of the first argument of full length", {
  m <- matrix(0:5, 2, 3, dimnames = list(c("a", "b"), NULL))
  s <- matrix(5, 2, 3)
  cases <- list(
    # arguments, expected dim
    list(list(m, 5, 0.5), c(2L, 3L)),
    list(list(1:2, s, 0.5), c(2L, 3L)),          # x shorter: size's dim
    list(list(0:5, s, 0.5), NULL),               # x full length, without dim
    list(list(1, 5, array(0.5, c(1, 2, 3))), c(1L, 2L, 3L)),
    list(list(c(a = 1, b = 2), 5, 0.5), NULL)
  )
  for (cs in cases) {
    r <- do.call(dbinom_cpp, cs[[1]])
    # dim and no other attribute
    expect_identical(attributes(r), if (!is.null(cs[[2]])) list(dim = cs[[2]]))
  }
  expect_identical(as.vector(dbinom_cpp(m, 5, 0.5)), dbinom_cpp(0:5, 5, 0.5))
})

test_that("integer and logical vectors give the results of the equal doubles", {
  expect_identical(dbinom_cpp(0:5, 5L, 0.5), dbinom_cpp(as.double(0:5), 5, 0.5))
  expect_identical(dbinom_cpp(matrix(0:5, 2), 5L, 0.5),
                   dbinom_cpp(matrix(as.double(0:5), 2), 5, 0.5))
  expect_identical(dbinom_cpp(c(TRUE, FALSE, NA), 1, 0.25), c(0.25, 0.75, NA))
  expect_error(dbinom_cpp("a", 5, 0.5),
               "Not compatible with requested type: [type=character; target=double].",
               fixed = TRUE)
})

test_that("the log flag is a single value, NA counting as TRUE", {
  expect_identical(dbinom_cpp(1, 5, 0.5, log = NA), dbinom_cpp(1, 5, 0.5, log = TRUE))
  expect_identical(dbinom_cpp(1, 5, 0.5, log = 1), dbinom_cpp(1, 5, 0.5, log = TRUE))
  expect_identical(dbinom_cpp(1, 5, 0.5, log = 0), 5 / 32)
  expect_identical(dbinom_cpp(1, 5, 0.5), 5 / 32)  # the default is FALSE
  expect_error(dbinom_cpp(1, 5, 0.5, log = c(TRUE, FALSE)),
               "Expecting a single value: [extent=2].", fixed = TRUE)
  expect_error(dbinom_cpp(1, 5, 0.5, log = logical(0)),
               "Expecting a single value: [extent=0].", fixed = TRUE)
})
