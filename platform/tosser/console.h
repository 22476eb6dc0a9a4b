// Every line the host prints, composed in one place. Run output goes to standard output
// through C stdio, the stream the modules print to, so that the lines stay in order; start-up
// failures (before any packet is touched) go to standard error after stdout is flushed.
#pragma once

#include <cstdint>
#include <string>

namespace tosser::console {

struct summary {
  unsigned packets = 0;
  unsigned bad_packets = 0;
  unsigned long messages = 0;
  unsigned long stored_net = 0;
  unsigned long stored_echo = 0;
  unsigned long stored_bad = 0;
  unsigned long taken = 0;
  unsigned long not_stored = 0;
};

void usage();
void startup_error(const std::string& what);
// Another run holds the run lock `lock_file`: printed once when this run starts waiting for it,
// and when it gives up after `seconds`.
void waiting_for_lock(const std::string& lock_file, unsigned seconds);
void busy(const std::string& lock_file, unsigned seconds);
void internal_error(const std::string& what);

void packet_start(const std::string& packet, const char* kind, const std::string& orig,
                  const std::string& dest);
void packet_warning(const std::string& packet, std::uint64_t offset, const std::string& what);
// `renamed_to` is empty when the packet could not be renamed (packet_rename_failed says why).
void packet_damaged(const std::string& packet, std::uint64_t offset, const std::string& what,
                    unsigned good_messages, const std::string& renamed_to);
void packet_rename_failed(const std::string& packet, const std::string& why);
void packet_kept(const std::string& packet, unsigned not_stored);
void packet_delete_failed(const std::string& packet, const std::string& why);
void packet_resumed(const std::string& packet, unsigned handled_before);
void claim_failed(const std::string& packet, const std::string& why);
// A kept packet that cannot go back under its own name: `why` is empty when that name is taken
// (by a newer packet or its progress file), else it says what failed.
void packet_stays_claimed(const std::string& claimed, const std::string& original,
                          const std::string& why);
void progress_failed(const std::string& packet, const std::string& why);
// A progress file set aside: `damaged` with what is damaged, else it names another packet.
void progress_set_aside(const std::string& packet, const std::string& file,
                        const std::string& renamed_to, bool damaged, const std::string& why);
void progress_remove_failed(const std::string& file, const std::string& why);
void sync_failed(const std::string& why);
void input_unreadable(const std::string& input, const std::string& why);
// `what` names what the input is instead: "a FIFO", "a dangling symbolic link", ...
void not_a_regular_file(const std::string& input, const std::string& what);

void no_area(const std::string& packet, unsigned number, std::uint64_t offset,
             const std::string& what);
void write_failed(const std::string& packet, unsigned number, std::uint64_t offset,
                  const std::string& tag, const std::string& path, const std::string& why);
void toss_failed(const std::string& packet, unsigned number, const std::string& module, int result);
void term_failed(const std::string& module, int result);
void area_close_failed(const std::string& path);

void print_summary(const summary& s);

}  // namespace tosser::console
