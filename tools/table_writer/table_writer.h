#pragma once
// The table writer: turns a JSON table into the client's binary table file.
//
// JSON table:
//   {"columns": [{"name": "id", "kind": "int"}, {"name": "tags", "kind": "string[]"}, ...],
//    "rows": [[1, ["a", "b"]], ...]}
// Kinds: short, bool, int, long, date, float, double, string, and the arrays short[], int[],
// long[], float[], double[], bool[], string[]. A date cell is "yyyy-MM-dd HH:mm:ss[.fff]" or a
// number of milliseconds since 1970-01-01 00:00:00 (no time zone), years 1 to 9999.
//
// File: big-endian record count, then per row a 16-bit length (the row's field bytes) and the
// cells in column order.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

namespace table_writer {

// A table the format cannot hold; the message names table, row and column.
class TableWriteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Writes the table named `name` (used in messages); throws TableWriteError.
std::vector<uint8_t> WriteTable(const std::string& name, const nlohmann::json& table);

}  // namespace table_writer
