/*
 * Keeps a small file beside a packet that records how far each message got, so that a later run
 * over the same packet can tell what was done. The file is an identity (magic, packet size, hash)
 * followed by one byte per message. open() hashes the packet, judges files left by earlier runs
 * against that identity, and either takes over their marks or starts a new file. After that,
 * mark() stores bytes through a shared mapping, while earlier() and handled_before() answer from
 * the marks as they stood at open().
 */
#include "toss_progress.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>

#include "coding.h"
#include "packet_claim.h"

namespace tosser {
namespace {

constexpr char magic[8] = {'T', 'O', 'S', 'S', 'P', 'R', 'G', '2'};
// Magic, packet size and hash, eight bytes each: 24 in all, so the mark of message 1 is at offset
// 24.
constexpr std::size_t identity_size = 8 + 8 + 8;
constexpr std::size_t marks_ahead = 4096;      // allocated and mapped at a time
constexpr std::size_t read_chunk = 64 * 1024;  // a multiple of 8: only the last chunk has a tail

using identity = std::array<unsigned char, identity_size>;

std::string errno_text() { return std::strerror(errno); }

// Eight bytes at a time, each word multiplied in and the state rotated, so that every byte and
// its place count; the size is mixed in at the end, as the last word is padded with zeros.
class hash_state {
 public:
  // In a series of calls, each but the last must bring a multiple of 8 bytes, since a tail is
  // padded to a word of its own. Adding 3 bytes and then 5 hashes two words, where the same 8
  // bytes at once hash one.
  void add(const unsigned char* bytes, std::size_t n) {
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) word(load(bytes + i, 8));
    if (i < n) word(load(bytes + i, n - i));
    size_ += n;
  }
  // The size separates inputs that pad to the same word: the byte 41 alone and 41 00 both load as
  // 0x41, but with sizes 1 and 2. The state is not changed.
  std::uint64_t finish() const {
    std::uint64_t h = h_ ^ size_;
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ull;
    h ^= h >> 33;
    return h;
  }
  std::uint64_t size() const { return size_; }

 private:
  // The first byte is the lowest whatever the machine's byte order, so 01 02 loads as 0x0201 and
  // the hash is the same everywhere. `n` is at most 8; more would shift past the word.
  static std::uint64_t load(const unsigned char* p, std::size_t n) {
    std::uint64_t w = 0;
    for (std::size_t k = 0; k < n; ++k) w |= static_cast<std::uint64_t>(p[k]) << (8 * k);
    return w;
  }
  void word(std::uint64_t w) {
    h_ ^= w * 0x87C37B91114253D5ull;
    h_ = ((h_ << 31) | (h_ >> 33)) * 0x4CF5AD432745937Full + 0x52DCE729ull;
  }
  std::uint64_t h_ = 0x9E3779B97F4A7C15ull;
  std::uint64_t size_ = 0;
};

// The packet's size and the hash of all its bytes, as the file's first 24 bytes.
bool packet_identity(const std::string& packet, identity& out, std::string& error) {
  // O_NONBLOCK keeps the open from waiting for a writer when the path names a FIFO.
  const int fd = ::open(packet.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    error = "cannot read the packet: " + errno_text();
    return false;
  }
  std::vector<unsigned char> buffer(read_chunk);
  hash_state hash;
  for (;;) {
    std::size_t filled = 0;
    // read() may return less than asked, so the buffer is filled up before hashing; a short piece
    // in the middle would be padded and change the hash. A packet of 100,000 bytes is hashed as
    // 65,536 and then 34,464.
    while (filled < buffer.size()) {
      const ssize_t got = ::read(fd, buffer.data() + filled, buffer.size() - filled);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        error = "cannot read the packet: " + errno_text();
        ::close(fd);
        return false;
      }
      if (got == 0) break;
      filled += static_cast<std::size_t>(got);
    }
    hash.add(buffer.data(), filled);
    if (filled < buffer.size()) break;
  }
  ::close(fd);
  std::memcpy(out.data(), magic, sizeof magic);
  const std::uint64_t size = hash.size(), h = hash.finish();
  // Both numbers are stored as two 32-bit halves, the low one first.
  coding::encode_fixed32(out.data() + 8, static_cast<std::uint32_t>(size));
  coding::encode_fixed32(out.data() + 12, static_cast<std::uint32_t>(size >> 32));
  coding::encode_fixed32(out.data() + 16, static_cast<std::uint32_t>(h));
  coding::encode_fixed32(out.data() + 20, static_cast<std::uint32_t>(h >> 32));
  return true;
}

