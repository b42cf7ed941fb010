# fisher3xk.R -- time of vondra's 3 x k test (fisher3xk_test_pval) against
# stats::fisher.test on 3 x k tables, k from 3 to 12, totals from 30 to 1e4.
#
# Tables (fixed seed): column sizes from a multinomial with column weights
# uniform on [0.5, 1.5]; the three cells of column j multinomial with row
# probabilities either equal (1/3 each: the null hypothesis, p-values spread
# over (0, 1)) or unequal (rows 1 and 2 with probabilities spread evenly over
# [0.25, 0.4], each in its own random order, row 3 the rest: small p-values
# once the total is large).  Every combination of k in 3..12 and total in
# {30, 100, 300, 1000, 3000, 1e4} is drawn, in that order, so that the
# tables do not depend on which ones are timed; the grid keeps those that
# the exact search answers within seconds.  Its cost grows like the volume
# of the set of tables more probable than the observed one, about
# (sd of a cell)^(k - 1) for the split search (two free cells per column),
# so large totals go with few columns.
#
# stats::fisher.test runs with its default workspace (2e5) and with
# workspace = 2e8, each in a forked process stopped after 20 s.  Times are
# medians of bench::mark runs (at least 0.2 s) for runs faster than 2 s,
# single runs otherwise; the ratio is stats' time over vondra's.
#
# The 3 x 6 tables with a total of 900 (three with equal, three with
# unequal probabilities, their own seed) are timed on their own, each in a
# forked process (stopped after 120 s) that also reports the growth of its
# peak resident memory (VmHWM) during the call.
#
# Quick run (bench/run.R, make bench-report): 0.05 s timing windows, stats
# stopped after 5 s and run with workspace = 2e8 only where the default
# fails, 28 of the grid's tables and one of the 3 x 6 / 900 tables.
# Run with make bench; writes bench/results/fisher3xk.md and its table into
# README.md.
source("bench/common.R")
suppressPackageStartupMessages(library(parallel))

fisher3xk_make_table <- function(k, n, regime) {
  w <- runif(k, 0.5, 1.5)
  s <- as.vector(rmultinom(1, n, w / sum(w)))
  if (regime == "equal") {
    P <- matrix(1 / 3, 3, k)
  } else {
    a <- sample(seq(0.25, 0.4, length.out = k))
    b <- sample(seq(0.25, 0.4, length.out = k))
    P <- rbind(a, b, 1 - a - b)
  }
  x <- vapply(seq_len(k), function(j) as.vector(rmultinom(1, s[j], P[, j])),
              numeric(3))
  matrix(as.integer(x), 3, k)
}

fisher3xk_median_time <- function(expr_fun, min_time, max_single = 2) {
  t0 <- proc.time()[["elapsed"]]
  expr_fun()
  once <- proc.time()[["elapsed"]] - t0
  if (once > max_single) return(once)
  bm <- bench::mark(expr_fun(), min_time = min_time, min_iterations = 3,
                    max_iterations = 1e5, check = FALSE, filter_gc = FALSE)
  as.numeric(bm$median)
}

# Peak resident memory of this process so far (VmHWM), in MB.
fisher3xk_peak_mb <- function() {
  l <- tryCatch(grep("^VmHWM:", readLines("/proc/self/status"), value = TRUE),
                error = function(e) character())
  if (length(l) != 1) return(NA_real_)
  as.numeric(strsplit(trimws(sub("^VmHWM:", "", l)), "\\s+")[[1]][1]) / 1024
}

# `fun` in a child process, stopped after `limit` seconds: its value or
# list(error).
fisher3xk_forked <- function(fun, limit) {
  job <- mcparallel(
    tryCatch(fun(), error = function(e) list(error = gsub("\\s+", " ", conditionMessage(e)))),
    silent = TRUE)
  res <- mccollect(job, wait = FALSE, timeout = limit)
  if (is.null(res)) {
    tools::pskill(job$pid)
    mccollect(job, wait = TRUE)
    return(list(error = sprintf("stopped after %d s", limit)))
  }
  r <- res[[1]]
  if (inherits(r, "try-error")) list(error = "child failed") else r
}

fisher3xk_run_stats <- function(x, workspace, min_time, limit) {
  fisher3xk_forked(function() {
    p <- stats::fisher.test(x, workspace = workspace)$p.value
    list(p = p, time = fisher3xk_median_time(
      function() stats::fisher.test(x, workspace = workspace), min_time))
  }, limit)
}

