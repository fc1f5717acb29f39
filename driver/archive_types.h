// The archive type table: for every detector code an archive type with its name, its
// unpacker hint and its exit code.
#ifndef ZARF_DRIVER_ARCHIVE_TYPES_H_
#define ZARF_DRIVER_ARCHIVE_TYPES_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "detect/detector_codes.h"

namespace zarf::internal {

/// The internal number of an archive type, 0 to 54; it never leaves the program.
using TypeIndex = std::uint8_t;

/// The type index for every detector code the table does not list: the unrecognised type.
inline constexpr TypeIndex kTypeIndexUnknown = 10;

/// One row of the archive type table.
struct ArchiveType {
  std::string_view typeName;
  std::optional<std::string_view> unpackerHint;  // nullopt: the row leaves the hint alone
  std::uint8_t errorlevel;
};

/// The type index the table assigns to `code`; kTypeIndexUnknown for every code it does not list.
TypeIndex TypeIndexOf(DetectorCode code);

/// The table's row for `index`, or nullptr where the table has none (5, 11, 39, 45, and every
/// index above 54).
const ArchiveType* FindArchiveType(TypeIndex index);

/// Number of type indexes, 0 to 54; FindArchiveType has a row for all but four of them.
inline constexpr std::size_t kTypeIndexCount = 55;

}  // namespace zarf::internal

#endif  // ZARF_DRIVER_ARCHIVE_TYPES_H_
