// How far the toss of one packet came, kept beside its claimed file as CLAIMED.progress so that
// a run cut short (a crash, a kill, a power cut after the areas were synced) does not store its
// messages twice: the next run skips every message that the file marks as handled (stored, or
// taken by a module). A message is marked only after its store returned, so at most the one in
// flight can be stored again. The file names its packet by size and a hash of all its bytes, so
// that a later packet of the same name never inherits its marks; it is created before the
// first message is handled and removed after the packet is deleted. A packet put back under its
// own name takes its progress file along (NAME.progress), and its next claim takes it back.
// The marks are made in a shared mapping of the file, whose blocks are allocated ahead, a few
// thousand marks at a time: a mark is in the system's cache of the file as soon as it is made,
// as a written byte would be, and survives the end of the process, without a system call.
//
// Layout: OFFSET SIZE DESCRIPTION
//         0      8    "TOSSPRG2"
//         8      8    packet size in bytes, little-endian
//         16     8    hash of every byte of the packet (packet_hash), little-endian
//         24     1    per message, in packet order: 1 handled; 2 the modules have seen it and
//                     it waits to be stored (they are not asked again); 0 not (bytes
//                     allocated ahead and not yet marked are 0); any other value is damage
// A file that names another packet, or is damaged (it does not begin with the magic, ends
// inside the identity, or holds a mark of no known value), is set aside (renamed to FILE.old,
// or FILE.N.old), never used; an empty one, as a run that ended right after creating it leaves
// it, is written anew.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tosser {

// A 64-bit hash of the bytes, taken eight at a time. Not meant to withstand a forger, only to
// tell two packets of one name apart.
[[nodiscard]] std::uint64_t packet_hash(std::string_view bytes);

class toss_progress {
 public:
  toss_progress() = default;
  ~toss_progress();
  toss_progress(const toss_progress&) = delete;
  toss_progress& operator=(const toss_progress&) = delete;

  // A progress file that was set aside: `damaged` (else it names another packet) says why.
  struct set_aside {
    std::string file, renamed_to;
    bool damaged = false;
    std::string why;  // what is damaged
  };

  // Reads what an earlier run recorded for the packet at `packet`, claimed from `original`, and
  // gets its file ready for this run. The progress file under the packet's own name is the
  // packet's when it was claimed in this run (`claimed_now`); for a claim an earlier run left,
  // it is taken over only when it names this packet (that run ended before it moved it). Files
  // set aside are added to `set_asides`. False with `error` set when the file cannot be
  // written: the packet must not be tossed, or a run cut short could store messages twice.
  [[nodiscard]] bool open(const std::string& packet, const std::string& original, bool claimed_now,
                          std::vector<set_aside>& set_asides, std::string& error);

  enum class step : unsigned char { none = 0, handled = 1, routed = 2 };

  // How far an earlier run came with message `number` (counted from 1).
  [[nodiscard]] step earlier(unsigned number) const;

  // Records how far message `number` has come. False with `error` set when that fails.
  [[nodiscard]] bool mark(unsigned number, step reached, std::string& error);

  // The number of messages an earlier run handled.
  [[nodiscard]] unsigned handled_before() const;

  // Closes the file; remove() deletes it (after the packet is gone). False with `error` naming
  // the file when it is there and cannot be removed.
  void close();
  [[nodiscard]] static bool remove(const std::string& packet, std::string& error);

  struct removal_failure {
    std::string file, why;
  };
  // Removes the progress files in `folder` whose packets are gone (a run ended between deleting
  // a packet and its progress file): no file of that name is there, nor a claim of it, nor the
  // packet it was claimed from. Returns the files that could not be removed.
  [[nodiscard]] static std::vector<removal_failure> remove_orphans(const std::string& folder);
  [[nodiscard]] static std::string path_for(const std::string& packet);

 private:
  // Maps the file far enough to hold byte `offset`, allocating its blocks first.
  [[nodiscard]] bool reach(std::size_t offset, std::string& error);

  int fd_ = -1;
  unsigned char* marks_ = nullptr;  // the mapping, from the file's first byte
  std::size_t mapped_ = 0;
  std::vector<step> earlier_;
};

}  // namespace tosser
