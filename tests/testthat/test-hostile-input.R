# Hostile input through every registered .Call routine and every exported
# function: missing, infinite, negative, huge and fractional values, wrong
# types, lengths and shapes, empty vectors, and tables at the stated limits.
# Each call must give its stated result or a clear R error; none may crash
# R, hang, or lose memory.

routines <- getDLLRegisteredRoutines("vondra")$.Call
call_routine <- function(name, args) {
  do.call(.Call, c(list(routines[[paste0("_vondra_", name)]]$address), args))
}
have_routine <- function(name) paste0("_vondra_", name) %in% names(routines)

# The outcome of a call: its value, or the error it raised (warnings muffled).
outcome <- function(expr) {
  tryCatch(withCallingHandlers(expr, warning = function(w)
    invokeRestart("muffleWarning")), error = function(e) e)
}

# A valid call of every routine, in parameter order.
base_args <- list(
  dbinom = list(3, 10, 0.3, FALSE),
  pbinom_cpp = list(3, 10, 0.3, TRUE, FALSE, FALSE, FALSE, 1),
  qbinom_cpp = list(0.4, 10, 0.3, TRUE, FALSE),
  binom_2sided_pval = list(3, 10, 0.3, FALSE, FALSE, 1),
  ppois_cpp = list(3, 2.5, TRUE, FALSE, FALSE, FALSE),
  poisson_1sided_pval = list(3, 2, 1.5, TRUE, FALSE, FALSE),
  poisson_2sided_pval = list(3, 2, 1.5, FALSE, FALSE),
  dhyper = list(2, 5, 6, 4, FALSE),
  phyper_cpp = list(2, 5, 6, 4, TRUE, FALSE, FALSE, FALSE),
  qhyper_cpp = list(0.4, 5, 6, 4, TRUE, FALSE),
  fisher23_test_pval = list(matrix(c(3L, 1L, 4L, 1L, 5L, 9L), 2), FALSE, FALSE),
  fisher2xk_test_pval = list(matrix(c(3L, 1L, 4L, 1L, 5L, 9L, 2L, 6L), 2),
                             FALSE, FALSE),
  fisher3xk_test_pval = list(matrix(c(3L, 1L, 4L, 1L, 5L, 9L, 2L, 6L, 5L), 3),
                             FALSE, FALSE),
  fisher22_2sided_pval = list(3, 1, 1, 3, FALSE, FALSE),
  fisher22_2sided_pval_vec = list(3, 1, 1, 3, FALSE, FALSE),
  fisher22_1sided_pval_ex = list(3, 1, 1, 3, 1, TRUE, FALSE, FALSE),
  fisher22_2sided_pval_ex = list(3, 1, 1, 3, 1, FALSE, FALSE, 1e-7),
  odds_ratio_22 = list(3, 1, 1, 3),
  odds_ratio_ci_22 = list(3, 1, 1, 3, 0.025, 0.975))

hostile <- list(
  null = NULL, na = NA, NA_real = NA_real_, NA_integer = NA_integer_,
  nan = NaN, inf = Inf, minus_Inf = -Inf, minus_1 = -1, minus_half = -0.5,
  half = 0.5, two_and_half = 2.5, big = 1e308, minus_big = -1e308,
  max = .Machine$double.xmax, subnormal = 5e-324, two31 = 2^31,
  two52 = 2^52, two53 = 2^53, two1000 = 2^1000, empty = numeric(0),
  empty_logical = logical(0), empty_character = character(0), string = "a",
  list = list(1), true = TRUE, two_flags = c(TRUE, FALSE), int_vector = 1:3,
  missing_mix = c(NA, 1, NaN), matrix23 = matrix(1:6, 2),
  matrix22 = matrix(1:4, 2), matrix03 = matrix(integer(0), 0, 3),
  array222 = array(1:8, c(2, 2, 2)), factor = factor("a"), complex = 1i,
  fun = function() 1, raw = as.raw(1), long = rep(0.5, 1e4))

test_that("every registered routine has a valid call here", {
  expect_true(all(sub("^_vondra_", "", names(routines)) %in% names(base_args)))
})

