# Reference tables of tools/gen_pbinom_fixtures.py (hex floats) and the
# distance between two doubles in units in the last place of the reference.

read_pbinom_fixture <- function(name) {
  raw <- utils::read.csv(test_path("fixtures", name), colClasses = "character")
  as.data.frame(lapply(raw, as.numeric))
}

# |x - ref| in ulps of ref (subnormal spacing below 2^-1022); equal values,
# infinities included, are 0 apart.
ulps <- function(x, ref) {
  a <- abs(ref)
  e <- floor(log2(a))
  e <- ifelse(2^e > a, e - 1, ifelse(2^(e + 1) <= a, e + 1, e))
  u <- ifelse(a == 0 | e < -1022, 2^-1074, 2^(e - 52))
  d <- abs(x - ref) / u
  d[x == ref] <- 0
  d[is.na(d)] <- Inf
  d
}

# The eight reference columns as (lower_tail, log_p, midp) combinations.
pbinom_columns <- list(
  list("lower_p", TRUE, FALSE, FALSE), list("lower_log", TRUE, TRUE, FALSE),
  list("upper_p", FALSE, FALSE, FALSE), list("upper_log", FALSE, TRUE, FALSE),
  list("midlo_p", TRUE, FALSE, TRUE), list("midlo_log", TRUE, TRUE, TRUE),
  list("midup_p", FALSE, FALSE, TRUE), list("midup_log", FALSE, TRUE, TRUE)
)

# pbinom_cpp over the rows of a fixture, one call per distinct prob_denom.
pbinom_rows <- function(tab, lower_tail, log_p, midp = FALSE, fast = FALSE) {
  out <- numeric(nrow(tab))
  for (d in unique(tab$prob_denom)) {
    i <- tab$prob_denom == d
    out[i] <- pbinom_cpp(tab$q[i], tab$size[i], tab$prob[i],
                         lower_tail = lower_tail, log_p = log_p, midp = midp,
                         fast = fast, prob_denom = d)
  }
  out
}
