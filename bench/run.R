# run.R -- every benchmark of bench/ in one run, vondra side by side with
# stats, summarised in bench/results/summary.md and summary.csv.
#
# Each bench/<name>.R defines bench_<name>(quick), returning its summary
# lines (and optionally a note on what it left out); this script sources them
# all and calls each with quick = TRUE: the same regimes, fixed seeds and
# inputs as make bench, with shorter timing windows (medians of bench::mark
# runs of at least 0.05 to 0.1 s per expression) and smaller loops where
# stats takes seconds, so that the whole run takes a few minutes.  The
# machine (processor, cores, load average at the start, R version) is
# recorded with the results.  A benchmark whose routine this build lacks,
# or that fails, is listed as skipped with the reason.  Run from the
# package root after make install: make bench-report.
load_at_start <- tryCatch(
  paste(strsplit(readLines("/proc/loadavg"), " ")[[1]][1:3], collapse = " "),
  error = function(e) "unknown")
started <- Sys.time()
source("bench/common.R")

files <- sort(setdiff(list.files("bench", pattern = "\\.R$"),
                      c("common.R", "run.R")))
rows <- list()
log_lines <- character()
for (f in files) {
  name <- sub("\\.R$", "", f)
  fn <- paste0("bench_", name)
  path <- file.path("bench", f)
  # a script without the function would run its whole benchmark when
  # sourced: look before sourcing
  if (!any(grepl(sprintf("^%s <- function", fn), readLines(path)))) {
    log_lines <- c(log_lines, sprintf("- %s: skipped (defines no %s())", path, fn))
    next
  }
  env <- new.env()
  t0 <- proc.time()[["elapsed"]]
  res <- tryCatch({
    source(path, local = env)
    get(fn, envir = env)(quick = TRUE)
  }, error = function(e) list(skipped = paste("failed:", conditionMessage(e))))
  took <- proc.time()[["elapsed"]] - t0
  if (!is.null(res$skipped)) {
    log_lines <- c(log_lines, sprintf("- %s: skipped (%s)", path, res$skipped))
  } else {
    rows[[length(rows) + 1]] <- res$rows
    log_lines <- c(log_lines, sprintf("- %s: %d lines, %.0f s%s", path,
                                      nrow(res$rows), took,
                                      if (is.null(res$note)) ""
                                      else paste0("; ", res$note)))
  }
  message(tail(log_lines, 1))
}
res <- do.call(rbind, rows)
elapsed <- as.numeric(difftime(Sys.time(), started, units = "secs"))

fmt_time <- function(s) {
  ifelse(is.na(s), "--",
  ifelse(s < 1e-6, sprintf("%.3g ns", s * 1e9),
  ifelse(s < 1e-3, sprintf("%.3g us", s * 1e6),
  ifelse(s < 1, sprintf("%.3g ms", s * 1e3), sprintf("%.3g s", s)))))
}
fmt_ratio <- function(r) ifelse(is.na(r), "--", sprintf("%.3g", r))
with_unit <- function(s, unit)
  ifelse(is.na(s), "--", paste0(fmt_time(s), ifelse(unit == "element", "/el",
                                                     paste0("/", unit))))

git_rev <- tryCatch(system2("git", c("rev-parse", "--short", "HEAD"),
                            stdout = TRUE, stderr = FALSE),
                    error = function(e) "unknown", warning = function(w) "unknown")
machine <- c(
  sprintf("- processor: %s", cpu_model()),
  sprintf("- cores: %d", parallel::detectCores()),
  sprintf("- load average at the start (1, 5, 15 min): %s", load_at_start),
  sprintf("- %s; bench %s; vondra %s at commit %s", R.version.string,
          utils::packageVersion("bench"), utils::packageVersion("vondra"),
          paste(git_rev, collapse = "")),
  sprintf("- started %s, whole run %.0f s", format(started, "%Y-%m-%d %H:%M"),
          elapsed))

