// The program's own files found from /proc/self/exe, and modules loaded with dlopen.
#include "platform/module_posix.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

namespace zarf::internal {

namespace {

// The binary's folder, with its trailing slash; empty when /proc/self/exe cannot be read.
std::string OwnFolder() {
  char path[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path);
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof path) return {};
  std::string folder(path, static_cast<std::size_t>(length));
  folder.erase(folder.rfind('/') + 1);
  return folder;
}

}  // namespace

std::string OwnFile(std::string_view name) {
  const std::string folder = OwnFolder();
  std::string beside = folder + std::string(name);
  if (::access(beside.c_str(), F_OK) == 0) return beside;
  return folder + ZARF_PRIVATE_DIR "/" + std::string(name);
}

void* LoadModule(const std::string& path, std::string& error) {
  void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    const char* why = ::dlerror();
    error = why != nullptr ? why : path + ": cannot be loaded";
  }
  return module;
}

void* ModuleSymbol(void* module, const char* symbol) { return ::dlsym(module, symbol); }

}  // namespace zarf::internal
