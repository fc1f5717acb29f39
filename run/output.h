// What a command writes of the rows: the brief view (`path: type`), the filters that choose the
// rows (--type, --known, --failed) and the columns chosen (--fields), around the row writers.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rows/writer.h"
#include "run/command.h"

namespace zarf::scan {

/// Why the output options of `command` do not go together, or name what is not there; nullopt
/// when they are fine. Called once the options are read (ParseArguments does).
std::optional<std::string> OutputProblem(const Command& command);

/// True when `row` is one the filters of `command` write.
bool Kept(const Command& command, const Row& row);

/// The writer of `command`'s output in `style` (its format, language and digests set from the
/// command): the format's writer, or the brief view, with the columns and filters asked for.
std::unique_ptr<RowWriter> OutputWriter(const Command& command, const Style& style);

/// The fields of one line of `format` (TSV, CSV or a JSON object), without its line end, as
/// the writers write them: TSV split at its tabs, CSV at the commas outside quotes, JSON at the
/// commas between its members (each `"name":value`).
std::vector<std::string_view> SplitLine(std::string_view line, Format format);

}  // namespace zarf::scan