test_that("every routine survives a hostile value in every argument", {
  for (name in sub("^_vondra_", "", names(routines))) {
    args <- base_args[[name]]
    expect_false(inherits(outcome(call_routine(name, args)), "error"),
                 label = paste(name, "valid call"))
    t0 <- proc.time()[["elapsed"]]
    for (i in seq_along(args)) for (h in names(hostile)) {
      a <- args
      a[i] <- hostile[h]
      r <- outcome(call_routine(name, a))
      ok <- if (inherits(r, "error")) nzchar(conditionMessage(r)) else
        is.numeric(r)
      expect_true(ok, label = sprintf("%s, argument %d = %s", name, i, h))
    }
    # no input makes a routine hang: the whole sweep stays short
    expect_lt(proc.time()[["elapsed"]] - t0, 60)
  }
})

test_that("the conversions give the stated errors and results", {
  expect_error(call_routine("dbinom", list(3, 10, 0.3, c(TRUE, FALSE))),
               "Expecting a single value: [extent=2].", fixed = TRUE)
  expect_error(call_routine("dbinom", list("3", 10, 0.3, FALSE)),
               "Not compatible with requested type: [type=character; target=double].",
               fixed = TRUE)
  expect_error(call_routine("fisher22_2sided_pval", list(3, 1, 1, numeric(0), FALSE, FALSE)),
               "Expecting a single value: [extent=0].", fixed = TRUE)
  # NA as a flag counts as true
  expect_identical(call_routine("dbinom", list(3, 10, 0.3, NA)),
                   call_routine("dbinom", list(3, 10, 0.3, TRUE)))
  # integer and logical vectors are taken as doubles
  expect_identical(call_routine("dbinom", list(0:3, 10L, 0.3, FALSE)),
                   call_routine("dbinom", list(c(0, 1, 2, 3), 10, 0.3, FALSE)))
  expect_identical(call_routine("dbinom", list(TRUE, 1, 0.3, FALSE)), 0.3)
  # a table without dim, and one of another shape
  expect_error(call_routine("fisher23_test_pval", list(1:6, FALSE, FALSE)),
               "Not a matrix.", fixed = TRUE)
  expect_error(call_routine("fisher23_test_pval", list(matrix(1:4, 2), FALSE, FALSE)),
               "'x' must be a 2 x 3 or 3 x 2 matrix", fixed = TRUE)
  expect_error(call_routine("fisher23_test_pval", list(matrix(integer(0), 0, 3), FALSE, FALSE)),
               "'x' must be a 2 x 3 or 3 x 2 matrix", fixed = TRUE)
  # a numeric matrix is converted to integer; missing and negative cells
  m <- matrix(c(3, 1, 4, 1, 5, 9), 2)
  expect_identical(call_routine("fisher23_test_pval", list(m, FALSE, FALSE)),
                   call_routine("fisher23_test_pval", list(t(m), FALSE, FALSE)))
  for (bad in list(replace(m, 2, NA), replace(m, 3, -1), replace(m, 1, 1e10)))
    expect_error(suppressWarnings(  # 1e10 becomes NA, with R's warning
      call_routine("fisher23_test_pval", list(bad, FALSE, FALSE))),
                 "all entries of 'x' must be nonnegative and finite", fixed = TRUE)
})

test_that("empty vectors give empty results, the first keeping its dim", {
  e <- matrix(numeric(0), 0, 2)
  vec <- list(dbinom = 3, pbinom_cpp = 3, qbinom_cpp = 3, ppois_cpp = 2,
              dhyper = 4, phyper_cpp = 4, qhyper_cpp = 4,
              fisher22_2sided_pval_vec = 4)
  for (name in names(vec)) {
    if (!have_routine(name)) next
    args <- base_args[[name]]
    a <- args
    a[1] <- list(e)
    expect_identical(call_routine(name, a), e, label = name)
    for (i in seq_len(vec[[name]])[-1]) {
      a <- args
      a[i] <- list(numeric(0))
      expect_identical(call_routine(name, a), numeric(0), label = name)
    }
  }
})

