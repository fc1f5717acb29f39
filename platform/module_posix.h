// The program's own files apart from its binary (a helper program, a module loaded when an
// option asks for it), and the loading of a module (dlopen).
#ifndef ZARF_PLATFORM_MODULE_POSIX_H_
#define ZARF_PLATFORM_MODULE_POSIX_H_

#include <string>
#include <string_view>

namespace zarf::internal {

/// The path of the file `name` among this program's own: beside the running binary where it is
/// there (a build tree), else in the private folder that the install puts such files in,
/// relative to the binary's folder (/usr/bin/ -> /usr/lib/<triplet>/zarf/). The binary is found
/// through /proc/self/exe, links resolved. Safe to call from any thread.
std::string OwnFile(std::string_view name);

/// Loads the module at `path` with all its symbols bound now and kept to itself; nullptr with
/// the loader's reason in `error` when it cannot. Safe to call from any thread.
void* LoadModule(const std::string& path, std::string& error);

/// The address of `symbol` in a module that LoadModule loaded; nullptr when it has none.
void* ModuleSymbol(void* module, const char* symbol);

}  // namespace zarf::internal

#endif  // ZARF_PLATFORM_MODULE_POSIX_H_
