# accuracy.R -- errors of vondra and of stats against the exact references.
#
# Every routine that has reference values written by a generator of tools/
# (exact rationals, or mpmath at hundreds of bits; the fixtures of
# tests/testthat/fixtures and tests/cpp/fixtures) is evaluated by vondra
# and by its stats counterpart on the same inputs, and the two are measured
# against the reference:
#   ulps      |result - reference| in units in the last place of the
#             reference (the spacing of the doubles there; 2^-1074 below
#             2^-1022), the reference being the double nearest the exact
#             value: 0 is a correctly rounded result;
#   relative  |result - reference| / |reference|.
# Rows are grouped by scale (probability, log) and region, decided by the
# exact probability P of the row:
#   centre    P >= 1e-6
#   tail      2^-1022 <= P < 1e-6
#   beyond    P < 2^-1022 (subnormal, or below the double range: there only
#             the log scale holds the value)
#   huge      size, m + n, lambda or the table total at least 1e9 (any P).
# Max is taken over every result, mean over those not lost; "lost" counts
# results that are 0, infinite or NaN where the reference is a finite
# non-zero number, or the reverse, and calls that raised an error.
# Quantiles are counted as right or wrong instead.
#
# stats is run only where it finishes in reasonable time (limits below);
# rows beyond them are measured for vondra alone and marked so.
#
# Run from the package root after make install (make accuracy does both);
# writes bench/results/accuracy.md, accuracy.csv (one line per group),
# accuracy_quantiles.csv and the plots accuracy_*.png.  Routines that this
# build lacks, or whose reference file is absent, are listed as skipped.

suppressPackageStartupMessages(library(vondra))

out_dir <- "bench/results"
dir.create(out_dir, showWarnings = FALSE, recursive = TRUE)
ns <- asNamespace("vondra")

# The first of the named functions that this build of vondra has (the entry
# functions; a later R front end may rename them).
vondra_fn <- function(...) {
  for (name in c(...)) {
    f <- get0(name, envir = ns, mode = "function", inherits = FALSE)
    if (!is.null(f)) return(f)
  }
  NULL
}

# Fixture reader: hex floats (read exactly by as.numeric), "inf", "nan".
fixture_paths <- c("tests/testthat/fixtures", "tests/cpp/fixtures")
find_fixture <- function(name) {
  p <- file.path(fixture_paths, name)
  p <- p[file.exists(p)]
  if (length(p)) p[1] else NA_character_
}
read_fixture <- function(path, text = character()) {
  raw <- utils::read.csv(path, comment.char = "#", colClasses = "character",
                         strip.white = TRUE)
  for (col in setdiff(names(raw), text))
    raw[[col]] <- suppressWarnings(as.numeric(raw[[col]]))
  raw
}

# Limits past which stats is not run (it would take minutes or hours).
limits <- list(
  fisher22_total = 1e5,      # fisher.test sums the density over the support
  binom_test_size = 1e6,     # binom.test evaluates the density at every count
  fisher23_total = 1e4,      # and its network algorithm runs out of workspace
  poisson_span = 1e6,        # poisson.test lists up to 2 lambda - x counts
  qhyper_k = 1e6,            # qhyper sums from the bottom of the support
  huge = 1e9                 # the region "huge parameters"
)

# ---------------------------------------------------------------- errors

ulp_of <- function(r) {
  a <- abs(r)
  e <- floor(log2(a))
  e <- ifelse(is.finite(e) & 2^e > a, e - 1, e)
  e <- ifelse(is.finite(e) & 2^(e + 1) <= a, e + 1, e)
  ifelse(a < 2^-1022 | !is.finite(e), 2^-1074, 2^(e - 52))
}
err_ulps <- function(got, ref) {
  e <- abs(got - ref) / ulp_of(ref)
  e[!is.finite(ref) | is.na(got)] <- Inf
  e[!is.na(got) & got == ref] <- 0
  e
}
err_rel <- function(got, ref) {
  e <- abs(got - ref) / abs(ref)
  e[!is.finite(ref) | ref == 0 | is.na(got)] <- Inf
  e[!is.na(got) & got == ref] <- 0
  e
}

# Runs f over the rows in chunks; a chunk that fails is retried row by row,
# failed rows giving NA (counted as lost).
safely <- function(f, n, chunk = 2000) {
  out <- rep(NA_real_, n)
  for (s in seq(1, n, by = chunk)) {
    i <- s:min(n, s + chunk - 1)
    v <- tryCatch(suppressWarnings(f(i)), error = function(e) NULL)
    if (is.null(v)) {
      v <- vapply(i, function(j)
        tryCatch(suppressWarnings(f(j)), error = function(e) NA_real_), 0)
    }
    out[i] <- v
  }
  out
}
per_row <- function(f) function(i) vapply(i, f, numeric(1))

# One block of measured rows: a scale of one routine.
block <- function(routine, counterpart, scale, P, logP, huge, ref, ours,
                  theirs, stats_run) {
  data.frame(routine = routine, counterpart = counterpart, scale = scale,
             log10P = ifelse(is.finite(logP), logP / log(10),
                             ifelse(P > 0, log10(P), -Inf)),
             huge = huge, ref = ref, vondra = ours,
             stats = ifelse(stats_run, theirs, NA_real_),
             stats_run = stats_run, stringsAsFactors = FALSE)
}

skipped <- character()
notes <- character()
skip <- function(why) { skipped <<- c(skipped, why); NULL }

# ---------------------------------------------------------------- routines

acc_dbinom <- function() {
  f <- vondra_fn("dbinom_cpp", "dbinom")
  path <- find_fixture("dbinom_reference.csv")
  if (is.null(f)) return(skip("dbinom: not in this build"))
  if (is.na(path)) return(skip("dbinom: dbinom_reference.csv missing"))
  r <- read_fixture(path)
  huge <- r$size >= limits$huge
  all <- rep(TRUE, nrow(r))
  rbind(
    block("dbinom", "stats::dbinom", "probability", r$density, r$log_density,
          huge, r$density, f(r$x, r$size, r$prob),
          stats::dbinom(r$x, r$size, r$prob), all),
    block("dbinom", "stats::dbinom", "log", r$density, r$log_density, huge,
          r$log_density, f(r$x, r$size, r$prob, log = TRUE),
          stats::dbinom(r$x, r$size, r$prob, log = TRUE), all))
}

