// CSV rows: same results as Python's csv.reader with the default dialect,
// on text read with newline="".
#pragma once
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace core::csv {

using Row = std::vector<std::string>;
using Rows = std::vector<Row>;

// Every row that csv.reader(io.StringIO(text, newline="")) yields; a blank line
// gives an empty row. Errors are raised like the csv module's (core Value error).
Rows read(std::string_view text);

// The rows of a UTF-8 CSV file opened with newline="" (a byte-order mark stays
// in the first field, as Python keeps it). The parsed rows are cached and the
// cache is checked against the file's identity, size, modification and change
// time at every call, so an edited file is read again (also one edited in place
// with its old size and modification time, or twice within one tick of the
// file system's clock).
std::shared_ptr<const Rows> read_file(const std::string& path);

}  // namespace core::csv
