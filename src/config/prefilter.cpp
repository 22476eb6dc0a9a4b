#include "config/prefilter.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <string>
#include <unordered_set>

#include "text/match.h"
#include "text/msgid.h"

namespace kelvor {
namespace {

constexpr std::size_t name_width = 64;  // longer name prefixes are cut; names are shorter

unsigned char fold(char c) { return fold_byte(static_cast<unsigned char>(c)); }

std::uint64_t prefix_hash_step(std::uint64_t h, unsigned char c) {
  return (h ^ c) * 0x100000001B3ULL;
}
constexpr std::uint64_t prefix_hash_start = 0xCBF29CE484222325ULL;

// The letters of a start-matched pattern before its first wildcard.
std::string_view literal_prefix(std::string_view pattern) {
  return pattern.substr(0, std::min(pattern.find_first_of("*?"), name_width));
}

// How unusual a byte is in mail: blanks and the common letters least, digits and signs most.
struct rarity_table {
  std::array<unsigned char, 256> of{};
  constexpr rarity_table() {
    constexpr std::string_view by_frequency = " etaoinshrdlcumwfgypbvkjxqz";
    for (unsigned c = 0; c < 256; ++c) of[c] = c >= '0' && c <= '9' ? 22 : 18;
    for (std::size_t at = 0; at < by_frequency.size(); ++at) {
      of[static_cast<unsigned char>(by_frequency[at])] = static_cast<unsigned char>(at);
    }
  }
};
constexpr rarity_table rarities;

int rarity(unsigned char c) { return rarities.of[c]; }

// The distinct three-byte pieces, folded, of a search pattern that any match must hold: those
// of its runs without '*' or '?'.
std::vector<std::uint32_t> required_trigrams(std::string_view pattern) {
  std::vector<std::uint32_t> out;
  out.reserve(pattern.size());
  std::size_t run = 0;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    run = pattern[i] == '*' || pattern[i] == '?' ? 0 : run + 1;
    if (run < 3) continue;
    const std::uint32_t trigram =
        trigram_scan::piece_at(reinterpret_cast<const unsigned char*>(pattern.data()) + i - 2);
    if (std::find(out.begin(), out.end(), trigram) == out.end()) out.push_back(trigram);
  }
  return out;
}

// Digits are unusual in prose, but SEEN-BY and PATH lines, dates and the kludges are full of
// them: a piece of nothing but digits, blanks and the signs of addresses is common in mail.
bool address_like(unsigned char c) {
  return (c >= '0' && c <= '9') || c == ' ' || c == '/' || c == ':' || c == '.';
}

int trigram_rarity(std::uint32_t t) {
  const auto b0 = static_cast<unsigned char>(t >> 16), b1 = static_cast<unsigned char>(t >> 8),
             b2 = static_cast<unsigned char>(t);
  if (address_like(b0) && address_like(b1) && address_like(b2)) return 0;
  return rarity(b0) + rarity(b1) + rarity(b2);
}

constexpr std::size_t trigrams_per_pattern = 3;

using trigram_list = std::vector<std::uint32_t>;

// What a rule needs: a name prefix (by hash) or a piece of a text field.
enum class field : std::uint8_t { from, to, subj, body, address };
struct need {
  field where;
  std::uint64_t key;         // prefix hash, or the piece
  std::uint32_t length = 0;  // of a prefix
  // Two prefixes with one hash are one need: either found makes it present, which spares no
  // rule that could match.
  bool operator==(const need& other) const { return where == other.where && key == other.key; }
};
struct need_hash {
  std::size_t operator()(const need& n) const {
    return std::hash<std::uint64_t>{}(n.key * 4 + static_cast<std::uint64_t>(n.where));
  }
};

std::uint64_t prefix_hash(std::string_view prefix) {
  std::uint64_t h = prefix_hash_start;
  for (char c : prefix) h = prefix_hash_step(h, fold(c));
  return h;
}

}  // namespace

// The per-message scratch of one thread: the anchors this message holds, and the rules
// waiting on them.
struct rule_prefilter::scratch {
  std::uint32_t epoch = 0;
  std::vector<std::uint32_t> present;  // anchor -> epoch when last found
  std::vector<std::uint32_t> found, waiting, hits;
  std::vector<std::uint64_t> chosen;  // a bit per rule: a candidate of this message
};

