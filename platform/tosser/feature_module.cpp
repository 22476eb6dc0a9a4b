/*
 * Loads a shared library and looks up the functions the host calls, giving back an object only
 * when all of them are found. The handle goes into the object straight after dlopen, so a failed
 * lookup that drops the object also unloads the library.
 */
#include "feature_module.h"

#include <dlfcn.h>

namespace tosser {

namespace {
template <typename Fn>
bool resolve(void* handle, const char* name, Fn& fn, const std::string& path, std::string& error) {
  void* symbol = dlsym(handle, name);
  if (symbol == nullptr) {
    error = "module " + path + " has no entry point " + name;
    return false;
  }
  fn = reinterpret_cast<Fn>(symbol);
  return true;
}
}  // namespace

std::unique_ptr<feature_module> feature_module::load(const std::string& path, std::string& error) {
  const std::string open_path = path.find('/') == std::string::npos ? "./" + path : path;
  auto m = std::make_unique<feature_module>();
  m->path_ = path;
  // RTLD_NOW makes unresolved functions fail here instead of in the middle of a run; RTLD_LOCAL
  // keeps one module's symbols from satisfying references in modules loaded later.
  m->handle_ = dlopen(open_path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (m->handle_ == nullptr) {
    const char* why = dlerror();
    error = "cannot load module " + path + ": " + (why ? why : "unknown error");
    return nullptr;
  }
  void* h = m->handle_;
  if (!resolve(h, "FEATUREINIT", m->init, path, error) ||
      !resolve(h, "FEATURECONFIG", m->config, path, error) ||
      !resolve(h, "FEATURENETMSG", m->netmsg, path, error) ||
      !resolve(h, "FEATURETOSSMSG", m->tossmsg, path, error) ||
      !resolve(h, "FEATURESCANMSG", m->scanmsg, path, error) ||
      !resolve(h, "FEATURETERM", m->term, path, error) ||
      !resolve(h, "FEATURE32BIT", m->mark_32bit, path, error)) {
    return nullptr;
  }
  return m;
}

feature_module::~feature_module() {
  // Function pointers taken from the module must not be called after this.
  if (handle_ != nullptr) dlclose(handle_);
}

}  // namespace tosser
