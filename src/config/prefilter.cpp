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

// The most unusual three bytes of a search pattern that any match must hold (from a run without
// '*' or '?'), as a folded trigram; 0 with no run of three.
struct trigram_choice {
  std::uint32_t trigram = 0;
  int score = -1;
};

trigram_choice best_trigram(std::string_view pattern) {
  trigram_choice best;
  std::size_t run = 0;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    run = pattern[i] == '*' || pattern[i] == '?' ? 0 : run + 1;
    if (run < 3) continue;
    const unsigned char a = fold(pattern[i - 2]), b = fold(pattern[i - 1]), c = fold(pattern[i]);
    const int score = rarity(a) + rarity(b) + rarity(c);
    if (score > best.score) best = {(std::uint32_t{a} << 16) | (std::uint32_t{b} << 8) | c, score};
  }
  return best;
}

// The per-message scratch of one thread: which anchors and rules this message has met.
struct scratch {
  std::uint32_t epoch = 0;
  std::vector<std::uint32_t> anchor_seen, rule_seen;
  std::vector<std::uint8_t> rule_found;
  std::vector<std::uint32_t> hits;
};

thread_local scratch work;

}  // namespace

std::uint32_t rule_prefilter::new_anchor(std::uint32_t rule) {
  anchor_rule_.push_back(rule);
  ++anchors_of_rule_[rule];
  return static_cast<std::uint32_t>(anchor_rule_.size() - 1);
}

void rule_prefilter::add_name(name_anchors& index, std::string_view prefix, std::uint32_t rule) {
  std::uint64_t h = prefix_hash_start;
  for (char c : prefix) h = prefix_hash_step(h, fold(c));
  index.by_prefix[h].push_back(new_anchor(rule));
  index.lengths |= std::uint64_t{1} << (prefix.size() - 1);
}

void rule_prefilter::add_trigram(trigram_anchors& index, std::uint32_t trigram,
                                 std::uint32_t rule) {
  if (index.bits.empty()) index.bits.assign(trigram_bits / 64, 0);
  const std::uint32_t bit = bit_of(trigram);
  index.bits[bit / 64] |= std::uint64_t{1} << (bit % 64);
  index.by_trigram[trigram].push_back(new_anchor(rule));
}

rule_prefilter::rule_prefilter(const configuration& cfg) {
  const std::vector<const kstruct*>& rules = cfg.candidates.rules;
  rule_count_ = static_cast<std::uint32_t>(rules.size());
  anchors_of_rule_.assign(rules.size(), 0);
  for (std::uint32_t r = 0; r < rule_count_; ++r) {
    const kstruct& rule = *rules[r];
    const auto text = [](const std::optional<std::string>& p) {
      return p ? std::string_view(*p) : std::string_view();
    };
    if ((rule.filters & filter_from_name) != 0) {
      if (const auto prefix = literal_prefix(text(rule.from_name)); !prefix.empty()) {
        add_name(from_, prefix, r);
      }
    }
    if ((rule.filters & filter_to_name) != 0) {
      if (const auto prefix = literal_prefix(text(rule.to_name)); !prefix.empty()) {
        add_name(to_, prefix, r);
      }
    }
    if ((rule.filters & filter_subj) != 0) {
      if (const trigram_choice t = best_trigram(text(rule.subj)); t.score >= 0) {
        add_trigram(subj_, t.trigram, r);
      }
    }
    if ((rule.filters & filter_body) != 0) {
      if (const trigram_choice t = best_trigram(text(rule.body)); t.score >= 0) {
        add_trigram(body_, t.trigram, r);
      }
    }
    // An echomail FROM address is searched as a MSGID line in the control information; in a
    // netmail area it is compared with the header instead, so it anchors only a rule that
    // watches no netmail area.
    const bool watches_netmail =
        std::any_of(rule.area_to_process.begin(), rule.area_to_process.end(),
                    [](const areanmes_struct* a) { return a->type == NETAREA; });
    if ((rule.filters & filter_from_name) != 0 && (rule.filters & filter_from_addr) != 0 &&
        !watches_netmail) {
      const std::string msgid = "MSGID: " + std::string(text(rule.from_addr));
      if (const trigram_choice t = best_trigram(msgid); t.score >= 0) {
        add_trigram(body_, t.trigram, r);
      }
    }
    if (anchors_of_rule_[r] == 0) always_.push_back(r);
  }
}

