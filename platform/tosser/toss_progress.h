// How far the toss of one packet came, kept beside it as PACKET.progress so that a run cut short
// (a crash, a kill, a power cut after the areas were synced) does not store its messages twice:
// the next run skips every message that the file marks as handled (stored, or taken by a
// module). A message is marked only after its store returned, so at most the one in flight can
// be stored again. The file names its packet by size and a hash of the packet's first bytes;
// it is created before the first message is handled and removed after the packet is deleted.
// The marks are made in a shared mapping of the file, whose blocks are allocated ahead, a few
// thousand marks at a time: a mark is in the system's cache of the file as soon as it is made,
// as a written byte would be, and survives the end of the process, without a system call.
//
// Layout: OFFSET SIZE DESCRIPTION
//         0      8    "TOSSPRG1"
//         8      8    packet size in bytes, little-endian
//         16     4    FNV-1a hash of the packet's first 64 bytes (fewer when shorter)
//         20     1    per message, in packet order: 1 handled; 2 the modules have seen it and
//                     it waits to be stored (they are not asked again); anything else not
//                     (bytes allocated ahead and not yet marked are 0)
// A file that does not match its packet is ignored and written anew.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tosser {

class toss_progress {
 public:
  toss_progress() = default;
  ~toss_progress();
  toss_progress(const toss_progress&) = delete;
  toss_progress& operator=(const toss_progress&) = delete;

  // Reads what an earlier run recorded for the packet and gets the file ready for this run.
  // False with `error` set when the file cannot be written: the toss goes on, but a run cut
  // short could then store messages twice.
  [[nodiscard]] bool open(const std::string& packet, std::string& error);

  enum class step : unsigned char { none = 0, handled = 1, routed = 2 };

  // How far an earlier run came with message `number` (counted from 1).
  [[nodiscard]] step earlier(unsigned number) const;

  // Records how far message `number` has come. False with `error` set when that fails.
  [[nodiscard]] bool mark(unsigned number, step reached, std::string& error);

  // The number of messages an earlier run handled.
  [[nodiscard]] unsigned handled_before() const;

  // Closes the file; remove() deletes it (after the packet is gone).
  void close();
  static void remove(const std::string& packet);
  // Removes the progress files in `folder` whose packets are gone (a run ended between
  // deleting a packet and its progress file).
  static void remove_orphans(const std::string& folder);
  static std::string path_for(const std::string& packet);

 private:
  // Maps the file far enough to hold byte `offset`, allocating its blocks first.
  [[nodiscard]] bool reach(std::size_t offset, std::string& error);

  int fd_ = -1;
  unsigned char* marks_ = nullptr;  // the mapping, from the file's first byte
  std::size_t mapped_ = 0;
  std::vector<step> earlier_;
};

}  // namespace tosser
