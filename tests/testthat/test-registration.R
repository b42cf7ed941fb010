# The routines the shared library registers with R, and that nothing else of
# it can be reached by name.

# Every routine the library may register, with its number of arguments.
routine_table <- c(
  dbinom = 4, pbinom_cpp = 8, qbinom_cpp = 5, binom_2sided_pval = 6,
  ppois_cpp = 6, poisson_1sided_pval = 6, poisson_2sided_pval = 5,
  dhyper = 5, phyper_cpp = 8, qhyper_cpp = 6, fisher23_test_pval = 3,
  fisher2xk_test_pval = 3, fisher3xk_test_pval = 3, fisher22_2sided_pval = 6,
  fisher22_1sided_pval_ex = 8, fisher22_2sided_pval_ex = 8,
  odds_ratio_22 = 4, odds_ratio_ci_22 = 6,
  # the vectorised two-sided 2x2 test behind fisher_test_2x2
  fisher22_2sided_pval_vec = 6)

# Names of the native routines that the package's R functions call.
called_routines <- function(ns) {
  found <- character()
  walk <- function(e) {
    if (is.call(e)) {
      if (identical(e[[1]], as.name(".Call")) && is.name(e[[2]]))
        found <<- c(found, as.character(e[[2]]))
      for (a in as.list(e)[-1]) if (!missing(a)) walk(a)
    }
  }
  for (f in mget(ls(ns, all.names = TRUE), envir = ns))
    if (is.function(f)) walk(body(f))
  unique(found)
}

test_that("exactly the implemented .Call routines are registered, with their arities", {
  regs <- getDLLRegisteredRoutines("vondra")
  calls <- regs$.Call
  registered <- vapply(calls, function(r) r$name, "")
  arity <- vapply(calls, function(r) r$numParameters, 0L)

  expect_setequal(registered, called_routines(asNamespace("vondra")))
  expect_true("_vondra_dbinom" %in% registered)
  expect_true(all(startsWith(registered, "_vondra_")))
  entry <- sub("^_vondra_", "", registered)
  expect_true(all(entry %in% names(routine_table)))
  expect_identical(unname(arity), as.integer(routine_table[entry]))
  for (kind in c(".C", ".Fortran", ".External")) expect_length(regs[[kind]], 0)
})

test_that("dynamic symbol lookup is off", {
  dll <- getLoadedDLLs()[["vondra"]]
  expect_false(dll[["dynamicLookup"]])
  # entry functions, kernels and the init routine are not found by name
  for (sym in c("dbinom", "binom_density", "R_init_vondra", "make_prob_tdr",
                "_Z6dbinomN4Rcpp6VectorILi14ENS_15PreserveStorageEEES2_S2_b",
                "_Z13binom_densityddd")) {
    expect_false(is.loaded(sym, PACKAGE = "vondra"), label = sym)
  }
  expect_true(is.loaded("_vondra_dbinom", PACKAGE = "vondra"))
})