acc_pbinom <- function() {
  f <- vondra_fn("pbinom_cpp")
  if (is.null(f)) return(skip("pbinom_cpp: not in this build"))
  paths <- c(find_fixture("pbinom_exact.csv"), find_fixture("pbinom_huge.csv"))
  paths <- paths[!is.na(paths)]
  if (!length(paths)) return(skip("pbinom_cpp: pbinom_exact.csv missing"))
  r <- do.call(rbind, lapply(paths, read_fixture))
  quotient <- r$prob_denom != 1
  if (any(quotient))
    notes <<- c(notes, sprintf(paste(
      "pbinom_cpp: %d reference rows give prob as a quotient a / b, which",
      "stats cannot take; they are left out."), sum(quotient)))
  r <- r[!quotient, ]
  huge <- r$size >= limits$huge
  all <- rep(TRUE, nrow(r))
  out <- list()
  for (lower in c(TRUE, FALSE)) {
    P <- if (lower) r$lower_p else r$upper_p
    L <- if (lower) r$lower_log else r$upper_log
    out[[length(out) + 1]] <- block(
      "pbinom_cpp", "stats::pbinom", "probability", P, L, huge, P,
      f(r$q, r$size, r$prob, lower_tail = lower),
      stats::pbinom(r$q, r$size, r$prob, lower.tail = lower), all)
    out[[length(out) + 1]] <- block(
      "pbinom_cpp", "stats::pbinom", "log", P, L, huge, L,
      f(r$q, r$size, r$prob, lower_tail = lower, log_p = TRUE),
      stats::pbinom(r$q, r$size, r$prob, lower.tail = lower, log.p = TRUE), all)
  }
  do.call(rbind, out)
}

acc_dhyper <- function() {
  f <- vondra_fn("dhyper_cpp", "dhyper")
  path <- find_fixture("hyper_density.csv")
  if (is.null(f)) return(skip("dhyper: not in this build"))
  if (is.na(path)) return(skip("dhyper: hyper_density.csv missing"))
  r <- read_fixture(path)
  huge <- r$m + r$n >= limits$huge
  all <- rep(TRUE, nrow(r))
  rbind(
    block("dhyper", "stats::dhyper", "probability", r$d, r$logd, huge, r$d,
          f(r$x, r$m, r$n, r$k), stats::dhyper(r$x, r$m, r$n, r$k), all),
    block("dhyper", "stats::dhyper", "log", r$d, r$logd, huge, r$logd,
          f(r$x, r$m, r$n, r$k, log = TRUE),
          stats::dhyper(r$x, r$m, r$n, r$k, log = TRUE), all))
}

acc_phyper <- function() {
  f <- vondra_fn("phyper_cpp")
  path <- find_fixture("hyper_tail.csv")
  if (is.null(f)) return(skip("phyper_cpp: not in this build"))
  if (is.na(path)) return(skip("phyper_cpp: hyper_tail.csv missing"))
  r <- read_fixture(path)
  huge <- r$m + r$n >= limits$huge
  all <- rep(TRUE, nrow(r))
  lower <- r$lower == 1
  ours <- function(log_p) {
    v <- numeric(nrow(r))
    for (lt in c(TRUE, FALSE)) {
      i <- lower == lt
      v[i] <- f(r$q[i], r$m[i], r$n[i], r$k[i], lower_tail = lt, log_p = log_p)
    }
    v
  }
  theirs <- function(log_p) {
    v <- numeric(nrow(r))
    for (lt in c(TRUE, FALSE)) {
      i <- which(lower == lt)
      v[i] <- safely(function(j) stats::phyper(r$q[i][j], r$m[i][j], r$n[i][j],
                                               r$k[i][j], lower.tail = lt,
                                               log.p = log_p), length(i))
    }
    v
  }
  rbind(
    block("phyper_cpp", "stats::phyper", "probability", r$p, r$logp, huge,
          r$p, ours(FALSE), theirs(FALSE), all),
    block("phyper_cpp", "stats::phyper", "log", r$p, r$logp, huge, r$logp,
          ours(TRUE), theirs(TRUE), all))
}

acc_ppois <- function() {
  f <- vondra_fn("ppois_cpp")
  path <- find_fixture("ppois.csv")
  if (is.null(f)) return(skip("ppois_cpp: not in this build"))
  if (is.na(path)) return(skip("ppois_cpp: ppois.csv missing"))
  r <- read_fixture(path)
  two <- r$lambda_lo != 0
  if (any(two))
    notes <<- c(notes, sprintf(paste(
      "ppois_cpp: %d reference rows have a lambda that is not a double",
      "(a double-double pair); they are left out."), sum(two)))
  r <- r[!two, ]
  huge <- r$lambda_hi >= limits$huge
  all <- rep(TRUE, nrow(r))
  out <- list()
  for (lower in c(TRUE, FALSE)) {
    P <- if (lower) r$lower_p_hi else r$upper_p_hi
    L <- if (lower) r$lower_l_hi else r$upper_l_hi
    out[[length(out) + 1]] <- block(
      "ppois_cpp", "stats::ppois", "probability", P, L, huge, P,
      f(r$q, r$lambda_hi, lower_tail = lower),
      stats::ppois(r$q, r$lambda_hi, lower.tail = lower), all)
    out[[length(out) + 1]] <- block(
      "ppois_cpp", "stats::ppois", "log", P, L, huge, L,
      f(r$q, r$lambda_hi, lower_tail = lower, log_p = TRUE),
      stats::ppois(r$q, r$lambda_hi, lower.tail = lower, log.p = TRUE), all)
  }
  do.call(rbind, out)
}

