// The type table as zarf-scan lists it (--list-types): one row per type, as TSV, CSV or JSON
// Lines, its texts in English or German as UTF-8.
#ifndef ZARF_ROWS_TYPE_LIST_H_
#define ZARF_ROWS_TYPE_LIST_H_

#include <string>

#include "rows/writer.h"
#include "zarf/zarf.h"

namespace zarf::scan {

/// The whole type table in `format` (with its header line in TSV and CSV), the texts in
/// `language`. The PUIDs and extensions are joined by ";" in TSV and CSV, arrays in JSON.
std::string TypeList(Format format, Language language);

}  // namespace zarf::scan

#endif  // ZARF_ROWS_TYPE_LIST_H_
