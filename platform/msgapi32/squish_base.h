// One Squish message base on disk: the .sqd/.sqi pair, opened, created, read, appended to and
// pruned in the documented format. Holds the two descriptors and the last base header it read.
// Every operation re-reads what it needs, so another process may change the base in between;
// changes take the byte-0 lock first, readers take none and read each state a change passes
// through as the base before or after it. Cost never grows with the number of messages (the
// index is read record by record), except that a kill moves the index records behind the
// killed one. A change that finds the base header exactly as this object's last change left it
// trusts what it checked then, so a run of appends costs no more than the writes themselves.
// A pending kill whose index write a power cut tore costs readers one block of records rebuilt
// from the message chain (5,461 records, or an eighth of a longer index). Kills leave blank
// records behind the count until the area is closed.
// Failures (missing or corrupt files, I/O errors, a busy lock) are reported as nullopt / false;
// a change that fails leaves the files in a state that reads as before or after it, and that the
// next change completes or tidies up.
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
  [[nodiscard]] std::uint32_t message_count() const { return header_.num_msg - (hole_ ? 1 : 0); }
  // Re-reads and checks the base header (no lock: plain readers take none).
  [[nodiscard]] bool refresh();

  // Message `number` (1-based) as the index and its frame give it, checked against the file.
  [[nodiscard]] std::optional<message_location> locate(std::uint32_t number) const;
  // True while the frame at `where` is still the message that was located there.
  [[nodiscard]] bool still_there(const message_location& where) const;
  // Reads the message at `where` from its frame header on, as far as `out` reaches (at most the
  // frame header's sz_sqhdr bytes, the XMSG, the control information and the text), in one
  // read, and checks as still_there does that it is still that message.
  [[nodiscard]] bool read_located(const message_location& where,
                                  std::span<unsigned char> out) const;
  [[nodiscard]] std::optional<std::uint32_t> umsgid_at(std::uint32_t number) const;
  // The number of the first message whose UMSGID is above `umsgid` (UMSGIDs ascend in the
  // index), or nullopt when there is none.
  [[nodiscard]] std::optional<std::uint32_t> first_number_after(std::uint32_t umsgid) const;
  [[nodiscard]] bool read_bytes(std::uint64_t offset, std::span<unsigned char> out) const;
  // Writes the frame mark of the message at `where` in place, one byte, so that a write cut
  // short leaves the old mark or the new one.
  [[nodiscard]] bool set_mark(const message_location& where, std::uint8_t mark);

  // Appends one message. `frame` holds room for the frame header, then the XMSG, the control
  // information (`clen` bytes) and the text; the frame header, the UMSGID and the MSGUID bit are
  // filled in here.
  [[nodiscard]] bool append(std::span<unsigned char> frame, std::uint32_t clen);
  // Removes message `number` (1-based); later messages move up one.
  [[nodiscard]] bool kill(std::uint32_t number);
  // Cuts the index down to the count where this object's kills left blank records behind it
  // (readers skip them meanwhile). For the close of the area; a failure leaves them in place.
  [[nodiscard]] bool trim_left_index();

 private:
  // The message frames around a kill's victim, as the index lists them without it.
  struct kill_plan {
    frame_header victim;
    std::uint32_t prev_at = 0;
    std::uint32_t next_at = 0;
    frame_header prev;
    frame_header next;
  };
  struct link_write {
    std::uint32_t frame_ofs, field_at, value, before;
  };
  // Where the index move of a pending kill stands.
  struct kill_place {
    std::uint32_t hole = 0;
    // The records in front of the hole that a torn write of the block ending there may have
    // spoilt, built from the message chain.
    std::vector<index_record> mended;
  };
  enum class kill_found { stale, damaged, placed };
  // Whether a frame's links are held to lie in the data. Not while a pending kill may have torn
  // the writes of its neighbours' links: readers go by the index then.
  enum class links { checked, unchecked };

  squish_base(unique_fd sqd, unique_fd sqi) : sqd_(std::move(sqd)), sqi_(std::move(sqi)) {}

  [[nodiscard]] bool never_created() const;
  [[nodiscard]] bool create_empty(bool keep_uid);
  // Reads the header and takes it as this object's view (with the chain ends checked when asked).
  [[nodiscard]] bool load(bool check_chain_ends);
  [[nodiscard]] bool adopt(const std::array<unsigned char, kBaseHeaderSize>& raw);
  // stale: the recorded kill is not this header's; damaged: it is, but its move cannot be placed.
  [[nodiscard]] kill_found place_kill(const base_header& h, kill_place& place) const;
  [[nodiscard]] bool rebuild_records(const base_header& h, std::uint32_t from, std::uint32_t count,
                                     std::vector<index_record>& out) const;
  [[nodiscard]] bool index_move_cut_short(const base_header& h) const;
  [[nodiscard]] bool chain_ends_sound() const;
  // Also lists the links a change cut short left unwritten or pointing past end_frame.
  [[nodiscard]] bool check_chain_ends(std::vector<link_write>* repairs) const;
  [[nodiscard]] bool chain_ends_mended();
  [[nodiscard]] std::optional<frame_header> read_frame(const base_header& h, std::uint32_t ofs,
                                                       std::uint16_t type, links how) const;
  // The checks of read_frame on a frame header already read.
  [[nodiscard]] bool frame_sound(const base_header& h, std::uint32_t ofs, const frame_header& f,
                                 std::uint16_t type, links how) const;
  [[nodiscard]] std::optional<frame_header> read_frame(std::uint32_t ofs,
                                                       std::uint16_t type) const {
    return read_frame(header_, ofs, type, links::checked);
  }
  [[nodiscard]] links reader_links() const {
    return header_.kill ? links::unchecked : links::checked;
  }
  // The id and length of the frame at `ofs`, whatever the rest of its header holds.
  [[nodiscard]] std::optional<frame_header> read_frame_extent(std::uint32_t ofs) const;
  // Record `position` (0-based) as it stands in the file.
  [[nodiscard]] std::optional<index_record> record_at(std::uint64_t position) const;
  // The record of message `number` in this object's view.
  [[nodiscard]] std::optional<index_record> read_index(std::uint32_t number) const;

  [[nodiscard]] bool begin_change();  // after taking the lock: fresh header, known version
  [[nodiscard]] bool append_locked(std::span<unsigned char> frame, std::uint32_t clen);
  [[nodiscard]] bool kill_locked(std::uint32_t number);
  // `resuming`: finishing a kill recorded earlier, which may have freed its victim already.
  [[nodiscard]] std::optional<kill_plan> plan_kill(bool resuming) const;
  [[nodiscard]] bool finish_kill(const kill_plan& plan);
  [[nodiscard]] bool close_index_gap();
  // Room for `records` index records, kept for the next kill: a run of kills allocates once.
  [[nodiscard]] std::span<unsigned char> move_room(std::size_t records);
  [[nodiscard]] bool overwrite(int fd, std::uint64_t offset, std::span<const unsigned char> bytes,
                               std::span<const unsigned char> before);
  [[nodiscard]] bool write_header();
  [[nodiscard]] bool write_link(const link_write& link);
  [[nodiscard]] bool trim_index();
  void settle() { settled_ = true; }  // a change completed: the header on disk is ours

  unique_fd sqd_;
  unique_fd sqi_;
  base_header header_;    // num_msg still counts the victim of a pending kill
  bool adopted_ = false;  // header_ was taken from the file and checked against its sizes
  // The index position that lists no message: a pending kill's victim, or the blank record
  // its move of the records behind the victim has reached.
  std::optional<std::uint32_t> hole_;
  // The records just in front of the hole, when a torn write left them unreliable in the file.
  std::vector<index_record> mended_;
  // Room for one block of the index move, kept for the next kill.
  std::vector<unsigned char> move_buffer_;
  std::uint64_t sqi_size_ = 0;     // as last measured, and kept by our own writes since
  bool index_left_long_ = false;   // a kill left a blank record behind the count
  bool count_overstated_ = false;  // the header read last counts one message too many
  // The header bytes on disk as this object last read or wrote them under the lock; put back
  // when a rewrite of the header fails.
  std::array<unsigned char, kBaseHeaderSize> disk_header_{};
  bool settled_ = false;
};

}  // namespace msgapi32
