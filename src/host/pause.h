// The plain sleep of the calling thread that follows a faulty configuration. One small function
// that tests replace, so that no test waits; nothing else in the module sleeps.
#pragma once

namespace kelvor {

using sleep_function = void (*)(unsigned seconds);

// Replaces the sleep; nullptr restores the real one.
void set_sleep_function(sleep_function fn);

void pause_seconds(unsigned seconds);

}  // namespace kelvor
