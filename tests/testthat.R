library(testthat)
library(vondra)

test_check("vondra")
