/*
 * Holds the one run_state, built on the first state() call.
 */
#include "host/run_state.h"

namespace kelvor {

run_state& state() {
  static run_state the_run;
  return the_run;
}

}  // namespace kelvor
