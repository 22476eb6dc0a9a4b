// Placeholder until the Squish-format library lands.
#include "binary_interface.h"

extern "C" __attribute__((visibility("default"))) void* area_open(const char*, uint16_t, uint16_t) {
  return nullptr;
}
