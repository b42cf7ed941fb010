# Fisher's exact test: the htest interface for 2 x 2, 2 x k and 3 x k
# tables, and the vectorised 2 x 2 test over many tables.

#' Fisher's exact test for count data
#'
#' Fisher's exact test of independence of the rows and columns of a
#' contingency table, like [stats::fisher.test()] and with its main
#' arguments, plus the mid-p form. The p-value is exact: the total
#' probability, given the margins, of all tables at most as probable as the
#' observed one, where tables exactly as probable are always included
#' (decided exactly, where `stats` uses a relative tolerance). Its logarithm,
#' returned as well, stays finite far below the smallest double. For 2 x 2
#' tables both are accurate to a few units in the last place. For larger
#' tables the p-value is computed as the exponential
#' of its logarithm: one unit in the last place of ln p is a relative error
#' of at most |ln p| times 2^-52 in p (1e-15 at p = 0.01; 3e-14 was measured
#' at p = 1.8e-127), far inside 1e-12.
#'
#' Supported shapes: 2 x 2 (cells summing to less than 2^52), and 2 x k,
#' k x 2, 3 x k and k x 3 for any k (cells summing to less than 2^31), after
#' rows and columns that hold only zeros are removed (they do not change the
#' p-value). Larger tables are rejected.
#'
#' For 2 x 2 tables the null hypothesis may be any odds ratio `or`, the
#' alternative may be one-sided, and the result carries the conditional
#' maximum-likelihood estimate of the odds ratio and its exact conditional
#' confidence interval, as in `stats`. A table with an empty row or column
#' has a one-point conditional distribution: its estimate is 1 and its
#' interval \[0, Inf\].
#'
#' @param x a matrix of counts, or a factor (or vector) of the row
#'   classification.
#' @param y a factor (or vector) of the column classification, when `x` is
#'   not a matrix; cases where either is missing are dropped.
#' @param or the hypothesised odds ratio (2 x 2 tables only), in
#'   \[0, Inf\].
#' @param alternative the alternative hypothesis for 2 x 2 tables:
#'   `"two.sided"` (default), `"less"` or `"greater"`; may be abbreviated.
#'   Larger tables are always tested two-sided.
#' @param conf.int if `TRUE`, the confidence interval of the odds ratio
#'   (2 x 2 tables only).
#' @param conf.level confidence level of the interval.
#' @param midp if `TRUE`, the mid-p-value: the observed table, and in the
#'   two-sided test every table exactly as probable, counts with weight 1/2.
#' @param ... arguments of [stats::fisher.test()] that have no use here,
#'   by name: `workspace`, `hybridPars`, `control` and `B` are ignored (no
#'   workspace is needed); `hybrid = TRUE` and `simulate.p.value = TRUE` are
#'   errors, since the p-value is always exact. The arguments after `...`
#'   must be named, so that a call written for `stats::fisher.test()` with
#'   its third argument (`workspace`) given by position stops instead of
#'   taking it for `or`.
#' @return An object of class `c("vondra_htest", "htest")`, a list with the
#'   elements of [stats::fisher.test()] (`p.value`, and for 2 x 2 tables
#'   `conf.int`, `estimate` and `null.value`; `alternative`, `method`,
#'   `data.name`) and `log.p.value`, the natural logarithm of the p-value.
#' @seealso [fisher_test_2x2()] for many 2 x 2 tables at once.
#' @examples
#' job <- matrix(c(1, 2, 1, 0, 3, 3, 6, 1, 10, 10, 14, 9, 6, 7, 12, 11), 4, 4)
#' fisher_test(job[1:2, 1:3])
#' fisher_test(matrix(c(1000, 0, 0, 1000, 0, 1000), 2))  # below the double range
#' fisher_test(matrix(c(3, 1, 1, 3), 2))
#' stats::fisher.test(matrix(c(3, 1, 1, 3), 2))
#' fisher_test(matrix(c(3, 1, 1, 3), 2), alternative = "greater")
#' fisher_test(matrix(c(2, 0, 3, 2), 2), midp = TRUE)$p.value  # a tie halved
#' fisher_test(matrix(c(1e6, 0, 0, 1e6), 2))   # far below the double range
#' @examplesIf vondra:::has_compiled("fisher3xk_test_pval")
#' fisher_test(job[1:3, ])
#' @export
fisher_test <- function(x, y = NULL, ..., or = 1, alternative = "two.sided",
                        conf.int = TRUE, conf.level = 0.95, midp = FALSE) {
  DNAME <- deparse1(substitute(x))
  call <- sys.call()
  extra <- list(...)
  if (length(extra)) {
    known <- c("workspace", "hybrid", "hybridPars", "control",
               "simulate.p.value", "B")
    nm <- names(extra)
    if (is.null(nm)) nm <- rep("", length(extra))
    bad <- !nzchar(nm) | !nm %in% known
    if (any(bad)) {
      dots <- match.call(expand.dots = FALSE)$...
      shown <- vapply(which(bad), function(i)
        paste0(if (nzchar(nm[i])) paste(nm[i], "= "), deparse1(dots[[i]])), "")
      arg_error(sprintf("unused argument%s (%s)", if (sum(bad) > 1L) "s" else "",
                        paste(shown, collapse = ", ")), call)
    }
    if (isTRUE(extra$hybrid) || isTRUE(extra$simulate.p.value))
      arg_error("the p-value is always exact: 'hybrid' and 'simulate.p.value' are not supported",
                call)
  }
  if (is.data.frame(x)) x <- as.matrix(x)
  if (is.matrix(x)) {
    if (any(dim(x) < 2L))
      arg_error("'x' must have at least 2 rows and columns", call)
    if (!(is.numeric(x) || is.logical(x)) || any(x < 0) || anyNA(x) ||
        any(!is.finite(x)))
      arg_error("all entries of 'x' must be nonnegative and finite", call)
    xo <- x
    x <- round(x)
    storage.mode(x) <- "double"
    if (!identical(TRUE, (ax <- all.equal(as.vector(xo) + 0, as.vector(x)))))
      warning(gettextf("'x' has been rounded to integer: %s", ax),
              domain = NA, call. = FALSE)
  } else {
    if (is.null(y))
      arg_error("if 'x' is not a matrix, 'y' must be given", call)
    if (length(x) != length(y))
      arg_error("'x' and 'y' must have the same length", call)
    DNAME <- paste(DNAME, "and", deparse1(substitute(y)))
    OK <- stats::complete.cases(x, y)
    x <- as.factor(x[OK])
    y <- as.factor(y[OK])
    if ((nlevels(x) < 2L) || (nlevels(y) < 2L))
      arg_error("'x' and 'y' must have at least 2 levels", call)
    x <- table(x, y)
    x <- matrix(as.double(x), nrow(x))
  }
  midp <- check_flag(midp, "midp")
  method <- "Fisher's Exact Test for Count Data"
  if (midp) method <- paste0(method, ", mid-p")

  if (nrow(x) == 2L && ncol(x) == 2L) {
    alternative <- match_alternative(alternative)
    conf.level <- check_conf_level(conf.level)
    conf.int <- check_flag(conf.int, "conf.int")
    if (!is.numeric(or) || length(or) != 1L || is.na(or) || or < 0)
      arg_error("'or' must be a single number between 0 and Inf", call)
    if (sum(x) >= 2^52)
      arg_error("the entries of a 2 x 2 table must sum to less than 2^52",
                call)
    return(fisher_2x2_htest(x[1L, 1L], x[1L, 2L], x[2L, 1L], x[2L, 2L],
                            or, alternative, conf.int, conf.level, midp,
                            method, DNAME))
  }

  if (!identical(alternative, "two.sided"))
    warning("'alternative' is ignored for tables larger than 2 x 2: the test is two-sided",
            call. = FALSE)
  lp <- fisher_rxc_log_pvalue(x, midp, call)
  new_htest(p.value = exp(lp), log.p.value = lp, alternative = "two.sided",
            method = method, data.name = DNAME)
}

