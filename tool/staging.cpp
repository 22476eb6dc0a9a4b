#include "staging.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "config/config.h"
#include "staging/staged_destination.h"
#include "staging/staging_area.h"
#include "staging/staging_recovery.h"
#include "exit_status.h"
#include "module_config.h"
#include "msgbase/area_files.h"
#include "msgbase/msgbase.h"
#include "msgbase/salvage.h"
#include "show.h"
#include "staging/flush.h"

namespace kelvor_tool {
namespace {

using kelvor::configuration;

// A header field, which need not end with a NUL within its width.
std::string field(const char* text, std::size_t width) {
  return std::string(text, strnlen(text, width));
}

// Where the flush delivers a copy whose control information is `ctrl`: the area its path names,
// or, for a path that names none or fits two, the bad-messages area or nowhere (it stays).
std::string destination_text(const configuration& cfg, const std::string& ctrl) {
  const kelvor::staged_destination staged = kelvor::read_destination(ctrl.c_str());
  const kelvor::destination_area found = kelvor::find_destination_area(cfg, staged.path);
  const std::string path = caret(staged.path);
  if (found.area != nullptr && staged.remainder != nullptr) {
    return path + " (" + found.area->tag + ")";
  }
  const kelvor::areanmes_struct* bad = kelvor::first_area_of_type(cfg, kelvor::BADAREA);
  return path + " (" +
         (found.ambiguous ? "fits more than one area of SQUISH.CFG" : "no area of SQUISH.CFG") +
         (bad != nullptr ? "; goes to " + bad->tag : std::string("; stays, there is no BADAREA")) +
         ")";
}

void print_copy(const configuration& cfg, std::size_t number, const std::string& ctrl,
                const msg_header& header) {
  std::printf("  #%zu to %s: \"%s\" from %s to %s\n", number, destination_text(cfg, ctrl).c_str(),
              caret(field(header.subj, sizeof header.subj)).c_str(),
              caret(field(header.from, sizeof header.from)).c_str(),
              caret(field(header.to, sizeof header.to)).c_str());
}

std::string waiting(const std::string& path, std::size_t count) {
  if (count == 0) return path + ": no copy waits for delivery";
  return path + ": " + std::to_string(count) + (count == 1 ? " copy waits" : " copies wait") +
         " for delivery";
}

// A staging area that does not open: the copies that can still be read whole from its data file.
int list_damaged(const configuration& cfg, const std::string& path) {
  const std::optional<std::vector<unsigned char>> data =
      kelvor::msgbase::read_whole_file(kelvor::msgbase::data_file_of(path));
  if (!data) {
    std::fprintf(stderr, "kelvor: cannot read %s\n", kelvor::msgbase::data_file_of(path).c_str());
    return exit_failures;
  }
  const kelvor::msgbase::area_damage damage = kelvor::msgbase::diagnose_damage(
      *data, kelvor::msgbase::file_size(kelvor::msgbase::index_file_of(path)));
  const std::vector<kelvor::msgbase::salvaged_copy> copies = kelvor::msgbase::salvage_copies(*data);
  std::printf(
      "%s is damaged (%s) and does not open; the next run, or kelvor staging deliver, sets its "
      "files aside and stages again the %zu %s that can be read whole:\n",
      path.c_str(), kelvor::damage_text(damage), copies.size(),
      copies.size() == 1 ? "copy" : "copies");
  for (std::size_t i = 0; i < copies.size(); ++i) {
    print_copy(cfg, i + 1, std::string(copies[i].ctrl), copies[i].header);
  }
  return exit_failures;
}

// The copies of the open staging area, in the order the flush delivers them.
int list_open(const configuration& cfg, const std::string& path, void* area) {
  const std::int32_t count = kelvor::msgbase::message_count(area);
  if (count < 0) {
    (void)kelvor::msgbase::close_area(area);
    std::fprintf(stderr, "kelvor: the message count of %s cannot be read\n", path.c_str());
    return exit_failures;
  }
  std::printf("%s\n", waiting(path, static_cast<std::size_t>(count)).c_str());
  int status = exit_ok;
  std::vector<char> ctrl;
  for (std::int32_t number = 1; number <= count; ++number) {
    void* msg = kelvor::msgbase::open_message(area, MSG_MODE_READ, number);
    const std::int32_t ctrl_len = msg != nullptr ? kelvor::msgbase::message_ctrl_length(msg) : -1;
    msg_header header{};
    bool read = false;
    if (ctrl_len >= 0) {
      ctrl.assign(static_cast<std::size_t>(ctrl_len) + 1, '\0');
      read =
          kelvor::msgbase::read_message(msg, &header, 0, 0, nullptr, ctrl_len, ctrl.data()) != -1;
    }
    if (msg != nullptr) (void)kelvor::msgbase::close_message(msg);
    if (read) {
      print_copy(cfg, static_cast<std::size_t>(number), ctrl.data(), header);
    } else {
      std::printf("  #%ld cannot be read\n", static_cast<long>(number));
      status = exit_failures;
    }
  }
  (void)kelvor::msgbase::close_area(area);
  return status;
}

int list(const configuration& cfg) {
  const std::string& path = *cfg.staging_path;
  if (void* area = kelvor::msgbase::open_area(path.c_str(), AREA_MODE_OPEN)) {
    return list_open(cfg, path, area);
  }
  if (kelvor::staging_area_has_files(path)) return list_damaged(cfg, path);
  std::printf("%s (not made yet)\n", waiting(path, 0).c_str());
  return exit_ok;
}

}  // namespace

int run_staging_list(const std::string& squish_cfg) {
  configuration& cfg = kelvor::config();
  if (!read_module_config_or_say(squish_cfg, cfg)) return exit_refused;
  return list(cfg);
}

int run_staging_deliver(const std::string& squish_cfg) {
  configuration& cfg = kelvor::config();
  if (!read_module_config_or_say(squish_cfg, cfg)) return exit_refused;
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
