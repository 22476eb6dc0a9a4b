#include "packet_claim.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "toss_progress.h"

namespace tosser {
namespace {

constexpr std::string_view claimed_suffix = ".claimed";
constexpr unsigned max_names = 1000;

bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 || errno != ENOENT;
}

std::string errno_text() { return std::strerror(errno); }

}  // namespace

std::string claim_path(const std::string& original, unsigned number) {
  return original + (number == 0 ? "" : "." + std::to_string(number)) + std::string(claimed_suffix);
}

std::optional<claim_parts> parse_claim(const std::string& path) {
  if (path.size() <= claimed_suffix.size() ||
      path.compare(path.size() - claimed_suffix.size(), claimed_suffix.size(), claimed_suffix) !=
          0) {
    return std::nullopt;
  }
  std::string base = path.substr(0, path.size() - claimed_suffix.size());
  if (base.empty() || base.back() == '/') return std::nullopt;
  const std::size_t dot = base.rfind('.');
  const std::size_t slash = base.rfind('/');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash + 1) &&
      dot + 1 < base.size() && base.size() - dot - 1 <= 3 && base[dot + 1] != '0' &&
      base.find_first_not_of("0123456789", dot + 1) == std::string::npos) {
    const unsigned number = static_cast<unsigned>(std::stoul(base.substr(dot + 1)));
    return claim_parts{base.substr(0, dot), number};
  }
  return claim_parts{std::move(base), 0};
}

bool same_file(const std::string& a, const std::string& b) {
  struct stat sa {};
  struct stat sb {};
  return ::lstat(a.c_str(), &sa) == 0 && ::lstat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

bool move_to_free_name(const std::string& from, const std::function<std::string(unsigned)>& name,
                       const char* kind, std::string& to, std::string& why) {
  for (unsigned n = 0; n < max_names; ++n) {
    to = name(n);
    bool linked_now = true;
    if (::link(from.c_str(), to.c_str()) != 0) {
      if (errno != EEXIST) {
        why = errno_text();
        return false;
      }
      if (!same_file(from, to)) continue;
      linked_now = false;  // an earlier move got this far
    }
    if (::unlink(from.c_str()) == 0) return true;
    why = "cannot remove " + from + ": " + errno_text();
    // Left under both names, the file would be read again under the old one; should the undoing
    // fail too, the next run lists it once, by its new name (see the top of packet_claim.h).
    if (linked_now) ::unlink(to.c_str());
    return false;
  }
  why = std::string("no free ") + kind + " name";
  return false;
}

bool claim_packet(const std::string& original, std::string& claimed, std::string& why) {
  return move_to_free_name(
      original, [&](unsigned n) { return claim_path(original, n); }, "claim", claimed, why);
}

bool finish_earlier_claim(const std::string& claimed, const std::string& original,
                          std::string& why) {
  if (!same_file(claimed, original)) return true;
  if (::unlink(original.c_str()) == 0) return true;
  why = "it is also named " + original + ", which cannot be removed: " + errno_text();
  return false;
}

put_back_result put_back(const std::string& claimed, const std::string& original,
                         std::string& why) {
  const std::string progress = toss_progress::path_for(claimed);
  const std::string progress_back = toss_progress::path_for(original);
  if (exists(original) || exists(progress_back)) return put_back_result::name_taken;
  // The progress file goes first: should the run end before the packet follows, the next run
  // finds it under the packet's own name, where a claim looks for it.
  const bool with_progress = exists(progress);
  if (with_progress && std::rename(progress.c_str(), progress_back.c_str()) != 0) {
    why = "cannot rename " + progress + ": " + errno_text();
    return put_back_result::failed;
  }
  if (::link(claimed.c_str(), original.c_str()) != 0) {
    const bool taken = errno == EEXIST;  // a mailer was quicker
    why = "cannot link it to " + original + ": " + errno_text();
    if (with_progress && std::rename(progress_back.c_str(), progress.c_str()) != 0) {
      // Harmless: a claim looks for its progress under the packet's own name too.
      why = "cannot rename " + progress_back + " back: " + errno_text();
      return put_back_result::failed;
    }
    return taken ? put_back_result::name_taken : put_back_result::failed;
  }
  if (::unlink(claimed.c_str()) != 0) {
    // Under both names, the next run takes the claim name; its progress file is found under the
    // packet's own name.
    why = "cannot remove " + claimed + ": " + errno_text();
    return put_back_result::failed;
  }
  return put_back_result::put_back;
}

}  // namespace tosser
