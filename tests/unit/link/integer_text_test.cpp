/*
 * One table of texts is read by both the 64-bit and the 32-bit integer reader, and each result is
 * compared with the value expected for that width. Leading spaces are skipped and a sign comes
 * before a hex prefix, while a trailing space, a tab or a stray letter leaves the whole text
 * without a value.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "link/IntegerText.h"

namespace orbex {
namespace {

struct IntegerCase {
  std::string text;
  // Empty when the text has no reading at this width.
  std::optional<int64_t> value64;
  std::optional<int32_t> value32;
};

TEST(IntegerText, ReadsTheWayTypedAndReceivedNumbersAreRead) {
  // Hex digits may fill the sign bit: $FFFFFFFF is 4294967295 in 64 bits but -1 in 32, while
  // decimal 2147483648 has no 32-bit reading.
  const IntegerCase cases[] = {
      {"12", 12, 12},
      {" 12", 12, 12},
      {"   -7", -7, -7},
      {"+5", 5, 5},
      {"007", 7, 7},
      {"$1F", 31, 31},
      {"x1a", 26, 26},
      {"X1A", 26, 26},
      {"0x1A", 26, 26},
      {"0X1a", 26, 26},
      {"-$10", -16, -16},
      {"0", 0, 0},
      {"$FFFFFFFF", 4294967295LL, -1},
      {"2147483647", 2147483647LL, 2147483647},
      {"2147483648", 2147483648LL, std::nullopt},
      {"-2147483648", -2147483648LL, INT32_MIN},
      {"$100000000", 4294967296LL, std::nullopt},
      {"9223372036854775807", INT64_MAX, std::nullopt},
      {"-9223372036854775808", INT64_MIN, std::nullopt},
      {"9223372036854775808", std::nullopt, std::nullopt},
      {"$FFFFFFFFFFFFFFFF", -1, std::nullopt},
      {"$10000000000000000", std::nullopt, std::nullopt},
      {"$00000000000000000001", 1, 1},
      {"", std::nullopt, std::nullopt},
      {"   ", std::nullopt, std::nullopt},
      {"-", std::nullopt, std::nullopt},
      {"$", std::nullopt, std::nullopt},
      {"0x", std::nullopt, std::nullopt},
      {"12 ", std::nullopt, std::nullopt},
      {"5x", std::nullopt, std::nullopt},
      {"1A", std::nullopt, std::nullopt},
      {"- 5", std::nullopt, std::nullopt},
      {"--5", std::nullopt, std::nullopt},
      {"$-5", std::nullopt, std::nullopt},
      {"0x0x1", std::nullopt, std::nullopt},
      {"\t5", std::nullopt, std::nullopt},
  };
  for (const IntegerCase& c : cases) {
    EXPECT_EQ(ReadIntegerText(c.text), c.value64) << '"' << c.text << '"';
    EXPECT_EQ(ReadInteger32Text(c.text), c.value32) << '"' << c.text << '"';
  }
}

}  // namespace
}  // namespace orbex
