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

# Peak resident memory of this process so far (VmHWM), in MB.
fisher3xk_peak_mb <- function() {
  l <- tryCatch(grep("^VmHWM:", readLines("/proc/self/status"), value = TRUE),
                error = function(e) character())
  if (length(l) != 1) return(NA_real_)
  as.numeric(strsplit(trimws(sub("^VmHWM:", "", l)), "\\s+")[[1]][1]) / 1024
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
        tv <- median_time(function() pval(x, FALSE, FALSE), min_time)
        rows[[length(rows) + 1]] <- fisher_grid_row(
          regime, k, x, p, sprintf("%.6g", lp), tv, quick, min_time, limit)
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
    v <- run_forked(function() {
      m0 <- fisher3xk_peak_mb()
      t0 <- proc.time()[["elapsed"]]
      p <- pval(x, FALSE, FALSE)
      list(p = p, time = proc.time()[["elapsed"]] - t0,
           mb = fisher3xk_peak_mb() - m0)
    }, vlimit)
    sw <- fisher_test_forked(x, 2e8, min_time, limit)
    trows[[length(trows) + 1]] <- data.frame(
      regime = tg$regime, cells = paste(apply(x, 1, paste, collapse = " "), collapse = " / "),
      p = if (is.null(v$error)) sprintf("%.6g", v$p) else "--",
      vondra_s = if (is.null(v$error)) sprintf("%.3g", v$time) else v$error,
      time_num = if (is.null(v$error)) v$time else NA,
      mb = if (is.null(v$error)) sprintf("%.0f", v$mb) else "--",
      stats = if (is.null(sw$error)) sprintf("%.3g s", sw$time) else substr(sw$error, 1, 48))
  }
  tres <- do.call(rbind, trows)

  stats_ms <- fisher_stats_ms(res)
  slow <- !is.na(stats_ms) & stats_ms > 10
  fast_enough <- slow & !is.na(res$ratio) & res$ratio >= 10
  table <- c(
    fisher_grid_table(res),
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
  list(rows = fisher_summary_rows(res, "fisher3xk_test_pval", "3 x k"),
       detail = detail, table = table)
}

if (sys.nframe() == 0L)
  write_detail("fisher3xk", bench_fisher3xk(), readme = "fisher3xk-bench")
