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

write_detail <- function(name, result) {
  if (!is.null(result$skipped)) {
    message(sprintf("bench/%s.R: skipped (%s)", name, result$skipped))
    return(invisible())
  }
  dir.create("bench/results", showWarnings = FALSE, recursive = TRUE)
  writeLines(result$detail, file.path("bench/results", paste0(name, ".md")))
  writeLines(result$detail)
}
