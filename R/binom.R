# The binomial distribution and the exact binomial test.

#' The binomial distribution, exact to the last bit
#'
#' Density, distribution function and quantile function of the binomial
#' distribution with `size` trials and success probability `prob`. They are
#' drop-in replacements for [stats::dbinom()], [stats::pbinom()] and
#' [stats::qbinom()]: the same arguments in the same order with the same
#' defaults, the same recycling, missing values, warnings and attributes of
#' the result, apart from the few differences listed below. Where `stats` is exact the results are the same; in the far
#' tails, for huge sizes and for probabilities close to 0 or 1, these are
#' correctly rounded (within one unit in the last place) where `stats` may
#' lose digits, and on the log scale they stay finite far below the
#' smallest double.
#'
#' `pbinom()` adds three arguments:
#' * `midp = TRUE` gives the mid-p forms P\[X < q\] + P\[X = q\]/2 (lower
#'   tail) and P\[X > q\] + P\[X = q\]/2 (upper tail), which add up to 1.
#'   With the default kernel they are formed from the exact tail and the
#'   exact density; with `fast = TRUE`, or when `prob_denom` is not 1, by
#'   the double-precision kernel.
#' * `fast = TRUE` uses a double-precision kernel (relative error about
#'   1e-13) instead of the double-double one.
#' * `prob_denom`: the success probability is `prob / prob_denom`, formed in
#'   triple-double precision, so that probabilities such as 1/3 or
#'   1 - 2^-60 can be given exactly.
#'
#' @section Differences from stats:
#' * A count or a size counts as whole when it lies within 1e-9 (relative)
#'   of an integer; `stats` allows 1e-7. So `dbinom(1 + 1e-8, 4, 0.5)` warns
#'   "non-integer x = 1.0000000099999999" and is 0, and `dbinom(2, 5 + 1e-8,
#'   0.5)` is `NaN`, where `stats` gives 0.25 and 0.3125.
#' * The warning of a count that is not whole shows it with 17 significant
#'   digits, "non-integer x = 2.5"; `pbinom()` warns in the same words about
#'   a size that is not whole (`stats`: "non-integer n = 5.500000").
#' * `dbinom(x, Inf, prob)` is 0 (the limit as the size grows) for
#'   0 < `prob` < 1, where `stats` gives `NaN`.
#' * `log`, `lower.tail` and `log.p` must be `TRUE` or `FALSE` (or 1 and 0):
#'   `NA` or a string is an error, where `stats` takes `NA` for `TRUE`.
#' * Sizes beyond the supported range stop the call with a message that
#'   names the range (see Value) instead of returning an inexact value.
#'
#' @param x,q vector of quantiles (counts of successes).
#' @param p vector of probabilities.
#' @param size vector of numbers of trials (whole, at least 0).
#' @param prob vector of success probabilities in \[0, 1\].
#' @param log,log.p if `TRUE`, probabilities are given as their natural
#'   logarithms.
#' @param lower.tail if `TRUE` (the default), probabilities are
#'   P\[X <= x\], otherwise P\[X > x\].
#' @param midp if `TRUE`, the mid-p form of the distribution function.
#' @param fast if `TRUE`, the double-precision kernel.
#' @param prob_denom a single positive number: the success probability is
#'   `prob / prob_denom`.
#' @return `dbinom()` gives the density, `pbinom()` the distribution
#'   function and `qbinom()` the quantile function, as numeric vectors of
#'   the length of the longest of the vector arguments (an empty vector if
#'   any is empty), with the attributes of the first argument of that
#'   length. Invalid parameters give `NaN` with the warning "NaNs
#'   produced"; a count that is not whole gives a density of 0 with a
#'   warning.
#'
#'   `pbinom()` stops for sizes above 2^900, `qbinom()` for sizes of 2^52
#'   and more.
#' @seealso [binom_test()] for the exact test; [stats::Binomial] for the
#'   functions these replace.
#' @examples
#' dbinom(0:4, 4, 0.5)
#' dbinom(0, 1e15, 1e-16)             # (1 - 1e-16)^1e15
#' dbinom(0, 2000, 0.5, log = TRUE)   # -2000 log 2, below the double range
#' pbinom(3, 10, 0.5)
#' pbinom(0, 1e15, 1e-16, lower.tail = FALSE)  # 1 - (1 - 1e-16)^1e15
#' stats::pbinom(0, 1e15, 1e-16, lower.tail = FALSE)
#' pbinom(10, 1e6, 0.5, log.p = TRUE)  # far below the double range
#' pbinom(30, 100, 1, prob_denom = 3)  # prob exactly 1/3
#' pbinom(5, 10, 0.5, midp = TRUE)
#' qbinom(c(0.025, 0.5, 0.975), 100, 0.3)
#' qbinom(-800, 1e6, 0.5, log.p = TRUE)
#' @name Binomial
NULL

