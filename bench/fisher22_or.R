# fisher22_or.R -- the 2x2 tests under a given odds ratio, the odds-ratio
# estimate and its interval, against the matching parts of
# stats::fisher.test.
#
# For a 2x2 table stats::fisher.test builds the support and the central
# log-densities (dhyper over the whole support), then computes the p-value
# (for or != 1 by summing the noncentral density), the estimate (uniroot on
# the conditional mean) and the interval (two uniroot searches on the
# tails).  The matching part of each vondra routine is that setup followed
# by the one computation, taken from the body of stats::fisher.test itself
# (the expressions that assign PVAL, ESTIMATE and CINT), so that nothing of
# its code is copied or changed here; the whole fisher.test call is listed
# too.  Tables with totals 1e2, 1e4 and 1e6, the first cell 1.5 standard
# deviations above its expectation under independence, odds ratio 2.5 for
# the tests; median times of bench::mark.
# Run with make bench (or Rscript bench/fisher22_or.R with vondra on the
# library path); writes bench/results/fisher22_or.md.
suppressPackageStartupMessages({
  library(vondra)
  library(bench)
})

# ---- the pieces of stats::fisher.test ---------------------------------------
ft_body <- body(stats::fisher.test)

# The block of the body that handles a 2x2 table: the `{` whose statements
# include the assignment to logdc.
is_assignment <- function(e, name)
  is.call(e) && identical(e[[1]], as.name("<-")) && identical(e[[2]], as.name(name))
# The arguments of a call, without the empty ones of x[, 1L].
call_args <- function(e) {
  args <- as.list(e)[-1]
  args[!vapply(seq_along(args), function(j) identical(args[[j]], quote(expr = )),
               logical(1))]
}
find_block <- function(e) {
  if (!is.call(e)) return(NULL)
  if (identical(e[[1]], as.name("{")) &&
      any(vapply(call_args(e), is_assignment, logical(1), name = "logdc")))
    return(e)
  for (s in call_args(e)) {
    found <- find_block(s)
    if (!is.null(found)) return(found)
  }
  NULL
}
# The first assignment to `name` within e.
find_assignment <- function(e, name) {
  if (!is.call(e)) return(NULL)
  if (is_assignment(e, name)) return(e)
  for (s in call_args(e)) {
    found <- find_assignment(s, name)
    if (!is.null(found)) return(found)
  }
  NULL
}
block <- find_block(ft_body)
if (is.null(block)) stop("no 2x2 block found in stats::fisher.test")
setup_names <- c("m", "n", "k", "x", "lo", "hi", "support", "logdc",
                 "dnhyper", "mnhyper", "pnhyper", "mle")
# The top-level statements of the block that set up the computations, in
# their order (x <- x[1L, 1L] comes after m, n, k, which read the matrix).
setup_exprs <- Filter(function(e) any(vapply(setup_names, is_assignment, logical(1), e = e)),
                      call_args(block))
stopifnot(length(setup_exprs) == length(setup_names))
pval_expr <- find_assignment(block, "PVAL")
estimate_expr <- find_assignment(block, "ESTIMATE")
cint_expr <- find_assignment(block, "CINT")
cint_setup <- list(find_assignment(block, "ncp.U"), find_assignment(block, "ncp.L"))
stopifnot(!is.null(pval_expr), !is.null(estimate_expr), !is.null(cint_expr),
          !any(vapply(cint_setup, is.null, logical(1))))

# A fresh evaluation frame holding what fisher.test has when it reaches the
# 2x2 computations, then the setup evaluated in it.
stats_frame <- function(tab, or, alternative = "two.sided", conf.level = 0.95) {
  env <- new.env(parent = environment(stats::fisher.test))
  env$x <- tab
  env$or <- or
  env$alternative <- alternative
  env$conf.level <- conf.level
  env$PVAL <- NULL
  for (e in setup_exprs) eval(e, env)
  for (e in cint_setup) eval(e, env)
  env
}
stats_part <- function(tab, or, expr, alternative = "two.sided") {
  env <- stats_frame(tab, or, alternative)
  eval(expr, env)
}

# ---- tables -------------------------------------------------------------
make_table <- function(n, k) {
  r1 <- round(n * 0.45)
  c1 <- round(n * 0.4)
  mu <- r1 * c1 / n
  sd <- sqrt(mu * (1 - r1 / n) * (1 - c1 / n) * n / (n - 1))
  a <- min(round(mu + k * sd), min(r1, c1))
  c(a = a, b = r1 - a, c = c1 - a, d = n - r1 - c1 + a)
}
psi <- 2.5