rule_prefilter::rule_prefilter(const configuration& cfg) {
  const std::vector<const kstruct*>& rules = cfg.candidates.rules;
  const auto n = static_cast<std::uint32_t>(rules.size());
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
      msgid[r] = required_trigrams(std::string(msgid_label) + std::string(text(rule.from_addr)));
    }
    for (std::uint32_t t : subj[r]) ++subj_shared[t];
    for (std::uint32_t t : body[r]) ++body_shared[t];
    for (std::uint32_t t : msgid[r]) ++body_shared[t];
  }
  // A pattern is anchored on the pieces that the fewest other patterns share (a piece every
  // rule has, "the" say, tells nothing), unusual bytes breaking ties.
  const auto least_shared = [](const trigram_list& pieces,
                               const std::unordered_map<std::uint32_t, std::uint32_t>& shared) {
    struct ranked {
      std::uint32_t shared;
      int rarity;
      std::size_t place;  // in the pattern: the earlier piece wins a tie
      std::uint32_t piece;
    };
    std::vector<ranked> ranks;
    ranks.reserve(pieces.size());
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      ranks.push_back({shared.at(pieces[i]), trigram_rarity(pieces[i]), i, pieces[i]});
    }
    const std::size_t kept = std::min(pieces.size(), trigrams_per_pattern);
    std::partial_sort(ranks.begin(), ranks.begin() + static_cast<std::ptrdiff_t>(kept), ranks.end(),
                      [](const ranked& a, const ranked& b) {
                        if (a.shared != b.shared) return a.shared < b.shared;
                        return a.rarity != b.rarity ? a.rarity > b.rarity : a.place < b.place;
                      });
    // Digits are everywhere in mail, so a pattern keeps at least one piece with a letter or a
    // sign other than those of addresses, when it has one: "for sale 0012" waits on its number
    // but is looked for only in texts that hold a piece of "sale" too.
    const auto address_only = [](const ranked& r) { return trigram_rarity(r.piece) == 0; };
    if (kept > 0 && std::all_of(ranks.begin(), ranks.begin() + static_cast<std::ptrdiff_t>(kept),
                                address_only)) {
      const auto worded = std::find_if_not(ranks.begin() + static_cast<std::ptrdiff_t>(kept),
                                           ranks.end(), address_only);
      if (worded != ranks.end()) {
        // The best of them, in the same order.
        const auto best =
            std::min_element(worded, ranks.end(), [&](const ranked& a, const ranked& b) {
              if (address_only(a) != address_only(b)) return !address_only(a);
              if (a.shared != b.shared) return a.shared < b.shared;
              return a.rarity != b.rarity ? a.rarity > b.rarity : a.place < b.place;
            });
        ranks[kept - 1] = *best;
      }
    }
    trigram_list out(kept);
    for (std::size_t i = 0; i < kept; ++i) out[i] = ranks[i].piece;
    return out;
  };
  // Each rule's needs, and how many rules need each.
  std::vector<std::vector<need>> needs(n);
  std::unordered_map<need, std::uint32_t, need_hash> needed_by;
  for (std::uint32_t r = 0; r < n; ++r) {
    const kstruct& rule = *rules[r];
    std::vector<need>& own = needs[r];
    const auto add = [&](field where, std::uint64_t key, std::size_t length = 0) {
      const need x{where, key, static_cast<std::uint32_t>(length)};
      if (std::find(own.begin(), own.end(), x) == own.end()) own.push_back(x);
    };
    if ((rule.filters & filter_from_name) != 0) {
      if (const auto prefix = literal_prefix(text(rule.from_name)); !prefix.empty()) {
        add(field::from, prefix_hash(prefix), prefix.size());
      }
    }
    if ((rule.filters & filter_to_name) != 0) {
      if (const auto prefix = literal_prefix(text(rule.to_name)); !prefix.empty()) {
        add(field::to, prefix_hash(prefix), prefix.size());
      }
    }
    // The address is judged only together with the name.
    if ((rule.filters & filter_from_name) != 0 && (rule.filters & filter_from_addr) != 0) {
      if (const auto prefix = literal_prefix(text(rule.from_addr)); !prefix.empty()) {
        add(field::address, prefix_hash(prefix), prefix.size());
      }
    }
    for (std::uint32_t t : least_shared(subj[r], subj_shared)) add(field::subj, t);
    for (std::uint32_t t : least_shared(body[r], body_shared)) add(field::body, t);
    for (std::uint32_t t : least_shared(msgid[r], body_shared)) add(field::body, t);
    for (const need& x : own) ++needed_by[x];
  }
  // Each rule waits on the need that the fewest rules share.
  std::vector<std::size_t> waits_on(n, 0);  // in needs[r]
  std::unordered_set<need, need_hash> waited_subj, waited_body;
  for (std::uint32_t r = 0; r < n; ++r) {
    if (needs[r].empty()) continue;
    waits_on[r] = static_cast<std::size_t>(
        std::min_element(needs[r].begin(), needs[r].end(),
                         [&](const need& a, const need& b) {
                           // A piece of digits and address signs is found in almost every
                           // message (SEEN-BY, PATH, dates): any other need is waited on first.
                           const bool ca = a.length == 0 &&
                                           trigram_rarity(static_cast<std::uint32_t>(a.key)) == 0;
                           const bool cb = b.length == 0 &&
                                           trigram_rarity(static_cast<std::uint32_t>(b.key)) == 0;
                           if (ca != cb) return cb;
                           const std::uint32_t na = needed_by.at(a), nb = needed_by.at(b);
                           if (na != nb) return na < nb;
                           return a.length == 0 && b.length == 0 &&
                                  trigram_rarity(static_cast<std::uint32_t>(a.key)) >
                                      trigram_rarity(static_cast<std::uint32_t>(b.key));
                         }) -
        needs[r].begin());
    const need& x = needs[r][waits_on[r]];
    if (x.where == field::subj) waited_subj.insert(x);
    if (x.where == field::body) waited_body.insert(x);
  }
  // A text field whose waited-on pieces are few enough for the vector filter is scanned for
  // those alone: a rule whose piece is there becomes a candidate, and the matchers judge the
  // rest. Any other field is scanned for every piece, and a candidate must hold all of its own.
  const std::size_t capacity = trigram_scan::vector_capacity();
  const bool subj_waited_only = capacity > 0 && waited_subj.size() <= capacity;
  const bool body_waited_only = capacity > 0 && waited_body.size() <= capacity;
  const auto scanned = [&](const need& x) {
    switch (x.where) {
      case field::subj:
        return !subj_waited_only || waited_subj.count(x) != 0;
      case field::body:
        return !body_waited_only || waited_body.count(x) != 0;
      default:
        return true;
    }
  };
  const auto name_index = [&](field where) -> name_anchors& {
    return where == field::from ? from_ : where == field::to ? to_ : address_;
  };
  std::unordered_map<need, std::uint32_t, need_hash> anchor_of;
  std::vector<std::uint32_t> subj_pieces, subj_anchor, body_pieces, body_anchor;
  needs_.resize(n);
  for (std::uint32_t r = 0; r < n; ++r) {
    if (needs[r].empty()) {
      always_.push_back(r);
      continue;
    }
    std::uint32_t waited = 0;
    for (std::size_t i = 0; i < needs[r].size(); ++i) {
      const need& x = needs[r][i];
      if (!scanned(x)) continue;
      if (x.where == field::from || x.where == field::to || x.where == field::address) {
        name_index(x.where).lengths |= std::uint64_t{1} << (x.length - 1);
      }
      const auto [at, added] =
          anchor_of.try_emplace(x, static_cast<std::uint32_t>(waiting_.size()));
      const std::uint32_t anchor = at->second;
      needs_[r].push_back(anchor);
      if (i == waits_on[r]) waited = anchor;
      if (!added) continue;
      waiting_.emplace_back();
      switch (x.where) {
        case field::from:
        case field::to:
        case field::address:
          name_index(x.where).by_prefix.emplace(x.key, anchor);
          break;
        case field::subj:
          subj_pieces.push_back(static_cast<std::uint32_t>(x.key));
          subj_anchor.push_back(anchor);
          break;
        case field::body:
          body_pieces.push_back(static_cast<std::uint32_t>(x.key));
          body_anchor.push_back(anchor);
          break;
      }
    }
    waiting_[waited].push_back(r);
  }
  subj_ = text_anchors{trigram_scan(subj_pieces), std::move(subj_anchor)};
  body_ = text_anchors{trigram_scan(body_pieces), std::move(body_anchor)};
}

