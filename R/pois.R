# The Poisson distribution function and the exact Poisson test.

#' The Poisson distribution function, exact to the last bit
#'
#' The lower tail P\[X <= q\] or the upper tail P\[X > q\] of the Poisson
#' distribution with mean `lambda`. A drop-in replacement for
#' [stats::ppois()]: the same arguments in the same order with the same
#' defaults, recycling, missing values and attributes of the result, apart
#' from the few differences listed below. The tails are correctly rounded
#' (within one unit in the last place) on both scales for every `lambda`
#' below 2^950, also far in the tails, where the log scale stays finite far
#' below the smallest double.
#'
#' @section Differences from stats:
#' * An infinite mean gives the lower tail 0 for every count, the infinite
#'   one included: `ppois(Inf, Inf)` is 0, where `stats` gives 1 (for
#'   finite counts both give 0).
#' * `lower.tail` and `log.p` must be `TRUE` or `FALSE` (or 1 and 0): `NA`
#'   or a string is an error, where `stats` takes `NA` for `TRUE`.
#' * Means of 2^950 and more stop the call with a message that names the
#'   supported range.
#'
#' @param q vector of quantiles.
#' @param lambda vector of means (at least 0).
#' @param lower.tail if `TRUE` (the default), P\[X <= q\], otherwise
#'   P\[X > q\].
#' @param log.p if `TRUE`, the natural logarithm of the probability.
#' @param midp if `TRUE`, the mid-p forms P\[X < q\] + P\[X = q\]/2 and
#'   P\[X > q\] + P\[X = q\]/2 (which add up to 1), computed by the
#'   double-precision kernel.
#' @param fast if `TRUE`, the double-precision kernel (relative error
#'   about 1e-14) instead of the double-double one.
#' @return A numeric vector of the length of the longest argument (an empty
#'   vector if either is empty), with the attributes of the first argument
#'   of that length. A negative `lambda` gives `NaN` with the warning "NaNs
#'   produced". The call stops for `lambda` of 2^950 or more.
#' @seealso [poisson_test()]; [stats::ppois()], which this replaces.
#' @examples
#' ppois(0:5, 2.5)
#' ppois(1e3, 10, lower.tail = FALSE, log.p = TRUE)  # far below 1e-308
#' stats::ppois(1e3, 10, lower.tail = FALSE, log.p = TRUE)
#' ppois(100, 100, midp = TRUE)
#' @export
ppois <- function(q, lambda, lower.tail = TRUE, log.p = FALSE, midp = FALSE,
                  fast = FALSE) {
  if (!((is.numeric(q) || is.logical(q)) &&
        (is.numeric(lambda) || is.logical(lambda))))
    non_numeric()
  if (!(is.logical(lower.tail) && length(lower.tail) == 1L && !is.na(lower.tail)))
    lower.tail <- check_flag(lower.tail, "lower.tail")
  if (!(is.logical(log.p) && length(log.p) == 1L && !is.na(log.p)))
    log.p <- check_flag(log.p, "log.p")
  if (!(is.logical(midp) && length(midp) == 1L && !is.na(midp)))
    midp <- check_flag(midp, "midp")
  if (!(is.logical(fast) && length(fast) == 1L && !is.na(fast)))
    fast <- check_flag(fast, "fast")
  res <- ppois_cpp(q, lambda, lower.tail, log.p, midp, fast)
  if (is.null(attributes(q)) && is.null(attributes(lambda)))
    return(res)
  like_stats(res, q, lambda)
}

