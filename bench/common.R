# common.R -- helpers shared by the benchmarks of bench/.
#
# Each bench/<name>.R defines bench_<name>(quick = FALSE), which times its
# routines against their stats counterparts and returns
#   list(rows = <data frame of bench_row() lines>, detail = <markdown lines>,
#        note = <optional: what it left out>);
# run as a script (make bench) it writes the detail to
# bench/results/<name>.md, and bench/run.R (make bench-report) calls every
# bench_<name>(quick = TRUE) in one run for bench/results/summary.md.
# quick keeps the regimes and the inputs and shortens the timing windows.
# Scripts run from the package root.
suppressPackageStartupMessages({
  library(vondra)
  library(bench)
})

# The first of the named functions that this build of vondra has: the
# entry functions, reached in the namespace (an R front end may put a
# wrapper under the public name and the entry under name_cpp), or NULL.
vondra_fn <- function(...) {
  ns <- asNamespace("vondra")
  for (name in c(...)) {
    f <- get0(name, envir = ns, mode = "function", inherits = FALSE)
    if (!is.null(f)) return(f)
  }
  NULL
}

cpu_model <- function() {
  tryCatch({
    l <- grep("^model name", readLines("/proc/cpuinfo"), value = TRUE)[1]
    if (is.na(l)) "unknown" else trimws(sub("^model name\\s*:", "", l))
  }, error = function(e) "unknown", warning = function(w) "unknown")
}

load_average <- function() {
  tryCatch(paste(strsplit(readLines("/proc/loadavg"), " ")[[1]][1:3],
                 collapse = " "),
           error = function(e) "unknown", warning = function(w) "unknown")
}

# One line of the summary: a routine in one regime, timed against stats on
# the same inputs.  Times are medians in seconds per unit ("element" of a
# vector, or "call"); stats_s is NA where stats was not timed (note says why).
bench_row <- function(routine, counterpart, regime, variant, unit, vondra_s,
                      stats_s, note = "") {
  data.frame(routine = routine, counterpart = counterpart, regime = regime,
             variant = variant, unit = unit, vondra_s = vondra_s,
             stats_s = stats_s, ratio = vondra_s / stats_s, note = note,
             stringsAsFactors = FALSE)
}

# What a bench_<name>() returns when this build lacks a routine it times.
bench_skip <- function(...) {
  list(rows = NULL, detail = NULL,
       skipped = sprintf("%s not in this build", paste(c(...), collapse = ", ")))
}

# "p = 0.046", or the logarithm where p is below the double range.
describe_p <- function(p, log_p) {
  if (p >= 1e-300) sprintf("p = %.2g", p) else sprintf("ln p = %.6g", log_p)
}

# Script mode: the detail into bench/results/<name>.md and on the console;
# with `readme`, result$table also into README.md between the markers of
# that name (tools/readme_splice.R).
write_detail <- function(name, result, readme = NULL) {
  if (!is.null(result$skipped)) {
    message(sprintf("bench/%s.R: skipped (%s)", name, result$skipped))
    return(invisible())
  }
  dir.create("bench/results", showWarnings = FALSE, recursive = TRUE)
  writeLines(result$detail, file.path("bench/results", paste0(name, ".md")))
  writeLines(result$detail)
  if (!is.null(readme)) {
    source("tools/readme_splice.R", local = TRUE)
    splice_readme(readme, result$table)
  }
}

# Median time in seconds of expr_fun(): bench::mark over at least min_time
# seconds, or the single first run where that took more than max_single.
# The core is kept busy with expr_fun() for `warm` seconds first: after an
# idle spell (the parent waits while a forked child times stats) its clock
# takes a few tenths of a second to come back up, and a 0.2 s window would
# time that ramp (a 2.4 ms call measured as 3.4 ms).
median_time <- function(expr_fun, min_time, max_single = 2, warm = 0.5) {
  t0 <- proc.time()[["elapsed"]]
  expr_fun()
  once <- proc.time()[["elapsed"]] - t0
  if (once > max_single) return(once)
  while (proc.time()[["elapsed"]] - t0 < warm) expr_fun()
  bm <- bench::mark(expr_fun(), min_time = min_time, min_iterations = 3,
                    max_iterations = 1e5, check = FALSE, filter_gc = FALSE)
  as.numeric(bm$median)
}

# fun() in a forked child process, stopped after `limit` seconds: its value,
# or list(error) where it failed, ran out of time or the child died.
run_forked <- function(fun, limit) {
  job <- parallel::mcparallel(
    tryCatch(fun(), error = function(e)
      list(error = gsub("\\s+", " ", conditionMessage(e)))),
    silent = TRUE)
  res <- parallel::mccollect(job, wait = FALSE, timeout = limit)
  if (is.null(res)) {
    tools::pskill(job$pid)
    parallel::mccollect(job, wait = TRUE)
    return(list(error = sprintf("stopped after %d s", limit)))
  }
  r <- res[[1]]
  if (inherits(r, "try-error")) list(error = "child failed") else r
}

