// The text form of a FidoNet address and its reading.
#include <gtest/gtest.h>

#include <string>

#include "text/address.h"

namespace {

using kelvor::address_text;
using kelvor::parse_address;
using kelvor::parse_address_fields;

// All four fields, the point included, whatever it is.
std::string fields(const net_addr& a) {
  // Joining the fields lets one comparison cover the whole address; {2, 123, 456, 0} gives "2 123
  // 456 0", where address_text would drop the point.
  return std::to_string(a.zone) + ' ' + std::to_string(a.net) + ' ' + std::to_string(a.node) + ' ' +
         std::to_string(a.point);
}

TEST(AddressText, WritesThePointOnlyWhenItIsNotZero) {
  const struct {
    net_addr address;
    const char* text;
  } cases[] = {
      {{2, 123, 456, 0}, "2:123/456"},
      {{2, 123, 456, 7}, "2:123/456.7"},
      {{0, 0, 0, 0}, "0:0/0"},
      {{65535, 65535, 65535, 65535}, "65535:65535/65535.65535"},
  };
  for (const auto& c : cases) EXPECT_STREQ(address_text(c.address), c.text);
}

// The returned pointer refers to storage that the next call reuses, so a caller that needs two
// texts at once must copy the first.
TEST(AddressText, EachCallOverwritesTheText) {
  const char* first = address_text({2, 123, 456, 7});
  const char* second = address_text({1, 2, 3, 0});
  EXPECT_EQ(first, second);
  EXPECT_STREQ(first, "1:2/3");
}

TEST(ParseAddress, ReadsTheFormFromTheStartOfTheText) {
  // Fields the text does not give keep the 9s of the starting address.
  const struct {
    const char* text;
    // Numbers wrap at 16 bits instead of being refused: 70000 - 65536 = 4464.
    net_addr expected;
    // Counts the fields read from the text, not those set: once the node is read, a missing or
    // unreadable point becomes 0, so "2:123/456.x" counts 3 and "2:123/456.0" counts 4.
    int fields;
  } cases[] = {
      {"2:123/456.7", {2, 123, 456, 7}, 4},
      {"2:123/456", {2, 123, 456, 0}, 3},
      {" 2: 123/ 456. 7", {2, 123, 456, 7}, 4},
      {"\t2:\n123/\r456.\v7", {2, 123, 456, 7}, 4},
      {"2:123/456 .7", {2, 123, 456, 0}, 3},
      {"2:123/456.x", {2, 123, 456, 0}, 3},
      {"2:123/456.7 Hub", {2, 123, 456, 7}, 4},
      {"2:123/456.0", {2, 123, 456, 0}, 4},
      {"2:123/70000", {2, 123, 4464, 0}, 3},
      {"2 :123/456", {2, 9, 9, 9}, 1},
      {"2:123", {2, 123, 9, 9}, 2},
      {"2:-123/456", {2, 9, 9, 9}, 1},
      {"Hub 7", {9, 9, 9, 9}, 0},
      {"", {9, 9, 9, 9}, 0},
  };
  for (const auto& c : cases) {
    net_addr address{9, 9, 9, 9};
    EXPECT_EQ(parse_address_fields(c.text, address), c.fields) << c.text;
    EXPECT_EQ(fields(address), fields(c.expected)) << c.text;
    // A second address of 9s is needed, because reusing the first would hide a field that
    // parse_address failed to set.
    net_addr again{9, 9, 9, 9};
    parse_address(c.text, again);
    EXPECT_EQ(fields(again), fields(c.expected)) << c.text;
  }
}

TEST(ParseAddress, AZeroPointIsWrittenBackWithoutSuffix) {
  net_addr address{};
  parse_address("2:123/456.0", address);
  EXPECT_STREQ(address_text(address), "2:123/456");
}

}  // namespace
