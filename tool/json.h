// A small JSON writer for the tool's --json output: values are appended to one string, commas
// are placed by the writer, and strings are escaped so that the text is valid JSON whatever
// bytes they hold (packets are outside input). A quote and a backslash are escaped with a
// backslash; control bytes below 0x20 and every byte from 0x80 up are written as \u00XX, so a
// byte becomes the character of its number. The caller pairs every begin with its end.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kelvor_tool {

class json_writer {
 public:
  json_writer& begin_object();
  json_writer& end_object();
  json_writer& begin_array();
  json_writer& end_array();
  // The name of the next member of the open object.
  json_writer& key(std::string_view name);
  json_writer& value(std::string_view text);
  json_writer& value(const char* text) { return value(std::string_view(text)); }
  json_writer& number(std::uint64_t n);
  json_writer& boolean(bool truth);
  json_writer& null();

  const std::string& text() const { return out_; }

 private:
  void before_value();

  std::string out_;
  std::vector<bool> has_members_;  // per open object or array
  bool after_key_ = false;
};

// The text as a JSON string, quotes included.
[[nodiscard]] std::string json_string(std::string_view text);

}  // namespace kelvor_tool
