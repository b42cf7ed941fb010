#' vondra: exact binomial, hypergeometric and Poisson probabilities
#'
#' Elementwise densities, distribution functions and quantiles of the
#' binomial, hypergeometric and Poisson distributions, correct to the last
#' bit of a double on the probability scale and on the log scale, where
#' they stay finite far below the smallest double. The computations run in
#' compiled code on double-double and triple-double numbers.
#'
#' The vectorised functions follow the conventions of their namesakes in
#' \pkg{stats}: arguments are recycled to the length of the longest one,
#' missing values give \code{NA}, invalid parameters give \code{NaN} with
#' the warning "NaNs produced", and the result keeps the \code{dim}
#' attribute of the first argument of full length.
#'
#' @keywords internal
#' @useDynLib vondra, .registration = TRUE
#' @importFrom Rcpp sourceCpp
"_PACKAGE"
