// The pieces of a claimed toss that the end-to-end tests cannot single out: the packet hash that
// tells two packets of one name apart, the progress file's identity of a packet longer than one
// read, and the claim names read back.
#include "toss_progress.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "coding.h"
#include "packet_claim.h"
#include "support/files.h"
#include "support/paths.h"

namespace {

TEST(PacketHash, EveryByteAndTheSizeCount) {
  for (const std::size_t size : {1u, 7u, 8u, 9u, 63u, 64u, 65u}) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 37 + 11);
    const std::uint64_t whole = tosser::packet_hash(bytes);
    for (std::size_t i = 0; i < size; ++i) {
      std::string changed = bytes;
      changed[i] = static_cast<char>(changed[i] ^ 0x01);
      EXPECT_NE(tosser::packet_hash(changed), whole) << "byte " << i << " of " << size;
    }
    EXPECT_NE(tosser::packet_hash(bytes + '\0'), whole) << size;
  }
}

// The packet is hashed a piece at a time; the identity must be that of all of it.
TEST(TossProgress, IdentityIsOfTheWholePacket) {
  testing_support::scratch_dir dir;
  std::string bytes(200 * 1024 + 5, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i % 251);
  const std::string packet = dir / "00000001.pkt.claimed";
  testing_support::write_file(packet, bytes);
  {
    tosser::toss_progress progress;
    std::vector<tosser::toss_progress::set_aside> set_asides;
    std::string error;
    ASSERT_TRUE(progress.open(packet, dir / "00000001.pkt", true, set_asides, error)) << error;
    EXPECT_TRUE(set_asides.empty());
  }
  const std::vector<unsigned char> file =
      testing_support::read_bytes(tosser::toss_progress::path_for(packet));
  ASSERT_GE(file.size(), 24u);
  const auto u64 = [&](std::size_t at) {
    return coding::decode_fixed32(file.data() + at) |
           static_cast<std::uint64_t>(coding::decode_fixed32(file.data() + at + 4)) << 32;
  };
  EXPECT_EQ(u64(8), bytes.size());
  EXPECT_EQ(u64(16), tosser::packet_hash(bytes));
}

TEST(ClaimNames, ReadBackAsWritten) {
  struct row {
    std::string path;
    bool claim;
    std::string original;
    unsigned number;
  };
  const row rows[] = {
      {"in/00000001.pkt.claimed", true, "in/00000001.pkt", 0},
      {"in/00000001.pkt.1.claimed", true, "in/00000001.pkt", 1},
      {"in/00000001.pkt.999.claimed", true, "in/00000001.pkt", 999},
      {"in/00000001.pkt.1000.claimed", true, "in/00000001.pkt.1000", 0},  // past the last
      {"in/00000001.pkt.01.claimed", true, "in/00000001.pkt.01", 0},      // never written so
      {"in/00000001.pkt", false, "", 0},
      {"in/.claimed", false, "", 0},
      {"in/00000001.pkt.claimed.progress", false, "", 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.path);
    const auto parts = tosser::parse_claim(r.path);
    ASSERT_EQ(parts.has_value(), r.claim);
    if (!parts) continue;
    EXPECT_EQ(parts->original, r.original);
    EXPECT_EQ(parts->number, r.number);
    EXPECT_EQ(tosser::claim_path(parts->original, parts->number), r.path);
  }
}

}  // namespace
