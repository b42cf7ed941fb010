// table_input.cpp -- the shape and cell checks of a Fisher test's matrix and
// its copy into a row-major buffer (see table_input.h).
//
// Element (i, j) of an nrow x ncol matrix is data[i + j * nrow].  When the
// matrix has the test's row count it is copied row by row; otherwise it must
// have that many columns and its transpose is copied, so that cell (r, c) of
// the table is matrix element (c, r).
#include "fisher/table_input.h"

TableInputStatus read_table(const int *data, int64_t nrow, int64_t ncol,
                            int64_t rows, int64_t want_cols, TableInput &out) {
  bool transpose;
  if (nrow == rows) {
    transpose = false;
  } else if (ncol == rows) {
    transpose = true;
  } else {
    return TableInputStatus::bad_shape;
  }
  const int64_t cols = transpose ? nrow : ncol;
  if (want_cols > 0 && cols != want_cols) return TableInputStatus::bad_shape;
  out.rows = rows;
  out.cols = cols;
  out.total = 0;
  out.cells.assign(static_cast<std::size_t>(rows * cols), 0);
  for (int64_t r = 0; r < rows; ++r) {
    for (int64_t c = 0; c < cols; ++c) {
      const int v = transpose ? data[c + r * nrow] : data[r + c * nrow];
      if (v < 0) return TableInputStatus::bad_cell;
      out.cells[static_cast<std::size_t>(r * cols + c)] = v;
      out.total += v;
    }
  }
  return TableInputStatus::ok;
}

std::string table_input_message(TableInputStatus status, int64_t rows,
                                int64_t want_cols) {
  switch (status) {
    case TableInputStatus::ok:
      return std::string();
    case TableInputStatus::bad_shape: {
      const std::string r = std::to_string(rows);
      const std::string k = want_cols > 0 ? std::to_string(want_cols) : "k";
      return "'x' must be a " + r + " x " + k + " or " + k + " x " + r +
             " matrix";
    }
    case TableInputStatus::bad_cell:
      break;
  }
  return "all entries of 'x' must be nonnegative and finite";
}
