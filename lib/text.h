// The texts of a Result, from the tables by enum: the type name, the packer lines.
#ifndef ZARF_LIB_TEXT_H_
#define ZARF_LIB_TEXT_H_

#include <span>
#include <string>
#include <vector>

#include "zarf/zarf.h"

namespace zarf::internal {

/// The type name of `result` in both languages: its row's, or "Unbekannt" for an untyped one.
const Texts& TypeNameOf(const Result& result);

/// The lines of `findings` as the report prints them, each finding's line and then its mark
/// line: German as Windows-1252 bytes, English as ASCII.
std::vector<std::string> PackerLines(std::span<const PackerFinding> findings, Language language);

}  // namespace zarf::internal

#endif  // ZARF_LIB_TEXT_H_
