// A scan's rows held in C++ for zarf.dask: a partition travels as one buffer, becomes pandas
// columns without a Python object per field, and renders zarf-scan's lines.
#ifndef ZARF_PYTHON_COLUMNS_H_
#define ZARF_PYTHON_COLUMNS_H_

#include <pybind11/pybind11.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "scan/scan.h"
#include "zarf/zarf.h"

namespace zarf::python {

/// What the module's Result type lends the rows: a Result made from a row and back, the
/// parsing of a `lang` argument and a path's bytes as Python text.
struct ResultBinding {
  pybind11::object (*wrap)(scan::Row&& row, Language lang,
                           const std::vector<scan::HashAlgorithm>& algorithms);
  std::pair<const scan::Row*, Language> (*unwrap)(pybind11::handle result);
  Language (*language)(std::string_view lang);
  pybind11::str (*pathText)(const std::string& bytes);
};

/// Adds the class _Rows and the functions over it to the module `m`.
void RegisterRows(pybind11::module_& m, ResultBinding binding);

/// A partition's flags for scan::Options::listedPaths from `listed`, a byte per name of the
/// `count` names given (1: the walk listed it as a regular file), or empty for none.
/// Throws ValueError when it holds another number of bytes.
std::vector<bool> ListedFlags(std::string_view listed, std::size_t count);

}  // namespace zarf::python

#endif  // ZARF_PYTHON_COLUMNS_H_