void rule_prefilter::present(scratch& work, std::uint32_t anchor) const {
  if (work.present[anchor] == work.epoch) return;  // met again: nothing new
  work.present[anchor] = work.epoch;
  const std::vector<std::uint32_t>& waiting = waiting_[anchor];
  work.waiting.insert(work.waiting.end(), waiting.begin(), waiting.end());
}

void rule_prefilter::scan_name(scratch& work, const name_anchors& index,
                               std::string_view name) const {
  if (index.lengths == 0) return;
  std::uint64_t h = prefix_hash_start;
  const std::size_t n = std::min(name.size(), name_width);
  for (std::size_t length = 1; length <= n; ++length) {
    h = prefix_hash_step(h, fold(name[length - 1]));
    if ((index.lengths >> (length - 1) & 1) == 0) continue;
    const auto hit = index.by_prefix.find(h);
    if (hit != index.by_prefix.end()) present(work, hit->second);
  }
}

void rule_prefilter::scan_text(scratch& work, const text_anchors& index,
                               std::string_view text) const {
  if (index.pieces.empty()) return;
  work.found.clear();
  index.pieces.scan(text, work.found);
  for (const std::uint32_t piece : work.found) present(work, index.anchor[piece]);
}

// The places behind each "MSGID: " of the control information, where an echomail FROM address
// is looked for, and the origin address, where a netmail one is.
void rule_prefilter::scan_addresses(scratch& work, const char* ctrl, std::string_view orig) const {
  if (address_.lengths == 0) return;
  scan_name(work, address_, orig);
  for_each_msgid(ctrl, [&](const char* after) {
    scan_name(work, address_, std::string_view(after, strnlen(after, name_width)));
    return true;
  });
}

