// A change cut off at its N-th write, for every N, in four ways: the process dies there (that
// write and all later ones never happen), the write fails with EIO and nothing lands, the disk
// is full (the first few bytes land, enough to split a field, and the write of the rest fails
// with ENOSPC), or the write is torn (a power cut: the bytes up to the first 512-byte sector
// boundary of the file inside the write land, the rest does not, and nothing runs afterwards;
// a write within one sector never lands). After EIO and a full disk the disk is back at once.
// The call must report the failure (a cut in the close of the area that follows it only keeps
// the close from tidying up); the base must open and read as it was before the change or as the
// change leaves it, never listing a message twice, and take the next append and kill of
// message 1, after which the independent check accepts it.
// The test program supplies its own pwrite and ftruncate, which the library binds to, so every
// write the library makes can be cut off.
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <set>

#include "msgapi32_fixture.h"
#include "support/squish_check.h"

namespace {

enum class fault { crash, eio, disk_full, torn };

// The write that fails, counted from 0 while armed; negative: none planned.
int writes_left = -1;
fault planned = fault::crash;
bool fired = false;
// The change is done and its area is being closed, which only tidies up: a cut there is not the
// change's to report.
bool closing = false;
bool fired_closing = false;
bool crashed = false;
bool disk_full_retry = false;  // the write after a short one finds the disk still full

enum class outcome { pass, fail, part, torn };

outcome next_write() {
  if (crashed) return outcome::fail;
  if (disk_full_retry) {
    disk_full_retry = false;
    errno = ENOSPC;
    return outcome::fail;
  }
  if (writes_left < 0) return outcome::pass;
  if (writes_left-- > 0) return outcome::pass;
  fired = true;
  fired_closing = closing;
  switch (planned) {
    case fault::crash:
      crashed = true;
      errno = EIO;
      return outcome::fail;
    case fault::eio:
      errno = EIO;
      return outcome::fail;
    case fault::disk_full:
      disk_full_retry = true;
      return outcome::part;
    case fault::torn:
      crashed = true;
      errno = EIO;
      return outcome::torn;
  }
  return outcome::fail;
}

void arm(int cut, fault kind) {
  writes_left = cut;
  planned = kind;
  fired = crashed = disk_full_retry = closing = fired_closing = false;
}

void disarm() {
  writes_left = -1;
  crashed = disk_full_retry = false;
}

}  // namespace

extern "C" ssize_t pwrite(int fd, const void* buf, size_t count, off_t offset) {
  switch (next_write()) {
    case outcome::pass:
      return static_cast<ssize_t>(::syscall(SYS_pwrite64, fd, buf, count, offset));
    case outcome::part:
      return static_cast<ssize_t>(::syscall(SYS_pwrite64, fd, buf,
                                            count > 5   ? 5
                                            : count > 1 ? 1
                                                        : 0,
                                            offset));
    case outcome::torn: {
      // The part before the first sector boundary inside the write lands; nothing else does.
      constexpr off_t kSector = 512;
      const off_t boundary = (offset / kSector + 1) * kSector;
      if (boundary < offset + static_cast<off_t>(count)) {
        (void)::syscall(SYS_pwrite64, fd, buf, static_cast<size_t>(boundary - offset), offset);
      }
      return -1;
    }
    case outcome::fail:
      return -1;
  }
  return -1;
}

extern "C" int ftruncate(int fd, off_t length) {
  if (next_write() != outcome::pass) {
    if (errno != ENOSPC) errno = EIO;
    return -1;
  }
  return static_cast<int>(::syscall(SYS_ftruncate, fd, length));
}

