// The library's classification of a file the caller opened itself, for the collection core: the
// same answer as Identify(path), from the descriptor the caller goes on to use.
#ifndef ZARF_LIB_IDENTIFY_FILE_H_
#define ZARF_LIB_IDENTIFY_FILE_H_

#include <string>

#include "platform/file_posix.h"
#include "zarf/zarf.h"

namespace zarf::internal {

/// What Identify(name) answers when its open is `file` (from OpenRegularFile(name)): the file is
/// read through `file.fd` only and stays open for the caller. Safe to call from any number of
/// threads at once, each with its own file.
Result IdentifyFile(const std::string& name, const OpenedFile& file);

}  // namespace zarf::internal

#endif  // ZARF_LIB_IDENTIFY_FILE_H_
