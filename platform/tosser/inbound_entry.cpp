#include "inbound_entry.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <system_error>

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
  if (::stat(path.c_str(), &st) == 0) {
    const entry_type type = S_ISREG(st.st_mode)   ? entry_type::regular
                            : S_ISDIR(st.st_mode) ? entry_type::directory
                                                  : entry_type::not_regular;
    return {type, file_type_name(st.st_mode)};
  }
  const int error = errno;
  struct stat link {};
  if (error == ENOENT && ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    return {entry_type::not_regular, "a dangling symbolic link"};
  }
  return {entry_type::unreadable, std::strerror(error)};
}

std::vector<std::string> list_packets(
    const std::vector<std::string>& inputs,
    const std::function<void(const std::string& path, const inbound_entry& entry)>& refused) {
  std::vector<std::string> files;
  // A packet named twice (a folder and a file in it) is taken once: tossed twice, every message
  // of it would be stored twice.
  std::set<fs::path> seen;
  const auto add = [&](const std::string& file) {
    std::error_code ec;
    fs::path key = fs::weakly_canonical(file, ec);
    if (ec) key = file;
    if (seen.insert(key).second) files.push_back(file);
  };
  for (const auto& input : inputs) {
    const inbound_entry entry = inspect_inbound_entry(input);
    if (entry.type == entry_type::regular) {
      add(input);
      continue;
    }
    if (entry.type != entry_type::directory) {
      refused(input, entry);
      continue;
    }
    std::vector<std::string> found;
    std::error_code ec;
    for (fs::directory_iterator it(input, ec), end; !ec && it != end; it.increment(ec)) {
      if (has_pkt_extension(it->path())) found.push_back(it->path().string());
    }
    if (ec) refused(input, {entry_type::unreadable, ec.message()});
    std::sort(found.begin(), found.end());
    for (const auto& path : found) {
      const inbound_entry item = inspect_inbound_entry(path);
      if (item.type == entry_type::regular) {
        add(path);
      } else {
        refused(path, item);
      }
    }
  }
  return files;
}

}  // namespace tosser