# The 2 x 2 test with the cells a = x11, b = x12, c = x21, d = x22.
fisher_2x2_htest <- function(a, b, c, d, or, alternative, conf.int,
                             conf.level, midp, method, DNAME) {
  pvalue <- function(log_p)
    fisher_2x2_pvalue(a, b, c, d, or, alternative, midp, log_p)
  PVAL <- pvalue(FALSE)
  LOGPVAL <- pvalue(TRUE)
  lo <- max(0, a + b - (b + d))
  hi <- min(a + b, a + c)
  one_point <- lo == hi
  ESTIMATE <- c(`odds ratio` = odds_ratio_22(a, b, c, d))
  CINT <- NULL
  if (conf.int) {
    CINT <- if (one_point) {
      c(0, Inf)
    } else {
      levels <- switch(alternative,
        two.sided = c((1 - conf.level) / 2, 1 - (1 - conf.level) / 2),
        less = c(0.5, conf.level),
        greater = c(1 - conf.level, 0.5))
      ci <- odds_ratio_ci_22(a, b, c, d, levels[1L], levels[2L])
      switch(alternative, two.sided = ci, less = c(0, ci[2L]),
             greater = c(ci[1L], Inf))
    }
    attr(CINT, "conf.level") <- conf.level
  }
  new_htest(p.value = PVAL, log.p.value = LOGPVAL, conf.int = CINT,
            estimate = ESTIMATE, null.value = c(`odds ratio` = or),
            alternative = alternative, method = method, data.name = DNAME)
}