# The tests have no log scale in stats: log() of its p-value stands for it.
acc_poisson2 <- function() {
  f <- vondra_fn("poisson_2sided_pval")
  path <- find_fixture("poisson_2sided.csv")
  if (is.null(f)) return(skip("poisson_2sided_pval: not in this build"))
  if (is.na(path)) return(skip("poisson_2sided_pval: poisson_2sided.csv missing"))
  r <- read_fixture(path)
  r <- r[r$lambda_lo == 0 & r$lambda_hi > 0, ]
  huge <- r$lambda_hi >= limits$huge
  # The number of counts whose densities stats::poisson.test lists: above
  # the mean every count from 0 to lambda; below it those from lambda to N,
  # N = 2 lambda - x doubled while its density exceeds that of x.
  span <- function(x, m) {
    if (x >= m) return(m)
    d <- stats::dpois(x, m)
    N <- ceiling(2 * m - x)
    while (stats::dpois(N, m) > d && N < 1e18) N <- 2 * N
    N - m
  }
  run <- mapply(span, r$x, r$lambda_hi) <= limits$poisson_span
  n <- nrow(r)
  ours_p <- safely(per_row(function(j) f(r$x[j], r$lambda_hi[j], 1)), n)
  ours_l <- safely(per_row(function(j) f(r$x[j], r$lambda_hi[j], 1, log_p = TRUE)), n)
  theirs <- rep(NA_real_, n)
  theirs[run] <- safely(per_row(function(j) stats::poisson.test(
    r$x[run][j], 1, r$lambda_hi[run][j])$p.value), sum(run))
  rbind(
    block("poisson_2sided_pval", "stats::poisson.test", "probability", r$p_hi,
          r$logp_hi, huge, r$p_hi, ours_p, theirs, run),
    block("poisson_2sided_pval", "stats::poisson.test", "log", r$p_hi,
          r$logp_hi, huge, r$logp_hi, ours_l, log(theirs), run))
}

acc_binom_test <- function() {
  f <- vondra_fn("binom_2sided_pval")
  path <- find_fixture("binom_2sided_exact.csv")
  if (is.null(f)) return(skip("binom_2sided_pval: not in this build"))
  if (is.na(path)) return(skip("binom_2sided_pval: binom_2sided_exact.csv missing"))
  r <- read_fixture(path)
  quotient <- r$prob_denom != 1
  if (any(quotient & r$midp == 0))
    notes <<- c(notes, sprintf(paste(
      "binom_2sided_pval: %d reference rows give prob as a quotient a / b,",
      "which stats cannot take; they are left out (so are the mid-p rows)."),
      sum(quotient & r$midp == 0)))
  r <- r[!quotient & r$midp == 0, ]
  huge <- r$size >= limits$huge
  run <- r$size <= limits$binom_test_size
  n <- nrow(r)
  ours_p <- safely(per_row(function(j) f(r$x[j], r$size[j], r$prob[j])), n)
  ours_l <- safely(per_row(function(j)
    f(r$x[j], r$size[j], r$prob[j], log_p = TRUE)), n)
  theirs <- rep(NA_real_, n)
  theirs[run] <- safely(per_row(function(j) {
    k <- which(run)[j]
    stats::binom.test(r$x[k], r$size[k], r$prob[k])$p.value
  }), sum(run))
  rbind(
    block("binom_2sided_pval", "stats::binom.test", "probability", r$pval,
          r$log_pval, huge, r$pval, ours_p, theirs, run),
    block("binom_2sided_pval", "stats::binom.test", "log", r$pval,
          r$log_pval, huge, r$log_pval, ours_l, log(theirs), run))
}

acc_fisher22 <- function() {
  f <- vondra_fn("fisher22_2sided_pval")
  path <- find_fixture("fisher22_reference.csv")
  if (is.null(f)) return(skip("fisher22_2sided_pval: not in this build"))
  if (is.na(path)) return(skip("fisher22_2sided_pval: fisher22_reference.csv missing"))
  r <- read_fixture(path, text = "kind")
  total <- r$a + r$b + r$c + r$d
  huge <- total >= limits$huge
  run <- total <= limits$fisher22_total
  n <- nrow(r)
  ours_p <- vapply(seq_len(n), function(j) f(r$a[j], r$b[j], r$c[j], r$d[j]), 0)
  ours_l <- vapply(seq_len(n), function(j)
    f(r$a[j], r$b[j], r$c[j], r$d[j], log_p = TRUE), 0)
  theirs <- rep(NA_real_, n)
  theirs[run] <- safely(per_row(function(j) {
    k <- which(run)[j]
    stats::fisher.test(matrix(c(r$a[k], r$c[k], r$b[k], r$d[k]), 2))$p.value
  }), sum(run))
  rbind(
    block("fisher22_2sided_pval", "stats::fisher.test", "probability", r$p,
          r$log_p, huge, r$p, ours_p, theirs, run),
    block("fisher22_2sided_pval", "stats::fisher.test", "log", r$p, r$log_p,
          huge, r$log_p, ours_l, log(theirs), run))
}