# One line per routine and variant: the range of the ratios over its regimes.
key <- paste(res$routine, res$variant, sep = "\r")
keys <- unique(key)
per_routine <- do.call(rbind, lapply(keys, function(k) {
  i <- key == k & !is.na(res$ratio)
  r <- res$ratio[i]
  data.frame(routine = res$routine[key == k][1],
             counterpart = res$counterpart[key == k][1],
             variant = res$variant[key == k][1],
             unit = res$unit[key == k][1],
             regimes = sum(key == k), timed = sum(i),
             min = if (any(i)) min(r) else NA, median = if (any(i)) stats::median(r) else NA,
             max = if (any(i)) max(r) else NA, stringsAsFactors = FALSE)
}))

# Families together, in the order of the package: binomial, hypergeometric,
# Poisson, Fisher; routines not listed here go last.
family_order <- c("dbinom", "pbinom_cpp", "qbinom_cpp", "binom_2sided_pval",
                  "dhyper", "phyper_cpp", "qhyper_cpp", "ppois_cpp",
                  "poisson_1sided_pval", "poisson_2sided_pval",
                  "fisher22_2sided_pval", "fisher22_2sided_pval_vec",
                  "fisher22_1sided_pval_ex",
                  "fisher22_2sided_pval_ex", "odds_ratio_22", "odds_ratio_ci_22",
                  "fisher23_test_pval", "fisher2xk_test_pval",
                  "fisher3xk_test_pval",
                  paste0("vondra::", c("dbinom", "pbinom", "qbinom", "binom_test",
                                       "dhyper", "phyper", "qhyper", "ppois",
                                       "poisson_test", "fisher_test")))
rank <- match(per_routine$routine, family_order)
rank[is.na(rank)] <- length(family_order) + 1
per_routine <- per_routine[order(rank, seq_len(nrow(per_routine))), ]
regimes_text <- ifelse(per_routine$regimes == per_routine$timed,
                       as.character(per_routine$regimes),
                       sprintf("%d (stats %d)", per_routine$regimes,
                               per_routine$timed))

per_routine_table <- c(
  "| routine | stats | variant | unit | regimes | ratio min | ratio median | ratio max |",
  "|---|---|---|---|---:|---:|---:|---:|",
  sprintf("| %s | %s | %s | %s | %s | %s | %s | %s |", per_routine$routine,
          per_routine$counterpart, per_routine$variant, per_routine$unit,
          regimes_text, fmt_ratio(per_routine$min),
          fmt_ratio(per_routine$median), fmt_ratio(per_routine$max)))

md <- c(
  "# Benchmarks: vondra against stats",
  "",
  "Generated by `make bench-report` (bench/run.R): every benchmark of bench/",
  "in one run, vondra and its stats counterpart on the same inputs (fixed",
  "seeds), medians of repeated bench::mark runs.",
  "",
  machine,
  "",
  paste("Ratio = vondra time / stats time (below 1: vondra is faster). Times",
        "are medians per element of a vector (vectorised functions), per",
        "call (tests) or per table of a vector of tables."),
  "",
  "## Per routine",
  "",
  per_routine_table,
  "",
  "## Every regime",
  "",
  "| routine | stats | regime | variant | vondra | stats | vondra / stats | note |",
  "|---|---|---|---|---:|---:|---:|---|",
  sprintf("| %s | %s | %s | %s | %s | %s | %s | %s |", res$routine,
          res$counterpart, res$regime, res$variant,
          with_unit(res$vondra_s, res$unit), with_unit(res$stats_s, res$unit),
          fmt_ratio(res$ratio), res$note),
  "",
  "## Benchmarks run",
  "",
  log_lines)
dir.create("bench/results", showWarnings = FALSE, recursive = TRUE)
writeLines(md, "bench/results/summary.md")
utils::write.csv(res, "bench/results/summary.csv", row.names = FALSE)
writeLines(md)

# The README shows the per-routine table of this run.
source("tools/readme_splice.R")
splice_readme("bench-report", c(
  sprintf(paste("Ratio = vondra time / stats time over the regimes of each",
                "routine (below 1: vondra is faster); %s, %d cores, load",
                "average %s at the start; %s; %s."),
          cpu_model(), parallel::detectCores(), load_at_start,
          R.version.string, format(started, "%Y-%m-%d")),
  "",
  per_routine_table))