# The p-value of one 2 x 2 table under the odds ratio `or`, or its log.
fisher_2x2_pvalue <- function(a, b, c, d, or, alternative, midp, log_p) {
  if (or == 0 || or == Inf) {
    # the table is surely at the end of its line: lo for or = 0, hi for Inf
    at <- if (or == 0) max(0, a - d) else min(a + b, a + c)
    p <- switch(alternative,
      two.sided = if (a == at) 1 - midp / 2 else 0,
      less = if (a > at) 1 else if (a == at) 1 - midp / 2 else 0,
      greater = if (a < at) 1 else if (a == at) 1 - midp / 2 else 0)
    return(if (log_p) log(p) else p)
  }
  if (or == 1) {
    m <- a + c
    n <- b + d
    k <- a + b
    return(switch(alternative,
      two.sided = fisher22_2sided_pval(a, b, c, d, midp, log_p),
      less = phyper(a, m, n, k, TRUE, log_p, midp = midp),
      greater = if (midp) phyper(a, m, n, k, FALSE, log_p, midp = TRUE)
                else phyper(a - 1, m, n, k, FALSE, log_p)))
  }
  switch(alternative,
    two.sided = fisher22_2sided_pval_ex(a, b, c, d, or, midp, log_p, 1),
    less = fisher22_1sided_pval_ex(a, b, c, d, or, TRUE, midp, log_p),
    greater = fisher22_1sided_pval_ex(a, b, c, d, or, FALSE, midp, log_p))
}

# The log p-value of a table larger than 2 x 2 (all entries checked).
fisher_rxc_log_pvalue <- function(x, midp, call) {
  x <- x[rowSums(x) > 0, colSums(x) > 0, drop = FALSE]
  nr <- nrow(x)
  nc <- ncol(x)
  if (nr < 2L || nc < 2L) return(if (midp) log(0.5) else 0)
  if (min(nr, nc) > 3L)
    arg_error(sprintf(paste("Fisher's exact test is implemented for 2 x k,",
                            "k x 2, 3 x k and k x 3 tables; this one is %d x %d",
                            "(without its empty rows and columns)"), nr, nc),
              call)
  if (nr == 2L && nc == 2L)
    return(fisher22_2sided_pval(x[1L, 1L], x[1L, 2L], x[2L, 1L], x[2L, 2L],
                                midp, TRUE))
  if (sum(x) > 2147483647)
    arg_error(sprintf("the entries of a %d x %d table must sum to less than 2^31",
                      nr, nc), call)
  storage.mode(x) <- "integer"
  if (min(nr, nc) == 2L) {
    if (max(nr, nc) == 3L) fisher23_test_pval(x, midp, TRUE)
    else fisher2xk_test_pval(x, midp, TRUE)
  } else {
    compiled("fisher3xk_test_pval")(x, midp, TRUE)
  }
}

