# The compiled entry function `name` of this package.  Entry functions that
# a build may lack are reached through here, so that a missing one stops
# with a message that names it instead of an undefined-function error.
compiled <- function(name) {
  f <- get0(name, envir = asNamespace("vondra"), mode = "function",
            inherits = FALSE)
  if (is.null(f))
    stop(sprintf("'%s' is not available in this build of vondra", name),
         call. = FALSE)
  f
}

# Whether the entry function `name` is built in (used by the examples and
# tests of functions whose routine may not be there yet).
has_compiled <- function(name)
  !is.null(get0(name, envir = asNamespace("vondra"), mode = "function",
                inherits = FALSE))
