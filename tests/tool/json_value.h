// A strict reader of the JSON the tool writes, so that the tests both take its output apart and
// find out when it is not valid JSON: no raw control bytes or bytes from 0x80 up in strings (the
// writer escapes them), nothing after the value. \u0000 to \u00FF read back as the byte of that
// number, which is how the tool writes bytes.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tool_test {

struct json_value {
  enum class kind { null, boolean, number, string, array, object };
  kind type = kind::null;
  bool truth = false;
  double number = 0;
  std::string text;
  std::vector<json_value> items;
  std::vector<std::pair<std::string, json_value>> members;

  bool is_null() const { return type == kind::null; }
  unsigned long count() const { return static_cast<unsigned long>(number); }

  // A member that is not there fails the test and reads as null.
  const json_value& operator[](std::string_view key) const {
    for (const auto& [name, value] : members) {
      if (name == key) return value;
    }
    ADD_FAILURE() << "no member " << key;
    static const json_value none;
    return none;
  }
};

class json_reader {
 public:
  explicit json_reader(std::string_view text) : s_(text) {}

  std::optional<json_value> document() {
    json_value v;
    if (!value(v)) return std::nullopt;
    blanks();
    return at_ == s_.size() ? std::optional<json_value>(std::move(v)) : std::nullopt;
  }

 private:
  void blanks() {
    while (at_ < s_.size() &&
           (s_[at_] == ' ' || s_[at_] == '\t' || s_[at_] == '\n' || s_[at_] == '\r')) {
      ++at_;
    }
  }
  bool take(char c) {
    blanks();
    if (at_ < s_.size() && s_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  bool word(std::string_view w) {
    if (s_.substr(at_, w.size()) != w) return false;
    at_ += w.size();
    return true;
  }

  bool value(json_value& v) {
    blanks();
    if (at_ >= s_.size()) return false;
    const char c = s_[at_];
    if (c == '{') return object(v);
    if (c == '[') return array(v);
    if (c == '"') {
      v.type = json_value::kind::string;
      return string(v.text);
    }
    if (word("null")) return true;
    if (word("true") || word("false")) {
      v.type = json_value::kind::boolean;
      v.truth = s_.substr(at_ - 4, 4) == "true";
      return true;
    }
    const std::size_t start = at_;
    if (at_ < s_.size() && s_[at_] == '-') ++at_;
    while (at_ < s_.size() && ((s_[at_] >= '0' && s_[at_] <= '9') || s_[at_] == '.' ||
                               s_[at_] == 'e' || s_[at_] == 'E' || s_[at_] == '+')) {
      ++at_;
    }
    if (at_ == start) return false;
    v.type = json_value::kind::number;
    v.number = std::strtod(std::string(s_.substr(start, at_ - start)).c_str(), nullptr);
    return true;
  }

  bool string(std::string& out) {
    ++at_;  // the opening quote
    while (at_ < s_.size()) {
      const auto c = static_cast<unsigned char>(s_[at_++]);
      if (c == '"') return true;
      if (c < 0x20 || c >= 0x80) return false;
      if (c != '\\') {
        out += static_cast<char>(c);
        continue;
      }
      if (at_ >= s_.size()) return false;
      const char e = s_[at_++];
      const std::string_view simple = "\"\\/bfnrt", meaning = "\"\\/\b\f\n\r\t";
      if (const std::size_t k = simple.find(e); k != std::string_view::npos) {
        out += meaning[k];
        continue;
      }
      if (e != 'u' || at_ + 4 > s_.size()) return false;
      unsigned code = 0;
      for (int i = 0; i < 4; ++i) {
        const char h = s_[at_++];
        const int digit = h >= '0' && h <= '9'   ? h - '0'
                          : h >= 'A' && h <= 'F' ? h - 'A' + 10
                          : h >= 'a' && h <= 'f' ? h - 'a' + 10
                                                 : -1;
        if (digit < 0) return false;
        code = code * 16 + static_cast<unsigned>(digit);
      }
      if (code > 0xFF) return false;  // the tool writes bytes only
      out += static_cast<char>(code);
    }
    return false;
  }

  bool array(json_value& v) {
    v.type = json_value::kind::array;
    ++at_;
    if (take(']')) return true;
    do {
      v.items.emplace_back();
      if (!value(v.items.back())) return false;
    } while (take(','));
    return take(']');
  }

  bool object(json_value& v) {
    v.type = json_value::kind::object;
    ++at_;
    if (take('}')) return true;
    do {
      blanks();
      std::string name;
      if (at_ >= s_.size() || s_[at_] != '"' || !string(name) || !take(':')) return false;
      v.members.emplace_back(std::move(name), json_value{});
      if (!value(v.members.back().second)) return false;
    } while (take(','));
    return take('}');
  }

  std::string_view s_;
  std::size_t at_ = 0;
};

// The whole text as one JSON value; fails the test when it is not valid JSON.
inline json_value parse_json(std::string_view text) {
  std::optional<json_value> v = json_reader(text).document();
  if (!v) {
    ADD_FAILURE() << "not valid JSON: " << text.substr(0, 200);
    return {};
  }
  return *v;
}

// One JSON value per line.
inline std::vector<json_value> parse_json_lines(std::string_view text) {
  std::vector<json_value> out;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos) {
      ADD_FAILURE() << "the last line has no line feed";
      break;
    }
    out.push_back(parse_json(text.substr(0, end)));
    text.remove_prefix(end + 1);
  }
  return out;
}

}  // namespace tool_test
