# readme_splice.R -- splice_readme(tag, lines): replaces the lines between
# "<!-- tag: begin -->" and "<!-- tag: end -->" of README.md with `lines`,
# so that the README shows exactly the tables that bench/run.R and
# tools/accuracy.R print.  A README without the two markers is left alone.
splice_readme <- function(tag, lines, path = "README.md") {
  if (!file.exists(path)) return(invisible(FALSE))
  text <- readLines(path)
  begin <- which(text == sprintf("<!-- %s: begin -->", tag))
  end <- which(text == sprintf("<!-- %s: end -->", tag))
  if (length(begin) != 1 || length(end) != 1 || end < begin)
    return(invisible(FALSE))
  writeLines(c(text[seq_len(begin)], lines, text[end:length(text)]), path)
  message(sprintf("%s: section '%s' updated", path, tag))
  invisible(TRUE)
}