#' Exact Poisson test
#'
#' Tests a hypothesis about the rate of a Poisson process, or compares the
#' rates of two, like [stats::poisson.test()] and with the same arguments,
#' plus the mid-p form.
#'
#' With one count, the two-sided p-value is the exact minimum-likelihood
#' p-value for X ~ Poisson(r T): the probability of all counts at most as
#' probable as `x`, where counts exactly as probable are always included
#' (decided exactly, where `stats` uses a relative tolerance). The
#' one-sided p-values are the tails P\[X <= x\] and P\[X >= x\]. The mean
#' r T is formed exactly. The confidence interval is the exact (gamma)
#' interval of `stats`.
#'
#' With two counts, the first is tested against the binomial distribution
#' with `x[1] + x[2]` trials and success probability r T1 / (r T1 + T2),
#' given to [binom_test()] as a quotient, so that the comparison is exact;
#' estimate and interval are those of the rate ratio, as in `stats`.
#'
#' @param x number of events, or a vector of two numbers of events.
#' @param T time base (exposure) for the events, one for each count.
#' @param r hypothesised rate, or rate ratio for two counts.
#' @param alternative the alternative hypothesis: `"two.sided"` (default),
#'   `"less"` or `"greater"`; may be abbreviated.
#' @param conf.level confidence level of the interval.
#' @param midp if `TRUE`, the mid-p-value: the observed count, and in the
#'   two-sided test every count exactly as probable, counts with weight 1/2.
#' @return An object of class `c("vondra_htest", "htest")`, a list with the
#'   elements of [stats::poisson.test()] and `log.p.value`, the natural
#'   logarithm of the p-value.
#' @seealso [ppois()], [binom_test()].
#' @examples
#' poisson_test(137, 24.19893)
#' stats::poisson.test(137, 24.19893)
#' poisson_test(10, T = 3, r = 2, alternative = "greater", midp = TRUE)
#' poisson_test(0, T = 1000, alternative = "less")   # e^-1000
#' poisson_test(c(11, 23), T = c(800, 3011), r = 1)
#' @export
poisson_test <- function(x, T = 1, r = 1,
                         alternative = c("two.sided", "less", "greater"),
                         conf.level = 0.95, midp = FALSE) {
  DNAME <- paste(deparse1(substitute(x)), "time base:",
                 deparse1(substitute(T)))
  call <- sys.call()
  if (!is.numeric(T))
    arg_error("'T' must be nonnegative", call)
  if ((l <- length(x)) != length(T)) {
    if (length(T) == 1L) T <- rep(T, l)
    else arg_error("'x' and 'T' have incompatible length", call)
  }
  if (!is.numeric(x) || any(!is.finite(x) | x < 0) ||
      (length(x) && max(abs(x - round(x))) > 1e-7))
    arg_error("'x' must be finite, nonnegative, and integer", call)
  x <- round(x)
  if (any(is.na(T) | T < 0) || any(!is.finite(T)))
    arg_error("'T' must be nonnegative and finite", call)
  if ((k <- length(x)) < 1L)
    arg_error("not enough data", call)
  if (k > 2L)
    arg_error("the case k > 2 is unimplemented", call)
  if (!is.numeric(r) || length(r) != 1L || !is.finite(r) || r < 0)
    arg_error("'r' must be a single positive number", call)
  alternative <- match_alternative(alternative)
  conf.level <- check_conf_level(conf.level)
  if (!(is.logical(midp) && length(midp) == 1L && !is.na(midp)))
    midp <- check_flag(midp, "midp")

  if (k == 2L) {
    num <- r * T[1L]
    den <- r * T[1L] + T[2L]
    if (!(den > 0))
      arg_error("the rates cannot be compared: r * T[1] + T[2] is 0", call)
    RVAL <- binom_test(x, sum(x), num, alternative = alternative,
                       conf.level = conf.level, midp = midp, prob_denom = den)
    RVAL$data.name <- DNAME
    RVAL$statistic <- c(count1 = x[1L])
    RVAL$parameter <- c(`expected count1` = sum(x) * r * T[1L] / sum(T * c(1, r)))
    RVAL$estimate <- c(`rate ratio` = (x[1L] / T[1L]) / (x[2L] / T[2L]))
    pp <- RVAL$conf.int
    RVAL$conf.int <- pp / (1 - pp) * T[2L] / T[1L]
    names(r) <- "rate ratio"
    RVAL$null.value <- r
    RVAL$method <- if (midp) "Comparison of Poisson rates, mid-p"
                   else "Comparison of Poisson rates"
    return(RVAL)
  }

  # The routines are vectorised and would give a count with a dim (a 1 x 1
  # matrix) a p-value with one; the htest holds a plain number.
  x0 <- as.vector(x)
  pvalue <- function(log_p) switch(alternative,
    two.sided = poisson_2sided_pval(x0, r, T, midp, log_p),
    less = poisson_1sided_pval(x0, r, T, FALSE, midp, log_p),
    greater = poisson_1sided_pval(x0, r, T, TRUE, midp, log_p))
  PVAL <- pvalue(FALSE)
  LOGPVAL <- pvalue(TRUE)

  p.L <- function(x, alpha) if (x == 0) 0 else stats::qgamma(alpha, x)
  p.U <- function(x, alpha) stats::qgamma(1 - alpha, x + 1)
  CINT <- switch(alternative,
    less = c(0, p.U(x, 1 - conf.level)),
    greater = c(p.L(x, 1 - conf.level), Inf),
    two.sided = {
      alpha <- (1 - conf.level) / 2
      c(p.L(x, alpha), p.U(x, alpha))
    }) / T
  attr(CINT, "conf.level") <- conf.level
  ESTIMATE <- x / T
  names(x) <- "number of events"
  names(T) <- "time base"
  names(ESTIMATE) <- names(r) <- "event rate"
  new_htest(statistic = x, parameter = T, p.value = PVAL,
            log.p.value = LOGPVAL, conf.int = CINT, estimate = ESTIMATE,
            null.value = r, alternative = alternative,
            method = if (midp) "Exact Poisson test, mid-p" else "Exact Poisson test",
            data.name = DNAME)
}