# The 2x2 tests under an odds ratio psi against stats::fisher.test(or =
# psi): one-sided tails (under the double psi) and the two-sided p-value
# (under the exact p / q, so only rows whose q is a power of 2 and psi thus
# p / q exactly); then the conditional maximum-likelihood estimate and the
# exact 95% interval against the estimate and conf.int of stats (found by
# uniroot, to about 1e-4 relative).
acc_fisher22_or <- function() {
  one <- vondra_fn("fisher22_1sided_pval_ex")
  two <- vondra_fn("fisher22_2sided_pval_ex")
  path <- find_fixture("fisher22_or_reference.csv")
  if (is.null(one) || is.null(two))
    return(skip("fisher22_1sided_pval_ex, fisher22_2sided_pval_ex: not in this build"))
  if (is.na(path)) return(skip("fisher22_*_pval_ex: fisher22_or_reference.csv missing"))
  r <- read_fixture(path, text = c("file", "kind"))
  r <- r[r$file == "tails", ]
  total <- r$a + r$b + r$c + r$d
  huge <- total >= limits$huge
  run <- total <= limits$fisher22_total
  n <- nrow(r)
  tab <- function(j) matrix(c(r$a[j], r$c[j], r$b[j], r$d[j]), 2)
  out <- list()
  for (side in c("less", "greater")) {
    P <- if (side == "less") r$lower else r$upper
    L <- if (side == "less") r$log_lower else r$log_upper
    ours <- function(log_p) safely(per_row(function(j)
      one(r$a[j], r$b[j], r$c[j], r$d[j], r$psi[j], side == "less",
          log_p = log_p)), n)
    theirs <- rep(NA_real_, n)
    theirs[run] <- safely(per_row(function(j) {
      k <- which(run)[j]
      stats::fisher.test(tab(k), or = r$psi[k], alternative = side,
                         conf.int = FALSE)$p.value
    }), sum(run))
    label <- "fisher22_1sided_pval_ex"
    counterpart <- "stats::fisher.test(or =, alternative =)"
    out[[length(out) + 1]] <- block(label, counterpart, "probability", P, L,
                                    huge, P, ours(FALSE), theirs, run)
    out[[length(out) + 1]] <- block(label, counterpart, "log", P, L, huge, L,
                                    ours(TRUE), log(theirs), run)
  }
  exact_q <- r$q > 0 & log2(r$q) == round(log2(r$q))
  s <- r[exact_q, ]
  m <- nrow(s)
  run2 <- run[exact_q]
  ours2 <- function(log_p) safely(per_row(function(j)
    two(s$a[j], s$b[j], s$c[j], s$d[j], s$p[j], log_p = log_p,
        odds_ratio_denom = s$q[j])), m)
  theirs2 <- rep(NA_real_, m)
  theirs2[run2] <- safely(per_row(function(j) {
    k <- which(run2)[j]
    stats::fisher.test(matrix(c(s$a[k], s$c[k], s$b[k], s$d[k]), 2),
                       or = s$psi[k], conf.int = FALSE)$p.value
  }), sum(run2))
  counterpart <- "stats::fisher.test(or =)"
  hg <- huge[exact_q]
  out[[length(out) + 1]] <- block("fisher22_2sided_pval_ex", counterpart,
                                  "probability", s$two, s$log_two, hg, s$two,
                                  ours2(FALSE), theirs2, run2)
  out[[length(out) + 1]] <- block("fisher22_2sided_pval_ex", counterpart,
                                  "log", s$two, s$log_two, hg, s$log_two,
                                  ours2(TRUE), log(theirs2), run2)
  do.call(rbind, out)
}

# Estimate and interval limits: relative errors only (they are not
# probabilities), gathered in a table of their own.
acc_odds_ratio <- function() {
  est <- vondra_fn("odds_ratio_22")
  ci <- vondra_fn("odds_ratio_ci_22")
  path <- find_fixture("fisher22_or_reference.csv")
  if (is.null(est) || is.null(ci))
    return(skip("odds_ratio_22, odds_ratio_ci_22: not in this build"))
  if (is.na(path)) return(skip("odds_ratio_22: fisher22_or_reference.csv missing"))
  r <- read_fixture(path, text = c("file", "kind"))
  r <- r[r$file != "tails", ]
  total <- r$a + r$b + r$c + r$d
  n <- nrow(r)
  # stats gives the 95% interval with alpha = (1 - 0.95) / 2 on both sides
  level95 <- abs(r$alpha_lower - 0.025) < 1e-15 & abs(r$alpha_upper - 0.025) < 1e-15
  run <- total <= limits$fisher22_total
  ft <- lapply(seq_len(n), function(j) if (!run[j]) NULL else tryCatch(
    suppressWarnings(stats::fisher.test(matrix(c(r$a[j], r$c[j], r$b[j], r$d[j]), 2))),
    error = function(e) NULL))
  pick <- function(f) vapply(ft, function(x) if (is.null(x)) NA_real_ else f(x), 0)
  ours_est <- safely(per_row(function(j) est(r$a[j], r$b[j], r$c[j], r$d[j])), n)
  lim <- lapply(seq_len(n), function(j) tryCatch(
    ci(r$a[j], r$b[j], r$c[j], r$d[j], r$alpha_lower[j], 1 - r$alpha_upper[j]),
    error = function(e) c(NA_real_, NA_real_)))
  rows <- function(what, ref, ours, theirs, keep) data.frame(
    quantity = what, n = sum(keep), n_stats = sum(keep & run),
    vondra_max_rel = stat_max(err_rel(ours[keep], ref[keep])),
    vondra_wrong = sum(lost_of(ours[keep], ref[keep])),
    stats_max_rel = stat_max(err_rel(theirs[keep & run], ref[keep & run])),
    stats_wrong = sum(lost_of(theirs[keep & run], ref[keep & run])),
    stringsAsFactors = FALSE)
  all <- rep(TRUE, n)
  rbind(
    rows("estimate (odds_ratio_22)", r$estimate, ours_est,
         pick(function(x) x$estimate), all),
    rows("lower 95% limit (odds_ratio_ci_22)", r$lower_limit,
         vapply(lim, `[`, 0, 1), pick(function(x) x$conf.int[1]), level95),
    rows("upper 95% limit (odds_ratio_ci_22)", r$upper_limit,
         vapply(lim, `[`, 0, 2), pick(function(x) x$conf.int[2]), level95))
}

acc_fisher23 <- function() {
  f <- vondra_fn("fisher23_test_pval")
  path <- find_fixture("fisher23.csv")
  if (is.null(f)) return(skip("fisher23_test_pval: not in this build"))
  if (is.na(path)) return(skip("fisher23_test_pval: fisher23.csv missing"))
  r <- read_fixture(path)
  # The generator takes ln p as ln K + ln(sum) at 400 bits, which leaves
  # about 2^-400 of noise where p is exactly 1; that is 0.
  noise <- r$p == 1 & r$log_p != 0 & abs(r$log_p) < 2^-380
  if (any(noise)) {
    notes <<- c(notes, sprintf(paste(
      "fisher23_test_pval: %d references with p = 1 carry a log p of about",
      "-2e-120 (noise of the 400-bit generator); they are taken as 0."),
      sum(noise)))
    r$log_p[noise] <- 0
  }
  cells <- as.matrix(r[, c("x11", "x12", "x13", "x21", "x22", "x23")])
  total <- rowSums(cells)
  huge <- total >= limits$huge
  run <- total <= limits$fisher23_total
  tab <- function(j) matrix(as.integer(cells[j, ]), 2, byrow = TRUE)
  n <- nrow(r)
  ours_p <- safely(per_row(function(j) f(tab(j))), n)
  ours_l <- safely(per_row(function(j) f(tab(j), log_p = TRUE)), n)
  theirs <- rep(NA_real_, n)
  theirs[run] <- safely(per_row(function(j)
    stats::fisher.test(tab(which(run)[j]))$p.value), sum(run))
  rbind(
    block("fisher23_test_pval", "stats::fisher.test", "probability", r$p,
          r$log_p, huge, r$p, ours_p, theirs, run),
    block("fisher23_test_pval", "stats::fisher.test", "log", r$p, r$log_p,
          huge, r$log_p, ours_l, log(theirs), run))
}

