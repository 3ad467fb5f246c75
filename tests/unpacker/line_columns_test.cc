#include "dravik/unpacker/line_columns.h"

#include <gtest/gtest.h>

namespace dravik::unpacker {
namespace {

// "é" is two bytes and one unit of UTF-16 and UTF-32; "😀" four bytes, two
// UTF-16 units and one UTF-32 unit.
TEST(LineColumns, IndexerColumnsBecomeByteColumns) {
  const std::string text = "x = 1\ns = \"é😀\"; n = f()\nlast";
  struct Case {
    ColumnUnit unit;
    std::int32_t f_column;  // where "f" stands on line 1, in the unit
  };
  for (const Case& c : {Case{ColumnUnit::utf8_bytes, 18}, Case{ColumnUnit::utf16_units, 15},
                        Case{ColumnUnit::utf32_units, 14}}) {
    const LineColumns lines(text, c.unit);
    EXPECT_EQ(lines.byte_column(1, c.f_column), 18);
    EXPECT_EQ(lines.unit_column(1, 18), c.f_column);
    EXPECT_EQ(lines.slice(1, c.f_column, c.f_column + 3), "f()");
    EXPECT_EQ(lines.slice(2, 0, 4), "last");
  }
  const LineColumns lines(text, ColumnUnit::utf16_units);
  EXPECT_EQ(lines.byte_column(1, 6), 7) << "just before the emoji";
  EXPECT_EQ(lines.byte_column(1, 7), std::nullopt) << "between the halves of its surrogate pair";
  EXPECT_EQ(lines.byte_column(0, 6), std::nullopt) << "past the end of the line";
  EXPECT_EQ(lines.byte_column(3, 0), std::nullopt) << "no such line";
  EXPECT_EQ(lines.slice(1, 4, 2), std::nullopt) << "an end before the start";
}

}  // namespace
}  // namespace dravik::unpacker
