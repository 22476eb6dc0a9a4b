/*
 * Forces area files to disk and finds areas touched since a given time, both by adding each suffix
 * in area_files to the area's path. sync_areas() goes through the files first while it collects
 * their folders, then syncs each folder once. It stops at the first failure, so only a true result
 * covers the whole list.
 */
#include "durable.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>

namespace tosser {
namespace {

constexpr const char* area_files[] = {".sqd", ".sqi"};

bool later_or_same(const timespec& a, const timespec& b) {
  return a.tv_sec > b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec >= b.tv_nsec);
}

// A file that is not there needs no sync.
bool sync_file(const std::string& name, int flags, std::string& error) {
  const int fd = ::open(name.c_str(), flags | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return true;
    error = name + ": " + std::strerror(errno);
    return false;
  }
  const bool synced = ::fsync(fd) == 0;
  // errno is read before close(), which may overwrite it.
  if (!synced) error = name + ": " + std::strerror(errno);
  ::close(fd);
  return synced;
}

}  // namespace

std::vector<std::string> areas_changed_since(const std::vector<std::string>& paths,
                                             const timespec& since) {
  std::vector<std::string> changed;
  for (const auto& path : paths) {
    for (const char* ext : area_files) {
      struct stat st {};
      // The change time is tested too, because a program can set the modification time back, but
      // doing so updates the change time.
      if (::stat((path + ext).c_str(), &st) == 0 &&
          (later_or_same(st.st_mtim, since) || later_or_same(st.st_ctim, since))) {
        changed.push_back(path);
        break;
      }
    }
  }
  return changed;
}

bool sync_areas(const std::vector<std::string>& paths, std::string& error) {
  std::set<std::string> done, folders;
  for (const auto& path : paths) {
    if (!done.insert(path).second) continue;
    for (const char* ext : area_files) {
      if (!sync_file(path + ext, O_RDONLY, error)) return false;
    }
    std::string folder = std::filesystem::path(path).parent_path().string();
    // A path without a folder part, such as "bad", lies in the current directory.
    folders.insert(folder.empty() ? "." : folder);
  }
  for (const auto& folder : folders) {
    if (!sync_file(folder, O_RDONLY | O_DIRECTORY, error)) return false;
  }
  return true;
}

}  // namespace tosser