namespace {

using namespace msgapi32_test;
using testing_support::scratch_dir;

using list = std::vector<std::string>;

void fill(void* area, const list& subjects) {
  for (const std::string& s : subjects) ASSERT_TRUE(put(area, make_header("A", "All", s), s, ""));
}

// A short account of a list of subjects for failure messages: the bases here can be long.
std::string summary(const std::optional<list>& subjects) {
  if (!subjects) return "no base";
  std::string out = std::to_string(subjects->size()) + " messages:";
  std::set<std::string> seen;
  for (std::size_t i = 0; i < subjects->size(); ++i) {
    const std::string& s = (*subjects)[i];
    if (i < 4 || i + 2 >= subjects->size()) out += " " + s;
    if (i == 4 && subjects->size() > 6) out += " ...";
    if (!seen.insert(s).second) out += " [" + s + " twice]";
  }
  return out;
}

void copy_base(const std::string& from, const std::string& to) {
  for (const char* ext : {".sqd", ".sqi", ".sql"}) {
    if (std::filesystem::exists(from + ext)) {
      std::filesystem::copy_file(from + ext, to + ext);
    }
  }
}

list numbered(int n) {
  list out;
  for (int i = 1; i <= n; ++i) out.push_back("m" + std::to_string(i));
  return out;
}

list without(list l, std::size_t number) {
  l.erase(l.begin() + static_cast<std::ptrdiff_t>(number - 1));
  return l;
}

list with(list l, const std::string& s) {
  l.push_back(s);
  return l;
}

struct change_case {
  std::string name;
  std::function<void(const std::string&)> build;  // the base before the change
  std::function<bool(const std::string&)> change;
  std::optional<list> before;  // nullopt: no base
  list after;
};

// Where the base's frames lie. Across sectors: every frame after the first starts 5 bytes before
// a 512-byte boundary, so that its header straddles the boundary and a torn write of its forward
// link lands the low byte alone (each frame takes 512 bytes; the first pads the way).
enum class layout { plain, across_sectors };

constexpr std::size_t kPadToSector = 497;      // 256 + 28 + 238 + 497 = 1019 = 1024 - 5
constexpr std::size_t kSectorSizedText = 246;  // 28 + 238 + 246 = 512

void put_sized(void* area, const std::string& subject, std::size_t text_size) {
  std::string text = subject;
  text.resize(std::max(text.size(), text_size), '.');
  ASSERT_TRUE(put(area, make_header("A", "All", subject), text, ""));
}

void build_base(const std::string& path, const list& subjects, bool free_frame,
                layout where = layout::plain) {
  area a(path, AREA_MODE_CREATE);
  ASSERT_TRUE(a);
  if (where == layout::plain) {
    if (free_frame) {
      fill(a.get(), {"gone"});
      ASSERT_EQ(a.fn().msg_kill(a.get(), 1), 0);
    }
    fill(a.get(), subjects);
    return;
  }
  bool first = true;
  if (free_frame) {
    // Two free frames; the tail, whose forward link the next kill writes, straddles.
    put_sized(a.get(), "pad", kPadToSector);
    put_sized(a.get(), "gone", kSectorSizedText);
    ASSERT_EQ(a.fn().msg_kill(a.get(), 1), 0);
    ASSERT_EQ(a.fn().msg_kill(a.get(), 1), 0);
    first = false;
  }
  for (const std::string& s : subjects) {
    put_sized(a.get(), s, first ? kPadToSector : kSectorSizedText);
    first = false;
  }
}

bool kill_one(const std::string& path, std::int32_t number) {
  area a(path, AREA_MODE_OPEN);
  const bool killed = a && a.fn().msg_kill(a.get(), number) == 0;
  closing = true;
  return killed;
}

bool append_one(const std::string& path, const std::string& subject, std::size_t text_size = 0) {
  area a(path, AREA_MODE_OPEN);
  std::string text = subject;
  text.resize(std::max(text.size(), text_size), '.');
  const bool appended = a && put(a.get(), make_header("A", "All", subject), text, "\x01X");
  closing = true;
  return appended;
}

bool create_anew(const std::string& path) {
  void* handle = area_open(path.c_str(), AREA_MODE_CREATE, AREA_TYPE_SQUISH);
  return handle != nullptr && table(handle).area_close(handle) == 0;
}

std::vector<change_case> change_cases() {
  std::vector<change_case> cases;
  const list three = {"one", "two", "three"};
  for (const layout where : {layout::plain, layout::across_sectors}) {
    for (const bool free_frame : {false, true}) {
      const std::string on = std::string(free_frame ? " (a free frame)" : "") +
                             (where == layout::across_sectors ? " (across sectors)" : "");
      cases.push_back({"append" + on,
                       [=](const std::string& p) {
                         build_base(p, {"one", "two"}, free_frame, where);
                       },
                       [](const std::string& p) { return append_one(p, "three"); },
                       list{"one", "two"}, three});
      for (std::int32_t victim : {1, 2, 3}) {
        cases.push_back({"kill " + std::to_string(victim) + on,
                         [=](const std::string& p) { build_base(p, three, free_frame, where); },
                         [=](const std::string& p) { return kill_one(p, victim); }, three,
                         without(three, static_cast<std::size_t>(victim))});
      }
    }
  }
  cases.push_back(
      {"append to an empty base", [](const std::string& p) { build_base(p, {}, false); },
       [](const std::string& p) { return append_one(p, "three"); }, list{}, list{"three"}});
  cases.push_back({"append a large message",
                   [](const std::string& p) {
                     build_base(p, {"one", "two"}, true);
                   },
                   [](const std::string& p) { return append_one(p, "three", 70'000); },
                   list{"one", "two"}, three});
  // A torn link and a torn frame header that read as damage: the link of the frame before the
  // victim, rewritten to pass over it, lands its low half alone (the victim's successor lies 100
  // bytes past 64 KiB, so the link reads 100), and freeing the victim lands its header up to
  // msg_length, not its type.
  const list four = {"a", "b", "c", "d"};
  cases.push_back({"kill 3 of 4 (torn writes that read as damage)",
                   [=](const std::string& p) {
                     area a(p, AREA_MODE_CREATE);
                     ASSERT_TRUE(a);
                     put_sized(a.get(), "a", 496);     // b at 1018: its next link at 1022
                     put_sized(a.get(), "b", 232);     // c at 1516 = 1536 - 20
                     put_sized(a.get(), "c", 63'854);  // d at 65636 = 0x10064
                     put_sized(a.get(), "d", 0);
                   },
                   [](const std::string& p) { return kill_one(p, 3); }, four, without(four, 3)});
  // More records behind the victim than one write of the index move takes. The writes tear
  // inside a record (512 is no multiple of 12): behind a victim at the front, and behind one whose
  // predecessor stays, where the second write lands 42 records before it tears.
  const list many = numbered(6003);
  for (const std::int32_t victim : {1, 2}) {
    cases.push_back({"kill " + std::to_string(victim) + " of 6003",
                     [=](const std::string& p) { build_base(p, many, true); },
                     [=](const std::string& p) { return kill_one(p, victim); }, many,
                     without(many, static_cast<std::size_t>(victim))});
  }
  cases.push_back({"create over a base", [=](const std::string& p) { build_base(p, three, true); },
                   create_anew, three, list{}});
  cases.push_back(
      {"create where there is none", [](const std::string&) {}, create_anew, std::nullopt, list{}});
  return cases;
}

TEST(CrashSafety, EveryCutChangeLeavesTheOldOrTheNewBase) {
  const char* const fault_names[] = {"crash", "EIO", "disk full", "torn write"};
  for (const change_case& c : change_cases()) {
    scratch_dir originals;
    const std::string original = originals / "area";
    c.build(original);
    for (const fault kind : {fault::crash, fault::eio, fault::disk_full, fault::torn}) {
      for (int cut = 0;; ++cut) {
        SCOPED_TRACE(testing::Message() << c.name << ", " << fault_names[static_cast<int>(kind)]
                                        << " at write " << cut);
        scratch_dir dir;
        const std::string path = dir / "area";
        copy_base(original, path);
        arm(cut, kind);
        const bool succeeded = c.change(path);
        disarm();
        const bool change_cut = fired && !fired_closing;
        if (change_cut) {
          EXPECT_FALSE(succeeded) << "the failed write was not reported";
        } else {
          ASSERT_TRUE(succeeded);
        }

        const auto seen = reopen(path);
        if (!change_cut) {
          ASSERT_EQ(seen, c.after) << summary(seen);
        } else {
          ASSERT_TRUE(seen == c.before || seen == c.after) << summary(seen);
        }
        // The next changes finish or tidy up whatever the cut left.
        {
          area a(path, AREA_MODE_OPEN_OR_CREATE);
          ASSERT_TRUE(a);
          ASSERT_TRUE(put(a.get(), make_header("A", "All", "next"), "next", ""));
          ASSERT_EQ(a.fn().msg_kill(a.get(), 1), 0) << "a later kill refuses";
        }
        const list expected = without(with(seen.value_or(list{}), "next"), 1);
        const auto later = reopen(path);
        ASSERT_EQ(later, expected) << summary(later);
        expect_sound_chains(path);
        EXPECT_EQ(testing_support::check_squish_area(path), "");
        if (!fired) break;
      }
    }
  }
}

}  // namespace
