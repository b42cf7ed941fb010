# Reference tables of tools/gen_binom_quantile_test_fixtures.py: CSV with
# '#' comment lines and hex-float fields.
read_exact_fixture <- function(name) {
  raw <- utils::read.csv(test_path("fixtures", name), colClasses = "character",
                         comment.char = "#")
  as.data.frame(lapply(raw, as.numeric))
}