const std::vector<std::uint32_t>& rule_prefilter::candidates(std::string_view from,
                                                             std::string_view to,
                                                             std::string_view subj,
                                                             const char* ctrl, const char* text,
                                                             std::string_view orig) const {
  thread_local scratch own;
  scratch& work = own;  // one look-up of the thread's scratch per message
  if (work.present.size() < waiting_.size()) work.present.resize(waiting_.size());
  if (++work.epoch == 0) {
    // After four thousand million messages the stamps start over.
    std::fill(work.present.begin(), work.present.end(), 0);
    work.epoch = 1;
  }
  work.waiting.clear();
  work.hits.clear();
  scan_name(work, from_, from);
  scan_name(work, to_, to);
  scan_addresses(work, ctrl, orig);
  scan_text(work, subj_, subj);
  scan_text(work, body_, ctrl != nullptr ? std::string_view(ctrl) : std::string_view());
  scan_text(work, body_, text != nullptr ? std::string_view(text) : std::string_view());
  // A bit per rule puts the candidates in rule order without sorting them, and a rule that
  // waits on several anchors found is judged once.
  work.chosen.assign((needs_.size() + 63) / 64, 0);
  const auto chosen = [&](std::uint32_t rule) {
    return (work.chosen[rule / 64] >> (rule % 64) & 1) != 0;
  };
  const auto choose = [&](std::uint32_t rule) {
    work.chosen[rule / 64] |= std::uint64_t{1} << (rule % 64);
  };
  for (const std::uint32_t rule : work.waiting) {
    if (chosen(rule)) continue;
    const std::vector<std::uint32_t>& needs = needs_[rule];
    if (std::all_of(needs.begin(), needs.end(),
                    [&](std::uint32_t a) { return work.present[a] == work.epoch; })) {
      choose(rule);
    }
  }
  for (const std::uint32_t rule : always_) choose(rule);
  for (std::size_t w = 0; w < work.chosen.size(); ++w) {
    for (std::uint64_t bits = work.chosen[w]; bits != 0; bits &= bits - 1) {
      work.hits.push_back(static_cast<std::uint32_t>(w * 64 + std::countr_zero(bits)));
    }
  }
  return work.hits;
}

void build_rule_prefilter(configuration& cfg) {
  cfg.prefilter = std::make_shared<const rule_prefilter>(cfg);
}

}  // namespace kelvor
