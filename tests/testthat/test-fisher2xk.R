# fisher2xk_test_pval: Fisher's exact test for 2 x k tables from R: exact
# references computed here with gmp, agreement with stats::fisher.test,
# orientation, scales, and the errors of the entry function.

# Exact two-sided p-value (and mid-p) of a 2 x k table by enumeration of all
# row-1 vectors with its margins: P(x) = prod C(s_j, x_j) / C(N, R1).
exact_p2k <- function(x) {
  s <- colSums(x); r1 <- sum(x[1, ]); n <- sum(x); k <- length(s)
  # weights of all partial row-1 vectors, by their total
  w <- list(`0` = gmp::as.bigz(1))
  for (j in seq_len(k)) {
    nw <- list()
    for (a in names(w)) for (v in 0:s[j]) {
      t <- as.character(as.integer(a) + v)
      if (as.integer(t) > r1) next
      add <- w[[a]] * gmp::chooseZ(s[j], v)
      nw[[t]] <- if (is.null(nw[[t]])) add else c(nw[[t]], add)
    }
    w <- nw
  }
  all <- w[[as.character(r1)]]
  wo <- Reduce(`*`, Map(gmp::chooseZ, s, x[1, ]))
  below <- sum(all[all < wo]); tied <- sum(all[all == wo])
  if (length(all[all < wo]) == 0) below <- gmp::as.bigz(0)
  total <- gmp::chooseZ(n, r1)
  list(p = as.numeric(gmp::as.bigq(below + tied, total)),
       p_mid = as.numeric(gmp::as.bigq(2 * below + tied, 2 * total)))
}

test_that("p-values equal exact enumeration in rational arithmetic", {
  skip_if_not_installed("gmp")
  set.seed(2)
  tables <- list(matrix(c(3, 1, 4, 1, 5, 9, 2, 6), 2),
                 matrix(c(1, 0, 0, 1, 1, 0, 0, 1), 2),           # ties
                 matrix(rep(c(2, 1), 6), 2),                     # equal sums
                 matrix(c(5, 0, 0, 5, 5, 0, 0, 5, 2, 3), 2))
  for (i in 1:12) {
    k <- sample(4:6, 1)
    tables[[length(tables) + 1]] <- matrix(rpois(2 * k, runif(1, 0.5, 4)), 2)
  }
  for (x in tables) {
    ref <- exact_p2k(x)
    expect_equal(fisher2xk_test_pval(x), ref$p, tolerance = 1e-13)
    expect_equal(fisher2xk_test_pval(x, midp = TRUE), ref$p_mid, tolerance = 1e-13)
    expect_equal(fisher2xk_test_pval(x, log_p = TRUE), log(ref$p), tolerance = 1e-13)
  }
})

test_that("p-values agree with stats::fisher.test", {
  set.seed(20)
  for (i in 1:30) {
    k <- sample(4:7, 1)
    x <- matrix(rpois(2 * k, exp(runif(1, 0, 2.5))), 2)
    if (sum(x) == 0) next
    p <- stats::fisher.test(x, workspace = 2e7)$p.value
    # stats decides ties with a relative tolerance of 1e-7 and sums in plain
    # double precision; p-values with no table that close agree to 1e-9
    expect_equal(fisher2xk_test_pval(x), min(1, p), tolerance = 1e-9)
  }
})

test_that("a k x 2 matrix is the transpose of its 2 x k table", {
  x <- matrix(c(12, 5, 0, 7, 30, 2, 4, 4, 9, 1), 2)
  for (midp in c(FALSE, TRUE)) for (log_p in c(FALSE, TRUE))
    expect_identical(fisher2xk_test_pval(t(x), midp, log_p),
                     fisher2xk_test_pval(x, midp, log_p))
  # rows exchanged and columns permuted: the same p-value
  expect_equal(fisher2xk_test_pval(x[2:1, c(3, 5, 1, 4, 2)]),
               fisher2xk_test_pval(x), tolerance = 1e-14)
  # a numeric matrix is converted to integer
  expect_identical(fisher2xk_test_pval(x + 0), fisher2xk_test_pval(x))
})

test_that("empty tables, few columns and the two scales", {
  expect_identical(fisher2xk_test_pval(matrix(integer(0), 2, 0)), 1)
  expect_identical(fisher2xk_test_pval(matrix(integer(0), 2, 0), midp = TRUE), 0.5)
  expect_identical(fisher2xk_test_pval(matrix(0L, 2, 6), log_p = TRUE), 0)
  expect_equal(fisher2xk_test_pval(matrix(0L, 2, 6), midp = TRUE, log_p = TRUE), log(0.5))
  # two non-empty columns: the 2 x 2 test
  x <- matrix(c(0, 0, 7, 3, 0, 0, 2, 9), 2)
  expect_equal(fisher2xk_test_pval(x), fisher22_2sided_pval(7, 2, 3, 9), tolerance = 1e-15)
  # three: the 2 x 3 test
  y <- matrix(c(2, 5, 0, 0, 8, 2, 1, 9), 2)
  expect_equal(fisher2xk_test_pval(y), fisher23_test_pval(y[, -2]), tolerance = 1e-15)
  # a p-value far below the smallest double: 0, and finite on the log scale
  z <- matrix(c(900, 0, 0, 300, 0, 300, 0, 300, 0, 300), 2)
  expect_identical(fisher2xk_test_pval(z), 0)
  lz <- fisher2xk_test_pval(z, log_p = TRUE)
  expect_true(is.finite(lz) && lz < -1000)
  expect_equal(exp(fisher2xk_test_pval(x, log_p = TRUE)), fisher2xk_test_pval(x),
               tolerance = 1e-15)
})

