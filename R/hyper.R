# The hypergeometric distribution.

#' The hypergeometric distribution, exact to the last bit
#'
#' Density, distribution function and quantile function of the number of
#' white balls among `k` drawn without replacement from an urn of `m` white
#' and `n` black balls. They are drop-in replacements for
#' [stats::dhyper()], [stats::phyper()] and [stats::qhyper()]: the same
#' arguments in the same order with the same defaults, recycling, missing
#' values and attributes of the result, apart from the few differences
#' listed below. The density and the distribution
#' function are correctly rounded (within one unit in the last place) on
#' both scales, also far in the tails, where `stats` can lose all digits,
#' and for populations up to 2^52; the quantile is exact (never off by one)
#' and costs time only around the answer.
#'
#' `phyper()` adds `midp` (the mid-p forms P\[X < q\] + P\[X = q\]/2 and
#' P\[X > q\] + P\[X = q\]/2, which add up to 1; formed from the tail and
#' the exact density, except the lower tail with `fast = TRUE`, which the
#' double-precision kernel forms itself) and `fast` (a double-precision
#' kernel with a relative error of about 1e-14).
#'
#' @section Differences from stats:
#' * A value counts as whole when it lies within 1e-9 (relative) of an
#'   integer; `stats` allows 1e-7 (`dhyper(2, 5 + 1e-8, 4, 3)` is `NaN`
#'   here, 0.476 in `stats`).
#' * `dhyper()` of a count that is not whole warns "non-integer x = 2.5"
#'   (17 significant digits) and is `NaN` with the warning "NaNs produced";
#'   `stats` gives 0 (a negative count is 0 in both, without a warning).
#' * `dhyper()` stops with "m+n values > DBL_MAX not supported" when
#'   `m + n` is not a finite double (an infinite `m` or `n`), where `stats`
#'   gives `NaN`; `phyper()` and `qhyper()` stop for populations of 2^52
#'   and more.
#' * `log`, `lower.tail` and `log.p` must be `TRUE` or `FALSE` (or 1 and 0):
#'   `NA` or a string is an error, where `stats` takes `NA` for `TRUE`.
#'
#' @param x,q vector of quantiles (numbers of white balls drawn).
#' @param p vector of probabilities.
#' @param m vector of numbers of white balls in the urn.
#' @param n vector of numbers of black balls in the urn.
#' @param k vector of numbers of balls drawn, in \[0, m + n\].
#' @param log,log.p if `TRUE`, probabilities are given as their natural
#'   logarithms.
#' @param lower.tail if `TRUE` (the default), probabilities are
#'   P\[X <= x\], otherwise P\[X > x\].
#' @param midp if `TRUE`, the mid-p form of the distribution function.
#' @param fast if `TRUE`, the double-precision kernel.
#' @return Numeric vectors of the length of the longest argument (an empty
#'   vector if any is empty), with the attributes of the first argument of
#'   that length. Invalid parameters give `NaN` with the warning "NaNs
#'   produced". `phyper()` and `qhyper()` stop for `m + n` of 2^52 or more.
#' @seealso [fisher_test()], whose one-sided 2 x 2 p-values are these
#'   tails; [stats::Hypergeometric] for the functions these replace.
#' @examples
#' dhyper(0:3, 5, 5, 3)
#' dhyper(0, 5, 1e12 + 3, 3, log = TRUE)    # all digits correct
#' phyper(1900, 1e6, 1e12, 1e9, log.p = TRUE)
#' phyper(10, 2000, 2000, 2000, lower.tail = FALSE, log.p = TRUE)
#' stats::phyper(10, 2000, 2000, 2000, lower.tail = FALSE, log.p = TRUE)
#' phyper(2, 5, 5, 3, midp = TRUE)
#' qhyper(c(0.1, 0.5, 0.9), 50, 40, 30)
#' qhyper(1e-20, 1e11, 2e11, 1e5, lower.tail = FALSE)
#' @name Hypergeometric
NULL

#' @rdname Hypergeometric
#' @export
dhyper <- function(x, m, n, k, log = FALSE) {
  if (!((is.numeric(x) || is.logical(x)) &&
        (is.numeric(m) || is.logical(m)) &&
        (is.numeric(n) || is.logical(n)) && (is.numeric(k) || is.logical(k))))
    non_numeric()
  if (!(is.logical(log) && length(log) == 1L && !is.na(log)))
    log <- check_flag(log, "log")
  res <- dhyper_cpp(x, m, n, k, log)
  if (is.null(attributes(x)) && is.null(attributes(m)) &&
      is.null(attributes(n)) && is.null(attributes(k)))
    return(res)
  like_stats(res, x, m, n, k)
}

#' @rdname Hypergeometric
#' @export
phyper <- function(q, m, n, k, lower.tail = TRUE, log.p = FALSE,
                   midp = FALSE, fast = FALSE) {
  if (!((is.numeric(q) || is.logical(q)) &&
        (is.numeric(m) || is.logical(m)) &&
        (is.numeric(n) || is.logical(n)) && (is.numeric(k) || is.logical(k))))
    non_numeric()
  if (!(is.logical(lower.tail) && length(lower.tail) == 1L && !is.na(lower.tail)))
    lower.tail <- check_flag(lower.tail, "lower.tail")
  if (!(is.logical(log.p) && length(log.p) == 1L && !is.na(log.p)))
    log.p <- check_flag(log.p, "log.p")
  if (!(is.logical(midp) && length(midp) == 1L && !is.na(midp)))
    midp <- check_flag(midp, "midp")
  if (!(is.logical(fast) && length(fast) == 1L && !is.na(fast)))
    fast <- check_flag(fast, "fast")
  if (midp && !(fast && lower.tail)) {
    # the tail without its mid-p half, and the exact density at its count
    x <- floor_q(q, negative_below = FALSE)
    res <- midp_tail(
      function(lower, lg) phyper_cpp(q, m, n, k, lower, lg, FALSE, fast),
      function(lg) suppressWarnings(dhyper_cpp(x, m, n, k, lg)),
      lower.tail, log.p)
  } else {
    res <- phyper_cpp(q, m, n, k, lower.tail, log.p, midp, fast)
  }
  if (is.null(attributes(q)) && is.null(attributes(m)) &&
      is.null(attributes(n)) && is.null(attributes(k)))
    return(res)
  like_stats(res, q, m, n, k)
}

#' @rdname Hypergeometric
#' @export
qhyper <- function(p, m, n, k, lower.tail = TRUE, log.p = FALSE) {
  if (!((is.numeric(p) || is.logical(p)) &&
        (is.numeric(m) || is.logical(m)) &&
        (is.numeric(n) || is.logical(n)) && (is.numeric(k) || is.logical(k))))
    non_numeric()
  if (!(is.logical(lower.tail) && length(lower.tail) == 1L && !is.na(lower.tail)))
    lower.tail <- check_flag(lower.tail, "lower.tail")
  if (!(is.logical(log.p) && length(log.p) == 1L && !is.na(log.p)))
    log.p <- check_flag(log.p, "log.p")
  res <- qhyper_cpp(p, m, n, k, lower.tail, log.p)
  if (is.null(attributes(p)) && is.null(attributes(m)) &&
      is.null(attributes(n)) && is.null(attributes(k)))
    return(res)
  like_stats(res, p, m, n, k)
}
