// A feature module loaded with dlopen and its seven entry points resolved by name. The object
// owns the library handle and unloads it when destroyed; load() reports a missing file or a
// missing entry point as text naming the module and the entry point.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "binary_interface.h"

namespace tosser {

// The version of this host, in every record it hands a module: its toss records carry
// `decided`.
inline constexpr std::uint16_t host_version = HOST_VERSION_DECIDED;

class feature_module {
 public:
  // `path` is used as written; a path without a slash is taken relative to the current
  // directory, never looked up in the system's library directories.
  [[nodiscard]] static std::unique_ptr<feature_module> load(const std::string& path,
                                                            std::string& error);
  feature_module() = default;
  ~feature_module();
  feature_module(const feature_module&) = delete;
  feature_module& operator=(const feature_module&) = delete;

  const std::string& path() const { return path_; }
  void* handle() const { return handle_; }
  std::string keyword;  // as FEATUREINIT wrote it; empty before
  unsigned config_calls = 0;

  feature_init_fn init = nullptr;
  feature_call_fn config = nullptr;
  feature_call_fn netmsg = nullptr;
  feature_toss_fn tossmsg = nullptr;
  feature_call_fn scanmsg = nullptr;
  feature_call_fn term = nullptr;
  feature_32bit_fn mark_32bit = nullptr;

 private:
  std::string path_;
  void* handle_ = nullptr;
};

}  // namespace tosser
