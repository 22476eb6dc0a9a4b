/*
 * Turns one statement of a rule block into fields of the rule. statement_code gives the keyword's
 * number, and carry_out_statement uses it to pick a helper, which takes the value from the cursor,
 * behind the keyword. A refusal prints its message where it is found and travels up as 1; what the
 * rule had taken before it is not undone.
 */
#include "config/statements.h"

#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "text/address.h"
#include "text/match.h"

namespace kelvor {
namespace {

// The position here is the code: "SUBJ:" at index 4 becomes 5, statement_subj. A change of order
// must be made in statement_kind too.
constexpr std::string_view statement_keywords[] = {
    "ORGAREA:", "NEWAREA:", "FROM:",   "TO:",        "SUBJ:",
    "BODY:",    "OPTION:",  "ATTRIB:", "NEWATTRIB:", "NEWTOADDR:",
};

// OPTION: letters, bit 0x01 first; ATTRIB: and NEWATTRIB: letters, bit 0x0001 first.
constexpr std::string_view option_letters = "ck";
// 'k' is at index 7 here and so means 0x0080, while among the options it means 0x02. Both tables
// hold small letters only, since letters() folds its input before the search.
constexpr std::string_view attribute_letters = "pcrsfwoklhxqbtau";

int please_correct() {
  print_please_correct();
  return 1;
}

int refuse_empty(const char* name, unsigned line) {
  std::printf("\nKelvor: Empty %s definition in line %u detected.\n", name, line);
  return please_correct();
}

// The rule keeps a pointer to the table's entry, so the area table must stay in place as long as
// the rule is used. An area chosen by two tokens is entered twice.
bool add_origin(kstruct& rule, const areanmes_struct& area) {
  try {
    rule.area_to_process.push_front(&area);
    return true;
  } catch (const std::bad_alloc&) {
    std::fputs("Kelvor: Not enough memory to area_to_process list\n\n", stdout);
    return false;
  }
}

// One ORGAREA: token. Returns 0, or 1 after printing the token's error.
int take_origin_token(kstruct& rule, std::string_view token, unsigned line,
                      const area_finder& areas) {
  const bool all_echo = same_word(token, "ALLECHO");
  if (all_echo || same_word(token, "ALLNET")) {
    const std::int32_t type = all_echo ? ECHOAREA : NETAREA;
    bool any = false;
    for (const areanmes_struct& area : areas.table()) {
      if (area.type != type) continue;
      if (!add_origin(rule, area)) return 1;
      any = true;
    }
    if (any) return 0;
    if (all_echo) {
      std::printf(
          "\nKelvor: ALLECHO in line %u not possible, no echoareas defined in SQIUSH.CFG.\n", line);
    } else {
      std::printf("\nKelvor: ALLNET in line %u not possible, no netareas defind in SQUISH.CFG.\n",
                  line);
    }
    return 1;
  }

  if (token.front() == '!') {
    // An exclusion acts on the areas selected so far, never on those a later token adds.
    if (rule.area_to_process.empty()) {
      std::printf("\nKelvor: unable to exclude from nothing !!! ORGAREA definition line %u.\n",
                  line);
      return 1;
    }
    const std::string pattern(token.substr(1));
    // The order of tokens counts: "ALLNET !NET1" selects the netareas and then drops those that
    // match NET1, while "!NET1 ALLNET" is refused if nothing was selected before. A pattern that
    // drops nothing is an error; one that drops everything is not.
    const auto removed = rule.area_to_process.remove_if([&](const areanmes_struct* area) {
      return match_at_start(area->tag.c_str(), pattern.c_str()) == 1;
    });
    if (removed > 0) return 0;
    std::printf("\nKelvor: unknown exclude areatag in ORGAREA definition line %u.\n", line);
    return 1;
  }

  const std::vector<const areanmes_struct*> matching = areas.matching(std::string(token));
  for (const areanmes_struct* area : matching) {
    if (!add_origin(rule, *area)) return 1;
  }
  if (!matching.empty()) return 0;
  std::printf("\nKelvor: unknown areatag in ORGAREA definition line %u.\n", line);
  return 1;
}

// Selections add up over several ORGAREA: lines, as the list is not cleared here. The first token
// is fetched outside the loop so that a line without one can be refused.
int orgarea(kstruct& rule, token_cursor& rest, unsigned line, const area_finder& areas) {
  std::optional<std::string_view> token = rest.next(delims_d1);
  if (!token) return refuse_empty("ORGAREA", line);
  for (; token; token = rest.next(delims_d1)) {
    if (take_origin_token(rule, *token, line, areas) != 0) return 1;
  }
  return 0;
}

int newarea(kstruct& rule, token_cursor& rest, unsigned line, const area_finder& areas) {
  const std::optional<std::string_view> tag = rest.next(delims_d1);
  if (!tag) return refuse_empty("NEWAREA", line);
  rule.newarea_tag = std::string(*tag);
  // The staging area is not in the table, so NEWAREA: KELVOR is refused here.
  if (const areanmes_struct* area = areas.first_named(*tag)) {
    rule.newarea_path = area->path;
    return 0;
  }
  std::printf("\nKelvor: unknown areatag in NEWAREA definition line %u.\n", line);
  return 1;
}

// FROM: and TO:: a name up to '@' or a tab, then optionally an address pattern.
int name_and_address(const char* name, std::optional<std::string>& name_field,
                     std::uint32_t name_bit, std::optional<std::string>& address_field,
                     std::uint32_t address_bit, kstruct& rule, token_cursor& rest, unsigned line) {
  // A blank does not end the name but does end the address: "Sys Op@1:2/3 x" gives the name "Sys
  // Op" and the address "1:2/3".
  const std::optional<std::string_view> value = rest.next(delims_d3);
  if (!value) return refuse_empty(name, line);
  name_field = std::string(*value);
  // A later statement without an address leaves an earlier address pattern in force.
  if (const std::optional<std::string_view> address = rest.next(delims_d1)) {
    address_field = std::string(*address);
    rule.filters |= address_bit;
  }
  rule.filters |= name_bit;
  return 0;
}

// The value runs to a tab or the line's end, blanks included, and replaces an earlier one. When
// there is no value, the field is left as it was.
int text_value(const char* name, std::optional<std::string>& field, token_cursor& rest,
               unsigned line) {
  const std::optional<std::string_view> value = rest.next(delims_d4);
  if (!value) return refuse_empty(name, line);
  field = std::string(*value);
  return 0;
}

// Bits are only ever set, so letters add up within a line and over repeated statements: "C k" with
// the option table gives 0x01 | 0x02 = 0x03. Letters before an invalid one have already set their
// bits.
int letters(const char* name, std::string_view table, std::uint32_t& bits, token_cursor& rest,
            unsigned line) {
  const std::optional<std::string_view> value = rest.next(delims_d4);
  if (!value) return refuse_empty(name, line);
  for (char c : *value) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c == ' ') continue;
    const std::size_t index = table.find(c);
    if (index == std::string_view::npos) {
      std::printf("\nKelvor: invalid %s flag in line %u detected.\n", name, line);
      return please_correct();
    }
    bits |= std::uint32_t{1} << index;
  }
  return 0;
}

