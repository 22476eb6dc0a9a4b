// The binary interface as the host and the module see it: the fields that cross the boundary
// stand where the original platform put them.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "binary_interface.h"
#include "support/paths.h"

TEST(BinaryInterface, TossRecordPointersFollowTheAreaTagAtPointerWidth) {
  EXPECT_EQ(offsetof(toss_record, header), 254u);
  EXPECT_EQ(offsetof(toss_record, ctrlinfo), 254u + sizeof(void*));
  EXPECT_EQ(offsetof(toss_record, text), 254u + 2 * sizeof(void*));
  EXPECT_EQ(sizeof(msg_header), 238u);
}

// The built module lets exactly the seven entry points out; its own functions stay inside.
TEST(ModuleExports, OnlyTheSevenEntryPointsAreVisible) {
  const std::string path = (testing_support::build_dir() / "lib" / "libkelvor32.so").string();
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << dlerror();
  for (const char* name : {"FEATUREINIT", "FEATURECONFIG", "FEATURENETMSG", "FEATURETOSSMSG",
                           "FEATURESCANMSG", "FEATURETERM", "FEATURE32BIT"}) {
    EXPECT_NE(dlsym(module, name), nullptr) << name;
  }
  for (const char* name : {"_ZN6kelvor11read_configEv", "_ZN6kelvor5stateEv"}) {
    EXPECT_EQ(dlsym(module, name), nullptr) << name;
  }
  dlclose(module);
}
