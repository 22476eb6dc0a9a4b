/*
 * Formats each event of a run as text and prints it with C stdio, taking names and reasons
 * ready-made from the caller and returning no result. The functions that write to stderr flush
 * stdout first, because stderr is not buffered and would otherwise overtake lines printed earlier.
 * Several lines state what becomes of a packet, such as being kept or skipped; the functions here
 * only say so, and the caller must make it true.
 */
#include "console.h"

#include <cstdio>

namespace tosser::console {

void usage() {
  std::fflush(stdout);
  std::fputs("usage: tosser [-c SQUISH.CFG] [-w SECONDS] [-f MODULE]... PACKET|FOLDER...\n",
             stderr);
}

void waiting_for_lock(const std::string& lock_file, unsigned seconds) {
  // Only 1 takes the singular; 0 gives "0 seconds".
  std::printf("Another run holds %s; waiting up to %u second%s for it to end\n", lock_file.c_str(),
              seconds, seconds == 1 ? "" : "s");
  // Output to a file or pipe is fully buffered, so without the flush the line could stay unseen
  // until the wait is over.
  std::fflush(stdout);
}

// The text says that nothing was tossed, so this fits only a run that never got the lock.
void busy(const std::string& lock_file, unsigned seconds) {
  std::fflush(stdout);
  std::fprintf(stderr,
               "tosser: another run holds %s; gave up after %u second%s; nothing was "
               "tossed\n",
               lock_file.c_str(), seconds, seconds == 1 ? "" : "s");
}

void startup_error(const std::string& what) {
  std::fflush(stdout);
  std::fprintf(stderr, "tosser: %s; nothing was tossed\n", what.c_str());
}

// Unlike startup_error(), this allows for messages already stored, but it says that no packet was
// deleted, so it must come before any deletion.
void internal_error(const std::string& what) {
  std::fflush(stdout);
  std::fprintf(stderr, "tosser: internal error: %s; the run was cut short, no packet deleted\n",
               what.c_str());
}

void packet_start(const std::string& packet, const char* kind, const std::string& orig,
                  const std::string& dest) {
  std::printf("Packet %s: type %s from %s to %s\n", packet.c_str(), kind, orig.c_str(),
              dest.c_str());
}

void packet_warning(const std::string& packet, std::uint64_t offset, const std::string& what) {
  // uint64_t is unsigned long on some platforms and unsigned long long on others; the cast makes
  // the argument match %llu.
  std::printf("Warning: packet %s, offset %llu: %s\n", packet.c_str(),
              static_cast<unsigned long long>(offset), what.c_str());
}

// Builds one line from up to three printf calls, so nothing else may print to stdout before the
// newline. With good_messages 1 it reads "1 message before the damage", with 0 or 2 "messages".
void packet_damaged(const std::string& packet, std::uint64_t offset, const std::string& what,
                    unsigned good_messages, const std::string& renamed_to) {
  std::printf(
      "Error: packet %s is damaged at offset %llu: %s; %u message%s before the damage tossed",
      packet.c_str(), static_cast<unsigned long long>(offset), what.c_str(), good_messages,
      good_messages == 1 ? "" : "s");
  if (!renamed_to.empty()) std::printf("; renamed to %s", renamed_to.c_str());
  std::printf("\n");
}

void packet_rename_failed(const std::string& packet, const std::string& why) {
  std::printf("Error: damaged packet %s could not be renamed (%s); it stays as it is\n",
              packet.c_str(), why.c_str());
}

void packet_kept(const std::string& packet, unsigned not_stored) {
  std::printf("Packet %s is kept: %u of its messages were not stored\n", packet.c_str(),
              not_stored);
}

void packet_delete_failed(const std::string& packet, const std::string& why) {
  std::printf("Error: packet %s could not be deleted: %s\n", packet.c_str(), why.c_str());
}

void packet_resumed(const std::string& packet, unsigned handled_before) {
  std::printf("Packet %s: %u of its messages were tossed by an earlier run; they are skipped\n",
              packet.c_str(), handled_before);
}

void claim_failed(const std::string& packet, const std::string& why) {
  std::printf("Error: packet %s cannot be claimed for tossing (%s); it is not tossed\n",
              packet.c_str(), why.c_str());
}

void packet_stays_claimed(const std::string& claimed, const std::string& original,
                          const std::string& why) {
  // An empty `why` is the ordinary case of a taken name and carries no "Error:"; either way the
  // line says that the next run tosses the packet.
  if (why.empty()) {
    std::printf("Packet %s stays as %s: its name is taken; the next run tosses it from there\n",
                original.c_str(), claimed.c_str());
  } else {
    // The claimed name comes first here and the original second, the reverse of the branch above.
    std::printf(
        "Error: packet %s cannot be put back as %s (%s); the next run tosses it from "
        "where it is\n",
        claimed.c_str(), original.c_str(), why.c_str());
  }
}

void progress_set_aside(const std::string& packet, const std::string& file,
                        const std::string& renamed_to, bool damaged, const std::string& why) {
  // Only the damaged case prints `why` and warns of messages stored twice; for the file of another
  // packet `why` is ignored.
  if (damaged) {
    std::printf(
        "Error: packet %s: its progress file %s is damaged (%s) and is set aside as %s; "
        "messages of the packet that an earlier run stored may be stored twice\n",
        packet.c_str(), file.c_str(), why.c_str(), renamed_to.c_str());
  } else {
    std::printf("Packet %s: the progress file %s is of another packet and is set aside as %s\n",
                packet.c_str(), file.c_str(), renamed_to.c_str());
  }
}

void progress_remove_failed(const std::string& file, const std::string& why) {
  std::printf("Error: progress file %s could not be removed: %s\n", file.c_str(), why.c_str());
}

void progress_failed(const std::string& packet, const std::string& why) {
  std::printf(
      "Error: packet %s: its progress cannot be recorded (%s); tossing it stops here and it is "
      "kept for the next run\n",
      packet.c_str(), why.c_str());
}

// Speaks for the whole run, not for one packet: after a failed sync the caller must delete none.
void sync_failed(const std::string& why) {
  std::printf("Error: the areas cannot be synced to disk (%s); no packet is deleted\n",
              why.c_str());
}

void input_unreadable(const std::string& input, const std::string& why) {
  std::printf("Error: cannot read %s: %s\n", input.c_str(), why.c_str());
}

// `what` directly follows "is", so it needs its own article, as file_type_name() gives it: "x is a
// FIFO, not a regular file".
void not_a_regular_file(const std::string& input, const std::string& what) {
  std::printf("Error: %s is %s, not a regular file; it stays as it is\n", input.c_str(),
              what.c_str());
}

void no_area(const std::string& packet, unsigned number, std::uint64_t offset,
             const std::string& what) {
  std::printf("Error: packet %s, message %u (offset %llu): %s; not stored\n", packet.c_str(),
              number, static_cast<unsigned long long>(offset), what.c_str());
}

void write_failed(const std::string& packet, unsigned number, std::uint64_t offset,
                  const std::string& tag, const std::string& path, const std::string& why) {
  std::printf("Error: packet %s, message %u (offset %llu): cannot write into area %s (%s): %s\n",
              packet.c_str(), number, static_cast<unsigned long long>(offset), tag.c_str(),
              path.c_str(), why.c_str());
}

void toss_failed(const std::string& packet, unsigned number, const std::string& module,
                 int result) {
  std::printf("Error: packet %s, message %u: module %s failed on it (FEATURETOSSMSG returned %d)\n",
              packet.c_str(), number, module.c_str(), result);
}

void term_failed(const std::string& module, int result) {
  std::printf("Error: module %s failed at the end of the run (FEATURETERM returned %d)\n",
              module.c_str(), result);
}

// Names the area but not the packets; the caller must know which ones went into it and keep them.
void area_close_failed(const std::string& path) {
  std::printf("Error: area %s could not be closed; the packets tossed into it are kept\n",
              path.c_str());
}

void print_summary(const summary& s) {
  // The two packet counts are unsigned and take %u, the message counts are unsigned long and take
  // %lu. The arguments follow the printed order, which differs from the order of the fields, so a
  // new count needs its line and its argument at the same position.
  std::printf(
      "\nToss summary\n"
      "  packets:          %u\n"
      "  messages read:    %lu\n"
      "  stored netmail:   %lu\n"
      "  stored echomail:  %lu\n"
      "  stored bad:       %lu\n"
      "  taken by modules: %lu\n"
      "  not stored:       %lu\n"
      "  bad packets:      %u\n",
      s.packets, s.messages, s.stored_net, s.stored_echo, s.stored_bad, s.taken, s.not_stored,
      s.bad_packets);
  std::fflush(stdout);
}

}  // namespace tosser::console
