// The seven entry points the host calls, with C linkage; nothing else leaves the module. Each
// one stops every exception at the boundary: the host is C and cannot take them.
#include "binary_interface.h"
#include "host/evaluate.h"
#include "host/lifecycle.h"
#include "host/run_state.h"

#define KELVOR_EXPORT extern "C" __attribute__((visibility("default")))

KELVOR_EXPORT int32_t FEATUREINIT(init_record* record) {
  try {
    return kelvor::start_run(record);
  } catch (...) {
    return 1;
  }
}

KELVOR_EXPORT int32_t FEATURECONFIG(void*) {
  try {
    return kelvor::configure_once();
  } catch (...) {
    // Whatever stopped the reading, the run goes on without the module's actions.
    kelvor::state().plugin_active = 0;
    return 0;
  }
}

KELVOR_EXPORT int32_t FEATURENETMSG(void*) { return 0; }

KELVOR_EXPORT int32_t FEATURETOSSMSG(toss_record* record) {
  try {
    return kelvor::evaluate_message(record);
  } catch (...) {
    return 1;
  }
}

KELVOR_EXPORT int32_t FEATURESCANMSG(void*) { return 0; }

KELVOR_EXPORT int32_t FEATURETERM(void*) {
  try {
    return kelvor::end_run();
  } catch (...) {
    return 1;
  }
}

KELVOR_EXPORT void FEATURE32BIT(void) {}
