// The notices that head staged copies: what happened to the message, by whom, and a separator
// line; lines end with "\r". Each is composed into the run's notice buffer (notice_buffer_size
// bytes, or null); a notice that does not fit there (or a run without the buffer) goes into the
// caller's `spill` string, never cut. The returned text lives until the next notice or until
// `spill` changes.
#pragma once

#include <cstddef>
#include <string>

namespace kelvor {

inline constexpr std::size_t notice_buffer_size = 2048;

[[nodiscard]] const char* copied_notice(char* buffer, const char* area_tag, std::string& spill);
[[nodiscard]] const char* moved_notice(char* buffer, const char* area_tag, std::string& spill);
[[nodiscard]] const char* readdressed_notice(char* buffer, const char* old_address,
                                             const char* new_address, std::string& spill);

}  // namespace kelvor