# 2 x k and 3 x k tables: the generators write ln p only (rows a.., b..,
# c.. zero-padded, k columns used), so these are scored on the log scale.
acc_fisher_rxk <- function(routine, fixture, nrow_tab) {
  f <- vondra_fn(routine)
  path <- find_fixture(fixture)
  if (is.null(f)) return(skip(sprintf("%s: not in this build", routine)))
  if (is.na(path)) return(skip(sprintf("%s: %s missing", routine, fixture)))
  r <- read_fixture(path)
  prefixes <- c("a", "b", "c")[seq_len(nrow_tab)]
  tab <- function(j) {
    k <- r$k[j]
    t(vapply(prefixes, function(pre)
      as.integer(unlist(r[j, paste0(pre, seq_len(k) - 1)])), integer(k)))
  }
  n <- nrow(r)
  tabs <- lapply(seq_len(n), tab)
  total <- vapply(tabs, sum, 0)
  run <- total <= limits$fisher23_total
  ours_l <- safely(per_row(function(j) f(tabs[[j]], log_p = TRUE)), n)
  theirs <- rep(NA_real_, n)
  theirs[run] <- safely(per_row(function(j)
    stats::fisher.test(tabs[[which(run)[j]]])$p.value), sum(run))
  notes <<- c(notes, sprintf(paste(
    "%s: the reference gives ln p only; scored on the log scale."), routine))
  block(routine, "stats::fisher.test", "log", exp(r$log_p), r$log_p,
        total >= limits$huge, r$log_p, ours_l, log(theirs), run)
}
acc_fisher2xk <- function() acc_fisher_rxk("fisher2xk_test_pval", "fisher2xk.csv", 2)
acc_fisher3xk <- function() acc_fisher_rxk("fisher3xk_test_pval", "fisher3xk.csv", 3)

# Quantiles: right or wrong against the exact count.
acc_qhyper <- function() {
  f <- vondra_fn("qhyper_cpp")
  path <- find_fixture("hyper_quantile.csv")
  if (is.null(f)) return(skip("qhyper_cpp: not in this build"))
  if (is.na(path)) return(skip("qhyper_cpp: hyper_quantile.csv missing"))
  r <- read_fixture(path)
  n <- nrow(r)
  run <- r$k <= limits$qhyper_k
  ours <- safely(per_row(function(j)
    f(r$p[j], r$m[j], r$n[j], r$k[j], lower_tail = r$lower[j] == 1,
      log_p = r$log_p[j] == 1)), n)
  theirs <- rep(NA_real_, n)
  theirs[run] <- safely(per_row(function(j) {
    k <- which(run)[j]
    stats::qhyper(r$p[k], r$m[k], r$n[k], r$k[k], lower.tail = r$lower[k] == 1,
                  log.p = r$log_p[k] == 1)
  }), sum(run))
  target <- ifelse(r$log_p == 1, exp(r$p), r$p)
  data.frame(routine = "qhyper_cpp", counterpart = "stats::qhyper",
             scale = ifelse(r$log_p == 1, "log", "probability"),
             target = target, huge = r$m + r$n >= limits$huge, ref = r$x,
             vondra = ours, stats = theirs, stats_run = run)
}

acc_qbinom <- function() {
  f <- vondra_fn("qbinom_cpp")
  path <- find_fixture("qbinom_exact.csv")
  if (is.null(f)) return(skip("qbinom_cpp: not in this build"))
  if (is.na(path)) return(skip("qbinom_cpp: qbinom_exact.csv missing"))
  r <- read_fixture(path)
  n <- nrow(r)
  ours <- safely(per_row(function(j)
    f(r$p[j], r$size[j], r$prob[j], lower_tail = r$lower_tail[j] == 1,
      log_p = r$log_p[j] == 1)), n)
  theirs <- safely(per_row(function(j)
    stats::qbinom(r$p[j], r$size[j], r$prob[j], lower.tail = r$lower_tail[j] == 1,
                  log.p = r$log_p[j] == 1)), n)
  target <- ifelse(r$log_p == 1, exp(r$p), r$p)
  data.frame(routine = "qbinom_cpp", counterpart = "stats::qbinom",
             scale = ifelse(r$log_p == 1, "log", "probability"),
             target = target, huge = r$size >= limits$huge, ref = r$expect,
             vondra = ours, stats = theirs, stats_run = rep(TRUE, n))
}

value_routines <- list(acc_dbinom, acc_pbinom, acc_binom_test, acc_dhyper,
                       acc_phyper, acc_ppois, acc_poisson2, acc_fisher22,
                       acc_fisher22_or, acc_fisher23, acc_fisher2xk,
                       acc_fisher3xk)
quantile_routines <- list(acc_qbinom, acc_qhyper)

timed <- function(g) {
  t <- proc.time()[["elapsed"]]
  v <- g()
  message(sprintf("accuracy: %s, %d rows, %.1f s",
                  if (is.null(v)) "skipped" else v$routine[1],
                  if (is.null(v)) 0L else nrow(v), proc.time()[["elapsed"]] - t))
  v
}
t0 <- proc.time()[["elapsed"]]
vals <- do.call(rbind, lapply(value_routines, timed))
if (nzchar(Sys.getenv("ACCURACY_DUMP"))) saveRDS(vals, Sys.getenv("ACCURACY_DUMP"))
quants <- do.call(rbind, lapply(quantile_routines, timed))
elapsed <- proc.time()[["elapsed"]] - t0