int newtoaddr(kstruct& rule, token_cursor& rest, unsigned line) {
  if (text_value("NEWTOADDR", rule.newtoaddr, rest, line) != 0) return 1;
  // Readdressing to a half-read address would send the mail astray: refuse it now.
  net_addr probe{};
  // Only the number of fields matters here; probe is thrown away and the rule keeps the text.
  if (parse_address_fields(rule.newtoaddr->c_str(), probe) < 3) {
    std::printf("\nKelvor: invalid NEWTOADDR address in line %u detected.\n", line);
    return please_correct();
  }
  return 0;
}

}  // namespace

void print_please_correct() { std::fputs("Please correct the problem.\n", stdout); }

int statement_code(std::string_view token) {
  for (std::size_t i = 0; i < std::size(statement_keywords); ++i) {
    if (same_word(token, statement_keywords[i])) return static_cast<int>(i) + 1;
  }
  // Only the first character counts, so a '}' with text attached gives statement_close too.
  if (!token.empty() && token.front() == '}') return statement_close;
  return statement_unknown;
}

int carry_out_statement(int code, kstruct& rule, token_cursor& rest, unsigned line,
                        const area_finder& areas) {
  switch (code) {
    case statement_orgarea:
      return orgarea(rule, rest, line, areas);
    case statement_newarea:
      return newarea(rule, rest, line, areas);
    case statement_from:
      return name_and_address("FROM", rule.from_name, filter_from_name, rule.from_addr,
                              filter_from_addr, rule, rest, line);
    case statement_to:
      return name_and_address("TO", rule.to_name, filter_to_name, rule.to_addr, filter_to_addr,
                              rule, rest, line);
    case statement_subj:
      if (text_value("SUBJ", rule.subj, rest, line) != 0) return 1;
      // Set only after the value was taken, so a refused statement does not switch the filter on.
      rule.filters |= filter_subj;
      return 0;
    case statement_body:
      if (text_value("BODY", rule.body, rest, line) != 0) return 1;
      rule.filters |= filter_body;
      return 0;
    case statement_option:
      return letters("OPTION", option_letters, rule.options, rest, line);
    case statement_attrib:
      return letters("ATTRIB", attribute_letters, rule.attrib, rest, line);
    case statement_newattrib:
      return letters("NEWATTRIB", attribute_letters, rule.newattrib, rest, line);
    case statement_newtoaddr:
      return newtoaddr(rule, rest, line);
    // statement_unknown and statement_close end here without a message, so the caller has to deal
    // with them first.
    default:
      return 1;
  }
}

}  // namespace kelvor
