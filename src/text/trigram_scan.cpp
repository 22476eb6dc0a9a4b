#include "text/trigram_scan.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KELVOR_VECTOR_SCAN 1
#endif

namespace kelvor {
namespace {

using byte = unsigned char;

constexpr std::size_t groups = 8;          // one bit of a half table each
constexpr std::size_t vector_pieces = 48;  // more make the groups' tables let most places by
constexpr unsigned table_bits = 16;        // 8 KiB

constexpr std::uint32_t table_multiplier = 0x9E3779B1u;
std::uint32_t table_bit(std::uint32_t window) {
  return (window * table_multiplier) >> (32 - table_bits);
}

// The raw bytes that fold to `folded`: itself, and the capital of a small letter.
int spellings(byte folded, byte out[2]) {
  out[0] = folded;
  if (folded >= 'a' && folded <= 'z') {
    out[1] = static_cast<byte>(folded - ('a' - 'A'));
    return 2;
  }
  return 1;
}

enum class vector_kind { none, narrow, wide };

vector_kind vector_available() {
#if defined(KELVOR_VECTOR_SCAN)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2") != 0) return vector_kind::wide;
  if (__builtin_cpu_supports("ssse3") != 0) return vector_kind::narrow;
#endif
  return vector_kind::none;
}

// A filter's run over a text: `blocks(q, length)` appends the places of q[0, length) worth
// checking, a block at a time, and returns where the blocks it looked at end. The last short
// stretch is filtered from a copy padded with NULs to `padded` bytes, and places that lie beyond
// the text are dropped. The places go to the end of `found` first; the exact check, `number`,
// then puts the numbers of the pieces there in their stead (`none`: no piece there).
template <class Blocks, class Number>
void filter_then_check(const byte* p, std::size_t n, std::size_t padded, Blocks&& blocks,
                       Number&& number, std::uint32_t none, std::vector<std::uint32_t>& found) {
  const std::size_t first = found.size();
  const std::size_t done = blocks(p, n);
  if (done + 3 <= n) {
    std::array<byte, 64> last{};
    const std::size_t rest = n - done;
    std::memcpy(last.data(), p + done, rest);
    const std::size_t from = found.size();
    blocks(last.data(), padded);
    std::size_t kept = from;
    for (std::size_t j = from; j < found.size(); ++j) {
      if (found[j] + 3 <= rest) found[kept++] = static_cast<std::uint32_t>(found[j] + done);
    }
    found.resize(kept);
  }
  std::size_t kept = first;
  for (std::size_t j = first; j < found.size(); ++j) {
    const std::uint32_t piece = number(p + found[j]);
    if (piece != none) found[kept++] = piece;
  }
  found.resize(kept);
}

}  // namespace

std::size_t trigram_scan::vector_capacity() {
  static const std::size_t capacity = vector_available() != vector_kind::none ? vector_pieces : 0;
  return capacity;
}

trigram_scan::trigram_scan(std::span<const std::uint32_t> pieces, way w, bool wide) {
  std::uint32_t bits = 4;
  while ((std::size_t{1} << bits) < 2 * pieces.size()) ++bits;
  keys_.assign(std::size_t{1} << bits, no_key);
  numbers_.assign(keys_.size(), 0);
  mask_ = (std::uint32_t{1} << bits) - 1;
  shift_ = 32 - bits;
  std::vector<std::uint32_t> distinct;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const byte raw[3] = {static_cast<byte>(pieces[i] >> 16), static_cast<byte>(pieces[i] >> 8),
                         static_cast<byte>(pieces[i])};
    const std::uint32_t piece = piece_at(raw);
    std::uint32_t slot = slot_of(piece);
    while (keys_[slot] != no_key && keys_[slot] != piece) slot = (slot + 1) & mask_;
    if (keys_[slot] == piece) continue;
    keys_[slot] = piece;
    numbers_[slot] = static_cast<std::uint32_t>(i);
    distinct.push_back(piece);
  }
  count_ = static_cast<std::uint32_t>(distinct.size());

