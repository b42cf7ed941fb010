// Tests of read_table: the column-major R matrix to the row-major table of
// the 2x3, 2xk and 3xk tests, its shape and cell checks.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "fisher/table_input.h"

namespace {

TEST(TableInput, RowsAsTheyStandOrTransposed) {
  // the 2 x 3 matrix rbind(1:3, 4:6), column-major
  const int m23[] = {1, 4, 2, 5, 3, 6};
  TableInput in;
  ASSERT_EQ(read_table(m23, 2, 3, 2, 3, in), TableInputStatus::ok);
  EXPECT_EQ(in.cells, (std::vector<int32_t>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(in.total, 21);
  // its 3 x 2 transpose cbind(1:3, 4:6) gives the same table
  const int m32[] = {1, 2, 3, 4, 5, 6};
  ASSERT_EQ(read_table(m32, 3, 2, 2, 3, in), TableInputStatus::ok);
  EXPECT_EQ(in.cells, (std::vector<int32_t>{1, 2, 3, 4, 5, 6}));
  // 3 rows (3xk): a 3 x 2 matrix stands, its 2 x 3 transpose is turned back
  ASSERT_EQ(read_table(m32, 3, 2, 3, 0, in), TableInputStatus::ok);
  EXPECT_EQ(in.cols, 2);
  EXPECT_EQ(in.cells, (std::vector<int32_t>{1, 4, 2, 5, 3, 6}));
  ASSERT_EQ(read_table(m23, 2, 3, 3, 0, in), TableInputStatus::ok);
  EXPECT_EQ(in.cells, (std::vector<int32_t>{1, 4, 2, 5, 3, 6}));
  // 2xk with k = 0
  ASSERT_EQ(read_table(nullptr, 2, 0, 2, 0, in), TableInputStatus::ok);
  EXPECT_EQ(in.cols, 0);
  EXPECT_TRUE(in.cells.empty());
  // the 64-bit total of cells near 2^31
  const int big[] = {INT_MAX, INT_MAX, 1, 0, 0, 0};
  ASSERT_EQ(read_table(big, 2, 3, 2, 3, in), TableInputStatus::ok);
  EXPECT_EQ(in.total, 2LL * INT_MAX + 1);
}

TEST(TableInput, RejectsOtherShapesBeforeReading) {
  // a data pointer that must not be read: only the dimensions are looked at
  const int *never = reinterpret_cast<const int *>(16);
  TableInput in;
  for (const auto &dims : {std::pair<int, int>{2, 2}, {3, 3}, {1, 6}, {6, 1}, {2, 4}, {4, 3}})
    EXPECT_EQ(read_table(never, dims.first, dims.second, 2, 3, in), TableInputStatus::bad_shape)
        << dims.first << " x " << dims.second;
  EXPECT_EQ(read_table(never, 4, 4, 2, 0, in), TableInputStatus::bad_shape);
  EXPECT_EQ(read_table(never, 2, 2, 3, 0, in), TableInputStatus::bad_shape);
  EXPECT_EQ(table_input_message(TableInputStatus::bad_shape, 2, 3),
            "'x' must be a 2 x 3 or 3 x 2 matrix");
  EXPECT_EQ(table_input_message(TableInputStatus::bad_shape, 3, 0),
            "'x' must be a 3 x k or k x 3 matrix");
}

TEST(TableInput, RejectsNegativeAndMissingCells) {
  TableInput in;
  const int negative[] = {1, 4, 2, -5, 3, 6};
  EXPECT_EQ(read_table(negative, 2, 3, 2, 3, in), TableInputStatus::bad_cell);
  const int missing[] = {1, 4, 2, 5, 3, INT_MIN};  // R's NA_integer_
  EXPECT_EQ(read_table(missing, 3, 2, 2, 3, in), TableInputStatus::bad_cell);
  EXPECT_EQ(table_input_message(TableInputStatus::bad_cell, 2, 3),
            "all entries of 'x' must be nonnegative and finite");
}

}  // namespace
