/*
 * Builds the list of packet files to toss from named files and folders, and reports inputs and
 * packets it cannot use through `refused`. A folder is listed one level deep for packets and
 * claims, while for a named file its own folder is searched for claims of it. What is accepted
 * passes through one add step that drops files already listed, so the order of adding decides
 * which name survives: inputs keep their order, and within one input claims come first.
 */
#include "inbound_entry.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <system_error>
#include <tuple>
#include <utility>

#include "packet_claim.h"
#include "squish_cfg.h"

namespace tosser {
namespace {

namespace fs = std::filesystem;

bool has_pkt_extension(const fs::path& p) { return equal_nocase(p.extension().string(), ".pkt"); }

}  // namespace

const char* file_type_name(mode_t mode) {
  if (S_ISREG(mode)) return "a regular file";
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISLNK(mode)) return "a symbolic link";
  return "of an unknown file type";
}

inbound_entry inspect_inbound_entry(const std::string& path) {
  struct stat st {};
  // stat() follows links, so a link to a regular file counts as regular.
  if (::stat(path.c_str(), &st) == 0) {
    const entry_type type = S_ISREG(st.st_mode)   ? entry_type::regular
                            : S_ISDIR(st.st_mode) ? entry_type::directory
                                                  : entry_type::not_regular;
    return {type, file_type_name(st.st_mode)};
  }
  // Saved because the lstat() below can overwrite errno, while the last line reports why stat()
  // failed.
  const int error = errno;
  struct stat link {};
  if (error == ENOENT && ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    return {entry_type::not_regular, "a dangling symbolic link"};
  }
  return {entry_type::unreadable, std::strerror(error)};
}

std::vector<listed_packet> list_inbound(
    const std::vector<std::string>& inputs,
    const std::function<void(const std::string& path, const inbound_entry& entry)>& refused) {
  std::vector<listed_packet> files;
  std::set<fs::path> seen;
  // By file too: a run cut short while it moved a packet leaves it under two names.
  std::set<std::pair<dev_t, ino_t>> seen_files;
  const auto add = [&](listed_packet packet) {
    std::error_code ec;
    fs::path key = fs::weakly_canonical(packet.path, ec);
    // A path that cannot be resolved is compared by its spelling as given.
    if (ec) key = packet.path;
    struct stat st {};
    const bool known = ::stat(packet.path.c_str(), &st) == 0;
    if (!seen.insert(key).second) return;
    // Two names of one file, such as hard links, share device and inode; the name added first
    // stays.
    if (known && !seen_files.insert({st.st_dev, st.st_ino}).second) return;
    files.push_back(std::move(packet));
  };
  const auto add_if_regular = [&](listed_packet packet) {
    const inbound_entry item = inspect_inbound_entry(packet.path);
    if (item.type == entry_type::regular) {
      add(std::move(packet));
    } else {
      refused(packet.path, item);
    }
  };
  const auto by_claim = [](const std::pair<claim_parts, std::string>& a,
                           const std::pair<claim_parts, std::string>& b) {
    return std::tie(a.first.original, a.first.number) < std::tie(b.first.original, b.first.number);
  };

  // Folder of named packets -> the claims in it, by file name.
  std::map<fs::path, std::vector<std::pair<claim_parts, std::string>>> claims_in_folder;
  for (const auto& input : inputs) {
    const inbound_entry entry = inspect_inbound_entry(input);
    if (entry.type != entry_type::directory) {
      // The claims of a named packet are in its folder, under its file name; each folder is
      // listed once, however many of its packets are named.
      const fs::path named(input);
      const fs::path parent = named.parent_path();
      // try_emplace leaves an existing list alone, so `fresh` is true only for the first input
      // named in that folder.
      auto [at, fresh] = claims_in_folder.try_emplace(parent);
      if (fresh) {
        std::error_code ec;
        for (fs::directory_iterator it(parent.empty() ? fs::path(".") : parent, ec), end;
             !ec && it != end; it.increment(ec)) {
          std::string file = it->path().filename().string();
          if (auto claim = parse_claim(file)) {
            at->second.emplace_back(std::move(*claim), std::move(file));
          }
        }
        std::sort(at->second.begin(), at->second.end(), by_claim);
      }
      const std::string name = named.filename().string();
      bool claimed = false;
      for (const auto& [parts, file] : at->second) {
        // The claims here were parsed from bare file names, so they are compared with the bare
        // name of the input.
        if (parts.original != name) continue;
        claimed = true;
        add_if_regular({(parent / file).string(), input, true});
      }
      struct stat st {};
      // When the named file is gone but a claim of it was found, the claim stands in for it and
      // the input is not refused. A dangling link still exists for lstat(), so it is refused even
      // then.
      const bool missing = ::lstat(input.c_str(), &st) != 0 && errno == ENOENT;
      if (entry.type == entry_type::regular) {
        const auto claim = parse_claim(input);
        add(claim ? listed_packet{input, claim->original, true} : listed_packet{input, input});
      } else if (!missing || !claimed) {
        refused(input, entry);
      }
      continue;
    }
    std::vector<std::pair<claim_parts, std::string>> claims;
    std::vector<std::string> found;
    std::error_code ec;
    for (fs::directory_iterator it(input, ec), end; !ec && it != end; it.increment(ec)) {
      // The file type is not tested yet: a subfolder named like a packet is picked up here and
      // refused as a directory by add_if_regular.
      if (has_pkt_extension(it->path())) {
        found.push_back(it->path().string());
      } else if (auto claim = parse_claim(it->path().string());
                 claim && has_pkt_extension(claim->original)) {
        claims.emplace_back(std::move(*claim), it->path().string());
      }
    }
    // An error ends the listing, but the entries found before it are still used.
    if (ec) refused(input, {entry_type::unreadable, ec.message()});
    // Directory order is unspecified, so both lists are sorted to give the same order on every
    // run.
    std::sort(claims.begin(), claims.end(), by_claim);
    std::sort(found.begin(), found.end());
    for (auto& [parts, path] : claims) add_if_regular({path, parts.original, true});
    for (const auto& path : found) add_if_regular({path, path});
  }
  return files;
}

std::vector<std::string> list_packets(
    const std::vector<std::string>& inputs,
    const std::function<void(const std::string& path, const inbound_entry& entry)>& refused) {
  std::vector<std::string> paths;
  // Keeps the order and the refusals of list_inbound() but drops the original names, so a caller
  // cannot tell claims apart here.
  for (auto& packet : list_inbound(inputs, refused)) paths.push_back(std::move(packet.path));
  return paths;
}

}  // namespace tosser
