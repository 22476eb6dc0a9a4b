// The tail of a run that went well: the statistic with its singular and plural lines, the end
// banner, and the notice buffer released.
#include <gtest/gtest.h>

#include <string>

#include "toss_fixture.h"

namespace testing_support {
namespace {

const std::string kEndBanner = "\nKelvor V1.0 beta#2 terminated normaly.\n";

class TermStatistic : public module_test {};

TEST_F(TermStatistic, PrintsEveryCounterInItsNumber) {
  // Zero takes the plural and only 1 the singular, for each line by itself. The row with 5
  // processed messages mixes both: "1 message moved" beside "0 messages killed". With nothing
  // processed the statistic is left out altogether.
  struct {
    std::int32_t processed, moved, killed, copied, readdressed;
    std::string printed;
  } cases[] = {
      {0, 0, 0, 0, 0, kEndBanner},
      {5, 1, 0, 2, 0,
       "\nStatistic:\n\n1 message moved\n0 messages killed\n2 messages copied\n"
       "0 messages readdressed\n\n5 messages totaly processed\n" +
           kEndBanner},
      {1, 0, 0, 1, 0,
       "\nStatistic:\n\n0 messages moved\n0 messages killed\n1 message copied\n"
       "0 messages readdressed\n\n1 message totaly processed\n" +
           kEndBanner},
      {40, 1, 1, 1, 1,
       "\nStatistic:\n\n1 message moved\n1 message killed\n1 message copied\n"
       "1 message readdressed\n\n40 messages totaly processed\n" +
           kEndBanner},
      {120, 12, 30, 2, 7,
       "\nStatistic:\n\n12 messages moved\n30 messages killed\n2 messages copied\n"
       "7 messages readdressed\n\n120 messages totaly processed\n" +
           kEndBanner},
  };
  for (const auto& c : cases) {
    // Names the failing row by its processed count, which differs in every row.
    SCOPED_TRACE(c.processed);
    kelvor::run_state& s = kelvor::state();
    // Made anew for each row, because finishing the run releases it. Without this the null check
    // at the end of the loop would prove nothing from the second row on.
    s.notice_buffer = std::make_unique<char[]>(kelvor::notice_buffer_size);
    s.processed_count = c.processed;
    s.moved_count = c.moved;
    s.killed_count = c.killed;
    s.copied_count = c.copied;
    s.readdressed_count = c.readdressed;
    std::string out;
    EXPECT_EQ(finish(out), 0);
    EXPECT_EQ(out, c.printed);
    EXPECT_EQ(s.notice_buffer, nullptr);
  }
}

}  // namespace
}  // namespace testing_support
