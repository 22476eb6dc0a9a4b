// pktmake SOURCE PACKET: turns a readable packet source (see packet_source.h) into a packet.
// Exit 0, or 1 with a message naming the file and line.
#include <cstdio>
#include <exception>
#include <fstream>
#include <sstream>

#include "packet_source.h"

int main(int argc, char** argv) {
  try {
    if (argc != 3) {
      std::fputs("usage: pktmake SOURCE PACKET\n", stderr);
      return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "pktmake: cannot read %s\n", argv[1]);
      return 1;
    }
    std::ostringstream text;
    text << in.rdbuf();
    tosser::packet_source source;
    std::string error;
    if (!tosser::parse_packet_source(text.str(), source, error)) {
      std::fprintf(stderr, "pktmake: %s, %s\n", argv[1], error.c_str());
      return 1;
    }
    tosser::packet_writer writer;
    bool ok = writer.open(argv[2], source.header);
    for (const auto& m : source.messages) ok = ok && writer.add(m);
    ok = ok && writer.finish();
    if (!ok) {
      std::fprintf(stderr, "pktmake: cannot write %s\n", argv[2]);
      return 1;
    }
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "pktmake: %s\n", e.what());
    return 1;
  }
}
