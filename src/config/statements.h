// The statements of a rule block (ORGAREA: to NEWTOADDR:), each carried out on the current rule
// from the rest of its line. A statement with a faulty value prints its message(s) and gives 1;
// 0 means the rule took the value. Areas are looked up in the table through the finder.
#pragma once

#include <string_view>

#include "config/area_finder.h"
#include "config/config.h"
#include "config/tokens.h"

namespace kelvor {

// Codes of statement_code, in the order the keywords are tried.
enum statement_kind : int {
  statement_unknown = 0,
  statement_orgarea = 1,
  statement_newarea = 2,
  statement_from = 3,
  statement_to = 4,
  statement_subj = 5,
  statement_body = 6,
  statement_option = 7,
  statement_attrib = 8,
  statement_newattrib = 9,
  statement_newtoaddr = 10,
  statement_close = 11,  // a token beginning with '}'
};

[[nodiscard]] int statement_code(std::string_view token);

// The line that follows most refusals of the reader.
void print_please_correct();

// Codes 1 to 10 only; the cursor stands behind the statement keyword.
[[nodiscard]] int carry_out_statement(int code, kstruct& rule, token_cursor& rest, unsigned line,
                                      const area_finder& areas);

}  // namespace kelvor