#' @rdname Binomial
#' @export
dbinom <- function(x, size, prob, log = FALSE) {
  if (!((is.numeric(x) || is.logical(x)) &&
        (is.numeric(size) || is.logical(size)) &&
        (is.numeric(prob) || is.logical(prob))))
    non_numeric()
  if (!(is.logical(log) && length(log) == 1L && !is.na(log)))
    log <- check_flag(log, "log")
  res <- dbinom_cpp(x, size, prob, log)
  if (is.null(attributes(x)) && is.null(attributes(size)) &&
      is.null(attributes(prob)))
    return(res)
  like_stats(res, x, size, prob)
}

#' @rdname Binomial
#' @export
pbinom <- function(q, size, prob, lower.tail = TRUE, log.p = FALSE,
                   midp = FALSE, fast = FALSE, prob_denom = 1) {
  if (!((is.numeric(q) || is.logical(q)) &&
        (is.numeric(size) || is.logical(size)) &&
        (is.numeric(prob) || is.logical(prob))))
    non_numeric()
  if (!(is.logical(lower.tail) && length(lower.tail) == 1L && !is.na(lower.tail)))
    lower.tail <- check_flag(lower.tail, "lower.tail")
  if (!(is.logical(log.p) && length(log.p) == 1L && !is.na(log.p)))
    log.p <- check_flag(log.p, "log.p")
  if (!(is.logical(midp) && length(midp) == 1L && !is.na(midp)))
    midp <- check_flag(midp, "midp")
  if (!(is.logical(fast) && length(fast) == 1L && !is.na(fast)))
    fast <- check_flag(fast, "fast")
  if (!(is.numeric(prob_denom) && length(prob_denom) == 1L &&
        !is.na(prob_denom) && prob_denom == 1))
    prob_denom <- check_number(prob_denom, "prob_denom", positive = TRUE)
  if (midp && !fast && prob_denom == 1) {
    # the exact tail and the exact density at its count; the density's
    # warnings are those of the tail
    k <- floor_q(q)
    res <- midp_tail(
      function(lower, lg) pbinom_cpp(q, size, prob, lower, lg, FALSE, FALSE, 1),
      function(lg) suppressWarnings(dbinom_cpp(k, size, prob, lg)),
      lower.tail, log.p)
  } else {
    res <- pbinom_cpp(q, size, prob, lower.tail, log.p, midp, fast || midp,
                      prob_denom)
  }
  if (is.null(attributes(q)) && is.null(attributes(size)) &&
      is.null(attributes(prob)))
    return(res)
  like_stats(res, q, size, prob)
}

#' @rdname Binomial
#' @export
qbinom <- function(p, size, prob, lower.tail = TRUE, log.p = FALSE) {
  if (!((is.numeric(p) || is.logical(p)) &&
        (is.numeric(size) || is.logical(size)) &&
        (is.numeric(prob) || is.logical(prob))))
    non_numeric()
  if (!(is.logical(lower.tail) && length(lower.tail) == 1L && !is.na(lower.tail)))
    lower.tail <- check_flag(lower.tail, "lower.tail")
  if (!(is.logical(log.p) && length(log.p) == 1L && !is.na(log.p)))
    log.p <- check_flag(log.p, "log.p")
  res <- qbinom_cpp(p, size, prob, lower.tail, log.p)
  if (is.null(attributes(p)) && is.null(attributes(size)) &&
      is.null(attributes(prob)))
    return(res)
  like_stats(res, p, size, prob)
}

