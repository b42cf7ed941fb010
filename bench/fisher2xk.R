# fisher2xk.R -- time of vondra::fisher2xk_test_pval against
# stats::fisher.test on 2 x k tables, k from 4 to 20, totals from 50 to 1e5.
#
# Tables (fixed seed): column sizes from a multinomial with column weights
# uniform on [0.5, 1.5]; row 1 of column j binomial with probability p_j,
# either equal (p_j = 0.5 for every column: the null hypothesis, p-values
# spread over (0, 1)) or unequal (p_j spread evenly over [0.3, 0.7] in a
# random order: small p-values, far below the double range for large
# totals).  The grid keeps the combinations of k and total that the exact
# search answers in seconds: the cost grows like the volume of the set of
# tables more probable than the observed one, about (sd of a cell)^(k/2)
# for the split search, so large totals go with few columns (and unequal
# tables with large totals are answered at once by the early bound).
#
# stats::fisher.test runs with its default workspace (2e5) and with
# workspace = 2e8, each in a forked process stopped after 60 s.  Times are
# medians of bench::mark runs (at least 0.2 s) for runs faster than 2 s,
# single runs otherwise (in the quick run: 0.05 s windows, a 5 s stop and
# 31 of the 61 tables, see bench_fisher2xk);
# the ratio is stats' time over vondra's.  A second table holds six 2 x 10
# tables with a total of 2000 (three from each regime, their own seed; one
# of each in the quick run), each call run once in a fresh child process
# for its time and its peak memory.  Run with make bench; writes
# bench/results/fisher2xk.md and its table into README.md.  bench/run.R
# calls bench_fisher2xk(quick = TRUE).
source("bench/common.R")

fisher2xk_make_table <- function(k, n, regime) {
  w <- runif(k, 0.5, 1.5)
  s <- as.vector(rmultinom(1, n, w / sum(w)))
  p <- if (regime == "equal") rep(0.5, k) else sample(seq(0.3, 0.7, length.out = k))
  x1 <- rbinom(k, s, p)
  rbind(x1, s - x1)
}

# Peak memory of one call, in a forked child: its peak resident set is
# reset to its current size first (Linux: 5 into /proc/self/clear_refs),
# so that VmHWM afterwards less VmRSS before is what the call added.
# list(p, time, peak_mb), or list(error).
fisher2xk_run_child <- function(fun, limit) {
  run_forked(function() {
    status <- function(field) {
      l <- grep(sprintf("^%s:", field), readLines("/proc/self/status"), value = TRUE)
      as.numeric(gsub("[^0-9]", "", l)) / 1024
    }
    reset <- tryCatch({ cat("5", file = "/proc/self/clear_refs"); TRUE },
                      error = function(e) FALSE, warning = function(w) FALSE)
    before <- status("VmRSS")
    t0 <- proc.time()[["elapsed"]]
    r <- tryCatch(list(p = fun()), error = function(e)
      list(error = gsub("\\s+", " ", conditionMessage(e))))
    r$time <- proc.time()[["elapsed"]] - t0
    r$peak_mb <- if (reset) status("VmHWM") - before else NA
    r
  }, limit)
}

# The 2 x 10 tables with a total of 2000: three from equal and three from
# unequal row-1 probabilities (their own seed), each run once in a fresh
# child (time and peak memory), stats::fisher.test likewise.
fisher2xk_target <- function(quick) {
  pval <- vondra_fn("fisher2xk_test_pval")
  limit <- if (quick) 30 else 60
  vlimit <- if (quick) 30 else 120
  set.seed(20261221)
  reps <- if (quick) 1 else 3
  rows <- list()
  for (regime in c("equal", "unequal")) {
    for (r in seq_len(reps)) {
      x <- fisher2xk_make_table(10, 2000, regime)
      v <- fisher2xk_run_child(function() pval(x), vlimit)
      sd <- fisher2xk_run_child(function() stats::fisher.test(x)$p.value, limit)
      sw <- if (quick) list(error = "not run")
            else fisher2xk_run_child(function() stats::fisher.test(x, workspace = 2e8)$p.value,
                                     limit)
      note <- function(z) if (!is.null(z$error)) substr(z$error, 1, 48)
                          else sprintf("%.3g s (p = %.4g)", z$time, z$p)
      rows[[length(rows) + 1]] <- data.frame(
        regime = regime, cells = paste(apply(x, 2, paste, collapse = "/"), collapse = " "),
        p = if (is.null(v$error)) sprintf("%.4g", v$p) else v$error,
        time = if (is.null(v$error)) v$time else NA,
        peak_mb = if (is.null(v$error)) v$peak_mb else NA,
        def = note(sd), big = note(sw), stringsAsFactors = FALSE)
    }
  }
  res <- do.call(rbind, rows)
  c("| probabilities | columns (row 1 / row 2) | p | vondra (s) | peak memory (MB) | stats default | stats 2e8 |",
    "|---|---|---:|---:|---:|---|---|",
    sprintf("| %s | %s | %s | %s | %s | %s | %s |", res$regime, res$cells, res$p,
            ifelse(is.na(res$time), sprintf("stopped after %d s", vlimit), sprintf("%.3g", res$time)),
            ifelse(is.na(res$peak_mb), "--", sprintf("%.0f", res$peak_mb)),
            res$def, res$big),
    "",
    sprintf(paste("2 x 10 tables with a total of 2000: vondra answered %d of %d",
                  "within %d s, in %s s (target: under 1 s), with at most %s MB of",
                  "peak memory beyond R's own."),
            sum(!is.na(res$time)), nrow(res), vlimit,
            if (any(!is.na(res$time))) paste(sprintf("%.3g", sort(res$time)), collapse = ", ") else "--",
            if (any(!is.na(res$peak_mb))) sprintf("%.0f", max(res$peak_mb, na.rm = TRUE)) else "--"))
}

