// One Squish message base on disk: the .sqd/.sqi pair, opened, created, read, appended to and
// pruned in the documented format. Holds the two descriptors and the last base header it read.
// Every operation re-reads what it needs, so another process may change the base in between;
// changes take the byte-0 lock first. Cost never grows with the number of messages (the index is
// read record by record), except that a kill moves the index records behind the killed one.
// A change that finds the base header exactly as this object's last change left it trusts what
// it checked then, so a run of appends costs no more than the writes themselves.
// Failures (missing or corrupt files, I/O errors, a busy lock) are reported as nullopt / false.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "file_io.h"
#include "squish_format.h"

namespace msgapi32 {

enum class open_mode { existing, create, open_or_create };

// Where a message lies and what its frame said when it was located.
struct message_location {
  std::uint32_t ofs = 0;
  std::uint64_t data_at = 0;  // the XMSG, behind the frame header
  std::uint32_t umsgid = 0;   // from the index record
  frame_header frame;
  std::uint32_t ctrl_len = 0;
  std::uint32_t text_len = 0;
};

class squish_base {
 public:
  // `path` is the base name; ".sqd" and ".sqi" are added.
  [[nodiscard]] static std::optional<squish_base> open(const std::string& path, open_mode mode);

  // The count as of the last header read.
  [[nodiscard]] std::uint32_t message_count() const { return header_.num_msg; }
  // Re-reads and checks the base header (no lock: plain readers take none).
  [[nodiscard]] bool refresh();

  // Message `number` (1-based) as the index and its frame give it, checked against the file.
  [[nodiscard]] std::optional<message_location> locate(std::uint32_t number) const;
  // True while the frame at `where` is still the message that was located there.
  [[nodiscard]] bool still_there(const message_location& where) const;
  [[nodiscard]] std::optional<std::uint32_t> umsgid_at(std::uint32_t number) const;
  // The number of the first message whose UMSGID is above `umsgid` (UMSGIDs ascend in the
  // index), or nullopt when there is none.
  [[nodiscard]] std::optional<std::uint32_t> first_number_after(std::uint32_t umsgid) const;
  [[nodiscard]] bool read_bytes(std::uint64_t offset, std::span<unsigned char> out) const;

  // Appends one message. `frame` holds room for the frame header, then the XMSG, the control
  // information (`clen` bytes) and the text; the frame header, the UMSGID and the MSGUID bit are
  // filled in here.
  [[nodiscard]] bool append(std::span<unsigned char> frame, std::uint32_t clen);
  // Removes message `number` (1-based); later messages move up one.
  [[nodiscard]] bool kill(std::uint32_t number);

 private:
  squish_base(unique_fd sqd, unique_fd sqi) : sqd_(std::move(sqd)), sqi_(std::move(sqi)) {}

  [[nodiscard]] bool create_empty(bool keep_uid);
  [[nodiscard]] bool adopt(const std::array<unsigned char, kBaseHeaderSize>& raw);
  [[nodiscard]] bool index_move_cut_short(const base_header& h) const;
  [[nodiscard]] bool chain_ends_sound() const;
  // Also lists each chain's last frame whose predecessor does not link forward to it.
  [[nodiscard]] bool check_chain_ends(std::vector<std::array<std::uint32_t, 2>>* unlinked) const;
  [[nodiscard]] bool chain_ends_mended();
  [[nodiscard]] std::optional<frame_header> read_frame(std::uint32_t ofs, std::uint16_t type) const;
  [[nodiscard]] std::optional<index_record> read_index(std::uint32_t number) const;
  [[nodiscard]] bool begin_change();  // after taking the lock: fresh header, known version
  [[nodiscard]] bool write_header();
  [[nodiscard]] bool write_link(std::uint32_t frame_ofs, std::uint32_t field_at,
                                std::uint32_t value);
  [[nodiscard]] bool shift_index_down(std::uint32_t number);
  [[nodiscard]] bool trim_index();
  void settle();  // after a change that completed: its header is what the next change expects

  unique_fd sqd_;
  unique_fd sqi_;
  base_header header_;
  std::uint64_t sqi_size_ = 0;     // as last measured, and kept by our own writes since
  bool count_overstated_ = false;  // the header read last counts one message too many
  bool settled_ = false;
  std::array<unsigned char, kBaseHeaderSize> settled_header_{};
};

}  // namespace msgapi32
