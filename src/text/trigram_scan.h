// Which of a set of three-byte pieces occur in a text, in one pass, letters A-Z matching without
// case as the matchers fold them. Two ways of passing over the text, chosen when the set is
// made:
// - a few dozen pieces: a vector filter looks at many places at once, each piece's three bytes
//   split into halves looked up in small tables (one table bit per group of similar pieces),
//   and only places where a group's three bytes all fit are checked exactly;
// - larger sets: a table of one bit per hashed piece, looked up at every place of the text,
//   and only places whose bit is set are checked exactly.
// Either way the exact check decides; the filters only skip places that hold no piece.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "text/match.h"

namespace kelvor {

class trigram_scan {
 public:
  enum class way { automatic, vector, table };

  // How many pieces the vector way takes on this processor; 0 where it has no vector way.
  [[nodiscard]] static std::size_t vector_capacity();

  // The folded piece of the three bytes at `at`.
  [[nodiscard]] static std::uint32_t piece_at(const unsigned char* at) {
    return (std::uint32_t{fold_byte(at[0])} << 16) | (std::uint32_t{fold_byte(at[1])} << 8) |
           fold_byte(at[2]);
  }

  trigram_scan() = default;  // the empty set
  // A piece is (b0 << 16) | (b1 << 8) | b2; letters are folded here. A piece given twice
  // counts once, under its first number. `way::vector` beyond the capacity is taken as table.
  // Without `wide`, the search does what it does on a processor without AVX2 (for tests).
  explicit trigram_scan(std::span<const std::uint32_t> pieces, way w = way::automatic,
                        bool wide = true);

  // Appends, for every place of the text where a piece begins, the piece's number: its first
  // position in `pieces`. A piece met at two places is appended twice.
  void scan(std::string_view text, std::vector<std::uint32_t>& found) const;

  [[nodiscard]] way chosen() const { return way_; }
  [[nodiscard]] bool empty() const { return count_ == 0; }

 private:
  [[nodiscard]] std::uint32_t slot_of(std::uint32_t piece) const {
    return (piece * 0x85EBCA6Bu) >> shift_;
  }
  [[nodiscard]] std::uint32_t lookup(std::uint32_t piece) const;
  void scan_table(const unsigned char* p, std::size_t n, std::vector<std::uint32_t>& found) const;
  void scan_vector(const unsigned char* p, std::size_t n, std::vector<std::uint32_t>& found) const;

  static constexpr std::uint32_t no_key = 0xFFFFFFFFu;
  // The exact check: an open-addressed table of the pieces.
  std::vector<std::uint32_t> keys_, numbers_;  // slot -> piece, its number
  std::uint32_t mask_ = 0, shift_ = 31, count_ = 0;
  way way_ = way::table;
  std::vector<std::uint64_t> bits_;  // the table way: hashed piece -> may be one
  // The vector way: per byte of a piece, the tables of its low and of its high half.
  std::array<std::array<unsigned char, 16>, 6> halves_{};
  bool wide_ = false;  // AVX2: 32 places at a time (vector) or 8 (table) rather than 16 or 1
};

}  // namespace kelvor