fisher2xk_grid <- list(
  equal = list(`4` = c(50, 200, 1000, 2000, 1e4, 1e5), `5` = c(50, 200, 1000, 2000, 1e4, 1e5),
               `6` = c(50, 200, 1000, 2000, 1e4), `8` = c(50, 200, 1000, 2000),
               `10` = c(50, 200, 1000, 2000), `12` = c(50, 200, 500),
               `15` = c(50, 200), `20` = c(50, 100)),
  unequal = list(`4` = c(50, 200, 1000, 2000, 1e4, 1e5), `5` = c(50, 200, 1000, 2000, 1e5),
                 `6` = c(50, 200, 1000, 2000, 1e5), `8` = c(50, 200, 1e5),
                 `10` = c(50, 200, 1e5), `12` = c(50, 200, 1e5),
                 `15` = c(50, 1e5), `20` = c(50, 1e5))
)

bench_fisher2xk <- function(quick = FALSE) {
  pval <- vondra_fn("fisher2xk_test_pval")
  if (is.null(pval)) return(bench_skip("fisher2xk_test_pval"))
  min_time <- if (quick) 0.05 else 0.2
  limit <- if (quick) 5 else 60
  grid <- fisher2xk_grid
  # The quick run (bench/run.R, a few minutes for every benchmark) keeps
  # every k in both regimes at the totals that vondra answers within about
  # a second, 31 of the 61 tables; the tables are drawn for the whole grid
  # either way, so they are the same tables.  stats runs with workspace =
  # 2e8 there only where its default workspace fails.
  quick_grid <- list(
    equal = list(`4` = c(50, 1000, 1e5), `5` = c(50, 1e4), `6` = c(50, 1e4),
                 `8` = c(50, 1000), `10` = c(50, 200), `12` = c(50, 200),
                 `15` = 50, `20` = c(50, 100)),
    unequal = list(`4` = c(50, 1e4, 1e5), `5` = c(50, 2000, 1e5),
                   `6` = c(200, 2000), `8` = c(50, 1e5), `10` = 200,
                   `12` = 50, `15` = 50, `20` = c(50, 1e5)))
  set.seed(20261220)
  rows <- list()
  for (regime in names(grid)) {
    for (ks in names(grid[[regime]])) {
      for (n in grid[[regime]][[ks]]) {
      x <- fisher2xk_make_table(as.integer(ks), n, regime)
      if (quick && !(n %in% quick_grid[[regime]][[ks]])) next
      p <- pval(x)
      # (On the log scale a p-value far below the double range is computed
      # exactly, which for large tables is a long search; the plain scale
      # stops at the bound.)
      lp <- if (p > 0) log(p) else NA
      tv <- median_time(function() pval(x), min_time)
      rows[[length(rows) + 1]] <- fisher_grid_row(
        regime, as.integer(ks), x, p,
        if (is.na(lp)) "< -745 (bound)" else sprintf("%.6g", lp), tv, quick, min_time, limit)
      }
    }
  }
  res <- do.call(rbind, rows)

  stats_ms <- fisher_stats_ms(res)
  slow <- !is.na(stats_ms) & stats_ms > 10
  # The 2 x 10 table with a total of 2000 (equal probabilities).
  target <- res[res$k == 10 & res$total == 2000 & res$regime == "equal", ]
  fmt_stats <- function(ms, note) ifelse(is.na(ms), note, fisher_fmt_ms(ms))
  table <- c(
    fisher_grid_table(res),
    sprintf(paste("Tables that stats solves in more than 10 ms: %d; smallest ratio",
                  "among them %s, median %s."), sum(slow),
            if (any(slow)) sprintf("%.2g", min(res$ratio[slow])) else "--",
            if (any(slow)) sprintf("%.2g", stats::median(res$ratio[slow])) else "--"),
    sprintf(paste("Target table (2 x 10, total 2000, equal probabilities): vondra %.3g s;",
                  "stats default: %s; stats 2e8: %s."),
            target$vondra_ms / 1e3, fmt_stats(target$def_ms, target$def_note),
            fmt_stats(target$big_ms, target$big_note)))
  detail <- c(
    "# fisher2xk: vondra::fisher2xk_test_pval against stats::fisher.test",
    "",
    sprintf("Generated by `make bench` (bench/fisher2xk.R) on %s; %s; %s; load average %s.",
            format(Sys.Date()), R.version.string, cpu_model(), load_average()),
    paste("2 x k tables from a fixed seed: column sizes multinomial (weights",
          "uniform on [0.5, 1.5]), row-1 probabilities equal (0.5) or unequal",
          "(spread over [0.3, 0.7]). Times in milliseconds (medians for runs",
          "under 2 s). stats::fisher.test runs with its default workspace and",
          sprintf("with workspace = 2e8, each stopped after %d s; its error is", limit),
          "shown where it fails. ratio = the faster stats time / vondra's time;",
          "'agree' is the relative difference of the p-values."),
    "",
    table)
  target <- fisher2xk_target(quick)
  detail <- c(detail, "", "## 2 x 10 tables with a total of 2000", "", target)
  table <- c(table, "", target)
  list(rows = fisher_summary_rows(res, "fisher2xk_test_pval", "2 x k"),
       detail = detail, table = table)
}

if (sys.nframe() == 0L)
  write_detail("fisher2xk", bench_fisher2xk(), readme = "fisher2xk-bench")