test_that("tables and parameters at the stated limits: computed below, stopped above", {
  two52 <- 2^52
  expect_error(call_routine("fisher22_2sided_pval", list(two52, 0, 0, 0, FALSE, FALSE)),
               "problem instance too large (2x2 table entries must sum to less than 2^52)",
               fixed = TRUE)
  expect_identical(call_routine("fisher22_2sided_pval", list(two52 - 1, 0, 0, 0, FALSE, FALSE)), 1)
  for (cells in list(c(NA, 1, 1, 1), c(1, -1, 1, 1), c(1, 1, NaN, 1)))
    expect_error(call_routine("fisher22_2sided_pval", c(as.list(cells), FALSE, FALSE)),
                 "2x2 table entries must be non-negative and not NA", fixed = TRUE)
  expect_error(call_routine("fisher22_2sided_pval", list(Inf, 1, 1, 1, FALSE, FALSE)),
               "problem instance too large", fixed = TRUE)

  big <- matrix(c(.Machine$integer.max, 0L, 0L, 0L, 0L, 0L), 2)
  expect_identical(call_routine("fisher23_test_pval", list(big, FALSE, FALSE)), 1)
  over <- replace(big, 2, 1L)
  expect_error(call_routine("fisher23_test_pval", list(over, FALSE, FALSE)),
               "problem instance too large (2x3 table entries must sum to less than 2^31)",
               fixed = TRUE)

  expect_true(is.finite(call_routine("pbinom_cpp", list(3, 2^900, 0.5, TRUE, TRUE, FALSE, FALSE, 1))))
  expect_error(call_routine("pbinom_cpp", list(3, 2^901, 0.5, TRUE, FALSE, FALSE, FALSE, 1)),
               "size values in (2^900, Inf) not currently supported", fixed = TRUE)
  expect_error(call_routine("ppois_cpp", list(3, 2^950, TRUE, FALSE, FALSE, FALSE)),
               "lambda values in [2^950, Inf) not currently supported", fixed = TRUE)
  expect_error(call_routine("ppois_cpp", list(2^53, 2^51, TRUE, FALSE, FALSE, FALSE)),
               "q values in [2^53, Inf) not currently supported when lambda >= 2^51",
               fixed = TRUE)
  expect_error(call_routine("phyper_cpp", list(1, two52 - 1, 1, 2, TRUE, FALSE, FALSE, FALSE)),
               "m+n values in [2^52, Inf) not currently supported", fixed = TRUE)
  expect_error(call_routine("qhyper_cpp", list(0.5, two52, 0, 2, TRUE, FALSE)),
               "m+n values in [2^52, Inf) not currently supported", fixed = TRUE)
  expect_error(call_routine("dhyper", list(1, 1e308, 1e308, 2, FALSE)),
               "m+n values > DBL_MAX not supported", fixed = TRUE)
  expect_equal(call_routine("dhyper", list(0:2, 8e307, 8e307, 2, FALSE)),
               c(0.25, 0.5, 0.25), tolerance = 1e-15)
  # k - x > n decided exactly (k - x = 2^60 + 64 rounds to n = 2^60)
  expect_identical(call_routine("dhyper", list(192, 1000, 2^60, 2^60 + 256, FALSE)), 0)
  expect_identical(call_routine("dhyper", list(192, 1000, 2^60, 2^60 + 256, TRUE)), -Inf)
  expect_error(call_routine("qbinom_cpp", list(0.5, two52, 0.5, TRUE, FALSE)),
               "size values in [2^52, Inf) not currently supported", fixed = TRUE)
  expect_error(call_routine("binom_2sided_pval", list(3, two52, 0.5, FALSE, FALSE, 1)),
               "size is not in [1, 2^52 - 1]", fixed = TRUE)
  expect_error(call_routine("binom_2sided_pval", list(3, 10, 4, FALSE, FALSE, 3)),
               "(prob / prob_denom) is not in [0, 1]", fixed = TRUE)
  expect_error(call_routine("binom_2sided_pval", list(3, 10, NaN, FALSE, FALSE, 1)),
               "(prob / prob_denom) is not in [0, 1]", fixed = TRUE)
  expect_error(call_routine("poisson_2sided_pval", list(5, 2^25, 2^25, FALSE, FALSE)),
               "r * T is not in [0, 2^50)", fixed = TRUE)
  expect_error(call_routine("poisson_2sided_pval", list(5, -1, 1, FALSE, FALSE)),
               "(r * T) is not in [0, 2^950)", fixed = TRUE)
  for (x in list(-1, two52))
    expect_error(call_routine("poisson_2sided_pval", list(x, 1, 1, FALSE, FALSE)),
                 "x is not in [0, 2^52 - 1]", fixed = TRUE)
  expect_true(is.nan(call_routine("poisson_2sided_pval", list(NaN, 1, 1, FALSE, FALSE))))
  expect_error(call_routine("poisson_1sided_pval", list(2^53, 2^26, 2^26, TRUE, FALSE, FALSE)),
               "x values in [2^53, Inf) not currently supported when r * T >= 2^51",
               fixed = TRUE)
  expect_true(is.nan(call_routine("poisson_1sided_pval", list(NaN, 1, 1, TRUE, FALSE, FALSE))))
})

