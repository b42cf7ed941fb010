# Reference tables of tools/gen_binom_quantile_test_fixtures.py: CSV with
# '#' comment lines and hex-float fields.
read_exact_fixture <- function(name) {
  raw <- utils::read.csv(test_path("fixtures", name), colClasses = "character",
                         comment.char = "#")
  as.data.frame(lapply(raw, as.numeric))
}

# Tables of tools/gen_fisher_limit_fixtures.py: rows, k, the cells row by row
# (column `table` holds them as matrices), p-values and their logarithms.
read_exact_fixture_cells <- function(name) {
  raw <- utils::read.csv(test_path("fixtures", name), colClasses = "character",
                         comment.char = "#")
  out <- data.frame(cells = raw$cells)
  for (v in c("p", "p_mid", "log_p", "log_p_mid")) out[[v]] <- as.numeric(raw[[v]])
  out$table <- lapply(seq_len(nrow(raw)), function(i)
    matrix(as.integer(strsplit(raw$cells[i], " ")[[1]]), as.integer(raw$rows[i]),
           as.integer(raw$k[i]), byrow = TRUE))
  out
}
