// A feature module for testing the host's calling contract. It appends one line per call to
// the file named by PROBE_LOG. Keyword PROBE. It takes messages whose subject holds "take me",
// answers 1 for subjects holding "fail me", and at the end of the run reports the message
// count of the area PROBE_AREA (opened then, as real modules do) and returns PROBE_TERM. It
// says it judged each message (`decided`) when PROBE_DECIDES is set; else it behaves as a
// module built before the host's version 2 and leaves that field alone. With PROBE_PAUSE_MS set
// it takes that long over each message, for runs that must last. Subjects holding "crash me"
// end the process there, as a crash would, unless PROBE_HEALED is set. Two hooks stand in for
// what else happens on a site during a run: PROBE_ARRIVE=FROM:TO renames FROM onto TO at the
// first message (a mailer delivering a packet), and PROBE_TERM_MKDIR=PATH puts a directory in
// the place of the file PATH at the end of the run.
// Built three times: one build lacks FEATURETERM, for the host's missing-entry-point check;
// one is a second module (PROBE_SECOND: keyword PROBE2, its log lines and its variables begin
// with PROBE2), for what the host does with two.
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "binary_interface.h"

#define PROBE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
#ifdef PROBE_SECOND
constexpr char keyword[] = "PROBE2";
constexpr char line_head[] = "PROBE2 ";
constexpr char decides_variable[] = "PROBE2_DECIDES";
#else
constexpr char keyword[] = "PROBE";
constexpr char line_head[] = "";
constexpr char decides_variable[] = "PROBE_DECIDES";
#endif

void log_line(const std::string& line) {
  const char* path = std::getenv("PROBE_LOG");
  if (path == nullptr) return;
  if (std::FILE* f = std::fopen(path, "a")) {
    std::fprintf(f, "%s%s\n", line_head, line.c_str());
    std::fclose(f);
  }
}

std::string visible(const char* s) {
  std::string out;
  for (; *s != '\0'; ++s) {
    if (*s == '\x01') {
      out += "^A";
    } else if (*s == '\r') {
      out += "\\r";
    } else {
      out += *s;
    }
  }
  return out;
}
}  // namespace

PROBE_EXPORT int32_t FEATUREINIT(init_record* record) {
  log_line("init");
  std::memcpy(record->keyword, keyword, sizeof keyword);
  return 0;
}

PROBE_EXPORT int32_t FEATURECONFIG(void* arg) {
  log_line(std::string("config ") + (arg ? static_cast<const char*>(arg) : "(null)"));
  return 0;
}

PROBE_EXPORT int32_t FEATURENETMSG(void*) { return 0; }
PROBE_EXPORT int32_t FEATURESCANMSG(void*) { return 0; }
PROBE_EXPORT void FEATURE32BIT(void) {}

PROBE_EXPORT int32_t FEATURETOSSMSG(toss_record* r) {
  log_line(std::string("toss ") + r->area_tag + " | " + r->header->subj + " | " +
           visible(r->ctrlinfo) + " | " + std::to_string(std::strlen(r->text)));
  if (const char* pause = std::getenv("PROBE_PAUSE_MS")) {
    const long ms = std::atol(pause);
    timespec t{ms / 1000, ms % 1000 * 1000000};
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
  }
  static bool arrived = false;
  if (const char* arrive = std::getenv("PROBE_ARRIVE"); arrive != nullptr && !arrived) {
    arrived = true;
    const std::string both = arrive;
    const std::size_t colon = both.find(':');
    const std::string from = both.substr(0, colon), to = both.substr(colon + 1);
    log_line(std::rename(from.c_str(), to.c_str()) == 0 ? "arrived " + to : "no arrival");
  }
  const bool healed = std::getenv("PROBE_HEALED") != nullptr;
  if (!healed && std::strstr(r->header->subj, "crash me") != nullptr) _exit(70);
  if (std::strstr(r->header->subj, "take me") != nullptr) r->taken = 1;
  if (std::getenv(decides_variable) != nullptr && r->host_version >= HOST_VERSION_DECIDED) {
    r->decided = 1;
  }
  return !healed && std::strstr(r->header->subj, "fail me") != nullptr ? 1 : 0;
}

#ifndef PROBE_WITHOUT_TERM
PROBE_EXPORT int32_t FEATURETERM(void*) {
  std::string line = "term";
  if (const char* path = std::getenv("PROBE_AREA")) {
    void* area = area_open(path, AREA_MODE_OPEN, AREA_TYPE_SQUISH);
    if (area == nullptr) {
      line += " area cannot be opened";
    } else {
      auto* head = static_cast<area_handle*>(area);
      line += " area holds " + std::to_string(head->msg_count);
      (void)head->functions->area_close(area);
    }
  }
  log_line(line);
  if (const char* path = std::getenv("PROBE_TERM_MKDIR")) {
    std::remove(path);
    mkdir(path, 0755);
  }
  const char* result = std::getenv("PROBE_TERM");
  return result != nullptr && result[0] == '1' ? 1 : 0;
}
#endif
