// A scan of the Python package set up from the scanner's own command (see scan_setup.h).
#include "python/scan_setup.h"

#include <pybind11/pybind11.h>

#include <utility>

#ifdef ZARF_INSIDE
#include "walk/walk_pool.h"
#endif

namespace zarf::python {

#ifdef ZARF_INSIDE
struct ScanSetup::Pool {
  scan::WalkPool pool;
};
#else
// Empty but needed: the destructor below must see a complete Pool, even though pool_ stays null in
// this build.
struct ScanSetup::Pool {};
#endif

ScanSetup::ScanSetup(std::shared_ptr<const scan::Command> command, const std::string& helper)
    : command_(std::move(command)) {
#ifdef ZARF_INSIDE
  if (command_->inside) {
    pool_.reset(new Pool{{helper, command_->insideOptions, command_->walkLimits}});
  }
#else
  if (command_->inside) {
    throw pybind11::value_error("inside: this build has no walk inside containers");
  }
  (void)helper;
#endif
}

// Defined here, not in the header, because unique_ptr can delete a Pool only where its type is
// complete.
ScanSetup::~ScanSetup() = default;

scan::Options ScanSetup::Options(unsigned jobs) const {
  scan::Options options = scan::ScanOptions(*command_, nullptr);
  // With 0 the job count from the command stands.
  if (jobs != 0) options.jobs = jobs;
#ifdef ZARF_INSIDE
  if (pool_) {
    // The callback keeps a bare pointer into pool_, so this ScanSetup must outlive any scan that
    // uses the options.
    options.inside = [pool = &pool_->pool](const internal::OpenedFile& file,
                                           const std::string& path, const scan::RowSink& sink) {
      pool->Walk(file, path, sink);
    };
  }
#endif
  return options;
}

}  // namespace zarf::python
