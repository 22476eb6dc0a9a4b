#include "inbound_entry.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace tosser {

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

}  // namespace tosser
