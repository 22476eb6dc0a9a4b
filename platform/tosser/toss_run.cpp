#include "toss_run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>

#include "area_choice.h"
#include "area_store.h"
#include "console.h"
#include "durable.h"
#include "feature_module.h"
#include "ftn_address.h"
#include "ftn_date.h"
#include "inbound_entry.h"
#include "message_import.h"
#include "packet_claim.h"
#include "packet_reader.h"
#include "run_lock.h"
#include "squish_cfg.h"
#include "toss_progress.h"

namespace tosser {

namespace {

namespace fs = std::filesystem;

// The claimed packet whose own name is x.pkt -> x.bad, or x.1.bad, x.2.bad ... when that name
// is taken. Never replaces a file.
bool rename_to_bad(const std::string& path, const std::string& original, std::string& renamed,
                   std::string& why) {
  fs::path base(original);
  if (!base.extension().empty()) base.replace_extension();
  const std::string stem = base.string();
  return move_to_free_name(
      path, [&](unsigned n) { return stem + (n == 0 ? "" : "." + std::to_string(n)) + ".bad"; },
      ".bad", renamed, why);
}

class toss_run {
 public:
  explicit toss_run(const run_options& options) : options_(options) {}
  int run();

 private:
  int lock();
  bool start();
  void configure_modules();
  std::vector<listed_packet> packet_files();
  void remove_orphans();
  void toss_packet(const listed_packet& listed);
  enum class outcome { done, kept, bad };
  outcome toss_claimed(const std::string& path, const std::string& original,
                       const std::string& shown, bool claimed_now, std::vector<std::string>& areas);
  void put_back_kept(const std::string& path, const std::string& original);
  bool toss_message(const std::string& packet, unsigned number, const packet_header& header,
                    std::vector<std::string>& areas, bool routed_before);
  void note_progress(const std::string& packet, unsigned number, toss_progress::step reached);
  bool sync_before_deleting();
  void delete_packets();

  struct pending_packet {
    std::string path;                // claimed
    std::vector<std::string> areas;  // paths of the areas its messages went to
  };

