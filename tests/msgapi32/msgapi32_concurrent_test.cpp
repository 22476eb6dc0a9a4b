// Another process at work on the same base: readers, which take no lock, never refuse an area or
// return part of a message because a writer is between two of its writes, and the states another
// writer leaves when it stops between them read as the base before its change and are tidied up
// by our next change.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "msgapi32_fixture.h"

namespace {

using namespace msgapi32_test;
using testing_support::scratch_dir;

using list = std::vector<std::string>;
using bytes = std::vector<unsigned char>;

void set32(bytes& b, std::size_t at, std::uint32_t v) { coding::encode_fixed32(&b[at], v); }

// Message i: its texts differ in length and content, so a message read in part shows.
std::string text_of(int i) {
  std::string text;
  for (int k = 0; k < 1 + (i * 37) % 1500; ++k) text += static_cast<char>('a' + (i + k) % 26);
  return text;
}
std::string ctrl_of(int i) { return "\x01ID: " + std::to_string(i); }

TEST(ConcurrentAccess, ReadersNeverRefuseOrTearWhileAnotherProcessAppends) {
  constexpr int kAppends = 2000;
  scratch_dir dir;
  const std::string path = dir / "area";
  { area a(path, AREA_MODE_CREATE); }
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The module's cycle for each staged copy: open the area, append, close.
    for (int i = 0; i < kAppends; ++i) {
      void* a = area_open(path.c_str(), AREA_MODE_OPEN_OR_CREATE, AREA_TYPE_SQUISH);
      const std::string s = std::to_string(i);
      if (a == nullptr || !put(a, make_header("A", "All", s), text_of(i), ctrl_of(i)) ||
          table(a).area_close(a) != 0) {
        ::_exit(1);
      }
    }
    ::_exit(0);
  }
  // Open, then read the newest messages and the first, until the writer is done.
  int status = 0;
  int rounds = 0;
  std::int32_t last_count = 0;
  while (::waitpid(child, &status, WNOHANG) == 0) {
    ++rounds;
    area a(path, AREA_MODE_OPEN);
    ASSERT_TRUE(a) << "refused while another process appends, round " << rounds;
    const std::int32_t n = count(a.get());
    ASSERT_GE(n, last_count);
    last_count = n;
    for (std::int32_t number : {1, n - 1, n}) {
      if (number < 1 || number > n) continue;
      const auto m = get(a.get(), number);
      ASSERT_TRUE(m) << "message " << number << " of " << n;
      EXPECT_EQ(subject_of(*m), std::to_string(number - 1));
      EXPECT_EQ(m->text, text_of(number - 1)) << "message " << number;
      EXPECT_EQ(m->ctrl, ctrl_of(number - 1)) << "message " << number;
    }
  }
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the writer failed";
  const auto all = reopen(path);
  ASSERT_TRUE(all);
  ASSERT_EQ(all->size(), std::size_t{kAppends});
  for (int i = 0; i < kAppends; ++i) ASSERT_EQ((*all)[i], std::to_string(i));
  expect_sound_chains(path);
}

// A base of three messages made by this library, to be patched into what another writer left.
struct base_files {
  bytes sqd, sqi;
  std::uint32_t frame(int number) const { return u32(sqi, 12 * (number - 1)); }
};

struct left_state {
  const char* name;
  void (*apply)(base_files&);
  list readable;  // what readers see before our next change
};

// Another writer's append in the documented order, stopped after the new frame and the old last
// frame's link to it (and its index record), before its header: a frame beyond end_frame that
// the chain's last frame links to already.
void foreign_append(base_files& f, bool index_record) {
  const std::uint32_t last = f.frame(3);
  const std::uint32_t at = u32(f.sqd, 120);  // end_frame
  ASSERT_EQ(at, f.sqd.size());
  bytes frame(f.sqd.begin() + last, f.sqd.end());  // the last message as a template
  set32(frame, 4, 0);
  set32(frame, 8, last);
  std::memcpy(&frame[28 + 76], "foreign", 8);  // subject
  set32(frame, 28 + 214, u32(f.sqd, 20));      // umsgid: the header's uid
  f.sqd.insert(f.sqd.end(), frame.begin(), frame.end());
  set32(f.sqd, last + 4, at);
  if (index_record) {
    bytes record(f.sqi.end() - 12, f.sqi.end());
    set32(record, 0, at);
    set32(record, 4, u32(f.sqd, 20));
    f.sqi.insert(f.sqi.end(), record.begin(), record.end());
  }
}

const left_state kLeftStates[] = {
    {"an append stopped between its link and its index record",
     [](base_files& f) { foreign_append(f, false); },
     {"one", "two", "three"}},
    {"an append stopped before its header",
     [](base_files& f) { foreign_append(f, true); },
     {"one", "two", "three"}},
    // Earlier versions of this library moved the index down before recording a kill: a kill of
    // message 1 stopped before its header leaves the last record doubled under the old count.
    {"a kill stopped after its index move",
     [](base_files& f) {
       set32(f.sqd, f.frame(2) + 8, 0);
       f.sqi.erase(f.sqi.begin(), f.sqi.begin() + 12);
       f.sqi.insert(f.sqi.end(), f.sqi.end() - 12, f.sqi.end());
     },
     {"two", "three"}},
};

TEST(ConcurrentAccess, StatesAnotherWriterLeavesReadAsBeforeAndAreTidiedUp) {
  for (const left_state& s : kLeftStates) {
    SCOPED_TRACE(s.name);
    scratch_dir dir;
    const std::string path = dir / "area";
    {
      area a(path, AREA_MODE_CREATE);
      for (const char* subj : {"one", "two", "three"}) {
        ASSERT_TRUE(put(a.get(), make_header("A", "All", subj), subj, "\x01X"));
      }
    }
    base_files files{read_bytes(path + ".sqd"), read_bytes(path + ".sqi")};
    s.apply(files);
    write_bytes(path + ".sqd", files.sqd);
    write_bytes(path + ".sqi", files.sqi);

    EXPECT_EQ(reopen(path), s.readable);
    {
      area a(path, AREA_MODE_OPEN);
      ASSERT_TRUE(a);
      ASSERT_TRUE(put(a.get(), make_header("A", "All", "ours"), "ours", ""));
    }
    list expected = s.readable;
    expected.push_back("ours");
    EXPECT_EQ(reopen(path), expected);
    expect_sound_chains(path);
  }
}

}  // namespace
