// fixture_csv.h -- reading the reference tables that the generators under
// tools/ write into tests/cpp/fixtures/, and measuring errors in ulps.
//
// A fixture is a CSV file: lines starting with '#' are comments, the first
// other line names the columns, every later line holds numbers, C99 hex
// floats (exact) or decimal integers.  Files are looked up in
// VONDRA_FIXTURE_DIR when the build defines it, else in tests/cpp/fixtures
// relative to the working directory (the repository root).
#ifndef VONDRA_TESTS_CPP_FIXTURE_CSV_H
#define VONDRA_TESTS_CPP_FIXTURE_CSV_H

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#ifndef VONDRA_FIXTURE_DIR
#define VONDRA_FIXTURE_DIR "tests/cpp/fixtures"
#endif

namespace fixture {

struct Table {
  std::vector<std::string> columns;
  std::vector<std::vector<double>> rows;
  int column(const std::string &name) const {
    for (std::size_t i = 0; i < columns.size(); ++i)
      if (columns[i] == name) return static_cast<int>(i);
    return -1;
  }
};

// Parses one field: hex floats and decimals through strtod, "inf", "-inf"
// and "nan" included.
inline double parse_field(const std::string &s) {
  return std::strtod(s.c_str(), nullptr);
}

// Reads a fixture; an unreadable file gives an empty table (the caller's
// ASSERT on the row count reports it).
inline Table read(const std::string &name) {
  Table t;
  const char *dir = std::getenv("VONDRA_FIXTURE_DIR");
  std::ifstream in(std::string(dir ? dir : VONDRA_FIXTURE_DIR) + "/" + name);
  std::string line;
  bool header = true;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::stringstream ss(line);
    std::string field;
    if (header) {
      while (std::getline(ss, field, ',')) t.columns.push_back(field);
      header = false;
      continue;
    }
    std::vector<double> row;
    while (std::getline(ss, field, ',')) row.push_back(parse_field(field));
    t.rows.push_back(row);
  }
  return t;
}

// Distance in units in the last place between two doubles of the same sign
// (counted over the ordered representations, so subnormals count by their
// own spacing); infinity for different signs or NaN, 0 for equal values.
inline double ulp_distance(double a, double b) {
  if (a == b) return 0.0;
  if (std::isnan(a) || std::isnan(b)) return std::numeric_limits<double>::infinity();
  if ((a < 0) != (b < 0) && a != 0.0 && b != 0.0)
    return std::numeric_limits<double>::infinity();
  int64_t ia, ib;
  const double fa = std::fabs(a), fb = std::fabs(b);
  std::memcpy(&ia, &fa, sizeof ia);
  std::memcpy(&ib, &fb, sizeof ib);
  return static_cast<double>(ia > ib ? ia - ib : ib - ia);
}

}  // namespace fixture

#endif  // VONDRA_TESTS_CPP_FIXTURE_CSV_H