void rule_prefilter::found(std::uint32_t anchor) const {
  if (work.anchor_seen[anchor] == work.epoch) return;  // a trigram met twice counts once
  work.anchor_seen[anchor] = work.epoch;
  const std::uint32_t rule = anchor_rule_[anchor];
  if (work.rule_seen[rule] != work.epoch) {
    work.rule_seen[rule] = work.epoch;
    work.rule_found[rule] = 0;
  }
  if (++work.rule_found[rule] == anchors_of_rule_[rule]) work.hits.push_back(rule);
}

void rule_prefilter::scan_name(const name_anchors& index, std::string_view name) const {
  if (index.lengths == 0) return;
  std::uint64_t h = prefix_hash_start;
  const std::size_t n = std::min(name.size(), name_width);
  for (std::size_t length = 1; length <= n; ++length) {
    h = prefix_hash_step(h, fold(name[length - 1]));
    if ((index.lengths >> (length - 1) & 1) == 0) continue;
    const auto hit = index.by_prefix.find(h);
    if (hit == index.by_prefix.end()) continue;
    for (const std::uint32_t anchor : hit->second) found(anchor);
  }
}

void rule_prefilter::scan_text(const trigram_anchors& index, std::string_view text) const {
  if (index.bits.empty() || text.size() < 3) return;
  const std::uint64_t* bits = index.bits.data();
  std::uint32_t trigram = (std::uint32_t{fold(text[0])} << 8) | fold(text[1]);
  for (std::size_t i = 2; i < text.size(); ++i) {
    trigram = ((trigram << 8) | fold(text[i])) & 0xFFFFFF;
    const std::uint32_t bit = bit_of(trigram);
    if ((bits[bit / 64] >> (bit % 64) & 1) == 0) continue;
    const auto hit = index.by_trigram.find(trigram);
    if (hit == index.by_trigram.end()) continue;
    for (const std::uint32_t anchor : hit->second) found(anchor);
  }
}

const std::vector<std::uint32_t>& rule_prefilter::candidates(std::string_view from,
                                                             std::string_view to,
                                                             std::string_view subj,
                                                             const char* ctrl,
                                                             const char* text) const {
  if (work.anchor_seen.size() < anchor_rule_.size()) work.anchor_seen.resize(anchor_rule_.size());
  if (work.rule_seen.size() < rule_count_) {
    work.rule_seen.resize(rule_count_);
    work.rule_found.resize(rule_count_);
  }
  if (++work.epoch == 0) {
    // After four thousand million messages the stamps start over.
    std::fill(work.anchor_seen.begin(), work.anchor_seen.end(), 0);
    std::fill(work.rule_seen.begin(), work.rule_seen.end(), 0);
    work.epoch = 1;
  }
  work.hits.clear();
  scan_name(from_, from);
  scan_name(to_, to);
  scan_text(subj_, subj);
  scan_text(body_, ctrl != nullptr ? std::string_view(ctrl) : std::string_view());
  scan_text(body_, text != nullptr ? std::string_view(text) : std::string_view());
  work.hits.insert(work.hits.end(), always_.begin(), always_.end());
  std::sort(work.hits.begin(), work.hits.end());
  return work.hits;
}

void build_rule_prefilter(configuration& cfg) {
  cfg.prefilter = std::make_shared<const rule_prefilter>(cfg);
}

}  // namespace kelvor
