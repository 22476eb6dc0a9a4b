/*
 * Writes the closing report to standard output, passing each run counter through one helper that
 * picks singular or plural.
 */
#include "term/statistic.h"

#include <cstdint>
#include <cstdio>

namespace kelvor {
namespace {

// The singular for exactly 1; 0 takes the plural.
void print_count(std::int32_t count, const char* singular, const char* plural) {
  // Both texts must hold exactly one %li, which reads a long; std::int32_t may be a narrower type,
  // hence the cast.
  std::printf(count == 1 ? singular : plural, static_cast<long>(count));
}

}  // namespace

void print_statistic(const run_totals& t) {
  // Without processed messages nothing is printed, even if another counter is not 0.
  if (t.processed <= 0) return;
  std::fputs("\nStatistic:\n\n", stdout);
  print_count(t.moved, "%li message moved\n", "%li messages moved\n");
  print_count(t.killed, "%li message killed\n", "%li messages killed\n");
  print_count(t.copied, "%li message copied\n", "%li messages copied\n");
  print_count(t.readdressed, "%li message readdressed\n\n", "%li messages readdressed\n\n");
  print_count(t.processed, "%li message totaly processed\n", "%li messages totaly processed\n");
}

void print_end_banner() { std::fputs("\nKelvor V1.0 beta#2 terminated normaly.\n", stdout); }

}  // namespace kelvor
