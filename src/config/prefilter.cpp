#include "config/prefilter.h"

#include <algorithm>
#include <array>
#include <string>

namespace kelvor {
namespace {

constexpr std::size_t trigram_bits = std::size_t{1} << 18;
constexpr std::size_t name_width = 64;  // longer name prefixes are cut; names are shorter

struct fold_table {
  std::array<unsigned char, 256> to{};
  constexpr fold_table() {
    for (unsigned c = 0; c < 256; ++c) {
      to[c] = static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    }
  }
};
constexpr fold_table folding;

unsigned char fold(char c) { return folding.to[static_cast<unsigned char>(c)]; }

std::uint32_t bit_of(std::uint32_t trigram) {
  return static_cast<std::uint32_t>((trigram * 0x9E3779B1u) >> (32 - 18));
}

std::uint64_t prefix_hash_step(std::uint64_t h, unsigned char c) {
  return (h ^ c) * 0x100000001B3ULL;
}
constexpr std::uint64_t prefix_hash_start = 0xCBF29CE484222325ULL;

// The letters of a start-matched pattern before its first wildcard.
std::string_view literal_prefix(std::string_view pattern) {
  return pattern.substr(0, std::min(pattern.find_first_of("*?"), name_width));
}

// How unusual a byte is in mail: blanks and the common letters least, digits and signs most.
int rarity(unsigned char c) {
  static constexpr std::string_view by_frequency = " etaoinshrdlcumwfgypbvkjxqz";
  const std::size_t at = by_frequency.find(static_cast<char>(c));
  if (at != std::string_view::npos) return static_cast<int>(at);
  return c >= '0' && c <= '9' ? 22 : 18;
}

// The distinct three-byte pieces, folded, of a search pattern that any match must hold: those
// of its runs without '*' or '?'.
std::vector<std::uint32_t> required_trigrams(std::string_view pattern) {
  std::vector<std::uint32_t> out;
  std::size_t run = 0;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    run = pattern[i] == '*' || pattern[i] == '?' ? 0 : run + 1;
    if (run < 3) continue;
    const std::uint32_t trigram = (std::uint32_t{fold(pattern[i - 2])} << 16) |
                                  (std::uint32_t{fold(pattern[i - 1])} << 8) | fold(pattern[i]);
    if (std::find(out.begin(), out.end(), trigram) == out.end()) out.push_back(trigram);
  }
  return out;
}

int trigram_rarity(std::uint32_t t) {
  return rarity(static_cast<unsigned char>(t >> 16)) + rarity(static_cast<unsigned char>(t >> 8)) +
         rarity(static_cast<unsigned char>(t));
}

constexpr std::size_t trigrams_per_pattern = 3;

// The per-message scratch of one thread: the anchors this message holds, and the rules whose
// rarest anchor it holds.
struct scratch {
  std::uint32_t epoch = 0;
  std::vector<std::uint32_t> present;  // anchor -> epoch when last found
  std::vector<std::uint32_t> waiting, hits;
};

thread_local scratch work;

using trigram_list = std::vector<std::uint32_t>;

}  // namespace

std::uint32_t rule_prefilter::name_anchor(name_anchors& index, std::string_view prefix) {
  std::uint64_t h = prefix_hash_start;
  for (char c : prefix) h = prefix_hash_step(h, fold(c));
  index.lengths |= std::uint64_t{1} << (prefix.size() - 1);
  const auto [at, added] = index.by_prefix.try_emplace(h, anchors_.size());
  if (added) anchors_.emplace_back();
  return at->second;
}

std::uint32_t rule_prefilter::trigram_anchor(trigram_anchors& index, std::uint32_t trigram) {
  if (index.bits.empty()) index.bits.assign(trigram_bits / 64, 0);
  const std::uint32_t bit = bit_of(trigram);
  index.bits[bit / 64] |= std::uint64_t{1} << (bit % 64);
  const auto [at, added] = index.by_trigram.try_emplace(trigram, anchors_.size());
  if (added) anchors_.emplace_back();
  return at->second;
}

