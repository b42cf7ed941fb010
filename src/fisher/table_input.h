// table_input.h -- reading the contingency table of a Fisher test from the
// column-major integer data of an R matrix into the row-major 32-bit buffer
// that the 2x3, 2xk and 3xk kernels take.
//
// A test of `rows` rows accepts a rows x k matrix as it stands and a k x rows
// matrix as its transpose (the columns of the data becoming the rows of the
// table).  The shape is checked before any cell is read, so a matrix of
// another shape is never read past its end.  Every cell must be a
// non-negative count: R's integer NA is the most negative 32-bit integer,
// so the sign test rejects missing cells as well.
#ifndef VONDRA_FISHER_TABLE_INPUT_H
#define VONDRA_FISHER_TABLE_INPUT_H

#include <cstdint>
#include <string>
#include <vector>

enum class TableInputStatus {
  ok,
  bad_shape,  // neither rows x k nor k x rows (nor k = want_cols if given)
  bad_cell,   // a negative or missing cell
};

struct TableInput {
  std::vector<int32_t> cells;  // rows * cols cells, row-major
  int64_t rows = 0;
  int64_t cols = 0;
  int64_t total = 0;           // sum of all cells in 64-bit arithmetic
};

// data: nrow * ncol cells in column-major order.  rows: the row count of the
// test (2 or 3).  want_cols: the required column count of the table, or 0
// for any.  On bad_shape no cell has been read; on bad_cell `out` is left
// partly filled and must not be used.
TableInputStatus read_table(const int *data, int64_t nrow, int64_t ncol,
                            int64_t rows, int64_t want_cols, TableInput &out);

// The R error message of a failed read, in the words of stats::fisher.test
// where it has them: "'x' must be a 2 x 3 or 3 x 2 matrix",
// "'x' must be a 2 x k or k x 2 matrix", "all entries of 'x' must be
// nonnegative and finite".
std::string table_input_message(TableInputStatus status, int64_t rows,
                                int64_t want_cols);

#endif  // VONDRA_FISHER_TABLE_INPUT_H
