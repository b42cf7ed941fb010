# dbinom against exactly computed references (tools/gen_dbinom_fixtures.py:
# exact rationals for small sizes, mpmath at 400 + 4 log2(size) bits above),
# in ulps of the correctly rounded value on both scales.

read_dbinom_reference <- function() {
  path <- test_path("fixtures", "dbinom_reference.csv")
  ref <- utils::read.csv(path, comment.char = "#", colClasses = "character")
  # as.numeric() reads the hex floats exactly
  as.data.frame(lapply(ref, as.numeric))
}

# Spacing of the doubles at the reference value r: 2^(e - 52) for
# 2^e <= |r| < 2^(e + 1), and 2^-1074 for subnormals and zero.
ulp_of <- function(r) {
  a <- abs(r)
  e <- floor(log2(a))
  e <- ifelse(is.finite(e) & 2^e > a, e - 1, e)       # log2 rounded up
  e <- ifelse(is.finite(e) & 2^(e + 1) <= a, e + 1, e)  # or down
  ifelse(a < 2^-1022, 2^-1074, 2^(e - 52))
}

# Errors in ulps of the reference, with the worst case described.
ulp_errors <- function(got, want, ref) {
  err <- abs(got - want) / ulp_of(want)
  err[is.na(err)] <- Inf  # NaN where a number was due
  err[got == want] <- 0
  i <- which.max(err)
  list(max = err[i],
       worst = sprintf("dbinom_cpp(%.17g, %.17g, %.17g): got %a, want %a (%g ulp)",
                       ref$x[i], ref$size[i], ref$prob[i], got[i], want[i],
                       err[i]))
}

check_scales <- function(ref) {
  d <- ulp_errors(vondra::dbinom(ref$x, ref$size, ref$prob), ref$density, ref)
  l <- ulp_errors(vondra::dbinom(ref$x, ref$size, ref$prob, log = TRUE),
                  ref$log_density, ref)
  expect_lte(d$max, 1, label = paste("probability scale:", d$worst))
  expect_lte(l$max, 1, label = paste("log scale:", l$worst))
}

test_that("dbinom is within 1 ulp of the exact value on both scales", {
  ref <- read_dbinom_reference()
  expect_gt(nrow(ref), 1000)
  # Includes huge means with an inexact 1 - p, where (size - x) - size (1 - p)
  # rounded to a DoubleDouble once cost 28 ulps on the log scale
  # (dbinom_cpp(1.0000638914592719e244, 1.8745134696328222e252,
  # 5.3350584440194146e-09, log = TRUE)).
  check_scales(ref)
})

test_that("the reference holds the listed values and covers the range", {
  ref <- read_dbinom_reference()
  key <- function(x, size, prob) which(ref$x == x & ref$size == size & ref$prob == prob)
  expect_identical(ref$density[key(0, 1e15, 1e-16)], 0.9048374180359595)
  expect_identical(vondra::dbinom(0, 1e15, 1e-16), 0.9048374180359595)
  expect_identical(ref$log_density[key(0, 2000, 0.5)], -1386.2943611198907)
  expect_identical(vondra::dbinom(0, 2000, 0.5, log = TRUE), -1386.2943611198907)
  expect_identical(vondra::dbinom(0, 2000, 0.5), 0)
  expect_true(any(ref$size == 1e300) && any(ref$prob == 1e-300) &&
              any(ref$prob == 1 - 2^-52))
  expect_true(any(ref$log_density < -1e5 & ref$density == 0))
  expect_true(sum(ref$density > 0 & ref$density < 2^-1022) >= 20)
})
