// The JSON writer: strings escaped so that any bytes make valid JSON, commas where they belong.
#include <gtest/gtest.h>

#include <string>

#include "json.h"

namespace kelvor_tool {
namespace {

// Compares json_string and json_writer with exact text: first a table of byte strings, then one
// chained document whose nesting shows where commas go.
TEST(ToolJson, StringsAreEscapedWhateverTheirBytes) {
  // Bytes below 0x20 and from 0x80 up are escaped one by one, so the UTF-8 pair C3 BC gives two
  // escapes. The literal is split before "e", which would otherwise be read as a hex digit of
  // \x9F.
  const struct {
    std::string text, json;
  } cases[] = {
      {"plain text", "\"plain text\""},
      {"", "\"\""},
      {"say \"hi\" \\ bye", "\"say \\\"hi\\\" \\\\ bye\""},
      {"\x01MSGID\r\n\t", "\"\\u0001MSGID\\u000D\\u000A\\u0009\""},
      {std::string("a\0b", 3), "\"a\\u0000b\""},
      {"\x1F\x20\x7E\x7F", "\"\\u001F ~\x7F\""},
      {"Gr\xC3\xBC\xC3\x9F"
       "e",
       "\"Gr\\u00C3\\u00BC\\u00C3\\u009Fe\""},
      {"\x80\xFF", "\"\\u0080\\u00FF\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(json_string(c.text), c.json);
  }
}

TEST(ToolJson, MembersAndItemsAreSeparatedByCommas) {
  json_writer json;
  json.begin_object().key("a").number(1).key("list").begin_array();
  // A closed {} or [] counts as an item, so a comma must follow it.
  json.begin_object().end_object().null().boolean(true).begin_array().end_array();
  json.value("x").end_array().key("empty").begin_object().end_object();
  json.key("last").boolean(false).end_object();
  EXPECT_EQ(json.text(), "{\"a\":1,\"list\":[{},null,true,[],\"x\"],\"empty\":{},\"last\":false}");
}

}  // namespace
}  // namespace kelvor_tool
