# run-r-tests.R -- runs tests/testthat against the installed vondra (make
# r-test puts build/lib first on R_LIBS), prints a summary, writes it to
# build/r-test-summary.txt and exits non-zero on any failure, error or
# missing package.
suppressPackageStartupMessages(library(testthat))
if (!requireNamespace("vondra", quietly = TRUE))
  stop("vondra is not installed: run make install first")
cat("testing vondra from", dirname(find.package("vondra")), "\n")

# VONDRA_TEST_FILTER (a regular expression on the file names) runs a part of
# the suite, as make valgrind-r may.
filter <- Sys.getenv("VONDRA_TEST_FILTER")
res <- testthat::test_dir("tests/testthat", package = "vondra",
                          filter = if (nzchar(filter)) filter else NULL,
                          load_package = "installed",
                          reporter = testthat::SummaryReporter$new(),
                          stop_on_failure = FALSE, stop_on_warning = FALSE)
df <- as.data.frame(res)
expectations <- sum(df$nb)
failed <- sum(df$failed)
errors <- sum(df$error)
skipped <- sum(df$skipped)
warned <- sum(df$warning)
line <- sprintf(paste("R (testthat): %d tests in %d files, %d expectations,",
                      "%d failed, %d errors, %d skipped, %d warnings"),
                nrow(df), length(unique(df$file)), expectations, failed,
                errors, skipped, warned)
dir.create("build", showWarnings = FALSE)
writeLines(line, "build/r-test-summary.txt")
cat(line, "\n")
if (failed > 0 || errors > 0) {
  cat("r-test: FAILED\n")
  quit(status = 1)
}
