#!/usr/bin/env bash
# install-deps.sh -- installs what the build and the tests of vondra need and
# this machine lacks; does nothing (quickly) when everything is present.
#
# Needs: R with its headers, a C++17 compiler and make; the R packages Rcpp,
# testthat, roxygen2, bench, gmp, Rmpfr, and knitr and rmarkdown (with
# pandoc) for the vignette; GoogleTest; Python's mpmath for /usr/bin/python3;
# checkbashisms (Debian's devscripts) and qpdf, which R CMD check --as-cran
# uses on the configure script and the documentation.
# As root, missing pieces come from Debian with apt-get (apt-get update only
# when something is to be installed).  Otherwise R
# packages are installed from CRAN into the user library, and missing system
# packages are listed with the command that installs them.
set -euo pipefail

apt_missing=()
r_missing=()

have_cmd() { command -v "$1" > /dev/null 2>&1; }

have_cmd Rscript && have_cmd R || apt_missing+=(r-base-dev)
have_cmd g++ || apt_missing+=(g++)
have_cmd make || apt_missing+=(make)
have_gtest() {
  [ -f /usr/include/gtest/gtest.h ] || return 1
  local f
  for f in /usr/lib/*/libgtest.a /usr/lib/libgtest.a /usr/lib/*/libgtest.so /usr/lib/libgtest.so; do
    [ -e "$f" ] && return 0
  done
  return 1
}
have_gtest || apt_missing+=(libgtest-dev)
have_cmd pandoc || apt_missing+=(pandoc)
have_cmd checkbashisms || apt_missing+=(devscripts)
have_cmd qpdf || apt_missing+=(qpdf)
/usr/bin/python3 -c 'import mpmath' > /dev/null 2>&1 || apt_missing+=(python3-mpmath)

# R package -> Debian package
declare -A r_to_deb=([Rcpp]=r-cran-rcpp [testthat]=r-cran-testthat
  [roxygen2]=r-cran-roxygen2 [bench]=r-cran-bench [gmp]=r-cran-gmp
  [Rmpfr]=r-cran-rmpfr [knitr]=r-cran-knitr [rmarkdown]=r-cran-rmarkdown)
r_pkgs=(Rcpp testthat roxygen2 bench gmp Rmpfr knitr rmarkdown)

check_r() {
  if have_cmd Rscript; then
    Rscript --vanilla -e 'p <- commandArgs(TRUE); m <- p[!vapply(p, requireNamespace, logical(1), quietly = TRUE)]; if (length(m)) writeLines(m)' \
      "${r_pkgs[@]}" 2> /dev/null
  else
    printf '%s\n' "${r_pkgs[@]}"
  fi
}
mapfile -t r_missing < <(check_r)

if [ ${#apt_missing[@]} -eq 0 ] && [ ${#r_missing[@]} -eq 0 ]; then
  echo "dependencies: all present"
  exit 0
fi

if [ "$(id -u)" -eq 0 ] && have_cmd apt-get; then
  pkgs=("${apt_missing[@]}")
  for p in "${r_missing[@]}"; do pkgs+=("${r_to_deb[$p]}"); done
  echo "dependencies: installing ${pkgs[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${pkgs[@]}" > /dev/null
  mapfile -t r_missing < <(check_r)
  if [ ${#r_missing[@]} -ne 0 ]; then
    echo "dependencies: R packages still missing after apt-get: ${r_missing[*]}" >&2
    exit 1
  fi
  echo "dependencies: installed"
  exit 0
fi

status=0
if [ ${#r_missing[@]} -ne 0 ]; then
  if have_cmd Rscript; then
    echo "dependencies: installing R packages from CRAN: ${r_missing[*]}"
    Rscript --vanilla -e '
      lib <- Sys.getenv("R_LIBS_USER")
      dir.create(lib, recursive = TRUE, showWarnings = FALSE)
      .libPaths(c(lib, .libPaths()))
      install.packages(commandArgs(TRUE), lib = lib, repos = "https://cloud.r-project.org")' \
      "${r_missing[@]}" || status=1
  else
    status=1
  fi
fi
if [ ${#apt_missing[@]} -ne 0 ]; then
  echo "dependencies: missing system packages: ${apt_missing[*]}" >&2
  echo "  install them as root with: apt-get install -y ${apt_missing[*]}" >&2
  status=1
fi
exit $status
