# fisher22.R -- fisher22_2sided_pval against stats::fisher.test(...)$p.value.
#
# 1. Single 2x2 tables with totals 1e2, 1e4, 1e6 and 1e9, each in two
#    regimes: "moderate" (the first cell 2 standard deviations from its
#    expectation, p about 0.05) and "far tail" (60 standard deviations, or
#    as far as the margins allow; p far below 1e-300 for the large totals).
#    Median time per call by bench::mark, both functions side by side.
#    stats::fisher.test sums the density over the whole support, so for the
#    largest total it is run in a separate R process with a time limit
#    (FISHER22_BENCH_LIMIT seconds, default 60; 5 in the quick run) and
#    what happened is recorded.
# 2. A loop over 1e5 random small tables (1e4 in the quick run; cells
#    Poisson with means drawn from 1 to 50, as in a screen of many genes or
#    variants), one call per table, the way such screens call fisher.test.
# Run with make bench; writes bench/results/fisher22.md.  bench/run.R calls
# bench_fisher22(quick = TRUE).
source("bench/common.R")

# A table with total n, row and column sums n/2 (rounded), the first cell
# k standard deviations above its expectation (clamped to the support).
fisher22_make_table <- function(n, k) {
  r1 <- round(n / 2)
  c1 <- round(n / 2)
  mu <- r1 * c1 / n
  sd <- sqrt(mu * (1 - r1 / n) * (1 - c1 / n) * n / (n - 1))
  a <- min(round(mu + k * sd), min(r1, c1))
  c(a = a, b = r1 - a, c = c1 - a, d = n - r1 - c1 + a)
}

fisher22_stats_p <- function(x) {
  stats::fisher.test(matrix(c(x[["a"]], x[["c"]], x[["b"]], x[["d"]]), 2))$p.value
}

# stats::fisher.test in a child R process, stopped after `limit` seconds.
fisher22_stats_in_child <- function(x, limit) {
  res <- tryCatch(
    callr::r(function(x) {
      t <- system.time(p <- stats::fisher.test(
        matrix(c(x[["a"]], x[["c"]], x[["b"]], x[["d"]]), 2))$p.value)
      list(p = p, seconds = t[["elapsed"]])
    }, args = list(x = x), timeout = limit),
    error = function(e) {
      list(p = NA_real_, seconds = NA_real_,
           note = if (inherits(e, "callr_timeout_error"))
             sprintf("no answer within %g s (stopped)", limit)
           else paste("error:", conditionMessage(e)))
    })
  if (is.null(res$note)) res$note <- sprintf("%.3g s", res$seconds)
  res
}