test_that("a stop at the last element ends the call; earlier warnings are shown", {
  w <- character()
  e <- tryCatch(withCallingHandlers(
    call_routine("pbinom_cpp", list(c(1, 1), c(5.5, 2^901), 0.5, TRUE, FALSE,
                                    FALSE, FALSE, 1)),
    warning = function(c) {
      w <<- c(w, conditionMessage(c))
      invokeRestart("muffleWarning")
    }), error = function(e) conditionMessage(e))
  expect_identical(e, "size values in (2^900, Inf) not currently supported")
  expect_identical(w, "non-integer x = 5.5")
})

test_that("warnings turned into errors release the call's memory", {
  # options(warn = 2) makes R jump out of the warning; the result vector
  # allocated before the loop must not stay protected (it once did, 800 kB
  # per call here).
  x <- c(2.5, rep(1, 1e5))
  calls <- list(
    function() call_routine("dbinom", list(x, 5, 0.5, FALSE)),
    function() call_routine("dbinom", list(x, 5, -1, FALSE)),  # NaNs produced
    function() call_routine("pbinom_cpp", list(1, c(5.5, rep(5, 1e5)), 0.5,
                                               TRUE, FALSE, FALSE, FALSE, 1)))
  for (f in calls) {
    old <- options(warn = 2)
    for (i in 1:3) try(f(), silent = TRUE)  # warm up
    before <- gc(full = TRUE)[2, "used"]
    for (i in 1:40) {
      r <- tryCatch(f(), error = function(e) e)
      expect_s3_class(r, "error")
    }
    after <- gc(full = TRUE)[2, "used"]
    options(old)
    expect_lt(after - before, 2e5)  # cells; a leak would be 4e6
  }
})

test_that("every exported function survives a hostile value in every argument", {
  ns <- asNamespace("vondra")
  valid <- list(
    dbinom = list(3, 10, 0.3), pbinom = list(3, 10, 0.3),
    qbinom = list(0.4, 10, 0.3), dhyper = list(2, 5, 6, 4),
    phyper = list(2, 5, 6, 4), qhyper = list(0.4, 5, 6, 4),
    ppois = list(3, 2.5), binom_test = list(3, 10, 0.3),
    poisson_test = list(3, 1.5, 2),
    fisher_test = list(matrix(c(3, 1, 4, 1, 5, 9), 2)),
    fisher_test_2x2 = list(3, 1, 1, 3))
  for (name in getNamespaceExports("vondra")) {
    f <- get(name, envir = ns)
    if (!is.function(f)) next
    args <- valid[[name]]
    if (is.null(args)) args <- list()
    # every formal in turn, the rest at their valid values or defaults
    formals_f <- names(formals(f))
    formals_f <- formals_f[formals_f != "..."]
    t0 <- proc.time()[["elapsed"]]
    for (i in seq_along(formals_f)) for (h in names(hostile)) {
      a <- args
      if (i <= length(a)) a[i] <- hostile[h] else a[formals_f[i]] <- hostile[h]
      r <- outcome(do.call(f, a))
      ok <- if (inherits(r, "error")) nzchar(conditionMessage(r)) else TRUE
      expect_true(ok, label = sprintf("%s(%s = %s)", name, formals_f[i], h))
    }
    expect_lt(proc.time()[["elapsed"]] - t0, 60)
  }
})

