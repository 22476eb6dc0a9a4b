/*
 * Formats the three notices through one helper that runs printf formatting once into the fixed
 * buffer and, only if the text did not fit or there is no buffer, a second time into a string of
 * the measured size.
 */
#include "toss/notice.h"

#include <cstdarg>
#include <cstdio>

#include "text/credits.h"

namespace kelvor {
namespace {

[[gnu::format(printf, 3, 4)]] const char* compose(char* buffer, std::string& spill,
                                                  const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  // The first pass uses up `args`, so the second needs its own copy, taken beforehand.
  std::va_list again;
  va_copy(again, args);
  const int needed =
      std::vsnprintf(buffer, buffer != nullptr ? notice_buffer_size : 0, format, args);
  va_end(args);
  // `needed` leaves out the terminating zero: 2047 characters still fit, 2048 go to `spill`.
  if (needed >= 0 && buffer != nullptr && static_cast<std::size_t>(needed) < notice_buffer_size) {
    va_end(again);
    return buffer;
  }
  // This overwrites `spill` before the arguments are read again, so none of them may point into
  // it. A failed first pass leaves it empty.
  spill.assign(needed > 0 ? static_cast<std::size_t>(needed) : 0, '\0');
  // The extra byte is the string's own terminator, which vsnprintf overwrites with another zero.
  std::vsnprintf(spill.data(), spill.size() + 1, format, again);
  va_end(again);
  return spill.c_str();
}

}  // namespace

const char* copied_notice(char* buffer, const char* area_tag, std::string& spill) {
  return compose(buffer, spill,
                 "This msg was copied from area %s by Kelvor V1.0 beta#2%s\r\r"
                 "=============== c o p i e d    m e s s a g e    f o l l o w s =============\r\r",
                 area_tag, credit_text);
}

const char* moved_notice(char* buffer, const char* area_tag, std::string& spill) {
  return compose(buffer, spill,
                 "This msg was moved from area %s by Kelvor V1.0 beta#2%s\r\r"
                 "=============== m o v e d    m e s s a g e    f o l l o w s =============\r\r",
                 area_tag, credit_text);
}

const char* readdressed_notice(char* buffer, const char* old_address, const char* new_address,
                               std::string& spill) {
  return compose(buffer, spill,
                 "Kelvor V1.0 beta#2 has readdressed the destination of this msg.\r"
                 "destination address %s has been changed to %s. \r\r"
                 "============ r e a d d r e s s e d   m e s s a g e   f o l l o w s "
                 "============\r\r",
                 old_address, new_address);
}

}  // namespace kelvor
