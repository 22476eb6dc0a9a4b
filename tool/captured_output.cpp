/*
 * Swaps standard output for a memory file and back; take() does the restoring for callers and the
 * destructor alike, and memory_ at -1 means that no capture is running.
 */
#include "captured_output.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>

namespace kelvor_tool {

captured_output::captured_output() {
  // Text buffered earlier would otherwise be written into the capture.
  std::fflush(stdout);
  memory_ = memfd_create("kelvor-output", MFD_CLOEXEC);
  if (memory_ < 0) return;
  saved_stdout_ = dup(STDOUT_FILENO);
  if (saved_stdout_ < 0 || dup2(memory_, STDOUT_FILENO) < 0) {
    if (saved_stdout_ >= 0) close(saved_stdout_);
    close(memory_);
    memory_ = saved_stdout_ = -1;
  }
}

captured_output::~captured_output() { (void)take(); }

std::string captured_output::take() {
  if (memory_ < 0) return {};
  // Flushed before the swap back, or captured text still buffered would reach the real output.
  std::fflush(stdout);
  dup2(saved_stdout_, STDOUT_FILENO);
  close(saved_stdout_);
  std::string text;
  char chunk[4096];
  for (off_t at = 0;;) {
    // Reads by explicit offset, because the file position stands after the text just written.
    const ssize_t got = pread(memory_, chunk, sizeof chunk, at);
    if (got <= 0) break;
    text.append(chunk, static_cast<std::size_t>(got));
    at += got;
  }
  close(memory_);
  memory_ = saved_stdout_ = -1;
  return text;
}

}  // namespace kelvor_tool
