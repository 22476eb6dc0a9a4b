// The one-pass search for many three-byte pieces finds exactly what looking at every place of
// the text finds, whichever way it passes over the text: vector filter or hashed table.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "text/trigram_scan.h"

namespace {

using kelvor::trigram_scan;

// Folds the 26 ASCII capitals and leaves other bytes alone, independent of the locale, unlike
// tolower.
unsigned char fold(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

// Packs three folded bytes into the low 24 bits, the first one highest: "abc" and "ABC" both give
// 0x616263. All three bytes must be readable.
std::uint32_t piece(const unsigned char* at) {
  return (std::uint32_t{fold(at[0])} << 16) | (std::uint32_t{fold(at[1])} << 8) | fold(at[2]);
}

// The view must hold at least three bytes; its length is not checked, and bytes behind the third
// are ignored.
std::uint32_t piece(std::string_view three) {
  return piece(reinterpret_cast<const unsigned char*>(three.data()));
}

// Every place, looked at one by one: the number of the first piece equal to it.
std::vector<std::uint32_t> expected(const std::vector<std::uint32_t>& pieces,
                                    std::string_view text) {
  std::vector<std::uint32_t> out;
  // Adding 3 on the left avoids an unsigned underflow: a text of two bytes has no place to look
  // at, whereas size() - 3 would wrap around.
  for (std::size_t i = 0; i + 3 <= text.size(); ++i) {
    const std::uint32_t here = piece(reinterpret_cast<const unsigned char*>(text.data()) + i);
    for (std::size_t k = 0; k < pieces.size(); ++k) {
      // Unpacks the number so that it passes through the same folding as the text.
      const unsigned char b[3] = {static_cast<unsigned char>(pieces[k] >> 16),
                                  static_cast<unsigned char>(pieces[k] >> 8),
                                  static_cast<unsigned char>(pieces[k])};
      if (piece(b) == here) {
        out.push_back(static_cast<std::uint32_t>(k));
        // Stops at the first match, so a piece given twice reports its lower number and a place
        // yields at most one entry.
        break;
      }
    }
  }
  return out;
}

std::vector<std::uint32_t> found(const trigram_scan& scan, std::string_view text) {
  // The marker in front shows that scan appends to the vector instead of clearing it; it is
  // removed before the comparison.
  std::vector<std::uint32_t> out = {7777};  // what was there before stays
  scan.scan(text, out);
  EXPECT_EQ(out.front(), 7777u);
  out.erase(out.begin());
  return out;
}

// Each way as on this processor, and as on one without AVX2.
struct manner {
  // The way asked for. The scan may settle on another one, which chosen() tells.
  trigram_scan::way way;
  bool wide;
  const char* name;
};
const manner all_ways[] = {{trigram_scan::way::vector, true, "vector"},
                           {trigram_scan::way::vector, false, "vector, no AVX2"},
                           {trigram_scan::way::table, true, "table"},
                           {trigram_scan::way::table, false, "table, no AVX2"}};

TEST(TrigramScan, FindsEveryPlaceOfEveryPieceInEveryWay) {
  struct example {
    const char* what;
    std::vector<std::string> pieces;
    std::string text;
  };
  // 134 bytes with the piece at places 100 and 131. The second is the last place where three bytes
  // fit, so a pass that leaves out the tail of the text would miss it.
  const std::string long_text = std::string(100, 'x') + "Sale" + std::string(27, '.') + "SAL";
  const example examples[] = {
      {"shorter than a piece", {"abc"}, "ab"},
      {"exactly a piece, other case", {"abc"}, "ABC"},
      {"pieces given in capitals are folded", {"ABC"}, "xabcx"},
      {"a piece at the very end of a long text", {"sal"}, long_text},
      {"overlapping places", {"aaa"}, std::string(40, 'a')},
      {"a piece given twice keeps its first number", {"xyz", "qqq", "XYZ"}, "..xyz..XyZ"},
      {"bytes above 0x7F are not folded", {"\xe4\xc4z"}, "\xe4\xc4Z \xc4\xe4z \xe4\xe4z \xe4\xc4z"},
      {"blanks and signs", {" 12", "9/1"}, "SEEN-BY: 5000/12 999/1 12"},
      {"only letters A-Z fold", {"[\\]"}, "{|}[\\]"},
  };
  for (const example& e : examples) {
    std::vector<std::uint32_t> pieces;
    for (const std::string& p : e.pieces) pieces.push_back(piece(p));
    for (const manner& m : all_ways) {
      const trigram_scan scan(pieces, m.way, m.wide);
      EXPECT_EQ(found(scan, e.text), expected(pieces, e.text)) << e.what << " (" << m.name << ")";
    }
  }
}

TEST(TrigramScan, AgreesWithLookingAtEveryPlaceOnRandomPiecesAndTexts) {
  // The fixed seed gives the same pieces and texts on each run, so a reported round can be
  // repeated.
  std::mt19937 random(20261217);
  // A small alphabet, so that pieces occur; both cases, a blank, a digit, and high bytes, one
  // of them a capital with its top bit set.
  const std::string alphabet = "aAbBcC 1\xe9\xc1";
  const auto text_of = [&](std::size_t length) {
    std::string t;
    for (std::size_t i = 0; i < length; ++i) t += alphabet[random() % alphabet.size()];
    return t;
  };
  const std::size_t capacity = trigram_scan::vector_capacity();
  for (int round = 0; round < 3000; ++round) {
    // Every third round draws up to 300 pieces, the others up to the vector capacity. The lower
    // bound of 8 keeps the modulo below from dividing by zero where the capacity is 0.
    const std::size_t most = round % 3 == 0 ? 300 : std::max<std::size_t>(capacity, 8);
    const std::size_t count = 1 + random() % most;
    std::vector<std::uint32_t> pieces;
    for (std::size_t k = 0; k < count; ++k) pieces.push_back(piece(text_of(3)));
    // Every tenth text has 2000 to 2199 bytes. The others have 0 to 119, which includes empty
    // texts and texts shorter than a piece.
    const std::size_t length = round % 10 == 0 ? 2000 + random() % 200 : random() % 120;
    const std::string text = text_of(length);
    const std::vector<std::uint32_t> want = expected(pieces, text);
    for (const manner& m : all_ways) {
      const trigram_scan scan(pieces, m.way, m.wide);
      // Fatal, so the first disagreement ends the test instead of being repeated over up to 12000
      // comparisons.
      ASSERT_EQ(found(scan, text), want)
          << "round " << round << ", " << count << " pieces, text of " << length << " bytes, "
          << m.name << (scan.chosen() == trigram_scan::way::vector ? "" : " (as table)");
    }
  }
}

TEST(TrigramScan, TakesTheVectorWayOnlyForSetsItCanFilter) {
  const std::size_t capacity = trigram_scan::vector_capacity();
  std::vector<std::uint32_t> pieces;
  // One piece more than the vector way can hold; the pieces are distinct, so dropping duplicates
  // could not make them fit.
  for (std::uint32_t k = 0; k < capacity + 1; ++k) pieces.push_back(0x616100 + k);
  const trigram_scan over(pieces, trigram_scan::way::vector);
  // Asking for the vector way is a wish: a set that is too large falls back to the table.
  EXPECT_EQ(over.chosen(), trigram_scan::way::table);
  pieces.resize(capacity);
  const trigram_scan within(pieces);
  // A capacity of 0 means that there is no vector way here, so the table is expected then.
  EXPECT_EQ(within.chosen(), capacity > 0 ? trigram_scan::way::vector : trigram_scan::way::table);
  EXPECT_TRUE(trigram_scan().empty());
  // A scan built without pieces can be used as it is and finds nothing.
  EXPECT_EQ(found(trigram_scan(), "abc"), std::vector<std::uint32_t>{});
}

}  // namespace