// Goes on after a short write from where it stopped, and retries when a signal interrupts.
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

// What a progress file holds, judged against the packet's identity. Unwritten: empty, as a run
// that ended right after creating it leaves it.
enum class verdict { absent, unwritten, matches, other_packet, damaged };

// `bytes` is the whole file, identity included, so marks begin at index identity_size.
struct recorded {
  verdict what = verdict::absent;
  std::vector<unsigned char> bytes;
  std::string why;  // damaged: what
};

// False means only that the file could not be read, or is a symbolic link or no regular file.
// Anything that was read, and a missing file too, returns true with the judgement in `out.what`.
bool read_recorded(const std::string& path, const identity& id, recorded& out, std::string& error) {
  out = recorded{};
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT) return true;
    error = "cannot open " + path + ": " + errno_text();
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    error = path + " is not a regular file";
    return false;
  }
  out.bytes.resize(static_cast<std::size_t>(st.st_size));
  std::size_t got = 0;
  std::string failed;
  while (got < out.bytes.size() && failed.empty()) {
    const ssize_t n =
        ::pread(fd, out.bytes.data() + got, out.bytes.size() - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failed = errno_text();
    if (n == 0) failed = "it ended early";
    if (n > 0) got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (!failed.empty()) {
    error = "cannot read " + path + ": " + failed;
    return false;
  }
  const std::vector<unsigned char>& b = out.bytes;
  // Only the bytes present are compared, so a file cut off after "TOSSP" is reported as ending
  // inside the identity, not as beginning wrongly.
  const std::size_t head = std::min(b.size(), sizeof magic);
  if (b.empty()) {
    out.what = verdict::unwritten;
  } else if (std::memcmp(b.data(), magic, head) != 0) {
    out.what = verdict::damaged;
    out.why = "it does not begin as a progress file";
  } else if (b.size() < identity_size) {
    out.what = verdict::damaged;
    out.why = "it ends inside its packet's identity, after " + std::to_string(b.size()) + " bytes";
  } else if (std::memcmp(b.data(), id.data(), identity_size) != 0) {
    out.what = verdict::other_packet;
  } else {
    out.what = verdict::matches;
    for (std::size_t i = identity_size; i < b.size(); ++i) {
      // `routed` is the highest value a mark may have. The zeros of space allocated ahead of the
      // marks pass this check.
      if (b[i] > static_cast<unsigned char>(toss_progress::step::routed)) {
        out.what = verdict::damaged;
        out.why = "the mark of message " + std::to_string(i - identity_size + 1) + " is " +
                  std::to_string(b[i]);
        break;
      }
    }
  }
  return true;
}

// Tries file.old first, then file.1.old, file.2.old and so on. These names no longer end in
// ".progress", so remove_orphans() does not take them for progress files.
bool set_aside_file(const std::string& file, const recorded& r,
                    std::vector<toss_progress::set_aside>& out, std::string& error) {
  std::string renamed, why;
  const auto name = [&](unsigned n) {
    return file + (n == 0 ? "" : "." + std::to_string(n)) + ".old";
  };
  if (!move_to_free_name(file, name, ".old", renamed, why)) {
    error = "cannot set aside " + file + ": " + why;
    return false;
  }
  out.push_back({file, renamed, r.what == verdict::damaged, r.why});
  return true;
}

}  // namespace