#' Exact binomial test
#'
#' Tests a hypothesis about the success probability of a Bernoulli
#' experiment, like [stats::binom.test()] and with the same arguments, plus
#' the mid-p form and a probability given as a quotient. The two-sided
#' p-value is the exact minimum-likelihood p-value: the total probability
#' of all counts at most as probable as the observed one, where counts
#' exactly as probable are always included (decided exactly, not to a
#' relative tolerance as in `stats`). One-sided p-values are exact binomial
#' tails. The natural logarithm of the p-value, returned as well, is
#' accurate to a few units in the last place and stays finite far below
#' the smallest double; the two-sided p-value itself is formed from it, to
#' a relative error of about 1e-14 (a few dozen units in the last place
#' for p-values far below 1).
#'
#' The confidence interval is the Clopper-Pearson interval, computed as in
#' `stats` with [stats::qbeta()]; it does not change with `midp`.
#'
#' @param x number of successes, or a vector of length 2 giving the numbers
#'   of successes and failures.
#' @param n number of trials; ignored if `x` has length 2.
#' @param p hypothesised probability of success (the numerator of it when
#'   `prob_denom` is not 1).
#' @param alternative the alternative hypothesis: `"two.sided"` (default),
#'   `"less"` or `"greater"`; may be abbreviated.
#' @param conf.level confidence level of the interval.
#' @param midp if `TRUE`, the mid-p-value: the observed count, and in the
#'   two-sided test every count exactly as probable, counts with weight 1/2.
#' @param prob_denom a single positive number; the hypothesised probability
#'   is `p / prob_denom`, formed in triple-double precision.
#' @return An object of class `c("vondra_htest", "htest")`, a list with the
#'   elements of [stats::binom.test()] (`statistic`, `parameter`, `p.value`,
#'   `conf.int`, `estimate`, `null.value`, `alternative`, `method`,
#'   `data.name`) and `log.p.value`, the natural logarithm of the p-value.
#' @seealso [pbinom()]; [print.vondra_htest()].
#' @examples
#' binom_test(682, 925, p = 0.75)
#' stats::binom.test(682, 925, p = 0.75)
#' binom_test(c(682, 243), p = 3, prob_denom = 4, alternative = "less")
#' binom_test(7, 20, p = 0.5, midp = TRUE)$p.value
#' binom_test(0, 5000)                # the p-value 2^-4999, shown in full
#' @export
binom_test <- function(x, n, p = 0.5,
                       alternative = c("two.sided", "less", "greater"),
                       conf.level = 0.95, midp = FALSE, prob_denom = 1) {
  DNAME <- deparse1(substitute(x))
  call <- sys.call()
  if (!(is.numeric(x) || is.logical(x)) ||
      any(is.na(x) | !is.finite(x) | x < 0) ||
      max(abs(x - round(x))) > 1e-7)
    arg_error("'x' must be nonnegative and integer", call)
  x <- round(x)
  if (length(x) == 2L) {
    n <- sum(x)
    x <- x[1L]
  } else if (length(x) == 1L) {
    if (!is.numeric(n) || length(n) != 1L || !is.finite(n) || n < 1 ||
        abs(n - round(n)) > 1e-7 || x > round(n))
      arg_error("'n' must be a positive integer >= 'x'", call)
    DNAME <- paste(DNAME, "and", deparse1(substitute(n)))
    n <- round(n)
  } else {
    arg_error("incorrect length of 'x'", call)
  }
  prob_denom <- check_number(prob_denom, "prob_denom", positive = TRUE)
  if (!is.numeric(p) || length(p) != 1L || is.na(p) ||
      !(p / prob_denom >= 0 && p / prob_denom <= 1))
    arg_error("'p' must be a single number between 0 and 1", call)
  alternative <- match_alternative(alternative)
  conf.level <- check_conf_level(conf.level)
  if (!(is.logical(midp) && length(midp) == 1L && !is.na(midp)))
    midp <- check_flag(midp, "midp")
  if (alternative == "two.sided" && n >= 2^52)
    arg_error("'n' must be below 2^52 for the two-sided test", call)

  pvalue <- function(log_p) switch(alternative,
    two.sided = binom_2sided_pval(x, n, p, midp, log_p, prob_denom),
    less = pbinom(x, n, p, TRUE, log_p, midp = midp, prob_denom = prob_denom),
    greater = if (midp) {
      pbinom(x, n, p, FALSE, log_p, midp = TRUE, prob_denom = prob_denom)
    } else {
      pbinom(x - 1, n, p, FALSE, log_p, prob_denom = prob_denom)
    })
  PVAL <- pvalue(FALSE)
  LOGPVAL <- pvalue(TRUE)

  p.L <- function(x, alpha) if (x == 0) 0 else stats::qbeta(alpha, x, n - x + 1)
  p.U <- function(x, alpha) if (x == n) 1 else stats::qbeta(1 - alpha, x + 1, n - x)
  CINT <- switch(alternative,
    less = c(0, p.U(x, 1 - conf.level)),
    greater = c(p.L(x, 1 - conf.level), 1),
    two.sided = {
      alpha <- (1 - conf.level) / 2
      c(p.L(x, alpha), p.U(x, alpha))
    })
  attr(CINT, "conf.level") <- conf.level
  ESTIMATE <- x / n
  p <- p / prob_denom
  names(x) <- "number of successes"
  names(n) <- "number of trials"
  names(ESTIMATE) <- names(p) <- "probability of success"
  new_htest(statistic = x, parameter = n, p.value = PVAL,
            log.p.value = LOGPVAL, conf.int = CINT, estimate = ESTIMATE,
            null.value = p, alternative = alternative,
            method = if (midp) "Exact binomial test, mid-p" else "Exact binomial test",
            data.name = DNAME)
}