# ---------------------------------------------------------------- summary

region_of <- function(log10P, huge) {
  ifelse(huge, "huge",
         ifelse(log10P >= -6, "centre",
                ifelse(log10P >= -1022 * log10(2), "tail", "beyond")))
}
region_order <- c("centre", "tail", "beyond", "huge")
# ln P = 0 (P = 1) has no unit in the last place that an error could be
# counted in; those rows are scored on the probability scale only.
log_one <- vals$scale == "log" & vals$ref == 0
vals <- vals[!log_one, ]
vals$region <- region_of(vals$log10P, vals$huge)
# A result is lost where it is 0, infinite or NaN and the reference is a
# finite non-zero number, or the reverse (NA: stats raised an error).
lost_of <- function(got, ref) {
  is.na(got) | xor(got == 0, ref == 0) | xor(is.infinite(got), is.infinite(ref)) |
    (is.infinite(got) & got != ref)
}
vals$lost_vondra <- lost_of(vals$vondra, vals$ref)
vals$lost_stats <- lost_of(vals$stats, vals$ref) & vals$stats_run
vals$ulps_vondra <- err_ulps(vals$vondra, vals$ref)
vals$ulps_stats <- err_ulps(vals$stats, vals$ref)
vals$rel_vondra <- err_rel(vals$vondra, vals$ref)
vals$rel_stats <- err_rel(vals$stats, vals$ref)
# A reference of 0 (the exact value rounds to 0) met by a 0 is exact; the
# relative error is otherwise undefined there and left out.
zero_ref <- vals$ref == 0
vals$rel_vondra[zero_ref & vals$vondra != 0] <- NA
vals$rel_stats[zero_ref & !is.na(vals$stats) & vals$stats != 0] <- NA

stat_max <- function(e) if (all(is.na(e))) NA_real_ else max(e, na.rm = TRUE)
stat_mean <- function(e, lost) {
  e <- e[!lost & is.finite(e)]
  if (length(e)) mean(e) else NA_real_
}
odds <- acc_odds_ratio()

groups <- unique(vals[, c("routine", "counterpart", "scale", "region")])
groups <- groups[order(match(groups$routine, unique(vals$routine)),
                       match(groups$scale, c("probability", "log")),
                       match(groups$region, region_order)), ]
summ <- do.call(rbind, lapply(seq_len(nrow(groups)), function(g) {
  gr <- groups[g, ]
  i <- vals$routine == gr$routine & vals$scale == gr$scale &
    vals$region == gr$region
  s <- i & vals$stats_run
  data.frame(
    gr, n = sum(i), n_stats = sum(s),
    vondra_max_ulps = stat_max(vals$ulps_vondra[i]),
    vondra_mean_ulps = stat_mean(vals$ulps_vondra[i], vals$lost_vondra[i]),
    vondra_max_rel = stat_max(vals$rel_vondra[i]),
    vondra_mean_rel = stat_mean(vals$rel_vondra[i], vals$lost_vondra[i]),
    vondra_lost = sum(vals$lost_vondra[i]),
    stats_max_ulps = stat_max(vals$ulps_stats[s]),
    stats_mean_ulps = stat_mean(vals$ulps_stats[s], vals$lost_stats[s]),
    stats_max_rel = stat_max(vals$rel_stats[s]),
    stats_mean_rel = stat_mean(vals$rel_stats[s], vals$lost_stats[s]),
    stats_lost = sum(vals$lost_stats[s]),
    stringsAsFactors = FALSE)
}))
rownames(summ) <- NULL

# Per routine and scale, the worst over every region.
rs <- unique(summ[, c("routine", "counterpart", "scale")])
compact <- do.call(rbind, lapply(seq_len(nrow(rs)), function(g) {
  i <- vals$routine == rs$routine[g] & vals$scale == rs$scale[g]
  s <- i & vals$stats_run
  worst <- if (any(s)) which(s)[which.max(vals$ulps_stats[s])] else NA
  data.frame(rs[g, ], n = sum(i), n_stats = sum(s),
             vondra_max_ulps = stat_max(vals$ulps_vondra[i]),
             vondra_max_rel = stat_max(vals$rel_vondra[i]),
             stats_max_ulps = stat_max(vals$ulps_stats[s]),
             stats_worst_region = if (is.na(worst)) NA else vals$region[worst],
             stats_max_rel = stat_max(vals$rel_stats[s]),
             stats_lost = sum(vals$lost_stats[s]),
             vondra_lost = sum(vals$lost_vondra[i]),
             stringsAsFactors = FALSE)
}))

if (!is.null(quants) && nrow(quants)) {
  quants$region <- ifelse(quants$huge, "huge",
                          ifelse(pmin(quants$target, 1 - quants$target) >= 1e-6,
                                 "centre", "tail"))
  qg <- unique(quants[, c("routine", "counterpart", "scale", "region")])
  qsumm <- do.call(rbind, lapply(seq_len(nrow(qg)), function(g) {
    gr <- qg[g, ]
    i <- quants$routine == gr$routine & quants$scale == gr$scale &
      quants$region == gr$region
    s <- i & quants$stats_run
    wrong <- function(v, j) sum(is.na(v[j]) | v[j] != quants$ref[j])
    dist <- function(v, j) stat_max(abs(v[j] - quants$ref[j]))
    data.frame(gr, n = sum(i), n_stats = sum(s),
               vondra_wrong = wrong(quants$vondra, i),
               vondra_max_dist = dist(quants$vondra, i),
               stats_wrong = wrong(quants$stats, s),
               stats_max_dist = dist(quants$stats, s), stringsAsFactors = FALSE)
  }))
  qsumm <- qsumm[order(match(qsumm$routine, unique(quants$routine)),
                       match(qsumm$scale, c("probability", "log")),
                       match(qsumm$region, region_order)), ]
  rownames(qsumm) <- NULL
} else {
  qsumm <- NULL
}

# ---------------------------------------------------------------- plots

floor_rel <- 1e-18  # where a correctly rounded (zero-error) result is drawn

