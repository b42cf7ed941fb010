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
suppressPackageStartupMessages(library(parallel))

fisher2xk_make_table <- function(k, n, regime) {
  w <- runif(k, 0.5, 1.5)
  s <- as.vector(rmultinom(1, n, w / sum(w)))
  p <- if (regime == "equal") rep(0.5, k) else sample(seq(0.3, 0.7, length.out = k))
  x1 <- rbinom(k, s, p)
  rbind(x1, s - x1)
}

fisher2xk_median_time <- function(expr_fun, min_time, max_single = 2) {
  t0 <- proc.time()[["elapsed"]]
  expr_fun()
  once <- proc.time()[["elapsed"]] - t0
  if (once > max_single) return(once)
  bm <- bench::mark(expr_fun(), min_time = min_time, min_iterations = 3,
                    max_iterations = 1e5, check = FALSE, filter_gc = FALSE)
  as.numeric(bm$median)
}

# stats::fisher.test in a child process, stopped after `limit` seconds:
# list(p, time) or list(error).
fisher2xk_run_stats <- function(x, workspace, min_time, limit) {
  job <- mcparallel({
    r <- tryCatch({
      p <- stats::fisher.test(x, workspace = workspace)$p.value
      list(p = p, time = fisher2xk_median_time(
        function() stats::fisher.test(x, workspace = workspace), min_time))
    }, error = function(e) list(error = gsub("\\s+", " ", conditionMessage(e))))
    r
  }, silent = TRUE)
  res <- mccollect(job, wait = FALSE, timeout = limit)
  if (is.null(res)) {
    tools::pskill(job$pid)
    mccollect(job, wait = TRUE)
    return(list(error = sprintf("stopped after %d s", limit)))
  }
  res[[1]]
}

# Peak memory of one call, in a forked child: its peak resident set is
# reset to its current size first (Linux: 5 into /proc/self/clear_refs),
# so that VmHWM afterwards less VmRSS before is what the call added.
# list(p, time, peak_mb), or list(error).
fisher2xk_run_child <- function(fun, limit) {
  job <- mcparallel({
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
  }, silent = TRUE)
  res <- mccollect(job, wait = FALSE, timeout = limit)
  if (is.null(res)) {
    tools::pskill(job$pid)
    mccollect(job, wait = TRUE)
    return(list(error = sprintf("stopped after %d s", limit)))
  }
  res[[1]]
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
      tv <- fisher2xk_median_time(function() pval(x), min_time)
      sd <- fisher2xk_run_stats(x, 2e5, min_time, limit)
      sw <- if (quick && is.null(sd$error)) list(error = "not run")
            else fisher2xk_run_stats(x, 2e8, min_time, limit)
      fmt_stats <- function(r) {
        if (!is.null(r$error)) return(list(ms = NA, p = NA, note = substr(r$error, 1, 48)))
        list(ms = 1e3 * r$time, p = r$p, note = "")
      }
      a <- fmt_stats(sd)
      b <- fmt_stats(sw)
      best <- suppressWarnings(min(c(a$ms, b$ms), na.rm = TRUE))
      rows[[length(rows) + 1]] <- data.frame(
        regime = regime, k = as.integer(ks), total = sum(x),
        p = sprintf("%.4g", p), p_num = p,
        log_p = if (is.na(lp)) "< -745 (bound)" else sprintf("%.6g", lp),
        vondra_ms = 1e3 * tv,
        def_ms = a$ms, def_note = a$note, def_p = a$p,
        big_ms = b$ms, big_note = b$note, big_p = b$p,
        ratio = if (is.finite(best)) best / (1e3 * tv) else NA)
      if (!quick) cat(regime, ks, sum(x), sprintf("%.3g ms", 1e3 * tv), a$ms, a$note,
                      b$ms, b$note, "\n")
      }
    }
  }
  res <- do.call(rbind, rows)

  fmt_ms <- function(v) ifelse(is.na(v), "--", sprintf("%.3g", v))
  fmt_stats <- function(ms, note) ifelse(is.na(ms), note, fmt_ms(ms))
  agree <- function(q, p) ifelse(is.na(q), "", sprintf("%.1e", abs(q - p) / pmax(p, 1e-300)))
  pv <- res$p_num
  stats_ms <- suppressWarnings(pmin(res$def_ms, res$big_ms, na.rm = TRUE))
  slow <- !is.na(stats_ms) & stats_ms > 10
  # The 2 x 10 table with a total of 2000 (equal probabilities).
  target <- res[res$k == 10 & res$total == 2000 & res$regime == "equal", ]
  table <- c(
    "| probabilities | k | total | p | log p | vondra (ms) | stats default (ms) | stats 2e8 (ms) | ratio | agree |",
    "|---|---:|---:|---:|---:|---:|---|---|---:|---:|",
    sprintf("| %s | %d | %d | %s | %s | %s | %s | %s | %s | %s |", res$regime, res$k,
            as.integer(res$total), res$p, res$log_p, fmt_ms(res$vondra_ms),
            fmt_stats(res$def_ms, res$def_note), fmt_stats(res$big_ms, res$big_note),
            ifelse(is.na(res$ratio), "--", sprintf("%.2g", res$ratio)),
            agree(ifelse(is.na(res$big_p), res$def_p, res$big_p), pv)),
    "",
    sprintf("Every one of the %d tables was answered by vondra; the slowest took %.3g s.",
            nrow(res), max(res$vondra_ms) / 1e3),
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
  summary <- list()
  for (rg in c("equal", "unequal")) {
    sel <- res$regime == rg & !is.na(stats_ms)
    summary[[length(summary) + 1]] <- bench_row(
      "fisher2xk_test_pval", "stats::fisher.test", sprintf("2 x k, %s probabilities", rg),
      "default", "call", stats::median(res$vondra_ms[sel]) / 1e3,
      stats::median(stats_ms[sel]) / 1e3,
      sprintf("median over the %d of %d tables stats solves", sum(sel), sum(res$regime == rg)))
  }
  target <- fisher2xk_target(quick)
  detail <- c(detail, "", "## 2 x 10 tables with a total of 2000", "", target)
  table <- c(table, "", target)
  list(rows = do.call(rbind, summary), detail = detail, table = table)
}

if (sys.nframe() == 0L) {
  result <- bench_fisher2xk()
  write_detail("fisher2xk", result)
  source("tools/readme_splice.R")
  splice_readme("fisher2xk-bench", result$table)
}
