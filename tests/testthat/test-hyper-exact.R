# dhyper, phyper_cpp and qhyper_cpp against exact rational references built
# here with gmp (independent of the package's own generator), rounded once
# to double through Rmpfr; and against stats where it is exact.

skip_if_not_installed("gmp")
skip_if_not_installed("Rmpfr")

exact_law <- function(m, n, k) {
  lo <- max(0, k - n); hi <- min(m, k); xs <- lo:hi
  den <- gmp::chooseZ(m + n, k)
  p <- gmp::as.bigq(gmp::chooseZ(m, xs) * gmp::chooseZ(n, k - xs)) / gmp::as.bigq(den)
  list(x = xs, p = p, cum = cumsum(p))
}
to_double <- function(q) Rmpfr::asNumeric(Rmpfr::mpfr(q, 256))
to_log <- function(q) Rmpfr::asNumeric(log(Rmpfr::mpfr(q, 2048)))
ulps <- function(a, b) ifelse(a == b, 0, abs(a - b) / pmax(abs(b) * 2^-52, 2^-1074))

test_that("dhyper and phyper_cpp are within 1 ulp of exact values on both scales", {
  set.seed(7)
  worst <- 0
  for (i in 1:25) {
    m <- sample(1:400, 1); n <- sample(1:400, 1); k <- sample(0:(m + n), 1)
    law <- exact_law(m, n, k)
    xs <- law$x
    d <- to_double(law$p); ld <- to_log(law$p)
    lower <- to_double(law$cum); upper <- to_double(1 - law$cum)
    llower <- to_log(law$cum)
    up_pos <- 1 - law$cum
    keep <- which(to_double(up_pos) > 0)
    e <- c(ulps(dhyper_cpp(xs, m, n, k), d), ulps(dhyper_cpp(xs, m, n, k, log = TRUE), ld),
           ulps(phyper_cpp(xs, m, n, k), lower),
           ulps(phyper_cpp(xs, m, n, k, lower_tail = FALSE), upper),
           ulps(phyper_cpp(xs, m, n, k, log_p = TRUE), llower),
           ulps(phyper_cpp(xs[keep], m, n, k, FALSE, TRUE), to_log(up_pos[keep])))
    worst <- max(worst, e)
  }
  expect_lte(worst, 1)
})

test_that("qhyper_cpp returns exactly the count whose rounded tail is the target", {
  set.seed(11)
  for (i in 1:20) {
    m <- sample(1:300, 1); n <- sample(1:300, 1); k <- sample(1:(m + n), 1)
    law <- exact_law(m, n, k)
    F <- to_double(law$cum)
    ok <- F > 0 & F < 1
    # p equal to a rounded value of the distribution function gives its count
    expect_identical(qhyper_cpp(F[ok], m, n, k), as.numeric(law$x[ok]))
    # one double above it, the first count whose rounded tail reaches that
    # (p = 1 itself asks for the top of the support, as in stats::qhyper)
    nxt <- F[ok] * (1 + 2^-52)
    nxt <- nxt[nxt < 1]
    expect_identical(qhyper_cpp(nxt, m, n, k),
                     vapply(nxt, function(v) as.numeric(law$x[which(F >= v)[1]]), 0))
    # stats::qhyper agrees on ordinary targets
    p <- runif(50)
    expect_identical(qhyper_cpp(p, m, n, k), stats::qhyper(p, m, n, k))
    expect_identical(qhyper_cpp(p, m, n, k, lower_tail = FALSE),
                     stats::qhyper(p, m, n, k, lower.tail = FALSE))
  }
})

test_that("far tails stay exact on the log scale, also close to 1", {
  # P(X <= 10) for X ~ Hyper(2000, 2000, 2000) is far below the double range.
  law <- exact_law(2000, 2000, 2000)
  expect_equal(phyper_cpp(10, 2000, 2000, 2000, log_p = TRUE), to_log(law$cum[11]),
               tolerance = 2^-52)
  # Its complement: ln(1 - P) = -P, a subnormal here.
  u <- 1 - law$cum[1581]  # P(X > 1580), about 1e-313
  expect_true(to_double(u) < 2.2250738585072014e-308 && to_double(u) > 0)
  expect_identical(phyper_cpp(1580, 2000, 2000, 2000, log_p = TRUE), -to_double(u))
  expect_identical(phyper_cpp(1580, 2000, 2000, 2000, lower_tail = FALSE), to_double(u))
  # Quantiles on the log scale far below the double range.
  l <- to_log(law$cum[11])
  expect_identical(qhyper_cpp(l, 2000, 2000, 2000, log_p = TRUE), 10)
  expect_identical(qhyper_cpp(l * (1 - 2^-52), 2000, 2000, 2000, log_p = TRUE), 11)
})
