// pktgen OUTDIR COUNT [--areas N] [--per-packet N] [--text BYTES]: writes COUNT synthetic
// messages into packets OUTDIR/00000001.pkt, ... for load tests. Message i goes to netmail
// when i % (N + 1) == N, else to the echo area BENCH.nn with nn = i % (N + 1) + 1. Subjects
// carry "topic Tkk" with kk = i % 40; netmail goes to "Bench User k" with k = i % 10, so rules
// can pick out exact shares of the load. Texts hold an AREA line, MSGID, PID and TZUTC kludges,
// a body padded to about BYTES, a tear line, an Origin line, SEEN-BY and PATH.
#include <charconv>
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>

#include "packet_writer.h"

namespace {

bool number_arg(const char* text, unsigned long& out) {
  const std::string_view s(text);
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && end == s.data() + s.size();
}

std::string two_digits(unsigned long n) {
  return std::string(1, static_cast<char>('0' + n / 10 % 10)) + static_cast<char>('0' + n % 10);
}

void make_text(unsigned long i, unsigned long areas, unsigned long text_bytes, std::string& text) {
  const unsigned long slot = i % (areas + 1);
  text.clear();
  if (slot != areas) text += "AREA:BENCH." + two_digits(slot + 1) + "\r";
  char serial[24];
  std::snprintf(serial, sizeof serial, "%08lx", i);
  text += "\x01MSGID: 2:5000/1 " + std::string(serial) + "\r\x01PID: pktgen 1\r\x01TZUTC: 0100\r";
  const std::string line =
      "This is line of the generated load message number " + std::to_string(i) + ", padding.\r";
  while (text.size() + line.size() < text_bytes) text += line;
  text +=
      "--- pktgen\r * Origin: Load generator (2:5000/1)\rSEEN-BY: 5000/1 2 3\r\x01PATH: 5000/1\r";
}

}  // namespace

int main(int argc, char** argv) {
  try {
    unsigned long count = 0, areas = 50, per_packet = 1000, text_bytes = 2048;
    if (argc < 3 || !number_arg(argv[2], count)) {
      std::fputs("usage: pktgen OUTDIR COUNT [--areas N] [--per-packet N] [--text BYTES]\n",
                 stderr);
      return 2;
    }
    for (int a = 3; a < argc; a += 2) {
      const std::string_view opt = argv[a];
      unsigned long* target = opt == "--areas"        ? &areas
                              : opt == "--per-packet" ? &per_packet
                              : opt == "--text"       ? &text_bytes
                                                      : nullptr;
      if (target == nullptr || a + 1 >= argc || !number_arg(argv[a + 1], *target) ||
          per_packet == 0 || areas == 0 || areas > 99) {
        std::fprintf(stderr, "pktgen: bad option %s\n", argv[a]);
        return 2;
      }
    }
    const std::string dir = argv[1];
    tosser::packet_header_fields header;
    header.orig = {2, 5000, 1, 0};
    header.dest = {2, 5000, 2, 0};
    std::string text;
    unsigned long packet_number = 0;
    for (unsigned long i = 0; i < count;) {
      char name[32];
      std::snprintf(name, sizeof name, "/%08lx.pkt", ++packet_number);
      tosser::packet_writer writer;
      bool ok = writer.open(dir + name, header);
      for (unsigned long k = 0; ok && k < per_packet && i < count; ++k, ++i) {
        make_text(i, areas, text_bytes, text);
        tosser::packed_message_fields m;
        m.orig = {2, 5000, 1, 0};
        m.dest = {2, 5000, 2, 0};
        m.date = "17 Feb 26  10:00:00";
        m.from = "Load Generator";
        const bool netmail = i % (areas + 1) == areas;
        m.to = netmail ? "Bench User " + std::to_string(i % 10) : "All";
        m.subject = "Bench message " + std::to_string(i) + " topic T" + two_digits(i % 40);
        m.text = text;
        ok = writer.add(m);
      }
      if (!ok || !writer.finish()) {
        std::fprintf(stderr, "pktgen: cannot write %s%s\n", dir.c_str(), name);
        return 1;
      }
    }
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "pktgen: %s\n", e.what());
    return 1;
  }
}
