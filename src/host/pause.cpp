/*
 * Sleeps through a replaceable function pointer whose null value, also its starting value, selects
 * the real sleep, so pause_seconds needs no setup.
 */
#include "host/pause.h"

#include <chrono>
#include <thread>

namespace kelvor {
namespace {

void sleep_thread(unsigned seconds) { std::this_thread::sleep_for(std::chrono::seconds(seconds)); }

sleep_function current_sleep = nullptr;

}  // namespace

void set_sleep_function(sleep_function fn) { current_sleep = fn; }

void pause_seconds(unsigned seconds) {
  (current_sleep != nullptr ? current_sleep : &sleep_thread)(seconds);
}

}  // namespace kelvor
