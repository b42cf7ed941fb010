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