fisher3xk_totals <- c(30, 100, 300, 1000, 3000, 1e4)
fisher3xk_grid <- list(
  equal = list(`3` = c(30, 100, 300, 1000, 3000, 1e4), `4` = c(30, 100, 300, 1000, 3000),
               `5` = c(30, 100, 300, 1000), `6` = c(30, 100, 300, 1000),
               `7` = c(30, 100), `8` = c(30, 100), `9` = c(30, 100), `10` = 30,
               `11` = c(30, 100), `12` = 30),
  unequal = list(`3` = c(30, 100, 300, 1000, 3000), `4` = c(30, 100, 300, 1000),
                 `5` = c(30, 100, 300), `6` = c(30, 100, 300), `7` = c(30, 100),
                 `8` = c(30, 100), `9` = c(30, 100), `10` = 30, `11` = 30, `12` = 30)
)
fisher3xk_quick_grid <- list(
  equal = list(`3` = c(30, 1000, 1e4), `4` = c(30, 300), `5` = c(30, 300),
               `6` = c(30, 100), `7` = 30, `8` = 30, `9` = 30, `10` = 30,
               `11` = 30, `12` = 30),
  unequal = list(`3` = c(30, 1000), `4` = c(30, 300), `5` = 30, `6` = 30,
                 `7` = 30, `8` = 30, `9` = 30, `10` = 30, `11` = 30, `12` = 30))

