// An in-memory message base that speaks the binary interface of libmsgapi32 exactly: area
// handles carry the message count at offset 8 and the function table at offset 28, message
// handles begin with their area's handle. Areas are keyed by path, byte for byte. Beside the
// areas it keeps the plain files the module writes itself (kelvor::msgbase::file_store).
// One instance is current at a time (the interface passes no context); it owns every handle it
// hands out and frees them on destruction. Any call can be made to fail on command, and a crash
// can be played: every call from one on fails, then a restart forgets the handles.
// Install it in the module with kelvor::msgbase::set_area_open(&fake_msgbase::area_open) and
// kelvor::msgbase::set_side_files(&fake.files()).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "binary_interface.h"
#include "msgbase/side_files.h"

namespace testing_support {

enum class fake_op {
  area_open,
  area_close,
  msg_open,
  msg_close,
  msg_read,
  msg_write,
  msg_kill,
  msg_text_len,
  msg_ctrl_len,
  file_read,
  file_open,
  file_write,
  file_remove,
  msg_get_mark,
  msg_set_mark,
};
inline constexpr std::size_t fake_op_count = 15;

struct fake_message {
  msg_header header{};
  std::string text;
  std::string ctrl;            // as many bytes as the writer gave, a trailing zero included
  std::int32_t total_len = 0;  // the total text length announced by the first write
  std::uint8_t mark = 0;       // the frame mark the library keeps beside the message
};

class fake_msgbase {
 public:
  fake_msgbase();
  ~fake_msgbase();
  fake_msgbase(const fake_msgbase&) = delete;
  fake_msgbase& operator=(const fake_msgbase&) = delete;

  // The area_open of the current instance, for msgbase::set_area_open.
  static void* area_open(const char* path, std::uint16_t mode, std::uint16_t type);

  // Makes the nth call (counted from 1 since construction) of the operation fail: null
  // handles, -1 results, or 1 from a close. A failed close leaves the handle open.
  void fail_call(fake_op op, int nth);
  int calls(fake_op op) const { return calls_[static_cast<std::size_t>(op)]; }
  // Calls of every operation together.
  int calls() const { return total_calls_; }

  // Every call from the nth one on (counted over all operations from construction) fails, as
  // if the process had ended before it. restart() ends that and forgets every open handle, as
  // a new process would.
  void crash_at(int nth) { crash_at_ = nth; }
  void restart();

  // The numbers of every msg_open for reading, in order (MSG_NUMBER_NEXT as given).
  const std::vector<std::int32_t>& read_opens() const { return read_opens_; }

  // Area handles opened from now on show the message count -1 (not available).
  void hide_counts() { hide_counts_ = true; }

  // Areas and their messages, in message order.
  void add_area(const std::string& path) { areas_[path]; }
  void add_message(const std::string& path, const fake_message& message);
  bool has_area(const std::string& path) const { return areas_.count(path) != 0; }
  const std::vector<fake_message>& messages(const std::string& path) const;

  // Handles handed out and not yet closed successfully.
  std::size_t open_areas() const;

  kelvor::msgbase::file_store& files() { return files_; }
  bool has_file(const std::string& path) const { return file_bytes_.count(path) != 0; }
  std::string file(const std::string& path) const;

 private:
  struct area_state;
  struct message_state;

  static fake_msgbase& current();
  bool fails(fake_op op);
  area_state* find_area(void* handle);
  message_state* find_message(void* handle);

  static std::int16_t do_area_close(void* area);
  static void* do_msg_open(void* area, std::uint16_t mode, std::int32_t number);
  static std::int16_t do_msg_close(void* msg);
  static std::int32_t do_msg_read(void* msg, msg_header* header, std::int32_t offset,
                                  std::int32_t text_bytes, char* text, std::int32_t ctrl_bytes,
                                  char* ctrl);
  static std::int16_t do_msg_write(void* msg, std::uint16_t append, const msg_header* header,
                                   const char* text, std::int32_t text_len, std::int32_t total_len,
                                   std::int32_t ctrl_len, const char* ctrl);
  static std::int16_t do_msg_kill(void* area, std::int32_t number);
  static std::int32_t do_msg_get_mark(void* msg);
  static std::int16_t do_msg_set_mark(void* msg, std::uint8_t mark);
  static std::int32_t do_msg_text_len(void* msg);
  static std::int32_t do_msg_ctrl_len(void* msg);

  class fake_files final : public kelvor::msgbase::file_store {
   public:
    explicit fake_files(fake_msgbase& base) : base_(base) {}
    std::optional<std::vector<unsigned char>> read(const std::string& path, bool& missing) override;
    int open(const std::string& path, bool fresh) override;
    bool write(int handle, std::uint64_t offset, std::span<const unsigned char> bytes) override;
    void close(int handle) override;
    bool remove(const std::string& path) override;

   private:
    fake_msgbase& base_;
  };

  static const msg_functions table_;
  static fake_msgbase* current_;

  std::map<std::string, std::vector<fake_message>> areas_;
  std::map<const void*, std::unique_ptr<area_state>> open_areas_;
  std::map<const void*, std::unique_ptr<message_state>> open_messages_;
  std::array<int, fake_op_count> calls_{};
  std::array<std::vector<int>, fake_op_count> failing_{};
  std::vector<std::int32_t> read_opens_;
  bool hide_counts_ = false;
  int total_calls_ = 0;
  int crash_at_ = 0;
  fake_files files_{*this};
  std::map<std::string, std::string> file_bytes_;
  std::map<int, std::string> open_files_;  // handle: path
  int next_file_ = 3;
};

}  // namespace testing_support
