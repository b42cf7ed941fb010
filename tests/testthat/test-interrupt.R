# Interrupted searches: a 2 x k or 3 x k test stopped by a time limit or by
# SIGINT (Ctrl-C) ends within a fraction of a second with R's interrupt,
# and the next call is answered as before.  The kernel unwinds and frees
# what it holds; make valgrind-r runs this file under memcheck, which fails
# on any block lost by vondra's code.

# Tables whose searches take well over 20 seconds.
slow_2xk <- matrix(c(41L, 35L, 41L, 45L, 37L, 42L, 36L, 48L, 37L, 45L, 51L,
                     35L, 57L, 39L, 33L, 35L, 42L, 50L, 43L, 47L, 42L, 46L,
                     29L, 44L), 2)
slow_3xk <- matrix(c(36L, 30L, 42L, 34L, 35L, 36L, 39L, 34L, 34L, 28L, 28L,
                     23L, 18L, 41L, 26L, 35L, 34L, 47L), 3)

small <- matrix(c(3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8), 3)

searches <- list(
  `fisher2xk_test_pval` = function() vondra:::fisher2xk_test_pval(slow_2xk),
  `fisher3xk_test_pval, mid-p` = function()
    vondra:::fisher3xk_test_pval(slow_3xk, midp = TRUE),
  `fisher_test, 12 x 2` = function() fisher_test(t(slow_2xk)),
  `fisher_test, 3 x 6` = function() fisher_test(slow_3xk, midp = TRUE))

# The outcome of f() under an elapsed-time limit: "interrupt", "error" or
# "value", and the seconds it took.  R reports the time limit through the
# interrupt poll (printing "reached elapsed time limit", captured here), or
# as an error where R code is running when the limit passes.
under_time_limit <- function(f, seconds) {
  kind <- NULL
  t0 <- proc.time()[["elapsed"]]
  utils::capture.output(type = "message", {
    setTimeLimit(elapsed = seconds, transient = TRUE)
    kind <- tryCatch({ f(); "value" }, interrupt = function(i) "interrupt",
                     error = function(e) "error")
    setTimeLimit()
  })
  list(kind = kind, seconds = proc.time()[["elapsed"]] - t0)
}

test_that("a time limit stops the 2 x k and 3 x k searches at once", {
  ref <- fisher_test(small)$log.p.value
  for (name in names(searches)) {
    r <- under_time_limit(searches[[name]], 0.5)
    expect_true(r$kind %in% c("interrupt", "error"), label = name)
    expect_lt(r$seconds, 10)  # a search left running takes over 20 s
    expect_identical(fisher_test(small)$log.p.value, ref)
  }
})

test_that("SIGINT stops the searches with R's interrupt", {
  skip_on_os("windows")
  skip_if_not_installed("parallel")
  ref <- fisher_test(small)$log.p.value
  parent <- Sys.getpid()
  for (name in names(searches)) {
    # a forked R process sends the signal (system() would make this one
    # ignore SIGINT while its shell runs)
    job <- parallel::mcparallel({
      Sys.sleep(0.3)
      tools::pskill(parent, tools::SIGINT)
    }, silent = TRUE)
    t0 <- proc.time()[["elapsed"]]
    kind <- tryCatch({ searches[[name]](); "value" },
                     interrupt = function(i) "interrupt")
    seconds <- proc.time()[["elapsed"]] - t0
    parallel::mccollect(job)
    expect_identical(kind, "interrupt", label = name)
    expect_lt(seconds, 10)
    expect_identical(fisher_test(small)$log.p.value, ref)
  }
})
