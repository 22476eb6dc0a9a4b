// Placeholder entry points; the real ones come with the configuration work.
#include "binary_interface.h"

#define KELVOR_EXPORT extern "C" __attribute__((visibility("default")))

KELVOR_EXPORT int32_t FEATUREINIT(init_record*) { return 0; }
KELVOR_EXPORT int32_t FEATURECONFIG(void*) { return 0; }
KELVOR_EXPORT int32_t FEATURENETMSG(void*) { return 0; }
KELVOR_EXPORT int32_t FEATURETOSSMSG(toss_record*) { return 0; }
KELVOR_EXPORT int32_t FEATURESCANMSG(void*) { return 0; }
KELVOR_EXPORT int32_t FEATURETERM(void*) { return 0; }
KELVOR_EXPORT void FEATURE32BIT(void) {}
