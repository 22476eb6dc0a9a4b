// A packet is claimed before it is read: it leaves its name for one of its own, NAME.claimed
// (NAME.1.claimed, NAME.2.claimed ... when taken), so that a new packet that a mailer renames
// onto NAME meanwhile is a file of its own and is neither read in place of the old one nor
// deleted with it. Only the tosser makes claim names, under its run lock; mailers only make
// NAME, so moves onto NAME must never replace a file.
//
// Every move of a packet is a link to the new name and the removal of the old one, so that no
// file is ever replaced. A run cut short between the two leaves one file under both names; the
// next run lists such a file once, by its claim name, and removes the other name before it
// reads the file (finish_earlier_claim).
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace tosser {

struct claim_parts {
  std::string original;  // the packet's own name: NAME
  unsigned number = 0;   // 0 for NAME.claimed, N for NAME.N.claimed
};

// NAME.claimed for 0, else NAME.N.claimed.
[[nodiscard]] std::string claim_path(const std::string& original, unsigned number);

// The parts of a claim name, or nullopt when `path` is none. NAME.3.claimed is read as the
// fourth claim of NAME rather than the first of NAME.3.
[[nodiscard]] std::optional<claim_parts> parse_claim(const std::string& path);

// Whether both paths name one file (the paths themselves: symbolic links are not followed).
[[nodiscard]] bool same_file(const std::string& a, const std::string& b);

// Moves `from` to the first free name among name(0) ... name(999) without replacing a file; a
// name that already is `from` (a move cut short) is taken. False with `why` set when it
// cannot ("no free KIND name" when all are taken); `from` then stays where it was (or, when
// the removal of `from` failed and could not be undone either, under both names).
[[nodiscard]] bool move_to_free_name(const std::string& from,
                                     const std::function<std::string(unsigned)>& name,
                                     const char* kind, std::string& to, std::string& why);

// Claims the packet at `original`. False with `why` set when it cannot; it then stays as it is
// (or under both names, which the next run puts right).
[[nodiscard]] bool claim_packet(const std::string& original, std::string& claimed,
                                std::string& why);

// For a claim left by an earlier run: when the packet's own name still names the claimed file
// (that run ended between the link and the removal), that name is removed. False with `why`
// set when it cannot: the file must not be tossed then, or it would be tossed again under its
// other name.
[[nodiscard]] bool finish_earlier_claim(const std::string& claimed, const std::string& original,
                                        std::string& why);

// Puts a claimed packet that is kept back under its own name, with its progress file, when
// neither name is taken; else it stays claimed and the next run tosses it from there.
enum class put_back_result { put_back, name_taken, failed };
[[nodiscard]] put_back_result put_back(const std::string& claimed, const std::string& original,
                                       std::string& why);

}  // namespace tosser
