# demo.R -- a short demonstration of vondra: binomial densities far in the
# tails and at huge sizes, next to stats::dbinom and the exact value.  Run
# with make demo.  The exact values were computed with 300-bit mpmath from
# log-gamma functions (ln C(n, x) + x ln p + (n - x) ln(1 - p)).
suppressPackageStartupMessages(library(vondra))

cases <- list(
  list("dbinom(0, 1e15, 1e-16)", 0, 1e15, 1e-16, FALSE,
       "0.9048374180359595705"),
  list("dbinom(999999, 1e6, 1 - 1e-9)", 999999, 1e6, 1 - 1e-9, FALSE,
       "0.0009990004726064659305"),
  list("dbinom(7, 1e15, 1e-14)", 7, 1e15, 1e-14, FALSE,
       "0.09007922571921588551"),
  list("dbinom(1e14, 1e15, 0.1)", 1e14, 1e15, 0.1, FALSE,
       "4.205220870033596536e-08"),
  list("dbinom(0, 2000, 0.5, log = TRUE)", 0, 2000, 0.5, TRUE,
       "-1386.294361119890619"),
  list("dbinom(0, 2000, 0.5)", 0, 2000, 0.5, FALSE,
       "8.709809816217216676e-603"),
  list("dbinom(1e6, 1e6, 1e-3, log = TRUE)", 1e6, 1e6, 1e-3, TRUE,
       "-6907755.278982137031"),
  list("dbinom(10, 1e15, 0.5, log = TRUE)", 10, 1e15, 0.5, TRUE,
       "-693147180559615.0261")
)

cat("vondra", format(utils::packageVersion("vondra")),
    "- binomial densities to the last bit, on both scales\n\n")
cat(sprintf("%-36s %-24s %-24s %s\n", "", "vondra", "stats", "exact"))
for (cs in cases) {
  ours <- vondra::dbinom(cs[[2]], cs[[3]], cs[[4]], log = cs[[5]])
  theirs <- stats::dbinom(cs[[2]], cs[[3]], cs[[4]], log = cs[[5]])
  cat(sprintf("%-36s %-24.17g %-24.17g %s\n", cs[[1]], ours, theirs, cs[[6]]))
}
cat("\n(0 on the probability scale below 2^-1074; the log scale stays finite.)\n")

cat("\nVectors, recycling and warnings as in stats::dbinom:\n")
cat("> dbinom(0:4, 4, c(0.2, 0.5))\n")
print(vondra::dbinom(0:4, 4, c(0.2, 0.5)))
cat("> dbinom(c(2.5, 1), c(5, -1), 0.5)\n")
print(withCallingHandlers(vondra::dbinom(c(2.5, 1), c(5, -1), 0.5),
  warning = function(w) {
    cat("warning:", conditionMessage(w), "\n")
    invokeRestart("muffleWarning")
  }))
