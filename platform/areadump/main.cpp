// areadump PATH [--json]: prints every message of a Squish-format area, for people or, with
// --json, as one JSON object per line. Exit status 0 when every message was shown, 1 when the area
// cannot be opened or a message cannot be read (corrupt base), 2 on a wrong command line.
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "binary_interface.h"
#include "dump_text.h"

namespace {

enum class failure { usage, open, read, memory };

// Every message areadump prints about itself is composed here.
int fail(failure what, const char* path, std::int32_t number = 0) {
  switch (what) {
    case failure::usage:
      std::fputs("usage: areadump PATH [--json]\n", stderr);
      return 2;
    case failure::open:
      std::fprintf(stderr,
                   "areadump: cannot open the message area %s (missing, unreadable or corrupt)\n",
                   path);
      return 1;
    case failure::read:
      std::fprintf(stderr, "areadump: cannot read message %d of %s (corrupt base)\n",
                   static_cast<int>(number), path);
      return 1;
    case failure::memory:
      std::fprintf(stderr, "areadump: not enough memory to dump %s\n", path);
      return 1;
  }
  return 1;
}

bool emit(const std::string& text) {
  return std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
}

// Reads message `number` whole through the function table; false when the base refuses it.
bool read_one(void* area, std::int32_t number, areadump::dumped_message& out) {
  const msg_functions& fn = *static_cast<area_handle*>(area)->functions;
  void* msg = fn.msg_open(area, MSG_MODE_READ, number);
  if (msg == nullptr) return false;
  const std::int32_t text_len = fn.msg_text_len(msg);
  const std::int32_t ctrl_len = fn.msg_ctrl_len(msg);
  bool ok = text_len >= 0 && ctrl_len >= 0;
  if (ok) {
    out.number = number;
    out.text.assign(static_cast<std::size_t>(text_len), '\0');
    out.ctrl.assign(static_cast<std::size_t>(ctrl_len), '\0');
    ok = fn.msg_read(msg, &out.header, 0, text_len, out.text.data(), ctrl_len, out.ctrl.data()) ==
         text_len;
  }
  return fn.msg_close(msg) == 0 && ok;
}

int dump(const char* path, bool json) {
  void* area = area_open(path, AREA_MODE_OPEN, AREA_TYPE_SQUISH);
  if (area == nullptr) return fail(failure::open, path);
  const msg_functions& fn = *static_cast<area_handle*>(area)->functions;
  const std::int32_t count = static_cast<area_handle*>(area)->msg_count;
  int status = 0;
  if (!json) {
    status = emit("Area: " + std::string(path) + "\nMessages: " + std::to_string(count) + "\n\n")
                 ? 0
                 : 1;
  }
  areadump::dumped_message message;
  for (std::int32_t number = 1; status == 0 && number <= count; ++number) {
    if (!read_one(area, number, message)) {
      status = fail(failure::read, path, number);
      break;
    }
    if (!emit(json ? areadump::format_as_json(message) : areadump::format_for_people(message))) {
      status = 1;
    }
  }
  (void)fn.area_close(area);
  if (std::fflush(stdout) != 0) status = 1;
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  const char* path = nullptr;
  bool json = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--json" && !json) {
      json = true;
    } else if (path == nullptr && !arg.empty() && arg[0] != '-') {
      path = argv[i];
    } else {
      return fail(failure::usage, "");
    }
  }
  if (path == nullptr) return fail(failure::usage, "");
  try {
    return dump(path, json);
  } catch (...) {  // a message too large for memory
    return fail(failure::memory, path);
  }
}
