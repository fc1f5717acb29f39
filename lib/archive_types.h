// The map from detector codes to archive types, through the report's type indexes. The types'
// names and hints are the type table's (zarf::Describe).
#ifndef ZARF_LIB_ARCHIVE_TYPES_H_
#define ZARF_LIB_ARCHIVE_TYPES_H_

#include <cstddef>
#include <cstdint>
#include <optional>

#include "detect/detector_codes.h"
#include "zarf/zarf.h"

namespace zarf::internal {

/// The internal number of an archive type, 0 to 54; it never leaves the program.
using TypeIndex = std::uint8_t;

/// The type index for every detector code the table does not list: the unrecognised type.
inline constexpr TypeIndex kTypeIndexUnknown = 10;

/// The type index the table assigns to `code`; kTypeIndexUnknown for every code it does not list.
TypeIndex TypeIndexOf(DetectorCode code);

/// The archive type of the row `index`, or nothing where the table has no row (5, 11, 39, 45,
/// and every index above 54). Two rows are kUnknown (10, 26) and one kNotFound (49).
std::optional<Archive> FindArchiveType(TypeIndex index);

/// Number of type indexes, 0 to 54; FindArchiveType has a row for all but four of them.
inline constexpr std::size_t kTypeIndexCount = 55;

}  // namespace zarf::internal

#endif  // ZARF_LIB_ARCHIVE_TYPES_H_