test_that("shapes, cells and sizes outside the supported range are errors", {
  expect_error(fisher2xk_test_pval(matrix(1:9, 3)), "2 x k or k x 2")
  expect_error(fisher2xk_test_pval(matrix(1:12, 3)), "2 x k or k x 2")
  expect_error(fisher2xk_test_pval(1:8), "Not a matrix")
  expect_error(fisher2xk_test_pval(matrix(c(1L, -1L, 2L, 3L, 1L, 1L), 2)),
               "nonnegative")
  expect_error(fisher2xk_test_pval(matrix(c(1L, NA, 2L, 3L, 1L, 1L), 2)),
               "nonnegative")
  big <- matrix(c(.Machine$integer.max, 1L, 0L, 0L, 0L, 0L, 0L, 0L), 2)
  expect_error(fisher2xk_test_pval(big), "2xk table entries must sum to less than 2\\^31")
})

test_that("a long search gives control back to R when interrupted", {
  # 2 x 10, total 2000: seconds of search; the elapsed-time limit is
  # checked where a user interrupt would be, and the search unwinds.
  x <- rbind(c(168, 108, 120, 80, 79, 63, 122, 79, 101, 55),
             c(155, 114, 131, 92, 82, 59, 151, 70, 93, 78))
  r <- tryCatch({
    setTimeLimit(elapsed = 0.3, transient = TRUE)
    suppressMessages(fisher2xk_test_pval(x))
  }, interrupt = function(e) "interrupt", error = function(e) conditionMessage(e))
  setTimeLimit()
  expect_identical(r, "interrupt")
  # the next call runs as usual
  y <- matrix(c(3, 1, 4, 1, 5, 9, 2, 6), nrow = 2)
  expect_equal(fisher2xk_test_pval(y), stats::fisher.test(y)$p.value, tolerance = 1e-6)
})

test_that("a search that cannot get its tables reports \"out of memory\"", {
  skip_on_os(c("windows", "mac", "solaris"))
  bash <- Sys.which("bash")
  skip_if(!nzchar(bash), "no bash")
  # AddressSanitizer reserves terabytes of shadow address space at start,
  # which no address-space limit leaves room for.
  skip_if(grepl("asan", Sys.getenv("LD_PRELOAD")), "address-space limit under AddressSanitizer")
  # A child R under an address-space limit of its own size at start plus
  # 24 MiB: a total of 4e6 needs the factorial fingerprints (48 MiB with
  # their sieve), whose allocation fails; the child then answers a small
  # table, so the failure left it working.
  script <- tempfile(fileext = ".R")
  on.exit(unlink(script))
  writeLines(c(
    "suppressMessages(library(vondra))",
    "f <- vondra:::fisher2xk_test_pval",
    "vm <- as.numeric(gsub('[^0-9]', '', grep('^VmSize', readLines('/proc/self/status'), value = TRUE)))",
    "if (nzchar(Sys.getenv('VONDRA_PROBE'))) { cat(vm, '\\n'); quit(save = 'no') }",
    "x <- matrix(c(4e5, 4e5, 4e5, 4e5, 4e5, 400100, 399900, 4e5, 400050, 399950), 2)",
    "cat(tryCatch(format(f(x)), error = function(e) conditionMessage(e)), '\\n')",
    "cat(format(f(matrix(c(3, 1, 4, 1, 5, 9, 2, 6), 2)), digits = 15), '\\n')"), script)
  rscript <- file.path(R.home("bin"), "Rscript")
  libs <- paste(.libPaths(), collapse = ":")
  run <- function(limit_kb, probe = FALSE)
    suppressWarnings(system2(bash, c("-c", shQuote(sprintf(
      "%s ulimit -v %s; R_LIBS=%s %s --vanilla %s",
      if (probe) "export VONDRA_PROBE=1;" else "", limit_kb, shQuote(libs),
      shQuote(rscript), shQuote(script)))), stdout = TRUE, stderr = TRUE))
  base_kb <- suppressWarnings(as.numeric(run("unlimited", probe = TRUE)[1]))
  skip_if(!is.finite(base_kb), "no /proc/self/status")
  out <- trimws(run(format(base_kb + 24 * 1024, scientific = FALSE)))
  expect_identical(out[1], "out of memory")
  expect_equal(as.numeric(out[2]), fisher2xk_test_pval(matrix(c(3, 1, 4, 1, 5, 9, 2, 6), 2)),
               tolerance = 1e-14)
})
