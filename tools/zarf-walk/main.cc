// zarf-walk: the helper that zarf-scan --inside starts to walk containers (libarchive), apart
// from zarf-scan so that a scan without --inside never loads libarchive.
#include <string_view>
#include <vector>

#include "platform/console.h"
#include "walk/walk_pool.h"

int main(int argc, char** argv) {
  if (argc > 1 && argv[1] == zarf::scan::kWalkHelperArg) {
    return zarf::scan::RunWalkHelper(std::vector<std::string_view>(argv + 1, argv + argc));
  }
  // Run by hand: it takes no command line of a user's.
  [[maybe_unused]] bool written = zarf::internal::WriteAll(
      2, "zarf-walk: the walk helper of zarf-scan --inside, started by zarf-scan alone\n");
  return 2;
}
