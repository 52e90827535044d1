/*
 * Compares accepted tables with exact bytes and refused ones with the text of the exception, so
 * both the file layout and the error messages are fixed here. The tests build small tables with
 * Table and pass them to WriteTable directly, without files. Limits are tried from both sides: the
 * largest value that is written and the first one that is refused.
 */
#include "tools/table_writer/table_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using nlohmann::json;
using table_writer::TableWriteError;
using table_writer::WriteTable;

// Nested braces become a JSON object when each inner list is a pair starting with a string, as
// here; other lists become arrays.
json Table(json columns, json rows) { return json{{"columns", std::move(columns)}, {"rows", std::move(rows)}}; }

TEST(TableWriter, RowOfEveryKind) {
  json columns = json::array();
  // Each column is named after its kind, so a failure message shows which kind was refused. The
  // cells below must follow this order.
  for (const char* kind : {"short", "bool", "int", "long", "date", "float", "double", "string", "short[]", "int[]", "long[]",
                           "float[]", "double[]", "bool[]", "string[]"})
    columns.push_back({{"name", kind}, {"kind", kind}});
  // The text has two characters but three bytes, since the second takes two in UTF-8; its length
  // is therefore 2 + 3 = 5.
  json row = json::array({-2, true, 258, -1, "1970-01-02 00:00:01.500", 1.5, -2.0, "h\xC3\xA9", {1}, {-1}, {2}, {"NaN"}, {0.5},
                          {false, true}, {"", "a"}});
  // The single cells take 41 bytes and the arrays 49, which gives the record length of 90. The
  // record's own 2 length bytes are not counted.
  const std::vector<uint8_t> expected = {
      0, 0, 0, 1,                                      // one record
      0, 90,                                           // its field bytes
      0xFF, 0xFE,                                      // short -2
      0, 1,                                            // bool
      0, 0, 1, 2,                                      // int 258
      0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,  // long -1
      0, 0, 0, 0, 0x05, 0x26, 0x61, 0xDC,              // 86,401,500 ms
      0x3F, 0xC0, 0, 0,                                // 1.5f
      0xC0, 0, 0, 0, 0, 0, 0, 0,                       // -2.0
      0, 5, 'h', 0xC3, 0xA9,                           // the length counts its own 2 bytes
      0, 1, 0, 1,                                      // short[]
      0, 1, 0xFF, 0xFF, 0xFF, 0xFF,                    // int[]
      0, 1, 0, 0, 0, 0, 0, 0, 0, 2,                    // long[]
      0, 1, 0x7F, 0xC0, 0, 0,                          // float[] NaN
      0, 1, 0x3F, 0xE0, 0, 0, 0, 0, 0, 0,              // double[]
      0, 2, 0, 0, 0, 1,                                // bool[]
      0, 2, 0, 2, 0, 3, 'a',                           // string[]
  };
  EXPECT_EQ(WriteTable("Kinds", Table(columns, json::array({row}))), expected);
}

TEST(TableWriter, EmptyTable) {
  // Columns leave no trace in the file, so a table without rows is only its 4-byte count of zero.
  EXPECT_EQ(WriteTable("T", Table(json::array({{{"name", "id"}, {"kind", "int"}}}), json::array())),
            (std::vector<uint8_t>{0, 0, 0, 0}));
}

TEST(TableWriter, RefusesWhatTheFormatCannotHold) {
  // One byte over the longest text allowed.
  const std::string big(32766, 'a');
  // Cases near a limit use the first value past it, such as 32768 for a short or 253402300800000
  // for a date. In the string[] case both texts fit, but 2 + 2 * (2 + 16383) = 32772 bytes exceed
  // the record limit, so its message names no column.
  struct Case {
    const char* kind;
    json cell;
    const char* message;
  } cases[] = {
      {"short", 32768, "table T, row 2, column c: 32768 is not an integer from -32768 to 32767"},
      {"int", 2147483648LL, "table T, row 2, column c: 2147483648 is not an integer from -2147483648 to 2147483647"},
      {"long", 18446744073709551615ULL, "table T, row 2, column c: 18446744073709551615 is not an integer"},
      {"int", 1.5, "table T, row 2, column c: 1.5 is not an integer"},
      {"bool", 1, "table T, row 2, column c: 1 is not true or false"},
      {"float", 1e39, "table T, row 2, column c: 1e+39 does not fit a float"},
      {"string", "\xC0\xAF", "table T, row 2, column c: the text is not UTF-8"},
      {"string", big, "table T, row 2, column c: a text of 32766 bytes, more than 32765"},
      {"int[]", json(std::vector<int>(32768, 0)), "table T, row 2, column c: 32768 items, more than 32767"},
      {"date", "0000-12-31 00:00:00", "table T, row 2, column c: \"0000-12-31 00:00:00\" is not a date of years 1 to 9999"},
      {"date", "10000-01-01 00:00:00", "is not a date"},
      {"date", "2023-02-29 00:00:00", "is not a date"},
      {"date", "2024-3-01 08:30:00", "is not a date"},
      {"date", "2024-03-01 08:30:00.5", "is not a date"},
      {"date", "2024-03-01T08:30:00", "is not a date"},
      {"date", 253402300800000LL, "table T, row 2, column c: 253402300800000 is not an integer"},
      {"string[]", json::array({std::string(16383, 'x'), std::string(16383, 'y')}), "table T, row 2: the record takes 32772 bytes, more than 32767"},
  };
  for (const auto& c : cases) {
    json columns = json::array({{{"name", "c"}, {"kind", c.kind}}});
    // The first row holds a plain valid cell of the same kind: 0, true, an empty text or an empty
    // array. The failure must then come from the second row, which also checks that rows count
    // from 1.
    json good = json::array({json::array({c.kind == std::string("date") ? json(0) : json::parse(std::string(c.kind).ends_with("[]") ? "[]" : (std::string(c.kind) == "string" ? "\"\"" : (std::string(c.kind) == "bool" ? "true" : "0")))})});
    good.push_back(json::array({c.cell}));
    try {
      WriteTable("T", Table(columns, good));
      // Reached only when WriteTable returned, which means the bad cell was accepted.
      ADD_FAILURE() << c.kind << " " << c.message << ": written";
    } catch (const TableWriteError& e) {
      // Looks for a part of the message, so a case may leave out its start or end.
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
  // Shapes.
  EXPECT_THROW(WriteTable("T", json::object()), TableWriteError);
  // An unknown kind is refused even without rows, because columns are checked first.
  EXPECT_THROW(WriteTable("T", Table(json::array({{{"name", "c"}, {"kind", "vector"}}}), json::array())), TableWriteError);
  // Two cells for one column: the counts must match exactly.
  EXPECT_THROW(WriteTable("T", Table(json::array({{{"name", "c"}, {"kind", "int"}}}), json::array({json::array({1, 2})}))),
               TableWriteError);
  // The limits themselves are written.
  EXPECT_NO_THROW(WriteTable("T", Table(json::array({{{"name", "c"}, {"kind", "string"}}}), json::array({json::array({std::string(32765, 'a')})}))));
  // These are the first and last milliseconds of the accepted years. The first also shows that the
  // fraction may be left out, and the last that it is read as three digits.
  EXPECT_NO_THROW(WriteTable("T", Table(json::array({{{"name", "c"}, {"kind", "date"}}}),
                                        json::array({json::array({"0001-01-01 00:00:00"}), json::array({"9999-12-31 23:59:59.999"})}))));
}

}  // namespace
