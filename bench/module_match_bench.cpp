// The BODY and SUBJ search (match_anywhere) against the C library's memmem on the same text:
// ordinary English text with patterns that begin with common letters or '?', which occur late
// or not at all, and the adversarial text of one mebibyte of 'a' against 29 'a' and a 'b'.
// Bytes per second of text scanned; the matcher should be within 2x of memmem on the
// adversarial case and at least half of it on English.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "text/match.h"

namespace {

std::string english_text(std::size_t bytes) {
  const std::string words[] = {
      "the",    "of",     "and",  "to",    "in",    "that",  "is",    "was",   "he",      "for",
      "it",     "with",   "as",   "his",   "on",    "be",    "at",    "by",    "this",    "had",
      "not",    "are",    "but",  "from",  "or",    "have",  "an",    "they",  "which",   "one",
      "you",    "were",   "her",  "all",   "she",   "there", "would", "their", "we",      "him",
      "been",   "has",    "when", "modem", "sysop", "echo",  "net",   "point", "message", "area",
      "tosser", "packet", "node", "crash", "hold",  "mail"};
  std::string text;
  unsigned seed = 7;
  while (text.size() < bytes) {
    seed = seed * 1103515245u + 12345u;
    text += words[(seed >> 8) % (sizeof words / sizeof words[0])];
    text += (seed >> 20) % 12 == 0 ? ".\r" : " ";
  }
  text.resize(bytes);
  return text;
}

const std::string& english() {
  static const std::string text = english_text(64 * 1024);
  return text;
}

const std::string& adversarial() {
  static const std::string text(1024 * 1024, 'a');
  return text;
}

const std::string adversarial_pattern = std::string(29, 'a') + "b";

void run_matcher(benchmark::State& state, const std::string& text, const char* pattern) {
  for (auto _ : state) benchmark::DoNotOptimize(kelvor::match_anywhere(text.c_str(), pattern));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void run_memmem(benchmark::State& state, const std::string& text, const char* pattern) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(memmem(text.data(), text.size(), pattern, std::strlen(pattern)));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// Not in the text: every byte is scanned.
void BM_EnglishCommonFirstLetter(benchmark::State& s) { run_matcher(s, english(), "the modems"); }
void BM_EnglishCommonFirstLetterMemmem(benchmark::State& s) {
  run_memmem(s, english(), "the modems");
}
void BM_EnglishWildcardFirst(benchmark::State& s) { run_matcher(s, english(), "?he sysops"); }
void BM_EnglishWithStar(benchmark::State& s) { run_matcher(s, english(), "crash*holds"); }
void BM_EnglishCaseFolded(benchmark::State& s) { run_matcher(s, english(), "THE MODEMS"); }
void BM_Adversarial(benchmark::State& s) {
  run_matcher(s, adversarial(), adversarial_pattern.c_str());
}
void BM_AdversarialMemmem(benchmark::State& s) {
  run_memmem(s, adversarial(), adversarial_pattern.c_str());
}
void BM_AdversarialWildcards(benchmark::State& s) {
  run_matcher(s, adversarial(), "a?a?a?a?a?a?a?a?a?a?a?a?a?a?ab");
}
void BM_AdversarialLastByteCommon(benchmark::State& s) {
  static const std::string pattern = "b" + std::string(29, 'a');
  run_matcher(s, adversarial(), pattern.c_str());
}

// Both bytes the filter looks at occur everywhere: the automaton has to take over.
void BM_AdversarialAnchorsEverywhere(benchmark::State& s) {
  static const std::string pattern = std::string(14, 'a') + "b" + std::string(15, 'a');
  run_matcher(s, adversarial(), pattern.c_str());
}

BENCHMARK(BM_EnglishCommonFirstLetter);
BENCHMARK(BM_EnglishCommonFirstLetterMemmem);
BENCHMARK(BM_EnglishWildcardFirst);
BENCHMARK(BM_EnglishWithStar);
BENCHMARK(BM_EnglishCaseFolded);
BENCHMARK(BM_Adversarial);
BENCHMARK(BM_AdversarialMemmem);
BENCHMARK(BM_AdversarialWildcards);
BENCHMARK(BM_AdversarialLastByteCommon);
BENCHMARK(BM_AdversarialAnchorsEverywhere);

}  // namespace

BENCHMARK_MAIN();