rule_prefilter::rule_prefilter(const configuration& cfg) {
  const std::vector<const kstruct*>& rules = cfg.candidates.rules;
  const auto n = static_cast<std::uint32_t>(rules.size());
  needs_.resize(n);
  const auto text = [](const std::optional<std::string>& p) {
    return p ? std::string_view(*p) : std::string_view();
  };
  // Every pattern's pieces, and how many patterns of its field share each.
  std::vector<trigram_list> subj(n), body(n), msgid(n);
  std::unordered_map<std::uint32_t, std::uint32_t> subj_shared, body_shared;
  for (std::uint32_t r = 0; r < n; ++r) {
    const kstruct& rule = *rules[r];
    if ((rule.filters & filter_subj) != 0) subj[r] = required_trigrams(text(rule.subj));
    if ((rule.filters & filter_body) != 0) body[r] = required_trigrams(text(rule.body));
    // An echomail FROM address is searched as a MSGID line in the control information; in a
    // netmail area it is compared with the header instead, so it anchors only a rule that
    // watches no netmail area.
    const bool watches_netmail =
        std::any_of(rule.area_to_process.begin(), rule.area_to_process.end(),
                    [](const areanmes_struct* a) { return a->type == NETAREA; });
    if ((rule.filters & filter_from_name) != 0 && (rule.filters & filter_from_addr) != 0 &&
        !watches_netmail) {
      msgid[r] = required_trigrams("MSGID: " + std::string(text(rule.from_addr)));
    }
    for (std::uint32_t t : subj[r]) ++subj_shared[t];
    for (std::uint32_t t : body[r]) ++body_shared[t];
    for (std::uint32_t t : msgid[r]) ++body_shared[t];
  }
  // A pattern is anchored on the pieces that the fewest other patterns share (a piece every
  // rule has, "the" say, tells nothing), unusual bytes breaking ties.
  const auto least_shared = [](trigram_list pieces,
                               const std::unordered_map<std::uint32_t, std::uint32_t>& shared) {
    std::stable_sort(pieces.begin(), pieces.end(), [&](std::uint32_t a, std::uint32_t b) {
      const std::uint32_t sa = shared.at(a), sb = shared.at(b);
      return sa != sb ? sa < sb : trigram_rarity(a) > trigram_rarity(b);
    });
    if (pieces.size() > trigrams_per_pattern) pieces.resize(trigrams_per_pattern);
    return pieces;
  };
  for (std::uint32_t r = 0; r < n; ++r) {
    const kstruct& rule = *rules[r];
    std::vector<std::uint32_t>& needs = needs_[r];
    if ((rule.filters & filter_from_name) != 0) {
      if (const auto prefix = literal_prefix(text(rule.from_name)); !prefix.empty()) {
        needs.push_back(name_anchor(from_, prefix));
      }
    }
    if ((rule.filters & filter_to_name) != 0) {
      if (const auto prefix = literal_prefix(text(rule.to_name)); !prefix.empty()) {
        needs.push_back(name_anchor(to_, prefix));
      }
    }
    for (std::uint32_t t : least_shared(subj[r], subj_shared)) {
      needs.push_back(trigram_anchor(subj_, t));
    }
    for (std::uint32_t t : least_shared(body[r], body_shared)) {
      needs.push_back(trigram_anchor(body_, t));
    }
    for (std::uint32_t t : least_shared(msgid[r], body_shared)) {
      needs.push_back(trigram_anchor(body_, t));
    }
    std::sort(needs.begin(), needs.end());
    needs.erase(std::unique(needs.begin(), needs.end()), needs.end());
    for (std::uint32_t a : needs) ++anchors_[a].rules;
  }
  for (std::uint32_t r = 0; r < n; ++r) {
    const std::vector<std::uint32_t>& needs = needs_[r];
    if (needs.empty()) {
      always_.push_back(r);
      continue;
    }
    const std::uint32_t rarest = *std::min_element(
        needs.begin(), needs.end(),
        [&](std::uint32_t a, std::uint32_t b) { return anchors_[a].rules < anchors_[b].rules; });
    anchors_[rarest].waiting.push_back(r);
  }
}