time_of <- function(expr_fn, min_iter) {
  b <- bench::mark(expr_fn(), min_iterations = min_iter, check = FALSE,
                   filter_gc = FALSE, time_unit = "us")
  as.numeric(b$median)
}

rows <- list()
for (n in c(1e2, 1e4, 1e6)) {
  x <- make_table(n, 1.5)
  tab <- matrix(c(x[["a"]], x[["c"]], x[["b"]], x[["d"]]), 2)
  a <- x[["a"]]; b <- x[["b"]]; c <- x[["c"]]; d <- x[["d"]]
  it <- if (n >= 1e6) 5 else 50
  cases <- list(
    list(routine = "fisher22_2sided_pval_ex",
         ours = function() fisher22_2sided_pval_ex(a, b, c, d, psi),
         theirs = function() stats_part(tab, psi, pval_expr, "two.sided"),
         whole = function() stats::fisher.test(tab, or = psi, conf.int = FALSE)),
    list(routine = "fisher22_1sided_pval_ex",
         ours = function() fisher22_1sided_pval_ex(a, b, c, d, psi, side = TRUE),
         theirs = function() stats_part(tab, psi, pval_expr, "less"),
         whole = function() stats::fisher.test(tab, or = psi, alternative = "less",
                                               conf.int = FALSE)),
    list(routine = "odds_ratio_22",
         ours = function() odds_ratio_22(a, b, c, d),
         theirs = function() stats_part(tab, 1, estimate_expr),
         whole = function() stats::fisher.test(tab, conf.int = FALSE)),
    list(routine = "odds_ratio_ci_22",
         ours = function() odds_ratio_ci_22(a, b, c, d),
         theirs = function() stats_part(tab, 1, cint_expr),
         whole = function() stats::fisher.test(tab)))
  for (cs in cases) {
    # the answers, side by side
    v <- cs$ours()
    s <- cs$theirs()
    t_ours <- time_of(cs$ours, it)
    t_theirs <- time_of(cs$theirs, it)
    t_whole <- time_of(cs$whole, it)
    rows[[length(rows) + 1]] <- data.frame(
      total = format(n, scientific = TRUE),
      table = sprintf("(%g, %g) over (%g, %g)", a, b, c, d),
      routine = cs$routine, vondra_us = t_ours, stats_part_us = t_theirs,
      ratio = t_theirs / t_ours, stats_whole_us = t_whole,
      vondra = paste(signif(v, 10), collapse = ", "),
      stats = paste(signif(as.numeric(s), 10), collapse = ", "))
  }
}
res <- do.call(rbind, rows)

cpu <- tryCatch({
  l <- grep("^model name", readLines("/proc/cpuinfo"), value = TRUE)[1]
  trimws(sub("^model name\\s*:", "", l))
}, error = function(e) "unknown")

fmt <- function(x) formatC(x, format = "g", digits = 3)
out <- c(
  "# 2x2 tests under an odds ratio, odds-ratio estimate and interval: vondra against stats::fisher.test",
  "",
  sprintf("Generated by bench/fisher22_or.R on %s; %s; %s.",
          format(Sys.Date()), R.version.string, cpu),
  paste("Each vondra routine against the matching part of stats::fisher.test:",
        "its setup (the support and dhyper over it) followed by the",
        "expression that assigns PVAL (odds ratio 2.5), ESTIMATE or CINT",
        "(95%), evaluated from the body of stats::fisher.test; the whole",
        "fisher.test call for comparison (conf.int = FALSE except for the",
        "interval). Median times in microseconds; ratio = stats part / vondra.",
        "Tables with the first cell 1.5 standard deviations above its",
        "expectation under independence."),
  "",
  "| total | table | routine | vondra (us) | stats part (us) | ratio | whole fisher.test (us) | vondra result | stats result |",
  "|---|---|---|---:|---:|---:|---:|---|---|",
  sprintf("| %s | %s | %s | %s | %s | %s | %s | %s | %s |", res$total, res$table,
          res$routine, fmt(res$vondra_us), fmt(res$stats_part_us), fmt(res$ratio),
          fmt(res$stats_whole_us), res$vondra, res$stats),
  "",
  sprintf("Smallest ratio: %s (%s, total %s).", fmt(min(res$ratio)),
          res$routine[which.min(res$ratio)], res$total[which.min(res$ratio)]))
dir.create("bench/results", showWarnings = FALSE, recursive = TRUE)
writeLines(out, "bench/results/fisher22_or.md")
cat(out, sep = "\n")
