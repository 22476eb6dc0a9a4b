// The delivery record: which staged copies the flush has delivered, in a small file beside the
// staging area (<staging path>.delivered). The flush marks a copy once it is stored in its
// destination, so a crash or a failure costs at most the copy in flight a second delivery, and
// the staging area's index never moves for a delivered copy. While the record lists copies, the
// staging area is only appended to, so a copy keeps its number; once every copy is delivered the
// staging area is created anew and the record removed. When copies stay behind (they name no
// area), the delivered ones are killed instead, highest number first, after the record says so:
// the message count then tells how far a removal cut short came.
//
// Layout, little-endian:
//   OFFSET  SIZE  DESCRIPTION
//        0     8  "KLVDLV01"
//        8     4  the staging area's message count when the removal of delivered copies began
//       12     1  state: 0 delivering, 1 removing delivered copies, 2 void (the staging area it
//                 described was set aside)
//       13     3  zero
//       16     5  per staged copy, message n at 16 + 5 (n - 1): its UMSGID (0 when it has none),
//                 then 1 once delivered; written last, so that a write cut short marks nothing
//
// A record beside an empty staging area describes copies that are gone (the area was created
// anew after them); it is discarded before anything is staged again. A record that fits no
// staging area reads as empty. load, open and discard print what went wrong; the others leave
// that to the caller, who knows which copy it concerns.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelvor {

class delivery_record {
 public:
  explicit delivery_record(const std::string& staging_path);
  ~delivery_record();
  delivery_record(const delivery_record&) = delete;
  delivery_record& operator=(const delivery_record&) = delete;

  // Reads the record as it stands beside a staging area of `count` messages. False when the
  // file is there but cannot be read.
  [[nodiscard]] bool load(std::int32_t count);
  // Reads the record of a staging area that no longer opens; then only delivered_umsgids()
  // means anything.
  [[nodiscard]] bool load_unfitted();

  // Message `number` (from 1) of the staging area as it stands was delivered.
  [[nodiscard]] bool delivered(std::int32_t number) const;
  // The numbers of the delivered copies still in the staging area, lowest first.
  [[nodiscard]] std::vector<std::int32_t> delivered_numbers() const;
  [[nodiscard]] std::vector<std::uint32_t> delivered_umsgids() const;
  // A removal of the delivered copies began and has not finished.
  [[nodiscard]] bool removing() const { return removing_; }

  // Gets the file ready for marks, made anew when what stands there does not fit.
  [[nodiscard]] bool open();
  [[nodiscard]] bool mark_delivered(std::int32_t number, std::uint32_t umsgid);
  // Records that the delivered copies of a staging area of `count` messages are being removed.
  [[nodiscard]] bool begin_removal(std::int32_t count);
  // The delivered copy `number` was killed: the copies behind it moved up one.
  void forget(std::int32_t number);
  // While the staging area is set aside and staged anew, the record says nothing; given back,
  // it says again what it said when it was loaded.
  [[nodiscard]] bool set_void(bool is_void);

  // Removes the file (there may be none). remove() is for a record whose copies are gone and
  // that would read as empty anyway; discard() is for one that would not, and prints a failure.
  [[nodiscard]] bool remove();
  [[nodiscard]] int discard();

 private:
  struct contents;
  [[nodiscard]] std::optional<contents> read(bool& unreadable);

  std::string path_;
  int handle_ = -1;
  bool sound_ = false;  // a file with a whole header stands there
  bool fits_ = false;   // and it describes this staging area
  bool removing_ = false;
  std::uint8_t loaded_state_ = 0;
  std::vector<std::uint8_t> delivered_;  // per message number - 1: 1 once delivered
  std::vector<std::uint32_t> umsgids_;   // beside delivered_
};

}  // namespace kelvor