test_that("the r x k routines and fisher_test read tables of every shape and cell safely", {
  shape_error <- c(fisher2xk_test_pval = "'x' must be a 2 x k or k x 2 matrix",
                   fisher3xk_test_pval = "'x' must be a 3 x k or k x 3 matrix")
  cell_error <- "all entries of 'x' must be nonnegative and finite"
  # shapes: the routine's value, NA for its shape error
  shapes <- list(
    list(matrix(integer(0), 2, 0), 1, NA), list(matrix(integer(0), 0, 2), 1, NA),
    list(matrix(integer(0), 3, 0), NA, 1), list(matrix(integer(0), 0, 3), NA, 1),
    list(matrix(integer(0), 0, 0), NA, NA), list(matrix(1:5, 1), NA, NA),
    list(matrix(1:5, 5), NA, NA), list(matrix(1:2, 2), 1, NA),
    list(matrix(1:3, 3), NA, 1), list(matrix(1:16, 4), NA, NA),
    list(matrix(1:8, 4), "t", NA), list(matrix(1:12, 4), NA, "t"),
    list(matrix(1:9, 3), NA, "t"))
  for (s in shapes) {
    for (j in 1:2) {
      name <- names(shape_error)[j]
      want <- s[[j + 1L]]
      r <- outcome(call_routine(name, list(s[[1]], FALSE, FALSE)))
      label <- sprintf("%s on a %d x %d matrix", name, nrow(s[[1]]), ncol(s[[1]]))
      if (identical(want, "t")) {
        # k x rows: the transpose, read as it stands
        expect_identical(r, call_routine(name, list(t(s[[1]]), FALSE, FALSE)), label = label)
      } else if (is.na(want)) {
        expect_identical(conditionMessage(r), shape_error[[name]], label = label)
      } else {
        expect_identical(r, want, label = label)
      }
    }
  }
  expect_error(call_routine("fisher3xk_test_pval", list(array(1:18, c(3, 3, 2)), FALSE, FALSE)),
               "Not a matrix.", fixed = TRUE)
  expect_error(fisher_test(matrix(1:5, 1)), "'x' must have at least 2 rows and columns",
               fixed = TRUE)
  expect_error(fisher_test(matrix(1:16, 4)), "this one is 4 x 4", fixed = TRUE)
  # an empty row and column leave a 3 x 3 table inside a 4 x 4 matrix
  m <- matrix(c(3, 1, 4, 0, 1, 5, 9, 0, 2, 6, 5, 0, 0, 0, 0, 0), 4)
  expect_identical(fisher_test(m)$p.value, fisher_test(m[1:3, 1:3])$p.value)
  expect_identical(fisher_test(matrix(0, 3, 4))$p.value, 1)

  # cells: missing, not finite, negative, beyond the integer range
  b2 <- matrix(c(3, 1, 4, 1, 5, 9, 2, 6), 2)
  b3 <- matrix(c(3, 1, 4, 1, 5, 9, 2, 6, 5), 3)
  # (the routines convert a numeric matrix to integer, truncating -0.5 to 0;
  # fisher_test rejects it first)
  for (v in list(NA, NaN, Inf, -Inf, -1, -0.5, 1e10, 2^31)) {
    for (m in list(replace(b2, 2, v), replace(b3, 5, v))) {
      name <- if (nrow(m) == 2) "fisher2xk_test_pval" else "fisher3xk_test_pval"
      if (!identical(v, -0.5)) {
        r <- outcome(call_routine(name, list(m, FALSE, FALSE)))
        expect_identical(conditionMessage(r), cell_error, label = paste(name, v))
      }
      r <- outcome(fisher_test(m))
      expect_s3_class(r, "error")
      expect_match(conditionMessage(r), if (is.finite(v) && v >= 2^31)
        "must sum to less than 2^31" else cell_error, fixed = TRUE, label = paste(v))
    }
  }
  # fractional cells: fisher_test rounds them, with a warning
  m <- replace(b3, 5, 4.6)
  expect_warning(r <- fisher_test(m), "'x' has been rounded to integer")
  expect_identical(r$p.value, fisher_test(replace(b3, 5, 5))$p.value)
  expect_error(fisher_test(matrix(letters[1:6], 2)), cell_error, fixed = TRUE)
  expect_identical(fisher_test(b3 > 3)$p.value, fisher_test(b3 > 3 + 0)$p.value)
})