#' Exact Poisson tests of many counts
#'
#' The p-values of the exact test of [poisson_test()] for one count per
#' element: the count `x` of events in exposure `T`, tested against the rate
#' `r` (X ~ Poisson(r T)). Vectorised over `x`, `T` and `r` (recycled to the
#' longest), for users with very many tests: one call pays R's call overhead
#' once, where a loop over [poisson_test()] or [stats::poisson.test()] pays it
#' per test. The p-values are those of [poisson_test()] for the same count,
#' exposure and options.
#'
#' The two-sided p-value is the total probability of all counts at most as
#' probable as `x` (ties decided exactly), `"less"` is P\[X <= x\] and
#' `"greater"` P\[X >= x\].
#'
#' @param x vector of counts: whole, nonnegative and finite (within 1e-7 of
#'   a whole number, then rounded); missing counts give `NA`.
#' @param T vector of exposures (time bases), nonnegative and finite.
#' @param r vector of hypothesised rates, nonnegative and finite.
#' @param alternative `"two.sided"` (default), `"less"` or `"greater"`; may
#'   be abbreviated.
#' @param midp if `TRUE`, the mid-p-values: the observed count, and in the
#'   two-sided test every count exactly as probable, counts with weight 1/2.
#' @param log.p if `TRUE`, the natural logarithms of the p-values, finite
#'   far below the smallest double.
#' @return A numeric vector of p-values (or their logarithms), with the
#'   attributes of the first of `x`, `T`, `r` of full length; an empty
#'   vector if any argument is empty. A test whose mean r T is beyond the
#'   supported range (2^50 for the two-sided test, 2^950 for the one-sided
#'   ones) stops the call with the message of [poisson_test()].
#' @seealso [poisson_test()] for one test with its estimate and confidence
#'   interval.
#' @examples
#' poisson_test_pvalue(137, 24.19893)
#' poisson.test(137, 24.19893)$p.value
#' poisson_test_pvalue(0:10, T = 2, r = 2)
#' poisson_test_pvalue(c(1e5, 1.01e5), T = 1, r = 1e5, log.p = TRUE)
#' counts <- rpois(1e4, 1e5)
#' summary(poisson_test_pvalue(counts, r = 1e5))
#' @export
poisson_test_pvalue <- function(x, T = 1, r = 1, alternative = "two.sided",
                                midp = FALSE, log.p = FALSE) {
  call <- sys.call()
  numeric_arg <- function(v) (is.numeric(v) || is.logical(v)) && !is.factor(v)
  if (!numeric_arg(x))
    arg_error("'x' must be numeric", call)
  xs <- x[!is.na(x)]
  if (any(!is.finite(xs)) || any(xs < 0) ||
      (length(xs) && max(abs(xs - round(xs))) > 1e-7))
    arg_error("'x' must be finite, nonnegative, and integer", call)
  for (a in list(list(T, "T"), list(r, "r"))) {
    v <- a[[1L]]
    if (!numeric_arg(v))
      arg_error(sprintf("'%s' must be numeric", a[[2L]]), call)
    v <- v[!is.na(v)]
    if (any(!is.finite(v)) || any(v < 0))
      arg_error(sprintf("'%s' must be nonnegative and finite", a[[2L]]), call)
  }
  alternative <- match_alternative(alternative)
  midp <- check_flag(midp, "midp")
  log.p <- check_flag(log.p, "log.p")
  X <- round(as.double(x))
  res <- switch(alternative,
    two.sided = poisson_2sided_pval(X, r, T, midp, log.p),
    less = poisson_1sided_pval(X, r, T, FALSE, midp, log.p),
    greater = poisson_1sided_pval(X, r, T, TRUE, midp, log.p))
  attributes(res) <- NULL
  like_stats(res, x, T, r)
}