  const run_options& options_;
  std::string cfg_path_;  // absolute when it can be made so
  run_lock lock_;
  squish_config cfg_;
  std::vector<std::unique_ptr<feature_module>> modules_;
  std::optional<area_choice> areas_;  // over cfg_, once it is read
  std::vector<std::string> module_keywords_;
  area_store store_;
  console::summary summary_;
  std::vector<pending_packet> pending_;
  timespec started_{};
  toss_progress progress_;             // of the packet being tossed
  bool recording_ = false;             // whether progress_ can be written
  std::vector<std::string> unclosed_;  // areas whose close failed: their packets are kept
  bool failed_ = false;
  msg_stamp arrived_{};
  int current_year_ = 1980;
  packed_message packed_;
  imported_message message_;
};

// Before anything else is touched: a run that finds the site busy leaves no trace.
int toss_run::lock() {
  std::string cfg_path = options_.config_path;
  if (cfg_path.empty()) {
    const char* env = std::getenv("SQUISH");
    cfg_path = env != nullptr && *env != '\0' ? env : "SQUISH.CFG";
  }
  std::error_code ec;
  const fs::path absolute = fs::absolute(cfg_path, ec);
  cfg_path_ = ec ? cfg_path : absolute.string();
  // A mistyped -c must not leave a lock file behind.
  struct stat st {};
  if (::stat(cfg_path_.c_str(), &st) != 0) {
    console::startup_error("cannot read SQUISH.CFG " + cfg_path_ + ": " + std::strerror(errno));
    return exit_not_started;
  }
  const std::string lock_file = run_lock::path_for(cfg_path_);
  const unsigned wait = options_.lock_wait_seconds;
  std::string error;
  switch (lock_.take(
      cfg_path_, wait, [&] { console::waiting_for_lock(lock_file, wait); }, error)) {
    case run_lock::result::taken:
      return exit_ok;
    case run_lock::result::busy:
      console::busy(lock_file, wait);
      return exit_busy;
    case run_lock::result::failed:
      break;
  }
  console::startup_error(error);
  return exit_not_started;
}

bool toss_run::start() {
  // The modules find SQUISH.CFG (and their own files beside it) through SQUISH: it names the
  // very file read here, whichever way it was found, so host and modules never read two files.
  const std::string& cfg_path = cfg_path_;
  ::setenv("SQUISH", cfg_path.c_str(), 1);
  std::string error;
  if (!read_squish_cfg(cfg_path, cfg_, error)) {
    console::startup_error("cannot read SQUISH.CFG " + cfg_path + ": " + error);
    return false;
  }
  areas_.emplace(cfg_);

  std::vector<std::string> paths = cfg_.feature_paths;
  paths.insert(paths.end(), options_.modules.begin(), options_.modules.end());
  for (const auto& path : paths) {
    auto module = feature_module::load(path, error);
    if (!module) {
      console::startup_error(error);
      return false;
    }
    const bool twice = std::any_of(modules_.begin(), modules_.end(),
                                   [&](const auto& m) { return m->handle() == module->handle(); });
    if (!twice) modules_.push_back(std::move(module));
  }
  for (auto& m : modules_) {
    init_record record{};
    record.host_version = host_version;
    const int result = m->init(&record);
    if (result != 0) {
      console::startup_error("module " + m->path() + " did not start (FEATUREINIT returned " +
                             std::to_string(result) + ")");
      return false;
    }
    m->keyword.assign(record.keyword, strnlen(record.keyword, sizeof record.keyword));
    if (!m->keyword.empty()) module_keywords_.push_back(m->keyword);
  }
  configure_modules();
  return true;
}

// Every SQUISH.CFG line that begins with a module's keyword goes to that module; a module that
// found no such line is called once at the end, so that each is configured.
void toss_run::configure_modules() {
  for (auto& line : cfg_.lines) {
    const auto words = line_words(line);
    if (words.empty()) continue;
    for (auto& m : modules_) {
      if (!m->keyword.empty() && equal_nocase(words[0], m->keyword)) {
        ++m->config_calls;
        (void)m->config(line.data());
      }
    }
  }
  static char no_line[] = "";
  for (auto& m : modules_) {
    if (m->config_calls == 0) (void)m->config(no_line);
  }
  std::fflush(stdout);
}

std::vector<listed_packet> toss_run::packet_files() {
  // Anything but a packet file is left where it is, and the run counts as failed: whatever was
  // meant to arrive there has not been tossed.
  return list_inbound(options_.inputs, [&](const std::string& path, const inbound_entry& entry) {
    if (entry.type == entry_type::unreadable) {
      console::input_unreadable(path, entry.what);
    } else {
      console::not_a_regular_file(path, entry.what);
    }
    failed_ = true;
  });
}

void toss_run::remove_orphans() {
  for (const auto& input : options_.inputs) {
    std::error_code ec;
    if (!fs::is_directory(input, ec)) continue;
    for (const auto& failure : toss_progress::remove_orphans(input)) {
      console::progress_remove_failed(failure.file, failure.why);
      failed_ = true;
    }
  }
}

void toss_run::note_progress(const std::string& packet, unsigned number,
                             toss_progress::step reached) {
  std::string why;
  if (recording_ && !progress_.mark(number, reached, why)) {
    console::progress_failed(packet, why);
    failed_ = true;
    recording_ = false;
  }
}

// `routed_before`: an earlier run had the modules see this message already (its copies are
// staged), but could not store it; it is only stored now.
bool toss_run::toss_message(const std::string& packet, unsigned number, const packet_header& header,
                            std::vector<std::string>& areas, bool routed_before) {
  const std::uint64_t offset = packed_.offset;
  import_message(packed_, header, areas_->settings(), arrived_, current_year_, message_);
  imported_message& m = message_;
  std::string why;
  const cfg_area* area = areas_->area_for(m, module_keywords_, why);
  if (area == nullptr) {
    console::no_area(packet, number, offset, why);
    return false;
  }

  toss_record record = module_record(*area, m);
  // Whether every module asked judged the message by its rules. One that did not (switched off
  // by a faulty configuration, or built before modules said so) must be asked again when the
  // message comes round again.
  bool decided = true;
  for (auto& module : modules_) {
    if (routed_before) break;
    record.decided = 0;
    const int result = module->tossmsg(&record);
    if (result != 0) {
      // The module could not do what its rules say (a copy not staged): the message stays in
      // its packet, so that the next run asks the module again instead of losing the copy.
      console::toss_failed(packet, number, module->path(), result);
      failed_ = true;
      return false;
    }
    decided = decided && record.decided == 1;
    if (record.taken == 1) break;
  }
  if (record.taken == 1) {
    ++summary_.taken;
    note_progress(packet, number, toss_progress::step::handled);
    return true;
  }
  // Should the store fail, the next run must not have the modules make their copies again.
  if (!routed_before && !modules_.empty() && decided)
    note_progress(packet, number, toss_progress::step::routed);

  if (!store_.store(area->path, m.header, m.ctrl, m.text, why)) {
    console::write_failed(packet, number, offset, area->tag, area->path, why);
    failed_ = true;
    return false;
  }
  note_progress(packet, number, toss_progress::step::handled);
  if (std::find(areas.begin(), areas.end(), area->path) == areas.end()) areas.push_back(area->path);
  switch (area->kind) {
    case area_kind::net:
      ++summary_.stored_net;
      break;
    case area_kind::bad:
      ++summary_.stored_bad;
      break;
    default:
      ++summary_.stored_echo;
      break;
  }
  return true;
}

void toss_run::toss_packet(const listed_packet& listed) {
  std::string path, why;
  if (listed.claimed) {
    path = listed.path;
    if (!finish_earlier_claim(path, listed.original, why)) {
      console::claim_failed(path, why);
      failed_ = true;
      return;
    }
  } else if (!claim_packet(listed.original, path, why)) {
    console::claim_failed(listed.original, why);
    failed_ = true;
    return;
  }
  std::vector<std::string> areas;
  switch (toss_claimed(path, listed.original, listed.path, !listed.claimed, areas)) {
    case outcome::done:
      pending_.push_back({path, std::move(areas)});
      break;
    case outcome::kept:
      put_back_kept(path, listed.original);
      break;
    case outcome::bad:
      break;
  }
}

void toss_run::put_back_kept(const std::string& path, const std::string& original) {
  std::string why;
  switch (put_back(path, original, why)) {
    case put_back_result::put_back:
      break;
    case put_back_result::name_taken:
      console::packet_stays_claimed(path, original, "");
      break;
    case put_back_result::failed:
      console::packet_stays_claimed(path, original, why);
      failed_ = true;
      break;
  }
}

// Tosses the packet claimed at `path`, named `shown` in what is printed.
toss_run::outcome toss_run::toss_claimed(const std::string& path, const std::string& original,
                                         const std::string& shown, bool claimed_now,
                                         std::vector<std::string>& areas) {
  packet_reader reader;
  const bool opened = reader.open(path);
  if (!opened && reader.not_regular() != nullptr) {
    // Replaced since the inbound was listed.
    console::not_a_regular_file(shown, reader.not_regular());
    failed_ = true;
    return outcome::kept;
  }
  ++summary_.packets;
  unsigned number = 0;
  unsigned not_stored = 0;
  packet_reader::step step = packet_reader::step::damaged;
  if (opened) {
    const packet_header& h = reader.header();
    console::packet_start(shown, pkt::kind_name(h.kind), address_string(h.orig),
                          address_string(h.dest));
    std::string why;
    std::vector<toss_progress::set_aside> set_asides;
    // A message is tossed only when its progress can be recorded: otherwise a run cut short
    // could store it again, and with it every message after it.
    recording_ = progress_.open(path, original, claimed_now, set_asides, why);
    for (const auto& s : set_asides) {
      console::progress_set_aside(shown, s.file, s.renamed_to, s.damaged, s.why);
      if (s.damaged) failed_ = true;
    }
    if (!recording_) {
      console::progress_failed(shown, why);
      failed_ = true;
      return outcome::kept;
    }
    if (const unsigned earlier = progress_.handled_before(); earlier > 0) {
      console::packet_resumed(shown, earlier);
    }
    while ((step = reader.next(packed_)) == packet_reader::step::message) {
      ++number;
      const toss_progress::step before = progress_.earlier(number);
      if (before == toss_progress::step::handled) continue;
      ++summary_.messages;
      if (!toss_message(shown, number, h, areas, before == toss_progress::step::routed)) {
        ++not_stored;
        ++summary_.not_stored;
      }
      if (!recording_) {
        progress_.close();
        return outcome::kept;  // note_progress said why
      }
    }
    progress_.close();
  } else if (!reader.file_opened()) {
    console::input_unreadable(shown, reader.error().what);
    failed_ = true;
    return outcome::kept;
  }
  for (const auto& w : reader.warnings()) console::packet_warning(shown, w.offset, w.what);
  if (step == packet_reader::step::damaged) {
    ++summary_.bad_packets;
    failed_ = true;
    std::string renamed, why;
    if (!rename_to_bad(path, original, renamed, why)) {
      console::packet_damaged(shown, reader.error().offset, reader.error().what, number, "");
      console::packet_rename_failed(shown, why);
      // With its progress file, so that a later run does not store its good messages again.
      return outcome::kept;
    }
    console::packet_damaged(shown, reader.error().offset, reader.error().what, number, renamed);
    // A packet set aside is tossed again only by hand, whole. Its progress file goes only now:
    // a run that ended before the rename skips the messages this one stored.
    if (!toss_progress::remove(path, why)) {
      console::progress_remove_failed(toss_progress::path_for(path), why);
    }
    return outcome::bad;
  }
  if (not_stored > 0) {
    console::packet_kept(shown, not_stored);
    return outcome::kept;
  }
  return outcome::done;
}

// The messages of the packets about to be deleted, and what the modules wrote at their end of
// run, must be on disk first: a power cut after the deletion would otherwise lose them.
bool toss_run::sync_before_deleting() {
  if (pending_.empty()) return true;
  std::vector<std::string> written;
  for (const auto& p : pending_) written.insert(written.end(), p.areas.begin(), p.areas.end());
  std::vector<std::string> configured;
  for (const auto& a : cfg_.areas) configured.push_back(a.path);
  for (auto& path : areas_changed_since(configured, started_)) written.push_back(std::move(path));
  std::string why;
  if (sync_areas(written, why)) return true;
  console::sync_failed(why);
  failed_ = true;
  return false;
}

void toss_run::delete_packets() {
  const std::vector<std::string>& unclosed = unclosed_;
  for (const auto& p : pending_) {
    const bool touched_unclosed = std::any_of(p.areas.begin(), p.areas.end(), [&](const auto& a) {
      return std::find(unclosed.begin(), unclosed.end(), a) != unclosed.end();
    });
    if (touched_unclosed) continue;
    std::error_code ec;
    if (!fs::remove(p.path, ec)) {
      console::packet_delete_failed(p.path, ec ? ec.message() : "it is gone");
      failed_ = true;
      continue;
    }
    // Only now: a progress file without its packet is harmless, a packet without it is not.
    std::string why;
    if (!toss_progress::remove(p.path, why)) {
      console::progress_remove_failed(toss_progress::path_for(p.path), why);
      failed_ = true;
    }
  }
}

int toss_run::run() {
  // A little before now: file times come from a coarser clock.
  clock_gettime(CLOCK_REALTIME, &started_);
  started_.tv_sec -= 1;
  if (const int locked = lock(); locked != exit_ok) return locked;
  if (!start()) return exit_not_started;
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  arrived_ = pack_stamp(local);
  current_year_ = local.tm_year + 1900;

  remove_orphans();
  for (const auto& packet : packet_files()) toss_packet(packet);

  // The modules write into the areas at their end of run: every area is closed first.
  unclosed_ = store_.close_all();
  for (const auto& path : unclosed_) {
    console::area_close_failed(path);
    failed_ = true;
  }
  std::fflush(stdout);
  for (auto& m : modules_) {
    const int result = m->term(nullptr);
    std::fflush(stdout);
    if (result != 0) {
      console::term_failed(m->path(), result);
      failed_ = true;
    }
  }
  if (sync_before_deleting()) delete_packets();
  modules_.clear();
  console::print_summary(summary_);
  return failed_ ? exit_failures : exit_ok;
}

}  // namespace

int run_toss(const run_options& options) {
  toss_run run(options);
  return run.run();
}

namespace {

// A day at most: a wait longer than that is a typing error.
bool seconds_arg(const std::string& text, unsigned& out) {
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value > 86400) return false;
  out = value;
  return true;
}

}  // namespace

int tosser_main(int argc, char** argv) {
  try {
    run_options options;
    bool options_done = false;
    for (int i = 1; i < argc; ++i) {
      const std::string arg = argv[i];
      if (!options_done && arg == "--") {
        options_done = true;
      } else if (!options_done && (arg == "-c" || arg == "-f" || arg == "-w")) {
        if (i + 1 >= argc) {
          console::usage();
          return exit_not_started;
        }
        const std::string value = argv[++i];
        if (arg == "-w") {
          if (!seconds_arg(value, options.lock_wait_seconds)) {
            console::usage();
            return exit_not_started;
          }
        } else {
          (arg == "-c" ? options.config_path : options.modules.emplace_back()) = value;
        }
      } else if (!options_done && arg.size() > 1 && arg[0] == '-') {
        console::usage();
        return exit_not_started;
      } else {
        options.inputs.push_back(arg);
      }
    }
    if (options.inputs.empty()) {
      console::usage();
      return exit_not_started;
    }
    return run_toss(options);
  } catch (const std::exception& e) {
    console::internal_error(e.what());
  } catch (...) {
    console::internal_error("unknown exception");
  }
  return exit_failures;
}

}  // namespace tosser