void rule_prefilter::present(std::uint32_t anchor) const {
  if (work.present[anchor] == work.epoch) return;  // met again: nothing new
  work.present[anchor] = work.epoch;
  const std::vector<std::uint32_t>& waiting = anchors_[anchor].waiting;
  work.waiting.insert(work.waiting.end(), waiting.begin(), waiting.end());
}

void rule_prefilter::scan_name(const name_anchors& index, std::string_view name) const {
  if (index.lengths == 0) return;
  std::uint64_t h = prefix_hash_start;
  const std::size_t n = std::min(name.size(), name_width);
  for (std::size_t length = 1; length <= n; ++length) {
    h = prefix_hash_step(h, fold(name[length - 1]));
    if ((index.lengths >> (length - 1) & 1) == 0) continue;
    const auto hit = index.by_prefix.find(h);
    if (hit != index.by_prefix.end()) present(hit->second);
  }
}

void rule_prefilter::scan_text(const trigram_anchors& index, std::string_view text) const {
  if (index.bits.empty() || text.size() < 3) return;
  const std::uint64_t* const bits = index.bits.data();
  const auto* p = reinterpret_cast<const unsigned char*>(text.data()) + 2;
  const auto* const end = reinterpret_cast<const unsigned char*>(text.data()) + text.size();
  std::uint32_t trigram = (std::uint32_t{fold(text[0])} << 8) | fold(text[1]);
  for (;;) {
    // The tight part: most places of a text hold no anchor, and one bit says so.
    for (; p != end; ++p) {
      trigram = ((trigram << 8) | folding.to[*p]) & 0xFFFFFF;
      const std::uint32_t bit = bit_of(trigram);
      if ((bits[bit / 64] >> (bit % 64) & 1) != 0) break;
    }
    if (p == end) return;
    ++p;
    const std::uint32_t key = trigram;  // a copy: the loop's own stays in a register
    const auto hit = index.by_trigram.find(key);
    if (hit != index.by_trigram.end()) present(hit->second);
  }
}

const std::vector<std::uint32_t>& rule_prefilter::candidates(std::string_view from,
                                                             std::string_view to,
                                                             std::string_view subj,
                                                             const char* ctrl,
                                                             const char* text) const {
  if (work.present.size() < anchors_.size()) work.present.resize(anchors_.size());
  if (++work.epoch == 0) {
    // After four thousand million messages the stamps start over.
    std::fill(work.present.begin(), work.present.end(), 0);
    work.epoch = 1;
  }
  work.waiting.clear();
  work.hits.clear();
  scan_name(from_, from);
  scan_name(to_, to);
  scan_text(subj_, subj);
  scan_text(body_, ctrl != nullptr ? std::string_view(ctrl) : std::string_view());
  scan_text(body_, text != nullptr ? std::string_view(text) : std::string_view());
  for (const std::uint32_t rule : work.waiting) {
    const std::vector<std::uint32_t>& needs = needs_[rule];
    if (std::all_of(needs.begin(), needs.end(),
                    [](std::uint32_t a) { return work.present[a] == work.epoch; })) {
      work.hits.push_back(rule);
    }
  }
  work.hits.insert(work.hits.end(), always_.begin(), always_.end());
  std::sort(work.hits.begin(), work.hits.end());
  return work.hits;
}

void build_rule_prefilter(configuration& cfg) {
  cfg.prefilter = std::make_shared<const rule_prefilter>(cfg);
}

}  // namespace kelvor