  const bool vector_fits = distinct.size() <= vector_capacity();
  way_ = (w == way::automatic || w == way::vector) && vector_fits ? way::vector : way::table;
  wide_ = wide && vector_available() == vector_kind::wide;
  if (way_ == way::table) {
    bits_.assign((std::size_t{1} << table_bits) / 64, 0);
    for (const std::uint32_t piece : distinct) {
      const std::uint32_t window = ((piece & 0xFF) << 16) | (piece & 0xFF00) | (piece >> 16);
      const std::uint32_t bit = table_bit(window);
      bits_[bit / 64] |= std::uint64_t{1} << (bit % 64);
    }
    return;
  }
  // Similar pieces share a group, so that a group's tables stay narrow.
  std::sort(distinct.begin(), distinct.end());
  for (std::size_t i = 0; i < distinct.size(); ++i) {
    const auto group_bit = static_cast<byte>(1u << (i * groups / distinct.size()));
    for (int k = 0; k < 3; ++k) {
      byte spelled[2];
      const int ns = spellings(static_cast<byte>(distinct[i] >> (16 - 8 * k)), spelled);
      for (int s = 0; s < ns; ++s) {
        halves_[2 * k][spelled[s] & 0x0F] |= group_bit;
        halves_[2 * k + 1][spelled[s] >> 4] |= group_bit;
      }
    }
  }
}

std::uint32_t trigram_scan::lookup(std::uint32_t piece) const {
  for (std::uint32_t slot = slot_of(piece);; slot = (slot + 1) & mask_) {
    if (keys_[slot] == piece) return numbers_[slot];
    if (keys_[slot] == no_key) return no_key;
  }
}

void trigram_scan::scan(std::string_view text, std::vector<std::uint32_t>& found) const {
  if (count_ == 0 || text.size() < 3) return;
  const auto* p = reinterpret_cast<const byte*>(text.data());
  if (way_ == way::vector) {
    scan_vector(p, text.size(), found);
  } else {
    scan_table(p, text.size(), found);
  }
}

#if defined(KELVOR_VECTOR_SCAN)
namespace {

// The table way eight places at a time: the folded pieces are hashed side by side and their
// table bits fetched together. Appends the places whose bit is set; returns where the places
// it looked at end.
__attribute__((target("avx2"))) std::size_t table_scan8(const byte* p, std::size_t n,
                                                        const std::uint64_t* bits,
                                                        std::vector<std::uint32_t>& places) {
  const auto* words = reinterpret_cast<const int*>(bits);  // 32 bits each, low half first
  const __m256i before_a = _mm256_set1_epi8('A' - 1), after_z = _mm256_set1_epi8('Z' + 1);
  const __m256i small = _mm256_set1_epi8(0x20);
  // Lane j of the windows holds bytes j, j + 1 and j + 2, low first, and a zero byte.
  const __m256i spread = _mm256_setr_epi8(0, 1, 2, -1, 1, 2, 3, -1, 2, 3, 4, -1, 3, 4, 5, -1,  //
                                          4, 5, 6, -1, 5, 6, 7, -1, 6, 7, 8, -1, 7, 8, 9, -1);
  const __m256i times = _mm256_set1_epi32(static_cast<int>(table_multiplier));
  const __m256i low5 = _mm256_set1_epi32(31);
  // The bits of a stretch of places are kept first and turned into places after it, so that
  // the loop calls nothing.
  constexpr std::size_t stretch = 256;
  std::array<std::uint8_t, stretch> hits;
  std::size_t i = 0;
  while (i + 16 <= n) {
    const std::size_t start = i;
    std::size_t k = 0;
    for (; k < stretch && i + 16 <= n; ++k, i += 8) {
      // The same sixteen bytes in both halves, for the byte shuffle works within each half.
      __m256i v =
          _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)));
      // Bytes above 0x7F compare as negative, so only 'A'-'Z' are capitals here.
      const __m256i capital =
          _mm256_and_si256(_mm256_cmpgt_epi8(v, before_a), _mm256_cmpgt_epi8(after_z, v));
      v = _mm256_or_si256(v, _mm256_and_si256(capital, small));
      const __m256i window = _mm256_shuffle_epi8(v, spread);
      const __m256i bit = _mm256_srli_epi32(_mm256_mullo_epi32(window, times), 32 - table_bits);
      const __m256i word = _mm256_i32gather_epi32(words, _mm256_srli_epi32(bit, 5), 4);
      // The bit itself to the top of its lane, where the mask takes it from.
      const __m256i top =
          _mm256_slli_epi32(_mm256_srlv_epi32(word, _mm256_and_si256(bit, low5)), 31);
      hits[k] = static_cast<std::uint8_t>(_mm256_movemask_ps(_mm256_castsi256_ps(top)));
    }
    // Byte j holds places start + 8 j .. start + 8 j + 7: read as little-endian words, bit b is
    // place start + b.
    std::fill(hits.begin() + static_cast<std::ptrdiff_t>(k), hits.end(), std::uint8_t{0});
    for (std::size_t w = 0; w < k; w += 8) {
      std::uint64_t h;
      std::memcpy(&h, hits.data() + w, 8);
      for (; h != 0; h &= h - 1) {
        places.push_back(static_cast<std::uint32_t>(start + 8 * w) +
                         static_cast<unsigned>(__builtin_ctzll(h)));
      }
    }
  }
  return i;
}

}  // namespace
#endif