bench_fisher22 <- function(quick = FALSE) {
  pval <- vondra_fn("fisher22_2sided_pval")
  if (is.null(pval)) return(bench_skip("fisher22_2sided_pval"))
  limit <- if (quick) 5 else as.numeric(Sys.getenv("FISHER22_BENCH_LIMIT", "60"))
  set.seed(20240229)
  rows <- list()
  summary <- list()
  for (n in c(1e2, 1e4, 1e6, 1e9)) {
    for (regime in c("moderate", "far tail")) {
      x <- fisher22_make_table(n, if (regime == "moderate") 2 else 60)
      ours <- pval(x[["a"]], x[["b"]], x[["c"]], x[["d"]])
      ours_log <- pval(x[["a"]], x[["b"]], x[["c"]], x[["d"]], log_p = TRUE)
      bv <- bench::mark(
        pval(x[["a"]], x[["b"]], x[["c"]], x[["d"]]),
        min_iterations = 20, min_time = if (quick) 0.1 else 0.5,
        check = FALSE, filter_gc = FALSE)
      v_s <- as.numeric(bv$median)
      if (n <= 1e6) {
        big <- n >= 1e6
        bs <- bench::mark(fisher22_stats_p(x),
                          min_iterations = if (big) (if (quick) 1 else 3) else 20,
                          max_iterations = if (big) (if (quick) 1 else 3) else 1e4,
                          min_time = if (quick) 0.1 else 0.5,
                          check = FALSE, filter_gc = FALSE)
        s_s <- as.numeric(bs$median)
        theirs <- fisher22_stats_p(x)
        note <- ""
      } else {
        child <- fisher22_stats_in_child(x, limit)
        s_s <- child$seconds
        theirs <- child$p
        note <- child$note
      }
      rows[[length(rows) + 1]] <- data.frame(
        total = format(n, scientific = TRUE), regime = regime,
        table = paste(format(x, scientific = FALSE, trim = TRUE), collapse = ", "),
        vondra_us = v_s * 1e6, stats_us = s_s * 1e6, ratio = v_s / s_s,
        p_vondra = ours, log_p_vondra = ours_log, p_stats = theirs,
        note = note, stringsAsFactors = FALSE)
      summary[[length(summary) + 1]] <- bench_row(
        "fisher22_2sided_pval", "stats::fisher.test",
        sprintf("2x2, total %s, %s (%s)", format(n), regime,
                describe_p(ours, ours_log)),
        "default", "call", v_s, s_s,
        if (is.na(s_s)) paste("stats:", note) else "")
    }
  }
  single <- do.call(rbind, rows)

  # Random small tables, one call each in an R loop.
  m <- if (quick) 1e4 else 1e5
  means <- matrix(runif(4 * m, 1, 50), ncol = 4)
  cells <- matrix(rpois(4 * m, means), ncol = 4)
  tv <- system.time(pv <- vapply(seq_len(m), function(i)
    pval(cells[i, 1], cells[i, 2], cells[i, 3], cells[i, 4]),
    numeric(1)))[["elapsed"]]
  ts <- system.time(ps <- vapply(seq_len(m), function(i)
    stats::fisher.test(matrix(cells[i, c(1, 3, 2, 4)], 2))$p.value,
    numeric(1)))[["elapsed"]]
  agree <- max(abs(pv - ps) / ps)
  summary[[length(summary) + 1]] <- bench_row(
    "fisher22_2sided_pval", "stats::fisher.test",
    sprintf("%g random small 2x2 tables (cells Poisson, means 1 to 50), R loop", m),
    "default", "call", tv / m, ts / m)
  # the same tables in one call of the vectorised entry, where there is one
  vec <- vondra_fn("fisher22_2sided_pval_vec")
  vec_line <- character()
  if (!is.null(vec)) {
    bm <- bench::mark(vec(cells[, 1], cells[, 2], cells[, 3], cells[, 4]),
                      min_iterations = 5, min_time = if (quick) 0.1 else 0.5,
                      check = FALSE, filter_gc = FALSE)
    tvec <- as.numeric(bm$median)
    summary[[length(summary) + 1]] <- bench_row(
      "fisher22_2sided_pval_vec", "stats::fisher.test",
      sprintf("the same %g tables in one call (stats: R loop)", m),
      "default", "table", tvec / m, ts / m)
    vec_line <- c("", sprintf(paste(
      "The same tables in one call of fisher22_2sided_pval_vec: %.3g us per",
      "table (median of bench::mark runs), %.0fx faster than the stats loop."),
      tvec / m * 1e6, ts / tvec))
  }

  fmt_us <- function(v) ifelse(is.na(v), "-", sprintf("%.4g", v))
  fmt_ratio <- function(v) ifelse(is.na(v), "-", sprintf("%.3g", v))
  detail <- c(
    "# fisher22_2sided_pval against stats::fisher.test",
    "",
    sprintf("Generated by `make bench` (bench/fisher22.R) on %s; %s; %s.",
            format(Sys.Date()), R.version.string, cpu_model()),
    "",
    "## Single tables",
    "",
    paste("Row and column sums n/2; the first cell 2 (moderate) or 60 (far",
          "tail) standard deviations above its expectation, clamped to the",
          "support. Median time per call (bench::mark); ratio = vondra time /",
          "stats time. For the largest total stats::fisher.test runs in a",
          sprintf("child process limited to %g s.", limit)),
    "",
    "| total | regime | table (a, b, c, d) | vondra (us) | stats (us) | ratio | p (vondra) | log p (vondra) | p (stats) | stats |",
    "|---|---|---|---:|---:|---:|---:|---:|---:|---|",
    sprintf("| %s | %s | %s | %s | %s | %s | %.6g | %.10g | %s | %s |",
            single$total, single$regime, single$table, fmt_us(single$vondra_us),
            fmt_us(single$stats_us), fmt_ratio(single$ratio), single$p_vondra,
            single$log_p_vondra,
            ifelse(is.na(single$p_stats), "-", sprintf("%.6g", single$p_stats)),
            single$note),
    "",
    sprintf("## %g random small tables", m),
    "",
    sprintf(paste("Cells Poisson with means uniform on [1, 50]; one call per",
                  "table in an R loop (vapply). vondra %.3g s (%.3g us per",
                  "table), stats %.3g s (%.3g us per table): ratio %.3g",
                  "(vondra %.0fx faster). Largest relative difference of the",
                  "p-values: %.2g."),
            tv, tv / m * 1e6, ts, ts / m * 1e6, tv / ts, ts / tv, agree),
    vec_line
  )
  list(rows = do.call(rbind, summary), detail = detail)
}

if (sys.nframe() == 0L) write_detail("fisher22", bench_fisher22())
