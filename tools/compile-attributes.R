# compile-attributes.R -- regenerates src/RcppExports.cpp and R/RcppExports.R
# from the // [[Rcpp::export]] entry functions, then the roxygen2 output
# (NAMESPACE and man/).
#
# Rcpp::compileAttributes() reads only the top level of src/, while the entry
# functions of this package live in its subfolders (src/binom/dbinom_entry.cpp
# and the like); run on this tree it would find no export and empty the
# generated files.  This script runs the same generator of Rcpp on every
# source of src/ and its subfolders, in C-locale order of the relative paths
# so that the output does not depend on the machine.
#
# Usage, from the package root:  Rscript tools/compile-attributes.R
# (make attributes does the same).

pkgdir <- normalizePath(".", winslash = "/")
if (!file.exists(file.path(pkgdir, "DESCRIPTION")))
  stop("run from the package root")

desc <- read.dcf(file.path(pkgdir, "DESCRIPTION"))[1, ]
field <- function(name) if (name %in% names(desc)) desc[[name]] else ""
split_deps <- function(x) {
  x <- unlist(strsplit(x, ","))
  x <- trimws(sub("\\(.*\\)", "", x))
  x[nzchar(x) & x != "R"]
}
pkgname <- desc[["Package"]]
depends <- unique(split_deps(c(field("Depends"), field("Imports"),
                               field("LinkingTo"))))
registration <- any(grepl("^\\s*useDynLib.*\\.registration\\s*=\\s*TRUE",
                          readLines(file.path(pkgdir, "NAMESPACE"), warn = FALSE)))

srcdir <- file.path(pkgdir, "src")
files <- list.files(srcdir, pattern = "\\.(cc|cpp)$", recursive = TRUE)
files <- setdiff(files, "RcppExports.cpp")
old <- Sys.getlocale("LC_COLLATE")
invisible(Sys.setlocale("LC_COLLATE", "C"))
files <- sort(files)
invisible(Sys.setlocale("LC_COLLATE", old))
# Only files that declare an export matter; the others are read for nothing.
has_export <- vapply(file.path(srcdir, files), function(f)
  any(grepl("^\\s*//\\s*\\[\\[Rcpp::export", readLines(f, warn = FALSE))),
  logical(1))
files <- files[has_export]
if (!length(files)) stop("no // [[Rcpp::export]] entry function found under src/")

# R_init_vondra registers the routines in the order of the library's routine
# table; the generator emits them file by file, in source order, so the files
# are taken in the order of the first table routine each one exports (files
# without a table routine last, in path order).
routine_table <- c("dbinom", "pbinom_cpp", "qbinom_cpp", "binom_2sided_pval",
                   "ppois_cpp", "poisson_1sided_pval", "poisson_2sided_pval",
                   "dhyper", "phyper_cpp", "qhyper_cpp", "fisher23_test_pval",
                   "fisher2xk_test_pval", "fisher3xk_test_pval",
                   "fisher22_2sided_pval", "fisher22_1sided_pval_ex",
                   "fisher22_2sided_pval_ex", "odds_ratio_22",
                   "odds_ratio_ci_22")
first_routine <- vapply(file.path(srcdir, files), function(f) {
  code <- readLines(f, warn = FALSE)
  at <- grep("^\\s*//\\s*\\[\\[Rcpp::export", code)
  # the function name is the last word before "(" on the lines after each tag
  names <- vapply(at, function(i) {
    sig <- paste(code[(i + 1):min(length(code), i + 4)], collapse = " ")
    sub(".*?([A-Za-z_][A-Za-z0-9_]*)\\s*\\(.*", "\\1", sig, perl = TRUE)
  }, character(1))
  pos <- match(names, routine_table)
  if (all(is.na(pos))) length(routine_table) + 1L else min(pos, na.rm = TRUE)
}, integer(1))
files <- files[order(first_routine, seq_along(files))]

includes <- Rcpp:::.linkingToIncludes(field("LinkingTo"), TRUE)
unlink(file.path(pkgdir, "R", "RcppExports.R"))
invisible(.Call("compileAttributes", PACKAGE = "Rcpp", pkgdir, pkgname,
                depends, registration,
                normalizePath(file.path(srcdir, files), winslash = "/"),
                tools::file_path_sans_ext(basename(files)),
                includes, FALSE, .Platform))
cat("exports compiled from:", files, sep = "\n  ")
# Sourcing the R files is enough for the documentation; loading the package
# would compile src/ unoptimised, in place, and leave those objects behind.
roxygen2::roxygenise(pkgdir, load_code = roxygen2::load_source)
