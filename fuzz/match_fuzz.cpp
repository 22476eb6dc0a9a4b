// The BODY and SUBJ search against the stepwise search it replaced: the input is a pattern and a
// text (split at the first zero byte, the pattern first); both must give the same answer, and
// match_at_start must neither crash nor read past either string. The pattern's three-byte pieces
// are also looked for in the text by the one-pass piece search, every way, against looking at
// every place.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/stepwise_match.h"
#include "text/match.h"
#include "text/trigram_scan.h"

namespace {

unsigned char fold(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

std::uint32_t piece_at(const std::string& s, std::size_t i) {
  return (std::uint32_t{fold(static_cast<unsigned char>(s[i]))} << 16) |
         (std::uint32_t{fold(static_cast<unsigned char>(s[i + 1]))} << 8) |
         fold(static_cast<unsigned char>(s[i + 2]));
}

void check_piece_search(const std::string& pattern, const std::string& text) {
  std::vector<std::uint32_t> pieces;
  for (std::size_t i = 0; i + 3 <= pattern.size(); ++i) pieces.push_back(piece_at(pattern, i));
  std::vector<std::uint32_t> want;
  for (std::size_t i = 0; i + 3 <= text.size(); ++i) {
    const std::uint32_t here = piece_at(text, i);
    for (std::size_t k = 0; k < pieces.size(); ++k) {
      if (pieces[k] == here) {
        want.push_back(static_cast<std::uint32_t>(k));
        break;
      }
    }
  }
  for (const auto way : {kelvor::trigram_scan::way::vector, kelvor::trigram_scan::way::table}) {
    for (const bool wide : {true, false}) {
      std::vector<std::uint32_t> got;
      kelvor::trigram_scan(pieces, way, wide).scan(text, got);
      if (got != want) std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::size_t cut = input.find('\0');
  const std::string pattern = input.substr(0, cut);
  const std::string text = cut == std::string::npos ? std::string() : input.substr(cut + 1);
  // Zero bytes in the text end it, as they end a message's text.
  const char* t = text.c_str();
  if (kelvor::match_anywhere(t, pattern.c_str()) !=
      testing_support::stepwise_anywhere(t, pattern.c_str())) {
    std::abort();
  }
  (void)kelvor::match_at_start(t, pattern.c_str());
  check_piece_search(pattern, text);
  return 0;
}
