// The digest functions loaded: the module zarf-digests.so, from the program's own files, at the
// first run that asks for digests.
#include <string>

#include "platform/module_posix.h"
#include "scan/digests.h"

namespace zarf::scan {

namespace {

struct Loaded {
  const DigestFunctions* functions = nullptr;
  std::string why;  // when functions is null
};

Loaded Load() {
  Loaded loaded;
  const std::string path = internal::OwnFile(kDigestModule);
  std::string error;
  void* module = internal::LoadModule(path, error);
  if (module == nullptr) {
    loaded.why = "cannot load the digests: " + error;
    return loaded;
  }
  // The module stays loaded to the end of the process.
  using Entry = const DigestFunctions* (*)();
  auto entry = reinterpret_cast<Entry>(internal::ModuleSymbol(module, kDigestEntry));
  const DigestFunctions* functions = entry != nullptr ? entry() : nullptr;
  if (functions == nullptr || functions->version != kDigestTableVersion) {
    loaded.why = "cannot load the digests: " + path + " is not this version's";
    return loaded;
  }
  loaded.functions = functions;
  return loaded;
}

}  // namespace

const DigestFunctions* Digests(std::string* why) {
  static const Loaded loaded = Load();  // once, whichever thread asks first
  if (loaded.functions == nullptr && why != nullptr) *why = loaded.why;
  return loaded.functions;
}

}  // namespace zarf::scan