void trigram_scan::scan_table(const byte* p, std::size_t n,
                              std::vector<std::uint32_t>& found) const {
  const std::uint64_t* const bits = bits_.data();
#if defined(KELVOR_VECTOR_SCAN)
  if (wide_) {
    filter_then_check(
        p, n, 24,
        [&](const byte* q, std::size_t length) { return table_scan8(q, length, bits, found); },
        [this](const byte* at) { return lookup(piece_at(at)); }, no_key, found);
    return;
  }
#endif
  const auto place = [&](std::uint32_t window) {  // bytes 0, 1, 2 from the low end, folded
    const std::uint32_t bit = table_bit(window);
    if ((bits[bit / 64] >> (bit % 64) & 1) == 0) return;
    const std::uint32_t number =
        lookup(((window & 0xFF) << 16) | (window & 0xFF00) | ((window >> 16) & 0xFF));
    if (number != no_key) found.push_back(number);
  };
  std::size_t i = 0;
  if constexpr (std::endian::native == std::endian::little) {
    // Eight bytes at a time, folded together; the six places whose pieces lie inside them are
    // looked up independently of one another.
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    for (; i + 8 <= n; i += 6) {
      std::uint64_t x;
      std::memcpy(&x, p + i, 8);
      const std::uint64_t low7 = x & (0x7F * ones);
      const std::uint64_t from_a = low7 + (0x80 - 'A') * ones;      // top bit: at least 'A'
      const std::uint64_t past_z = low7 + (0x80 - 'Z' - 1) * ones;  // top bit: beyond 'Z'
      x |= (from_a & ~past_z & ~x & (0x80 * ones)) >> 2;
      for (int j = 0; j < 6; ++j) place(static_cast<std::uint32_t>(x >> (8 * j)) & 0xFFFFFF);
    }
  }
  for (; i + 3 <= n; ++i) {
    place(fold_byte(p[i]) | (std::uint32_t{fold_byte(p[i + 1])} << 8) |
          (std::uint32_t{fold_byte(p[i + 2])} << 16));
  }
}