test_that("2 x k and 3 x k tables at the 2^31 - 1 limit: exact, one more unit stopped", {
  fx <- read_exact_fixture_cells("fisher_limit_tables.csv")
  eps <- 2^-52
  for (i in seq_len(nrow(fx))) {
    m <- fx$table[[i]]
    name <- if (nrow(m) == 2) "fisher2xk_test_pval" else "fisher3xk_test_pval"
    label <- paste(name, fx$cells[i])
    expect_identical(sum(as.numeric(m)), 2^31 - 1)
    for (tm in list(m, t(m))) {
      for (midp in c(FALSE, TRUE)) {
        lp <- if (midp) fx$log_p_mid[i] else fx$log_p[i]
        p <- if (midp) fx$p_mid[i] else fx$p[i]
        got <- call_routine(name, list(tm, midp, TRUE))
        expect_lte(abs(got - lp), 2 * eps * abs(lp), label = label)
        # the plain scale is e^(ln p): |ln p| times the rounding of ln p
        got <- call_routine(name, list(tm, midp, FALSE))
        expect_lte(abs(got - p), (4 * abs(lp) + 4) * eps * p, label = label)
      }
    }
    h <- fisher_test(m, midp = TRUE)
    expect_identical(h$log.p.value, call_routine(name, list(m, TRUE, TRUE)))
    over <- m
    over[1, 1] <- over[1, 1] + 1L
    expect_error(call_routine(name, list(over, FALSE, FALSE)),
                 sprintf("problem instance too large (%dxk table entries must sum to less than 2^31)",
                         nrow(m)), fixed = TRUE)
    expect_error(fisher_test(over), sprintf("the entries of a %d x %d table must sum to less than 2^31",
                                            nrow(m), ncol(m)), fixed = TRUE)
  }
})

test_that("the vectorised 2x2 test: missing cells, recycling and the limit per table", {
  one <- function(a, b, c, d, midp = FALSE, log_p = FALSE)
    call_routine("fisher22_2sided_pval", list(a, b, c, d, midp, log_p))
  a <- c(3, NA, 0, NaN, 7, 2^52 - 5)
  b <- c(1, 2)           # recycled to the length of a
  got <- fisher_test_2x2(a, b, 1, 1, log.p = TRUE)
  want <- c(one(3, 1, 1, 1, log_p = TRUE), NA, one(0, 1, 1, 1, log_p = TRUE), NA,
            one(7, 1, 1, 1, log_p = TRUE), one(2^52 - 5, 2, 1, 1, log_p = TRUE))
  expect_identical(got, want)
  # the routine itself: NA stays NA, NaN stays NaN, a negative cell gives NaN
  expect_warning(got <- call_routine("fisher22_2sided_pval_vec",
                                     list(c(3, NA, NaN, -1), 1, 1, 3, FALSE, FALSE)),
                 "NaNs produced")
  expect_identical(got, c(one(3, 1, 1, 3), NA, NaN, NaN))
  # 2^52 - 1 is answered, 2^52 stops the whole call
  expect_identical(fisher_test_2x2(c(1, 2^52 - 4), 1, 1, 1),
                   c(one(1, 1, 1, 1), one(2^52 - 4, 1, 1, 1)))
  expect_error(fisher_test_2x2(c(1, 2^52 - 3), 1, 1, 1),
               "the cells of each table must sum to less than 2^52", fixed = TRUE)
  expect_error(call_routine("fisher22_2sided_pval_vec",
                            list(c(1, 2^52 - 3), 1, 1, 1, FALSE, FALSE)),
               "problem instance too large (2x2 table entries must sum to less than 2^52)",
               fixed = TRUE)
  for (bad in list(-1, Inf, 2.5, "3", factor(3), list(3), 1i))
    expect_error(fisher_test_2x2(3, 1, bad, 3), "the cells 'a', 'b', 'c' and 'd' must be")
  expect_identical(fisher_test_2x2(3, 1, 1, numeric(0)), numeric(0))
  expect_identical(fisher_test_2x2(c(x = 3, y = 4), 1, 1, 3),
                   c(x = one(3, 1, 1, 3), y = one(4, 1, 1, 3)))
  expect_error(fisher_test_2x2(3, 1, 1, 3, alternative = c("less", "greater")),
               "'alternative' must be")
  expect_error(fisher_test_2x2(3, 1, 1, 3, midp = NA), "'midp' must be TRUE or FALSE",
               fixed = TRUE)
})