// Gives the same value as the hash in a packet's identity, because the chunks read there are whole
// multiples of 8 bytes.
std::uint64_t packet_hash(std::string_view bytes) {
  hash_state hash;
  hash.add(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  return hash.finish();
}

std::string toss_progress::path_for(const std::string& packet) { return packet + ".progress"; }

toss_progress::~toss_progress() { close(); }

// May be called repeatedly, since each resource is reset once let go. The marks in earlier_ stay
// until the next open().
void toss_progress::close() {
  if (marks_ != nullptr) ::munmap(marks_, mapped_);
  marks_ = nullptr;
  mapped_ = 0;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// A file that is already gone counts as removed.
bool toss_progress::remove(const std::string& packet, std::string& error) {
  const std::string path = path_for(packet);
  if (::unlink(path.c_str()) == 0 || errno == ENOENT) return true;
  error = errno_text();
  return false;
}

std::vector<toss_progress::removal_failure> toss_progress::remove_orphans(
    const std::string& folder) {
  namespace fs = std::filesystem;
  static constexpr std::string_view suffix = ".progress";
  std::set<std::string> present, claimed_from;
  std::vector<std::string> progress_files;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().string();
    if (name.size() > suffix.size() &&
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
      progress_files.push_back(std::move(name));
      continue;
    }
    if (const auto claim = parse_claim(name)) claimed_from.insert(claim->original);
    present.insert(std::move(name));
  }
  std::vector<removal_failure> failures;
  for (const auto& file : progress_files) {
    const std::string packet = file.substr(0, file.size() - suffix.size());
    const auto claim = parse_claim(packet);
    const std::string& original = claim ? claim->original : packet;
    // Between a move of a packet and the move of its progress file, they have different names.
    if (present.count(packet) != 0 || present.count(original) != 0 ||
        claimed_from.count(original) != 0) {
      continue;
    }
    if (::unlink(file.c_str()) != 0 && errno != ENOENT) failures.push_back({file, errno_text()});
  }
  return failures;
}

// A matching file under the packet's own name is used first; failing that, a matching one under
// the original name is moved here; failing both, a new one is started. Files that belong to
// another packet or are damaged are renamed, not deleted, and listed in `set_asides`. On success
// fd_ is open for mark(), and earlier_ holds the former marks, or nothing for a new file.
bool toss_progress::open(const std::string& packet, const std::string& original, bool claimed_now,
                         std::vector<set_aside>& set_asides, std::string& error) {
  close();
  earlier_.clear();
  identity id{};
  if (!packet_identity(packet, id, error)) return false;
  const std::string path = path_for(packet);
  recorded own, theirs;
  if (!read_recorded(path, id, own, error)) return false;
  const std::string at_original = path_for(original);
  if (own.what != verdict::matches && original != packet &&
      !read_recorded(at_original, id, theirs, error)) {
    return false;
  }
  const auto unusable = [](const recorded& r) {
    return r.what == verdict::other_packet || r.what == verdict::damaged;
  };
  // Must come before the rename below, which would replace whatever stands at `path`.
  if (unusable(own) && !set_aside_file(path, own, set_asides, error)) {
    return false;
  }
  const recorded* used = own.what == verdict::matches ? &own : nullptr;
  if (used == nullptr && theirs.what == verdict::matches) {
    // A claim moves the progress file after the packet: the run ended in between.
    if (std::rename(at_original.c_str(), path.c_str()) != 0) {
      error = "cannot rename " + at_original + " to " + path + ": " + errno_text();
      return false;
    }
    used = &theirs;
  } else if (used == nullptr && claimed_now) {
    // Claimed just now, the packet was the one under its own name, and so was this file. (A
    // claim left by an earlier run may have a newer packet of that name beside it, whose file
    // it is.)
    if (unusable(theirs) && !set_aside_file(at_original, theirs, set_asides, error)) {
      return false;
    }
    if (theirs.what == verdict::unwritten && ::unlink(at_original.c_str()) != 0) {
      error = "cannot remove " + at_original + ": " + errno_text();
      return false;
    }
  }

  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd_ < 0) {
    error = "cannot open " + path + ": " + errno_text();
    return false;
  }
  if (used != nullptr) {
    // Index 24 becomes earlier_[0], the mark of message 1.
    for (std::size_t i = identity_size; i < used->bytes.size(); ++i) {
      earlier_.push_back(static_cast<step>(used->bytes[i]));
    }
    return true;
  }
  // The file is empty here: just created, or left unwritten by an earlier run.
  if (!write_all(fd_, id.data(), id.size(), 0)) {
    error = "cannot write " + path + ": " + errno_text();
    close();
    // Part of an identity would read as damage to the next run.
    ::unlink(path.c_str());
    return false;
  }
  return true;
}

// Messages count from 1; 0 and numbers past the recorded marks give none. Marks made since open()
// do not show here.
toss_progress::step toss_progress::earlier(unsigned number) const {
  return number >= 1 && number <= earlier_.size() ? earlier_[number - 1] : step::none;
}

unsigned toss_progress::handled_before() const {
  unsigned n = 0;
  for (step b : earlier_) n += b == step::handled ? 1 : 0;
  return n;
}

// Makes the byte at `offset` writable through marks_, growing file and mapping in steps of 4096.
// Message 4072 has offset 4095 and fits the first step; message 4073 has offset 4096 and takes
// both to 8192.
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
  // With MAP_SHARED a stored mark belongs to the file at once, so it outlives a crash of the
  // process without a write call for each message.
  void* at = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
  if (at == MAP_FAILED) {
    error = "cannot write its progress file: " + errno_text();
    return false;
  }
  marks_ = static_cast<unsigned char*>(at);
  mapped_ = size;
  return true;
}

// `number` must be at least 1, as 0 would land on the identity's last byte. A failure closes the
// file, so later calls return false too, and those leave `error` as it was.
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