#' Fisher's exact test for many 2 x 2 tables
#'
#' The p-values of Fisher's exact test for the 2 x 2 tables with rows
#' (`a`, `b`) and (`c`, `d`), one per element: vectorised over the four
#' cells (recycled to the longest), for users with very many tables. The
#' p-values are those of [fisher_test()] for the same tables and options.
#'
#' @param a,b,c,d vectors of counts: `a` (row 1, column 1), `b` (row 1,
#'   column 2), `c` (row 2, column 1), `d` (row 2, column 2). Whole,
#'   nonnegative and finite, with each table's total below 2^52; missing
#'   cells give `NA`.
#' @param alternative `"two.sided"` (default), `"less"` or `"greater"`; may
#'   be abbreviated. `"less"` is P\[X11 <= a\] and `"greater"`
#'   P\[X11 >= a\].
#' @param midp if `TRUE`, the mid-p-values.
#' @param log.p if `TRUE`, the natural logarithms of the p-values, finite
#'   far below the smallest double.
#' @return A numeric vector of p-values (or their logarithms), with the
#'   attributes of the first of `a`, `b`, `c`, `d` of full length; an empty
#'   vector if any argument is empty.
#' @seealso [fisher_test()].
#' @examples
#' fisher_test_2x2(3, 1, 1, 3)
#' fisher_test_2x2(a = 0:5, b = 5, c = 5, d = 5:0)
#' fisher_test_2x2(c(10, 1e5), 0, 0, c(10, 1e5), log.p = TRUE)
#' tables <- matrix(rpois(4e4, 20), ncol = 4)
#' p <- fisher_test_2x2(tables[, 1], tables[, 2], tables[, 3], tables[, 4])
#' summary(p)
#' @export
fisher_test_2x2 <- function(a, b, c, d, alternative = "two.sided",
                            midp = FALSE, log.p = FALSE) {
  call <- sys.call()
  for (v in list(a, b, c, d)) {
    if (!(is.numeric(v) || is.logical(v)) || is.factor(v))
      arg_error("the cells 'a', 'b', 'c' and 'd' must be numeric", call)
    v <- v[!is.na(v)]
    if (any(!is.finite(v)) || any(v < 0) ||
        (length(v) && max(abs(v - round(v))) > 1e-7))
      arg_error("the cells 'a', 'b', 'c' and 'd' must be nonnegative, finite and integer",
                call)
  }
  alternative <- match_alternative(alternative)
  midp <- check_flag(midp, "midp")
  log.p <- check_flag(log.p, "log.p")
  lens <- lengths(list(a, b, c, d))
  if (any(lens == 0L)) return(numeric(0))
  len <- max(lens)
  A <- rep_len(round(as.double(a)), len)
  B <- rep_len(round(as.double(b)), len)
  C <- rep_len(round(as.double(c)), len)
  D <- rep_len(round(as.double(d)), len)
  if (any(A + B + C + D >= 2^52, na.rm = TRUE))
    arg_error("the cells of each table must sum to less than 2^52", call)
  res <- rep(NA_real_, len)
  ok <- which(!is.na(A + B + C + D))
  if (alternative == "two.sided") {
    res[ok] <- fisher22_2sided_pval_vec(A[ok], B[ok], C[ok], D[ok], midp, log.p)
  } else {
    m <- A[ok] + C[ok]
    n <- B[ok] + D[ok]
    k <- A[ok] + B[ok]
    res[ok] <- if (alternative == "less") {
      phyper(A[ok], m, n, k, TRUE, log.p, midp = midp)
    } else if (midp) {
      phyper(A[ok], m, n, k, FALSE, log.p, midp = TRUE)
    } else {
      phyper(A[ok] - 1, m, n, k, FALSE, log.p)
    }
  }
  like_stats(res, a, b, c, d)
}

