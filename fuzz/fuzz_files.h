// What every fuzz target shares: a scratch directory of its own process for the readers that
// take only a path (removed at exit; left behind only when a crash ends the process), and a
// quiet stdout, so that the messages of the code under test do not drown the fuzzer's report.
// Each target reuses one file name per input, so a long run writes no more than a few files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz {

// The path of `name` in this process's scratch directory, made on first use.
[[nodiscard]] std::string scratch_path(const std::string& name);

// Replaces the file at `path` with the given bytes; aborts when it cannot, since every later
// result would be meaningless.
void write_file(const std::string& path, const std::uint8_t* data, std::size_t size);

// Sends stdout to /dev/null for the rest of the process.
void silence_stdout();

}  // namespace fuzz
