#include "toss_progress.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "coding.h"

namespace tosser {
namespace {

constexpr char magic[8] = {'T', 'O', 'S', 'S', 'P', 'R', 'G', '1'};
constexpr std::size_t identity_size = 8 + 8 + 4;
constexpr std::size_t hashed_bytes = 64;
constexpr std::size_t marks_ahead = 4096;  // allocated and mapped at a time

std::string errno_text() { return std::strerror(errno); }

// The packet's size and the hash of its first bytes, as the file's first 20 bytes.
bool packet_identity(const std::string& packet, std::array<unsigned char, identity_size>& out) {
  const int fd = ::open(packet.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st {};
  std::array<unsigned char, hashed_bytes> head{};
  ssize_t got = -1;
  if (::fstat(fd, &st) == 0) got = ::pread(fd, head.data(), head.size(), 0);
  ::close(fd);
  if (got < 0) return false;
  std::uint32_t hash = 2166136261u;
  for (ssize_t i = 0; i < got; ++i) hash = (hash ^ head[static_cast<std::size_t>(i)]) * 16777619u;
  std::memcpy(out.data(), magic, sizeof magic);
  const auto size = static_cast<std::uint64_t>(st.st_size);
  coding::encode_fixed32(out.data() + 8, static_cast<std::uint32_t>(size));
  coding::encode_fixed32(out.data() + 12, static_cast<std::uint32_t>(size >> 32));
  coding::encode_fixed32(out.data() + 16, hash);
  return true;
}

bool write_all(int fd, const unsigned char* data, std::size_t n, off_t at) {
  while (n > 0) {
    const ssize_t done = ::pwrite(fd, data, n, at);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return false;
    data += done;
    n -= static_cast<std::size_t>(done);
    at += done;
  }
  return true;
}

}  // namespace

std::string toss_progress::path_for(const std::string& packet) { return packet + ".progress"; }

toss_progress::~toss_progress() { close(); }

void toss_progress::close() {
  if (marks_ != nullptr) ::munmap(marks_, mapped_);
  marks_ = nullptr;
  mapped_ = 0;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void toss_progress::remove(const std::string& packet) { ::unlink(path_for(packet).c_str()); }

void toss_progress::remove_orphans(const std::string& folder) {
  namespace fs = std::filesystem;
  static constexpr std::string_view suffix = ".progress";
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().string();
    if (name.size() <= suffix.size() ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
      continue;
    }
    const std::string packet = name.substr(0, name.size() - suffix.size());
    struct stat st {};
    if (::lstat(packet.c_str(), &st) != 0 && errno == ENOENT) ::unlink(name.c_str());
  }
}

bool toss_progress::open(const std::string& packet, std::string& error) {
  close();
  earlier_.clear();
  std::array<unsigned char, identity_size> identity{};
  if (!packet_identity(packet, identity)) {
    error = "cannot read the packet: " + errno_text();
    return false;
  }
  const std::string path = path_for(packet);
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd_ < 0) {
    error = "cannot open " + path + ": " + errno_text();
    return false;
  }
  struct stat st {};
  if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
    error = path + " is not a regular file";
    close();
    return false;
  }
  std::vector<unsigned char> recorded(static_cast<std::size_t>(st.st_size));
  const ssize_t got = recorded.empty() ? 0 : ::pread(fd_, recorded.data(), recorded.size(), 0);
  const bool same_packet = got == static_cast<ssize_t>(recorded.size()) &&
                           recorded.size() >= identity_size &&
                           std::memcmp(recorded.data(), identity.data(), identity_size) == 0;
  if (same_packet) {
    for (std::size_t i = identity_size; i < recorded.size(); ++i) {
      const unsigned char b = recorded[i];
      earlier_.push_back(b == 1 ? step::handled : b == 2 ? step::routed : step::none);
    }
    return true;
  }
  // Another packet's record, or one cut short before its identity was whole: nothing of this
  // packet was handled under it.
  if (::ftruncate(fd_, 0) != 0 || !write_all(fd_, identity.data(), identity.size(), 0)) {
    error = "cannot write " + path + ": " + errno_text();
    close();
    return false;
  }
  return true;
}

toss_progress::step toss_progress::earlier(unsigned number) const {
  return number >= 1 && number <= earlier_.size() ? earlier_[number - 1] : step::none;
}

unsigned toss_progress::handled_before() const {
  unsigned n = 0;
  for (step b : earlier_) n += b == step::handled ? 1 : 0;
  return n;
}

bool toss_progress::reach(std::size_t offset, std::string& error) {
  if (offset < mapped_) return true;
  const std::size_t size = (offset / marks_ahead + 1) * marks_ahead;
  // Blocks allocated now cannot run out when the mark is made in the mapping.
  if (const int failed = ::posix_fallocate(fd_, 0, static_cast<off_t>(size)); failed != 0) {
    error = "cannot write its progress file: " + std::string(std::strerror(failed));
    return false;
  }
  if (marks_ != nullptr) ::munmap(marks_, mapped_);
  marks_ = nullptr;
  mapped_ = 0;
  void* at = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
  if (at == MAP_FAILED) {
    error = "cannot write its progress file: " + errno_text();
    return false;
  }
  marks_ = static_cast<unsigned char*>(at);
  mapped_ = size;
  return true;
}

bool toss_progress::mark(unsigned number, step reached, std::string& error) {
  if (fd_ < 0) return false;
  const std::size_t offset = identity_size + number - 1;
  if (!reach(offset, error)) {
    close();
    return false;
  }
  marks_[offset] = static_cast<unsigned char>(reached);
  return true;
}

}  // namespace tosser
