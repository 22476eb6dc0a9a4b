#include "config/rule_file.h"

#include <cstdio>

#include "config/check_block.h"
#include "config/rule_list.h"
#include "config/statements.h"
#include "config/text_lines.h"
#include "config/tokens.h"

namespace kelvor {
namespace {

struct block_keyword {
  std::string_view word;
  std::uint32_t action;
};

constexpr block_keyword block_keywords[] = {
    {"COPY", action_copy},
    {"MOVE", action_move},
    {"KILL", action_kill},
    {"READDRESS", action_readdress},
};

// The reader's state for one call: where it stands and which block is open.
struct reader {
  configuration& cfg;
  area_finder areas;  // over cfg.area_table, which is complete before KELVOR.CFG is read
  unsigned line = 0;
  kstruct* rule = nullptr;  // the open block's rule, null outside a block
  std::uint32_t action = 0;
  rule_file_notes* notes = nullptr;
  unsigned error_line = 0;  // set where an error names another line than the current one
};

// A line outside a block: it must open one. Returns 0, or 1 after printing the error.
int open_block(reader& r, std::string_view keyword, token_cursor& rest) {
  const int code = block_keyword_code(keyword);
  if (code == 0) {
    std::printf("\nKelvor: unknown statement in line %u.\n", r.line);
    return 1;
  }
  // Whatever follows the '{' on its line is ignored.
  const std::optional<std::string_view> brace = rest.next(delims_d2);
  if (!brace || brace->front() != '{') {
    std::printf("\nKelvor: missing '{' in KELVOR.CFG in line %u.\n", r.line);
    return 1;
  }
  const std::uint32_t action = block_keywords[code - 1].action;
  r.rule = add_rule(r.cfg, action);
  if (r.rule == nullptr) return 1;
  r.rule->line = r.line;
  r.action = action;
  return 0;
}

// A line inside a block. Returns 0, or 1 after printing the error.
int block_line(reader& r, std::string_view keyword, token_cursor& rest) {
  const int code = statement_code(keyword);
  if (code == statement_close) {
    if (check_block(*r.rule, r.action, r.line, r.cfg) != 0) return 1;
    r.rule = nullptr;
    return 0;
  }
  if (code != statement_unknown) {
    if (carry_out_statement(code, *r.rule, rest, r.line, r.areas) != 0) return 1;
    if (r.notes != nullptr && r.notes->on_statement) r.notes->on_statement(*r.rule, code, r.line);
    return 0;
  }
  if (block_keyword_code(keyword) != 0) {
    // A new block begins inside the open one: the brace was missing on an earlier line.
    r.error_line = r.line - 1;
    std::printf("\nKelvor: missing '}' in KELVOR.CFG line %u.\n", r.error_line);
    std::fputs("Aborting. Please correct the problem.\n", stdout);
    return 1;
  }
  std::printf("\nKelvor: unknown keyword in line %u detected.\n", r.line);
  print_please_correct();
  return 1;
}

}  // namespace

int block_keyword_code(std::string_view token) {
  for (std::size_t i = 0; i < std::size(block_keywords); ++i) {
    if (same_word(token, block_keywords[i].word)) return static_cast<int>(i) + 1;
  }
  return 0;
}

int read_rule_file(const std::string& kelvor_cfg_path, configuration& cfg,
                   rule_file_notes* notes) {
  cfg.kelvor_cfg_path = kelvor_cfg_path;
  const std::optional<std::vector<std::string>> lines = read_text_lines(kelvor_cfg_path);
  if (!lines) {
    std::printf("\nKelvor: Couldn't open KELVOR.CFG %s.\n", kelvor_cfg_path.c_str());
    return 1;
  }
  reader r{cfg, area_finder(cfg.area_table)};
  r.notes = notes;
  const auto fail = [&] {
    if (notes != nullptr) notes->error_line = r.error_line != 0 ? r.error_line : r.line;
    return 1;
  };
  for (const std::string& line : *lines) {
    ++r.line;
    token_cursor rest(line);
    const std::optional<std::string_view> keyword = rest.next(delims_d1);
    if (!keyword || keyword->front() == ';' || keyword->front() == '%') continue;
    // A control byte in a value would change what the rule matches without showing it (a NUL
    // cuts TO: Sy<NUL>sop down to Sy): outside comments none is taken.
    if (const std::optional<unsigned char> control = first_control_character(line)) {
      std::printf("\nKelvor: control character 0x%02X in line %u detected.\n", *control, r.line);
      print_please_correct();
      return fail();
    }
    const int result =
        r.rule == nullptr ? open_block(r, *keyword, rest) : block_line(r, *keyword, rest);
    if (result != 0) return fail();
  }
  if (r.rule != nullptr) {
    std::printf("\nKelvor: missing '}' in KELVOR.CFG in line %u.\n", r.line);
    std::fputs("          Aborting. Please correct the problem.\n", stdout);
    return fail();
  }
  return 0;
}

}  // namespace kelvor