# Relative error on the probability scale against the exact probability,
# both packages on one chart, log axes.
plot_routine <- function(routine, file, title) {
  d <- vals[vals$routine == routine & vals$scale == "probability" &
              vals$ref > 0 & is.finite(vals$log10P), ]
  if (!nrow(d)) return(invisible(FALSE))
  clamp <- function(e) pmin(pmax(ifelse(is.na(e), 1, e), floor_rel), 10)
  png(file, width = 1200, height = 800, res = 140, type = "cairo")
  on.exit(dev.off())
  par(mar = c(4.6, 5.2, 3.2, 1))
  xlim <- rev(range(c(0, d$log10P)))
  plot(NA, xlim = xlim, ylim = log10(c(floor_rel, 10)),
       xlab = "exact probability (log scale)",
       ylab = "relative error (log scale)", axes = FALSE, main = title)
  xt <- pretty(xlim, n = 8)
  axis(1, at = xt, labels = parse(text = ifelse(xt == 0, "1",
                                                sprintf("10^%d", xt))))
  yt <- seq(-16, 0, by = 4)
  axis(2, at = c(log10(floor_rel), yt), las = 1,
       labels = c("0", parse(text = sprintf("10^%d", yt))))
  abline(h = log10(2^-53), lty = 2, col = "grey40")
  abline(h = 0, lty = 3, col = "grey40")
  # the zero row stands apart from the decades above it
  abline(h = (log10(floor_rel) + log10(2^-53)) / 2, col = "grey85", lwd = 6)
  box()
  s <- d[d$stats_run, ]
  points(s$log10P, log10(clamp(s$rel_stats)), pch = 2, cex = 0.8,
         col = adjustcolor("#D55E00", 0.7))
  points(d$log10P, log10(clamp(d$rel_vondra)), pch = 16, cex = 0.7,
         col = adjustcolor("#0072B2", 0.7))
  exact <- function(e) 100 * mean(!is.na(e) & e == 0)
  legend("topright", bty = "o", bg = "white", cex = 0.85,
         legend = c(sprintf("vondra::%s: %d values, %.0f%% correctly rounded",
                            routine, nrow(d), exact(d$rel_vondra)),
                    sprintf("%s: %d values, %.0f%% correctly rounded",
                            d$counterpart[1], nrow(s), exact(s$rel_stats)),
                    "half an ulp (2^-53)", "no correct digit"),
         pch = c(16, 2, NA, NA), lty = c(NA, NA, 2, 3),
         col = c("#0072B2", "#D55E00", "grey40", "grey40"))
  mtext(paste("Probability scale. 0 on the y axis: correctly rounded;",
              "results that are 0, Inf or NaN are drawn at 1."),
        side = 3, line = 0.3, cex = 0.75)
  invisible(TRUE)
}

plots <- character()
for (pl in list(
  list("pbinom_cpp", "accuracy_pbinom.png",
       "pbinom_cpp and stats::pbinom, both tails, against exact values"),
  list("phyper_cpp", "accuracy_phyper.png",
       "phyper_cpp and stats::phyper, both tails, against exact values"))) {
  file <- file.path(out_dir, pl[[2]])
  if (isTRUE(plot_routine(pl[[1]], file, pl[[3]]))) plots <- c(plots, file)
}

# ---------------------------------------------------------------- output

fmt_u <- function(v) ifelse(is.na(v), "--", ifelse(is.infinite(v), "Inf",
                     ifelse(v == 0, "0", ifelse(v < 1e4, sprintf("%.3g", v),
                                               sprintf("%.1e", v)))))
fmt_r <- function(v) ifelse(is.na(v), "--", ifelse(is.infinite(v), "Inf",
                     ifelse(v == 0, "0", sprintf("%.1e", v))))
fmt_lost <- function(v, n) ifelse(n == 0, "--", as.character(v))

git_rev <- tryCatch(system2("git", c("rev-parse", "--short", "HEAD"),
                            stdout = TRUE, stderr = FALSE),
                    error = function(e) "unknown", warning = function(w) "unknown")
region_text <- c(centre = "centre", tail = "tail", beyond = "beyond 2^-1022",
                 huge = "huge")

values_text <- function(n, n_stats)
  ifelse(n == n_stats, as.character(n), sprintf("%d (stats %d)", n, n_stats))
compact_table <- c(
  "| routine | stats | scale | values | vondra max ulps | vondra max rel | vondra lost | stats max ulps (region) | stats max rel | stats lost |",
  "|---|---|---|---:|---:|---:|---:|---:|---:|---:|",
  sprintf("| %s | %s | %s | %s | %s | %s | %d | %s | %s | %s |", compact$routine,
          compact$counterpart, compact$scale,
          values_text(compact$n, compact$n_stats),
          fmt_u(compact$vondra_max_ulps), fmt_r(compact$vondra_max_rel),
          compact$vondra_lost,
          ifelse(is.na(compact$stats_worst_region), "--",
                 sprintf("%s (%s)", fmt_u(compact$stats_max_ulps),
                         region_text[compact$stats_worst_region])),
          fmt_r(compact$stats_max_rel),
          fmt_lost(compact$stats_lost, compact$n_stats)))
if (!is.null(qsumm)) {
  qr <- unique(qsumm[, c("routine", "counterpart")])
  compact_table <- c(compact_table, "",
    "| quantile | stats | targets | vondra wrong | stats wrong |",
    "|---|---|---:|---:|---:|",
    vapply(seq_len(nrow(qr)), function(g) {
      i <- qsumm$routine == qr$routine[g]
      sprintf("| %s | %s | %s | %d | %d |", qr$routine[g], qr$counterpart[g],
              values_text(sum(qsumm$n[i]), sum(qsumm$n_stats[i])),
              sum(qsumm$vondra_wrong[i]), sum(qsumm$stats_wrong[i]))
    }, ""))
}
if (!is.null(odds)) {
  compact_table <- c(compact_table, "",
    "| odds ratio | values | vondra max rel | vondra wrong | stats max rel | stats wrong |",
    "|---|---:|---:|---:|---:|---:|",
    sprintf("| %s | %s | %s | %d | %s | %d |", odds$quantity,
            values_text(odds$n, odds$n_stats), fmt_r(odds$vondra_max_rel),
            odds$vondra_wrong, fmt_r(odds$stats_max_rel), odds$stats_wrong))
}

