// The BODY and SUBJ search against the stepwise search it replaced: the input is a pattern and a
// text (split at the first zero byte, the pattern first); both must give the same answer, and
// match_at_start must neither crash nor read past either string.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "support/stepwise_match.h"
#include "text/match.h"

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
  return 0;
}