#if defined(KELVOR_VECTOR_SCAN)
namespace {

// Bit g of lane i: the byte at i may be byte k of a piece of group g, whose halves' tables are
// `low_table` and `high_table`.
__attribute__((target("ssse3"))) inline __m128i fits16(const byte* at, __m128i low_table,
                                                       __m128i high_table) {
  const __m128i halves = _mm_set1_epi8(0x0F);
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  const __m128i low = _mm_and_si128(v, halves);
  const __m128i high = _mm_and_si128(_mm_srli_epi16(v, 4), halves);
  return _mm_and_si128(_mm_shuffle_epi8(low_table, low), _mm_shuffle_epi8(high_table, high));
}

__attribute__((target("avx2"))) inline __m256i fits32(const byte* at, __m256i low_table,
                                                      __m256i high_table) {
  const __m256i halves = _mm256_set1_epi8(0x0F);
  const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
  const __m256i low = _mm256_and_si256(v, halves);
  const __m256i high = _mm256_and_si256(_mm256_srli_epi16(v, 4), halves);
  return _mm256_and_si256(_mm256_shuffle_epi8(low_table, low),
                          _mm256_shuffle_epi8(high_table, high));
}

// Appends the places of the text whose three bytes all fit some group; returns where the
// places it looked at end (the last short stretch is left to the caller).
__attribute__((target("avx2"))) std::size_t scan32(const byte* p, std::size_t n,
                                                   const std::array<std::array<byte, 16>, 6>& h,
                                                   std::vector<std::uint32_t>& places) {
  __m256i t[6];
  for (int k = 0; k < 6; ++k) {
    t[k] =
        _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(h[k].data())));
  }
  std::size_t i = 0;
  // A block covers the 32 pieces that begin at i .. i + 31; their last bytes end at i + 33.
  for (; i + 34 <= n; i += 32) {
    const __m256i all =
        _mm256_and_si256(_mm256_and_si256(fits32(p + i, t[0], t[1]), fits32(p + i + 1, t[2], t[3])),
                         fits32(p + i + 2, t[4], t[5]));
    auto hits = ~static_cast<std::uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(all, _mm256_setzero_si256())));
    while (hits != 0) {
      places.push_back(static_cast<std::uint32_t>(i) + static_cast<unsigned>(__builtin_ctz(hits)));
      hits &= hits - 1;
    }
  }
  return i;
}

__attribute__((target("ssse3"))) std::size_t scan16(const byte* p, std::size_t n,
                                                    const std::array<std::array<byte, 16>, 6>& h,
                                                    std::vector<std::uint32_t>& places) {
  __m128i t[6];
  for (int k = 0; k < 6; ++k) t[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h[k].data()));
  std::size_t i = 0;
  for (; i + 18 <= n; i += 16) {
    const __m128i all =
        _mm_and_si128(_mm_and_si128(fits16(p + i, t[0], t[1]), fits16(p + i + 1, t[2], t[3])),
                      fits16(p + i + 2, t[4], t[5]));
    auto hits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(all, _mm_setzero_si128())));
    hits = ~hits & 0xFFFFu;
    while (hits != 0) {
      places.push_back(static_cast<std::uint32_t>(i) + static_cast<unsigned>(__builtin_ctz(hits)));
      hits &= hits - 1;
    }
  }
  return i;
}

}  // namespace
#endif

void trigram_scan::scan_vector(const byte* p, std::size_t n,
                               std::vector<std::uint32_t>& found) const {
#if defined(KELVOR_VECTOR_SCAN)
  const auto blocks = [&](const byte* q, std::size_t length) {
    return wide_ ? scan32(q, length, halves_, found) : scan16(q, length, halves_, found);
  };
  filter_then_check(
      p, n, wide_ ? 34 : 18, blocks, [this](const byte* at) { return lookup(piece_at(at)); },
      no_key, found);
#else
  // The vector way is chosen only where the processor has it; were it not, every place.
  for (std::size_t i = 0; i + 3 <= n; ++i) {
    if (const std::uint32_t number = lookup(piece_at(p + i)); number != no_key) {
      found.push_back(number);
    }
  }
#endif
}

}  // namespace kelvor
