# poisson_test_pvalue: the vectorised public form of poisson_test's p-value.

test_that("each element is poisson_test's p-value, on both scales and every alternative", {
  cases <- expand.grid(x = c(0, 3, 10, 97, 1e5 - 300, 1e5 + 1), T = c(1, 2.5),
                       r = c(4, 1e5 / 2.5))
  for (alt in c("two.sided", "less", "greater")) for (midp in c(FALSE, TRUE)) {
    one <- mapply(function(x, T, r) {
      h <- poisson_test(x, T, r, alternative = alt, midp = midp)
      c(h$p.value, h$log.p.value)
    }, cases$x, cases$T, cases$r)
    expect_identical(poisson_test_pvalue(cases$x, cases$T, cases$r, alt, midp),
                     one[1, ], info = paste(alt, midp))
    expect_identical(poisson_test_pvalue(cases$x, cases$T, cases$r, alt, midp,
                                         log.p = TRUE),
                     one[2, ], info = paste(alt, midp))
  }
  # and stats agrees wherever its tolerance does not decide a tie
  x <- c(0, 5, 17, 40)
  expect_equal(poisson_test_pvalue(x, 2, 7),
               sapply(x, function(k) stats::poisson.test(k, 2, 7)$p.value),
               tolerance = 1e-12)
})

test_that("recycling, attributes, missing and empty arguments follow the distribution functions", {
  m <- matrix(c(1, 4, 9, 16), 2, dimnames = list(c("a", "b"), NULL))
  p <- poisson_test_pvalue(3, T = 1, r = m)
  expect_identical(dim(p), dim(m))
  expect_identical(dimnames(p), dimnames(m))
  expect_identical(as.vector(p), poisson_test_pvalue(3, 1, as.vector(m)))
  expect_identical(names(poisson_test_pvalue(c(a = 1, b = 2), 1, 3)), c("a", "b"))
  expect_identical(poisson_test_pvalue(c(1, NA, 3), 1, 2)[c(1, 3)],
                   poisson_test_pvalue(c(1, 3), 1, 2))
  expect_true(is.na(poisson_test_pvalue(c(1, NA, 3), 1, 2)[2]))
  expect_true(is.na(poisson_test_pvalue(1, NA_real_, 2)))
  expect_identical(poisson_test_pvalue(numeric(0), 1, 2), numeric(0))
  expect_identical(poisson_test_pvalue(1:3, numeric(0), 2), numeric(0))
  expect_identical(poisson_test_pvalue(2 + 1e-9, 1, 2), poisson_test_pvalue(2, 1, 2))
})

test_that("invalid arguments stop with a clear message", {
  bad <- list(
    list(quote(poisson_test_pvalue(-1, 1, 1)), "'x' must be finite, nonnegative, and integer"),
    list(quote(poisson_test_pvalue(1.5, 1, 1)), "'x' must be finite, nonnegative, and integer"),
    list(quote(poisson_test_pvalue(Inf, 1, 1)), "'x' must be finite, nonnegative, and integer"),
    list(quote(poisson_test_pvalue("a", 1, 1)), "'x' must be numeric"),
    list(quote(poisson_test_pvalue(1, -2, 1)), "'T' must be nonnegative and finite"),
    list(quote(poisson_test_pvalue(1, 1, c(1, Inf))), "'r' must be nonnegative and finite"),
    list(quote(poisson_test_pvalue(1, factor(1), 1)), "'T' must be numeric"),
    list(quote(poisson_test_pvalue(1, 1, 1, "sideways")), "'alternative' must be"),
    list(quote(poisson_test_pvalue(1, 1, 1, midp = NA)), "'midp' must be TRUE or FALSE"),
    list(quote(poisson_test_pvalue(1, 1, 2^51)), "r \\* T is not in \\[0, 2\\^50\\)"))
  for (b in bad) expect_error(eval(b[[1]]), b[[2]], info = deparse(b[[1]]))
})
