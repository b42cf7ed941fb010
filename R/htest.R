# The results of the exact tests: "htest" objects like those of stats, with
# the natural logarithm of the p-value as the extra element log.p.value and
# a print method that shows a p-value below the double range through it.

# The test result: the elements of stats' htest with log.p.value after
# p.value, of class c("vondra_htest", "htest").
new_htest <- function(...) structure(list(...),
                                     class = c("vondra_htest", "htest"))

# p = exp(log_p) in scientific notation with `digits` significant digits,
# for values below the double range; e.g. -1151.29 gives "1e-500".
format_log_pvalue <- function(log_p, digits) {
  l10 <- log_p / log(10)
  e <- floor(l10)
  m <- signif(10^(l10 - e), digits)
  if (m >= 10) {
    m <- m / 10
    e <- e + 1
  }
  paste0(format(m, digits = digits), "e", format(e, scientific = FALSE))
}

#' Print an exact test
#'
#' Prints the result of [binom_test()], [poisson_test()] or [fisher_test()]
#' exactly as [stats::print.htest()] does, except that a p-value below the
#' smallest positive double (2.2e-308), where the stored `p.value` is 0 or
#' subnormal, is shown from its logarithm `log.p.value`, for example
#' `p-value = 5.076e-435`, instead of `p-value < 2.2e-16`.
#'
#' @param x an object of class `vondra_htest`.
#' @param digits number of significant digits, as for [stats::print.htest()].
#' @param prefix string put before the method line.
#' @param ... further arguments passed to [stats::print.htest()].
#' @return `x`, invisibly.
#' @examples
#' p <- poisson_test(0, T = 1000, alternative = "less")  # P[X = 0] = e^-1000
#' p
#' p$p.value
#' p$log.p.value
#' @export
print.vondra_htest <- function(x, digits = getOption("digits"), prefix = "\t",
                               ...) {
  y <- x
  class(y) <- setdiff(class(x), "vondra_htest")
  out <- utils::capture.output(print(y, digits = digits, prefix = prefix, ...))
  lp <- x$log.p.value
  if (!is.null(x$p.value) && !is.null(lp) && !is.na(x$p.value) &&
      x$p.value < .Machine$double.xmin && is.finite(lp)) {
    shown <- format.pval(x$p.value, digits = max(1L, digits - 3L))
    exact <- format_log_pvalue(lp, max(1L, digits - 3L))
    # print.htest writes "p-value < 2.2e-16" and may wrap it at a space
    esc <- gsub("([.+*?()^$|])", "\\\\\\1", shown)
    pattern <- paste0("p-value\\s+", gsub(" ", "\\s+", esc, fixed = TRUE))
    text <- paste(out, collapse = "\n")
    if (grepl(pattern, text, perl = TRUE)) {
      text <- sub(pattern, paste("p-value =", exact), text, perl = TRUE)
      out <- strsplit(paste0(text, "\n"), "\n", fixed = TRUE)[[1L]]
    } else {
      out <- c(out, paste("p-value =", exact))
    }
  }
  writeLines(out)
  invisible(x)
}
