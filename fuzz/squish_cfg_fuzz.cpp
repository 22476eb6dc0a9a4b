// SQUISH.CFG as both of its readers take it: the module's area table and the tosser's
// configuration (areas, FEATURE and ADDRESS lines, the lines kept for the modules).
#include <cstddef>
#include <cstdint>
#include <string>

#include "config/area_table.h"
#include "config/config.h"
#include "fuzz_files.h"
#include "squish_cfg.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::silence_stdout();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = fuzz::scratch_path("SQUISH.CFG");
  fuzz::write_file(path, data, size);

  kelvor::configuration module_cfg;
  (void)kelvor::read_area_table(path, module_cfg);

  tosser::squish_config host_cfg;
  std::string error;
  (void)tosser::read_squish_cfg(path, host_cfg, error);
  return 0;
}