md <- c(
  "# Accuracy: vondra and stats against exact references",
  "",
  sprintf("Generated by `make accuracy` (tools/accuracy.R) on %s, commit %s; %s; %.0f s.",
          format(Sys.Date()), paste(git_rev, collapse = ""), R.version.string,
          elapsed),
  "",
  paste("References: the fixtures written by the generators of tools/ (exact",
        "rationals, or mpmath at hundreds of bits), rounded once to the",
        "nearest double; each routine and its stats counterpart run on the",
        "same inputs. ulps: distance to the reference in units in the last",
        "place (0 = correctly rounded); rel: relative error. Max and mean over",
        "every result (mean: over those not lost); lost: 0, Inf or NaN where",
        "a finite non-zero value is due, or the reverse, and errors raised.",
        "Regions by the exact probability P: centre P >= 1e-6, tail",
        "2^-1022 <= P < 1e-6, beyond P < 2^-1022 (subnormal or below the",
        "double range), huge: size, m + n, lambda or table total >= 1e9.",
        "On the log scale the tests of stats are scored as log(p-value)."),
  "",
  "## Per routine (the worst over every region)",
  "",
  compact_table,
  "",
  "## Per region",
  "",
  "| routine | stats | scale | region | n | vondra max ulps | vondra mean ulps | vondra max rel | vondra lost | stats n | stats max ulps | stats mean ulps | stats max rel | stats lost |",
  "|---|---|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|",
  sprintf("| %s | %s | %s | %s | %d | %s | %s | %s | %d | %d | %s | %s | %s | %s |",
          summ$routine, summ$counterpart, summ$scale,
          region_text[summ$region], summ$n,
          fmt_u(summ$vondra_max_ulps), fmt_u(summ$vondra_mean_ulps),
          fmt_r(summ$vondra_max_rel), summ$vondra_lost, summ$n_stats,
          fmt_u(summ$stats_max_ulps), fmt_u(summ$stats_mean_ulps),
          fmt_r(summ$stats_max_rel), fmt_lost(summ$stats_lost, summ$n_stats)))
if (!is.null(qsumm)) {
  md <- c(md, "",
    "## Quantiles",
    "",
    paste("Wrong: results other than the exact count (the smallest count",
          "whose tail reaches p after a fuzz of half a gap between doubles,",
          "as the generators define it); stats::qhyper shrinks p by a",
          "relative 1000 ulps first and stats::qbinom applies a fuzz of its",
          "own, so targets that sit on a rounded tail value can count",
          "against them.",
          "Regions by the target probability: centre min(p, 1 - p) >= 1e-6."),
    "",
    "| routine | stats | scale | region | n | vondra wrong | vondra max distance | stats n | stats wrong | stats max distance |",
    "|---|---|---|---|---:|---:|---:|---:|---:|---:|",
    sprintf("| %s | %s | %s | %s | %d | %d | %s | %d | %s | %s |",
            qsumm$routine, qsumm$counterpart, qsumm$scale,
            region_text[qsumm$region], qsumm$n, qsumm$vondra_wrong,
            fmt_u(qsumm$vondra_max_dist), qsumm$n_stats,
            fmt_lost(qsumm$stats_wrong, qsumm$n_stats),
            fmt_u(qsumm$stats_max_dist)))
}
if (!is.null(odds)) {
  md <- c(md, "",
    "## Odds ratio estimate and interval",
    "",
    paste("Relative errors of the conditional maximum-likelihood estimate and",
          "of the exact interval limits (the 95% rows; stats finds both with",
          "uniroot); wrong: 0, Inf or NaN where the reference is a finite",
          "positive number, or the reverse. Most wrong estimates of stats are",
          "tables with an empty row or column, where the odds ratio is not",
          "identified: the reference (and vondra) take 1, stats::fisher.test",
          "returns 0."),
    "",
    "| quantity | n | vondra max rel | vondra wrong | stats n | stats max rel | stats wrong |",
    "|---|---:|---:|---:|---:|---:|---:|",
    sprintf("| %s | %d | %s | %d | %d | %s | %d |", odds$quantity, odds$n,
            fmt_r(odds$vondra_max_rel), odds$vondra_wrong, odds$n_stats,
            fmt_r(odds$stats_max_rel), odds$stats_wrong))
  utils::write.csv(odds, file.path(out_dir, "accuracy_odds_ratio.csv"),
                   row.names = FALSE)
}
md <- c(md, "",
  "## Limits and notes",
  "",
  sprintf(paste("stats is run on binom.test with sizes up to %g, fisher.test",
                "2x2 tables with totals up to %g, larger tables up to %g,",
                "poisson.test where it lists at most %g counts, qhyper with k",
                "up to %g; the other rows are measured for vondra alone",
                "(stats n)."), limits$binom_test_size, limits$fisher22_total,
          limits$fisher23_total, limits$poisson_span, limits$qhyper_k),
  if (length(notes)) paste("-", notes),
  if (length(skipped)) paste("- skipped:", skipped),
  "",
  if (length(plots)) c("Plots:", "", sprintf("![](%s)", basename(plots))))
writeLines(md, file.path(out_dir, "accuracy.md"))
utils::write.csv(summ, file.path(out_dir, "accuracy.csv"), row.names = FALSE)
if (!is.null(qsumm))
  utils::write.csv(qsumm, file.path(out_dir, "accuracy_quantiles.csv"),
                   row.names = FALSE)
writeLines(md)

source("tools/readme_splice.R")
splice_readme("accuracy", c(
  sprintf(paste("Worst error over every region (centre, tails, beyond",
                "2^-1022, huge parameters) against the exact references;",
                "ulps: units in the last place of the correctly rounded",
                "value (0 = correctly rounded); lost: 0, Inf or NaN where a",
                "number is due; %s; %s."), R.version.string,
          format(Sys.Date())),
  "",
  compact_table))
