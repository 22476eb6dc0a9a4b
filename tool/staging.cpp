#include "staging.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "config/config.h"
#include "exit_status.h"
#include "json.h"
#include "module_config.h"
#include "msgbase/area_files.h"
#include "msgbase/file_lock.h"
#include "msgbase/msgbase.h"
#include "msgbase/salvage.h"
#include "show.h"
#include "staging/flush.h"
#include "staging/staged_destination.h"
#include "staging/staging_area.h"
#include "staging/staging_recovery.h"

namespace kelvor_tool {
namespace {

using kelvor::configuration;

// A header field, which need not end with a NUL within its width.
std::string field(const char* text, std::size_t width) {
  return std::string(text, strnlen(text, width));
}

// One message of the staging area as the flush will meet it.
struct listed_copy {
  std::size_t number = 0;  // in the staging area, or among the whole copies of a damaged one
  bool readable = true;
  bool delivered = false;
  std::string ctrl;
  msg_header header{};
};

// Where the flush delivers a copy: the area its path names (tag), or, for a path that names none
// or fits two, the bad-messages area or nowhere (it stays).
struct destination {
  std::string path;  // as the copy names it
  const kelvor::areanmes_struct* area = nullptr;
  bool ambiguous = false;
  const kelvor::areanmes_struct* goes_to = nullptr;  // null: it stays staged
};

destination destination_of(const configuration& cfg, const std::string& ctrl) {
  const kelvor::staged_destination staged = kelvor::read_destination(ctrl.c_str());
  const kelvor::destination_area found = kelvor::find_destination_area(cfg, staged.path);
  destination d;
  d.path = std::string(staged.path);
  if (found.area != nullptr && staged.remainder != nullptr) d.area = found.area;
  d.ambiguous = found.ambiguous;
  d.goes_to = d.area != nullptr ? d.area : kelvor::first_area_of_type(cfg, kelvor::BADAREA);
  return d;
}

std::string destination_text(const destination& d) {
  const std::string path = caret(d.path);
  if (d.area != nullptr) return path + " (" + d.area->tag + ")";
  return path + " (" +
         (d.ambiguous ? "fits more than one area of SQUISH.CFG" : "no area of SQUISH.CFG") +
         (d.goes_to != nullptr ? "; goes to " + d.goes_to->tag
                               : std::string("; stays, there is no BADAREA")) +
         ")";
}

std::string waiting(const std::string& path, std::size_t count) {
  if (count == 0) return path + ": no copy waits for delivery";
  return path + ": " + std::to_string(count) + (count == 1 ? " copy waits" : " copies wait") +
         " for delivery";
}

std::size_t count_waiting(const std::vector<listed_copy>& copies) {
  return static_cast<std::size_t>(std::count_if(copies.begin(), copies.end(),
                                                [](const listed_copy& c) { return !c.delivered; }));
}

// The copies still to deliver; delivered ones stay until the flush removes them, unlisted.
void print_text(const configuration& cfg, const std::vector<listed_copy>& copies) {
  for (const listed_copy& c : copies) {
    if (c.delivered) continue;
    if (!c.readable) {
      std::printf("  #%zu cannot be read\n", c.number);
      continue;
    }
    std::printf("  #%zu to %s: \"%s\" from %s to %s\n", c.number,
                destination_text(destination_of(cfg, c.ctrl)).c_str(),
                caret(field(c.header.subj, sizeof c.header.subj)).c_str(),
                caret(field(c.header.from, sizeof c.header.from)).c_str(),
                caret(field(c.header.to, sizeof c.header.to)).c_str());
  }
}

// Every copy, delivered or not, with what the text listing shows of it.
void print_json(const configuration& cfg, const std::string& path, const char* state,
                const std::vector<listed_copy>& copies) {
  json_writer j;
  j.begin_object().key("staging").value(path).key("state").value(state);
  j.key("waiting").number(count_waiting(copies)).key("copies").begin_array();
  for (const listed_copy& c : copies) {
    j.begin_object().key("number").number(c.number).key("readable").boolean(c.readable);
    if (c.readable) {
      const destination d = destination_of(cfg, c.ctrl);
      j.key("destination").value(d.path).key("area");
      d.area != nullptr ? j.value(d.area->tag) : j.null();
      j.key("goes_to");
      d.goes_to != nullptr ? j.value(d.goes_to->tag) : j.null();
      j.key("subject").value(field(c.header.subj, sizeof c.header.subj));
      j.key("from").value(field(c.header.from, sizeof c.header.from));
      j.key("to").value(field(c.header.to, sizeof c.header.to));
    }
    j.key("delivered").boolean(c.delivered).end_object();
  }
  j.end_array().end_object();
  std::printf("%s\n", j.text().c_str());
}

int list_missing(const configuration& cfg, const std::string& path, bool json) {
  if (json) {
    print_json(cfg, path, "missing", {});
  } else {
    std::printf("%s (not made yet)\n", waiting(path, 0).c_str());
  }
  return exit_ok;
}

// A staging area that does not open: the copies that a recovery stages again are those that can
// still be read whole from its data file and were not delivered.
int list_damaged(const configuration& cfg, const std::string& path, bool json) {
  const std::optional<std::vector<unsigned char>> data =
      kelvor::msgbase::read_whole_file(kelvor::msgbase::data_file_of(path));
  if (!data) {
    std::fprintf(stderr, "kelvor: cannot read %s\n", kelvor::msgbase::data_file_of(path).c_str());
    return exit_failures;
  }
  // The next run makes such an area anew without a word: it never held a copy.
  if (kelvor::creation_cut_short(path, *data)) return list_missing(cfg, path, json);
  std::vector<listed_copy> copies;
  for (const kelvor::msgbase::salvaged_copy& s : kelvor::msgbase::salvage_copies(*data)) {
    listed_copy c;
    c.number = copies.size() + 1;
    c.delivered = s.mark == kelvor::delivered_mark;
    c.ctrl = std::string(s.ctrl);
    c.header = s.header;
    copies.push_back(std::move(c));
  }
  if (json) {
    print_json(cfg, path, "damaged", copies);
    return exit_failures;
  }
  const kelvor::msgbase::area_damage damage = kelvor::msgbase::diagnose_damage(
      *data, kelvor::msgbase::file_size(kelvor::msgbase::index_file_of(path)));
  const std::size_t n = count_waiting(copies);
  std::printf(
      "%s is damaged (%s) and does not open; the next run, or kelvor staging deliver, sets its "
      "files aside and stages again the %zu %s that can be read whole and wait for delivery:\n",
      path.c_str(), kelvor::damage_text(damage), n, n == 1 ? "copy" : "copies");
  print_text(cfg, copies);
  return exit_failures;
}

// The copies of the open staging area, in the order the flush delivers them.
int list_open(const configuration& cfg, const std::string& path, void* area, bool json) {
  const std::int32_t count = kelvor::msgbase::message_count(area);
  if (count < 0) {
    (void)kelvor::msgbase::close_area(area);
    std::fprintf(stderr, "kelvor: the message count of %s cannot be read\n", path.c_str());
    return exit_failures;
  }
  int status = exit_ok;
  std::vector<listed_copy> copies;
  std::vector<char> ctrl;
  for (std::int32_t number = 1; number <= count; ++number) {
    listed_copy c;
    c.number = static_cast<std::size_t>(number);
    void* msg = kelvor::msgbase::open_message(area, MSG_MODE_READ, number);
    const std::int32_t ctrl_len = msg != nullptr ? kelvor::msgbase::message_ctrl_length(msg) : -1;
    const int delivered = msg != nullptr ? kelvor::copy_delivered(msg) : -1;
    c.readable = false;
    if (ctrl_len >= 0 && delivered >= 0) {
      ctrl.assign(static_cast<std::size_t>(ctrl_len) + 1, '\0');
      c.readable =
          kelvor::msgbase::read_message(msg, &c.header, 0, 0, nullptr, ctrl_len, ctrl.data()) != -1;
      c.ctrl = ctrl.data();
      c.delivered = delivered == 1;
    }
    if (msg != nullptr) (void)kelvor::msgbase::close_message(msg);
    if (!c.readable) status = exit_failures;
    copies.push_back(std::move(c));
  }
  (void)kelvor::msgbase::close_area(area);
  if (json) {
    print_json(cfg, path, "open", copies);
  } else {
    std::printf("%s\n", waiting(path, count_waiting(copies)).c_str());
    print_text(cfg, copies);
  }
  return status;
}

int list(const configuration& cfg, bool json) {
  const std::string& path = *cfg.staging_path;
  if (void* area = kelvor::msgbase::open_area(path.c_str(), AREA_MODE_OPEN)) {
    return list_open(cfg, path, area, json);
  }
  if (kelvor::staging_area_has_files(path)) return list_damaged(cfg, path, json);
  return list_missing(cfg, path, json);
}

// The tosser's lock beside SQUISH.CFG, then the module's beside the staging area: a delivery
// never runs beside a toss or another delivery.
bool take_lock(const std::string& lock_path, std::optional<kelvor::msgbase::file_lock>& lock,
               const char* what) {
  const unsigned wait = kelvor::msgbase::lock_wait_seconds();
  std::string why;
  switch (kelvor::msgbase::file_lock::take(lock_path, wait, lock, why)) {
    case kelvor::msgbase::file_lock::outcome::held:
    case kelvor::msgbase::file_lock::outcome::no_folder:
      return true;
    case kelvor::msgbase::file_lock::outcome::busy:
      std::fprintf(stderr,
                   "kelvor: %s is in use by another run (%s is locked); gave up after %u seconds\n",
                   what, lock_path.c_str(), wait);
      return false;
    case kelvor::msgbase::file_lock::outcome::failed:
      break;
  }
  std::fprintf(stderr, "kelvor: cannot lock %s: %s\n", lock_path.c_str(), why.c_str());
  return false;
}

}  // namespace

int run_staging_list(const std::string& squish_cfg, bool json) {
  configuration& cfg = kelvor::config();
  if (!read_module_config_or_say(squish_cfg, cfg)) return exit_refused;
  return list(cfg, json);
}

int run_staging_deliver(const std::string& squish_cfg) {
  std::optional<kelvor::msgbase::file_lock> site_lock;
  if (!take_lock(squish_cfg + ".lock", site_lock, "the site")) return exit_busy;
  configuration& cfg = kelvor::config();
  if (!read_module_config_or_say(squish_cfg, cfg)) return exit_refused;
  if (!take_lock(*cfg.staging_path + ".lock", cfg.staging_lock, "the staging area")) {
    return exit_busy;
  }
  // The module's own steps after its reading: the warning about ambiguous paths, the staging
  // area made ready (a damaged one recovered), then the flush of its end of run.
  kelvor::report_ambiguous_paths(cfg);
  if (kelvor::prepare_staging_area(cfg) != 0) return exit_failures;
  const bool delivered = kelvor::flush_staging_area() == 0;
  std::fflush(stdout);
  std::size_t left = 0;
  if (void* area = kelvor::msgbase::open_area(cfg.staging_path->c_str(), AREA_MODE_OPEN)) {
    left = static_cast<std::size_t>(std::max(kelvor::msgbase::message_count(area), 0));
    (void)kelvor::msgbase::close_area(area);
  }
  std::printf("\n%s\n", waiting(*cfg.staging_path, left).c_str());
  return delivered && !cfg.fail_at_end ? exit_ok : exit_failures;
}

}  // namespace kelvor_tool
