# Argument checks of the R interface, run before any compiled code is
# called, and the rules that make the vectorised functions behave like
# their namesakes in stats (attributes, empty arguments).
#
# Messages follow those of stats where stats has one for the same fault.

# An error whose call is the user's call of the exported function.
arg_error <- function(msg, call) stop(simpleError(msg, call))

# The error of a distribution function called with an argument that is not
# a numeric or logical vector (a factor, for which is.numeric() is FALSE,
# NULL, a character vector, a list), in the words of stats.  The functions
# test their arguments inline, with primitives only, since the test runs on
# every call.
non_numeric <- function(call = sys.call(-1L))
  arg_error("Non-numeric argument to mathematical function", call)

# A switch given as TRUE or FALSE (or 1 and 0).
check_flag <- function(v, name, call = sys.call(-1L)) {
  if (is.logical(v) && length(v) == 1L && !is.na(v)) return(v)
  if (!is.numeric(v) || length(v) != 1L || is.na(v))
    arg_error(sprintf("'%s' must be TRUE or FALSE", name), call)
  as.logical(v)
}

# A single finite number, optionally positive.
check_number <- function(v, name, positive = FALSE, call = sys.call(-1L)) {
  if (!is.numeric(v) || length(v) != 1L || !is.finite(v) ||
      (positive && !(v > 0)))
    arg_error(sprintf("'%s' must be a single %snumber", name,
                      if (positive) "positive finite " else "finite "), call)
  as.double(v)
}

# The confidence level of a test.
check_conf_level <- function(conf.level, call = sys.call(-1L)) {
  if (!(is.numeric(conf.level) && length(conf.level) == 1L &&
        is.finite(conf.level) && conf.level > 0 && conf.level < 1))
    arg_error("'conf.level' must be a single number between 0 and 1", call)
  as.double(conf.level)
}

# Whole non-negative finite counts, within the tolerance 1e-7 that stats
# allows; returns them rounded.  `what` names the argument in the message.
check_counts <- function(x, what, call = sys.call(-1L)) {
  if (!(is.numeric(x) || is.logical(x)) || is.factor(x))
    arg_error(sprintf("'%s' must be numeric", what), call)
  if (anyNA(x))
    arg_error(sprintf("'%s' must not be missing", what), call)
  if (any(!is.finite(x)))
    arg_error(sprintf("'%s' must be finite", what), call)
  if (any(x < 0))
    arg_error(sprintf("'%s' must be nonnegative", what), call)
  xr <- round(x)
  if (length(x) && max(abs(x - xr)) > 1e-7)
    arg_error(sprintf("'%s' must be integer", what), call)
  xr
}

# The alternative hypothesis, abbreviations allowed as in stats.
match_alternative <- function(alternative, call = sys.call(-1L)) {
  choices <- c("two.sided", "less", "greater")
  if (!is.character(alternative) || length(alternative) < 1L)
    arg_error("'alternative' must be \"two.sided\", \"less\" or \"greater\"",
              call)
  if (identical(alternative, choices)) return("two.sided")
  i <- pmatch(alternative[1L], choices)
  if (length(alternative) > 1L || is.na(i))
    arg_error("'alternative' must be \"two.sided\", \"less\" or \"greater\"",
              call)
  choices[i]
}

# The result of a vectorised distribution function with the attributes that
# stats gives it: every attribute (names, dim, dimnames, class) of the first
# argument whose length is that of the result.  An empty argument gives a
# bare numeric(0), except that a function of two arguments (ppois) whose
# first argument is empty keeps that argument's attributes, as stats does.
# Arguments without attributes (the common case) leave the compiled result
# as it is: it has none either.
like_stats <- function(result, a, b, c = NULL, d = NULL) {
  if (is.null(attributes(a)) && is.null(attributes(b)) &&
      is.null(attributes(c)) && is.null(attributes(d)))
    return(result)
  nargs <- 2L + (!is.null(c)) + (!is.null(d))
  args <- list(a, b, c, d)[seq_len(nargs)]
  lens <- lengths(args)
  if (nargs == 2L && lens[1L] == 0L) {
    attributes(result) <- attributes(a)
    return(result)
  }
  if (any(lens == 0L)) return(numeric(0))
  src <- args[[which(lens == length(result))[1L]]]
  attributes(result) <- attributes(src)
  result
}

# floor(q + 1e-7), the count at which a distribution function is evaluated;
# with `negative_below`, every q < 0 is below the support (-1), as in pbinom
# and ppois.
floor_q <- function(q, negative_below = TRUE) {
  q <- as.double(q)
  k <- floor(q + 1e-7)
  if (negative_below) k[which(q < 0)] <- -1
  k
}

# Mid-p tails from a tail and the point probability at the same counts:
# P[X < q] + P[X = q]/2 = P - d/2 from the lower tail P, and
# P[X > q] + P[X = q]/2 = U + d/2 from the upper tail U.  `tail(lower, log)`
# and `point(log)` evaluate them over the same recycled arguments.  P >= d,
# so P - d/2 has no cancellation.  On the log scale the sum is formed from
# the logarithms, except where the mid-p tail exceeds 1/2: there its log is
# log1p of minus the other mid-p tail, formed on the probability scale, so
# that a result close to 0 keeps its relative accuracy.
midp_tail <- function(tail, point, lower, log_p) {
  if (!log_p) return(midp_from_prob(tail(lower, FALSE), point(FALSE), lower))
  out <- midp_from_log(tail(lower, TRUE), point(TRUE), lower)
  big <- which(out > -log(2))
  if (length(big)) {
    # the same arguments again: their warnings were given by the first call
    other <- midp_from_prob(suppressWarnings(tail(!lower, FALSE)), point(FALSE),
                            !lower)
    out[big] <- log1p(-other[big])
  }
  out
}

# The log-scale sum: log(P - d/2) for a lower tail, log(U + d/2) for an
# upper one, from log P (or log U) and log d.
midp_from_log <- function(log_tail, log_point, lower) {
  out <- log_tail
  ok <- !is.na(log_tail) & !is.na(log_point) & log_point > -Inf
  t <- log_tail[ok]
  d <- log_point[ok] - log(2)
  out[ok] <- if (lower) {
    t + log1p(-exp(d - t))
  } else {
    hi <- pmax(t, d)
    hi + log1p(exp(-abs(t - d)))
  }
  out
}

# The same on the probability scale.
midp_from_prob <- function(tail, point, lower) {
  out <- tail
  ok <- !is.na(tail) & !is.na(point)
  out[ok] <- if (lower) tail[ok] - point[ok] / 2 else tail[ok] + point[ok] / 2
  out
}