# ---- the r x k Fisher benchmarks (fisher2xk.R, fisher3xk.R) ------------

# stats::fisher.test(x, workspace) in a forked child stopped after `limit`
# seconds: list(p, time) or list(error).
fisher_test_forked <- function(x, workspace, min_time, limit) {
  run_forked(function() {
    p <- stats::fisher.test(x, workspace = workspace)$p.value
    list(p = p, time = median_time(
      function() stats::fisher.test(x, workspace = workspace), min_time))
  }, limit)
}

# One line of a grid: vondra's p (and log p, formatted) and median time tv
# against stats::fisher.test with its default workspace and with 2e8 (in
# the quick run only where the default fails).  Outside the quick run the
# line is also printed as it comes.
fisher_grid_row <- function(regime, k, x, p, log_p, tv, quick, min_time, limit) {
  sd <- fisher_test_forked(x, 2e5, min_time, limit)
  sw <- if (quick && is.null(sd$error)) list(error = "not run")
        else fisher_test_forked(x, 2e8, min_time, limit)
  fmt_stats <- function(r) {
    if (!is.null(r$error)) return(list(ms = NA, p = NA, note = substr(r$error, 1, 48)))
    list(ms = 1e3 * r$time, p = r$p, note = "")
  }
  a <- fmt_stats(sd)
  b <- fmt_stats(sw)
  best <- suppressWarnings(min(c(a$ms, b$ms), na.rm = TRUE))
  if (!quick) cat(regime, k, sum(x), sprintf("%.3g ms", 1e3 * tv), a$ms, a$note,
                  b$ms, b$note, "\n")
  data.frame(
    regime = regime, k = k, total = sum(x), p = sprintf("%.4g", p), p_num = p,
    log_p = log_p, vondra_ms = 1e3 * tv,
    def_ms = a$ms, def_note = a$note, def_p = a$p,
    big_ms = b$ms, big_note = b$note, big_p = b$p,
    ratio = if (is.finite(best)) best / (1e3 * tv) else NA)
}

# The faster stats time of each grid line in ms, NA where both failed.
fisher_stats_ms <- function(res) suppressWarnings(pmin(res$def_ms, res$big_ms, na.rm = TRUE))

fisher_fmt_ms <- function(v) ifelse(is.na(v), "--", sprintf("%.3g", v))

# The grid lines (fisher_grid_row) as a markdown table, and the line on
# vondra's slowest table.
fisher_grid_table <- function(res) {
  fmt_stats <- function(ms, note) ifelse(is.na(ms), note, fisher_fmt_ms(ms))
  agree <- function(q, p) ifelse(is.na(q), "", sprintf("%.1e", abs(q - p) / pmax(p, 1e-300)))
  c("| probabilities | k | total | p | log p | vondra (ms) | stats default (ms) | stats 2e8 (ms) | ratio | agree |",
    "|---|---:|---:|---:|---:|---:|---|---|---:|---:|",
    sprintf("| %s | %d | %d | %s | %s | %s | %s | %s | %s | %s |", res$regime, res$k,
            as.integer(res$total), res$p, res$log_p, fisher_fmt_ms(res$vondra_ms),
            fmt_stats(res$def_ms, res$def_note), fmt_stats(res$big_ms, res$big_note),
            ifelse(is.na(res$ratio), "--", sprintf("%.2g", res$ratio)),
            agree(ifelse(is.na(res$big_p), res$def_p, res$big_p), res$p_num)),
    "",
    sprintf("Every one of the %d tables was answered by vondra; the slowest took %.3g s.",
            nrow(res), max(res$vondra_ms) / 1e3))
}

# The summary lines of a grid: per regime, the medians over the tables
# that stats solves.
fisher_summary_rows <- function(res, routine, shape) {
  stats_ms <- fisher_stats_ms(res)
  summary <- list()
  for (rg in c("equal", "unequal")) {
    sel <- res$regime == rg & !is.na(stats_ms)
    summary[[length(summary) + 1]] <- bench_row(
      routine, "stats::fisher.test", sprintf("%s, %s probabilities", shape, rg),
      "default", "call", stats::median(res$vondra_ms[sel]) / 1e3,
      stats::median(stats_ms[sel]) / 1e3,
      sprintf("median over the %d of %d tables stats solves", sum(sel), sum(res$regime == rg)))
  }
  do.call(rbind, summary)
}