bench_fisher3xk <- function(quick = FALSE) {
  pval <- vondra_fn("fisher3xk_test_pval")
  if (is.null(pval)) return(bench_skip("fisher3xk_test_pval"))
  min_time <- if (quick) 0.05 else 0.2
  limit <- if (quick) 5 else 20
  grid <- if (quick) fisher3xk_quick_grid else fisher3xk_grid
  set.seed(20261221)
  rows <- list()
  for (regime in names(fisher3xk_grid)) {
    for (k in 3:12) {
      for (n in fisher3xk_totals) {
        x <- fisher3xk_make_table(k, n, regime)
        if (!(n %in% grid[[regime]][[as.character(k)]])) next
        p <- pval(x, FALSE, FALSE)
        lp <- pval(x, FALSE, TRUE)
        tv <- fisher3xk_median_time(function() pval(x, FALSE, FALSE), min_time)
        sd <- fisher3xk_run_stats(x, 2e5, min_time, limit)
        sw <- if (quick && is.null(sd$error)) list(error = "not run")
              else fisher3xk_run_stats(x, 2e8, min_time, limit)
        fmt_stats <- function(r) {
          if (!is.null(r$error)) return(list(ms = NA, p = NA, note = substr(r$error, 1, 48)))
          list(ms = 1e3 * r$time, p = r$p, note = "")
        }
        a <- fmt_stats(sd)
        b <- fmt_stats(sw)
        best <- suppressWarnings(min(c(a$ms, b$ms), na.rm = TRUE))
        rows[[length(rows) + 1]] <- data.frame(
          regime = regime, k = k, total = sum(x), p = sprintf("%.4g", p), p_num = p,
          log_p = sprintf("%.6g", lp), vondra_ms = 1e3 * tv,
          def_ms = a$ms, def_note = a$note, def_p = a$p,
          big_ms = b$ms, big_note = b$note, big_p = b$p,
          ratio = if (is.finite(best)) best / (1e3 * tv) else NA)
        if (!quick) cat(regime, k, sum(x), sprintf("%.3g ms", 1e3 * tv), a$ms, a$note,
                        b$ms, b$note, "\n")
      }
    }
  }
  res <- do.call(rbind, rows)

  # The 3 x 6 tables with a total of 900.
  set.seed(900)
  targets <- list()
  for (regime in c("equal", "unequal"))
    for (i in 1:3) targets[[length(targets) + 1]] <-
      list(regime = regime, x = fisher3xk_make_table(6, 900, regime))
  if (quick) targets <- targets[1]
  vlimit <- if (quick) 60 else 120
  trows <- list()
  for (tg in targets) {
    x <- tg$x
    v <- fisher3xk_forked(function() {
      m0 <- fisher3xk_peak_mb()
      t0 <- proc.time()[["elapsed"]]
      p <- pval(x, FALSE, FALSE)
      list(p = p, time = proc.time()[["elapsed"]] - t0,
           mb = fisher3xk_peak_mb() - m0)
    }, vlimit)
    sw <- fisher3xk_run_stats(x, 2e8, min_time, limit)
    trows[[length(trows) + 1]] <- data.frame(
      regime = tg$regime, cells = paste(apply(x, 1, paste, collapse = " "), collapse = " / "),
      p = if (is.null(v$error)) sprintf("%.6g", v$p) else "--",
      vondra_s = if (is.null(v$error)) sprintf("%.3g", v$time) else v$error,
      time_num = if (is.null(v$error)) v$time else NA,
      mb = if (is.null(v$error)) sprintf("%.0f", v$mb) else "--",
      stats = if (is.null(sw$error)) sprintf("%.3g s", sw$time) else substr(sw$error, 1, 48))
  }
  tres <- do.call(rbind, trows)

  fmt_ms <- function(v) ifelse(is.na(v), "--", sprintf("%.3g", v))
  fmt_stats <- function(ms, note) ifelse(is.na(ms), note, fmt_ms(ms))
  agree <- function(q, p) ifelse(is.na(q), "", sprintf("%.1e", abs(q - p) / pmax(p, 1e-300)))
  stats_ms <- suppressWarnings(pmin(res$def_ms, res$big_ms, na.rm = TRUE))
  slow <- !is.na(stats_ms) & stats_ms > 10
  fast_enough <- slow & !is.na(res$ratio) & res$ratio >= 10
  table <- c(
    "| probabilities | k | total | p | log p | vondra (ms) | stats default (ms) | stats 2e8 (ms) | ratio | agree |",
    "|---|---:|---:|---:|---:|---:|---|---|---:|---:|",
    sprintf("| %s | %d | %d | %s | %s | %s | %s | %s | %s | %s |", res$regime, res$k,
            as.integer(res$total), res$p, res$log_p, fmt_ms(res$vondra_ms),
            fmt_stats(res$def_ms, res$def_note), fmt_stats(res$big_ms, res$big_note),
            ifelse(is.na(res$ratio), "--", sprintf("%.2g", res$ratio)),
            agree(ifelse(is.na(res$big_p), res$def_p, res$big_p), res$p_num)),
    "",
    sprintf("Every one of the %d tables was answered by vondra; the slowest took %.3g s.",
            nrow(res), max(res$vondra_ms) / 1e3),
    sprintf(paste("Tables that stats solves in more than 10 ms: %d; answered at least",
                  "10 times faster: %d; smallest ratio among them %s, median %s."),
            sum(slow), sum(fast_enough),
            if (any(slow)) sprintf("%.2g", min(res$ratio[slow])) else "--",
            if (any(slow)) sprintf("%.2g", stats::median(res$ratio[slow])) else "--"),
    "",
    "3 x 6 tables with a total of 900 (rows separated by /):",
    "",
    "| probabilities | table | p | vondra (s) | peak memory growth (MB) | stats 2e8 |",
    "|---|---|---:|---:|---:|---|",
    sprintf("| %s | %s | %s | %s | %s | %s |", tres$regime, tres$cells, tres$p,
            tres$vondra_s, tres$mb, tres$stats))
  detail <- c(
    "# fisher3xk: vondra's 3 x k test against stats::fisher.test",
    "",
    sprintf("Generated by `make bench` (bench/fisher3xk.R) on %s; %s; %s; load average %s.",
            format(Sys.Date()), R.version.string, cpu_model(), load_average()),
    paste("3 x k tables from a fixed seed: column sizes multinomial (weights",
          "uniform on [0.5, 1.5]), row probabilities equal (1/3) or unequal",
          "(rows 1 and 2 spread over [0.25, 0.4]). Times in milliseconds (medians",
          "for runs under 2 s). stats::fisher.test runs with its default workspace",
          sprintf("and with workspace = 2e8, each stopped after %d s; its error is", limit),
          "shown where it fails. ratio = the faster stats time / vondra's time;",
          "'agree' is the relative difference of the p-values."),
    "",
    table)
  summary <- list()
  for (rg in c("equal", "unequal")) {
    sel <- res$regime == rg & !is.na(stats_ms)
    summary[[length(summary) + 1]] <- bench_row(
      "fisher3xk_test_pval", "stats::fisher.test", sprintf("3 x k, %s probabilities", rg),
      "default", "call", stats::median(res$vondra_ms[sel]) / 1e3,
      stats::median(stats_ms[sel]) / 1e3,
      sprintf("median over the %d of %d tables stats solves", sum(sel), sum(res$regime == rg)))
  }
  list(rows = do.call(rbind, summary), detail = detail, table = table)
}

if (sys.nframe() == 0L) {
  result <- bench_fisher3xk()
  write_detail("fisher3xk", result)
  source("tools/readme_splice.R")
  splice_readme("fisher3xk-bench", result$table)
}
