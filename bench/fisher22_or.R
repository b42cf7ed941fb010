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
# Run with make bench; writes bench/results/fisher22_or.md.  bench/run.R
# calls bench_fisher22_or(quick = TRUE).
source("bench/common.R")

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

fisher22_or_time <- function(f, quick, big) {
  b <- bench::mark(f(), min_iterations = if (big) (if (quick) 1 else 3) else 20,
                   max_iterations = if (big) (if (quick) 1 else 5) else 1e5,
                   min_time = if (quick) 0.1 else 0.5, check = FALSE,
                   filter_gc = FALSE)
  as.numeric(b$median)
}

bench_fisher22_or <- function(quick = FALSE) {
  two <- vondra_fn("fisher22_2sided_pval_ex")
  one <- vondra_fn("fisher22_1sided_pval_ex")
  est <- vondra_fn("odds_ratio_22")
  ci <- vondra_fn("odds_ratio_ci_22")
  if (is.null(two) || is.null(one) || is.null(est) || is.null(ci))
    return(bench_skip("fisher22_2sided_pval_ex", "fisher22_1sided_pval_ex",
                      "odds_ratio_22", "odds_ratio_ci_22"))
  rows <- list()
  summary <- list()
  for (n in c(1e2, 1e4, 1e6)) {
    x <- make_table(n, 1.5)
    tab <- matrix(c(x[["a"]], x[["c"]], x[["b"]], x[["d"]]), 2)
    a <- x[["a"]]; b <- x[["b"]]; c <- x[["c"]]; d <- x[["d"]]
    big <- n >= 1e6
    cases <- list(
      list(routine = "fisher22_2sided_pval_ex", part = "PVAL, two-sided, or = 2.5",
           ours = function() two(a, b, c, d, psi),
           theirs = function() stats_part(tab, psi, pval_expr, "two.sided")),
      list(routine = "fisher22_1sided_pval_ex", part = "PVAL, less, or = 2.5",
           ours = function() one(a, b, c, d, psi, TRUE),
           theirs = function() stats_part(tab, psi, pval_expr, "less")),
      list(routine = "odds_ratio_22", part = "ESTIMATE",
           ours = function() est(a, b, c, d),
           theirs = function() stats_part(tab, 1, estimate_expr)),
      list(routine = "odds_ratio_ci_22", part = "CINT, 95%",
           ours = function() ci(a, b, c, d),
           theirs = function() stats_part(tab, 1, cint_expr)))
    for (cs in cases) {
      v <- cs$ours()
      s <- cs$theirs()
      v_s <- fisher22_or_time(cs$ours, quick, FALSE)
      s_s <- fisher22_or_time(cs$theirs, quick, big)
      rows[[length(rows) + 1]] <- data.frame(
        total = format(n, scientific = TRUE),
        table = sprintf("(%g, %g) over (%g, %g)", a, b, c, d),
        routine = cs$routine, part = cs$part, vondra_us = v_s * 1e6,
        stats_us = s_s * 1e6, ratio = v_s / s_s,
        vondra = paste(signif(v, 10), collapse = ", "),
        stats = paste(signif(as.numeric(s), 10), collapse = ", "),
        stringsAsFactors = FALSE)
      summary[[length(summary) + 1]] <- bench_row(
        cs$routine, "stats::fisher.test", sprintf("2x2, total %s", format(n)),
        "default", "call", v_s, s_s)
    }
  }
  res <- do.call(rbind, rows)
  fmt <- function(x) formatC(x, format = "g", digits = 3)
  detail <- c(
    "# 2x2 tests under an odds ratio, odds-ratio estimate and interval against stats::fisher.test",
    "",
    sprintf("Generated by `make bench` (bench/fisher22_or.R) on %s; %s; %s; load average %s.",
            format(Sys.Date()), R.version.string, cpu_model(), load_average()),
    "",
    paste("Each routine against the matching part of stats::fisher.test:",
          "its setup (the support and dhyper over it) followed by the",
          "expression that assigns PVAL, ESTIMATE or CINT, evaluated from the",
          "body of stats::fisher.test itself. Tables with the first cell 1.5",
          "standard deviations above its expectation under independence.",
          "Median time per call (bench::mark); ratio = vondra time / stats",
          "time (below 1: vondra is faster)."),
    "",
    "| total | table | routine | stats part | vondra (us) | stats (us) | ratio | vondra result | stats result |",
    "|---|---|---|---|---:|---:|---:|---|---|",
    sprintf("| %s | %s | %s | %s | %s | %s | %s | %s | %s |", res$total, res$table,
            res$routine, res$part, fmt(res$vondra_us), fmt(res$stats_us),
            fmt(res$ratio), res$vondra, res$stats),
    "",
    sprintf("Largest ratio: %s (%s, total %s), vondra %.0fx faster there.",
            fmt(max(res$ratio)), res$routine[which.max(res$ratio)],
            res$total[which.max(res$ratio)], 1 / max(res$ratio)))
  list(rows = do.call(rbind, summary), detail = detail)
}

if (sys.nframe() == 0L) write_detail("fisher22_or", bench_fisher22_or())
