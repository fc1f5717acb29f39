// A scan of the Python package set up from the scanner's own command (run/command.h): its
// options, digests and, with --inside, the pool of helper processes that walk containers.
#pragma once

#include <memory>
#include <string>

#include "run/command.h"
#include "scan/scan.h"

namespace zarf::python {

/// Held by every scan made from it, for as long as the scan runs. Its options may be used from
/// the scan's threads at once.
class ScanSetup {
 public:
  /// `helper`: the program started as a walk helper (zarf-walk, beside the module).
  ScanSetup(std::shared_ptr<const scan::Command> command, const std::string& helper);
  ~ScanSetup();

  /// The options of a scan; `jobs` (when not 0) in place of the command's.
  scan::Options Options(unsigned jobs = 0) const;
  const scan::Command& command() const { return *command_; }

 private:
  std::shared_ptr<const scan::Command> command_;
  struct Pool;  // the walk's helpers (walk/walk_pool.h, kept out of the module's includes)
  std::unique_ptr<Pool> pool_;
};

}  // namespace zarf::python
