// _walk_helper: the program the Python package starts to walk a container (--inside) in a
// process of its own, as zarf-scan starts itself.
#include <string_view>
#include <vector>

#include "walk/walk_pool.h"

int main(int argc, char** argv) {
  if (argc < 2 || argv[1] != zarf::scan::kWalkHelperArg) return 2;
  return zarf::scan::RunWalkHelper(std::vector<std::string_view>(argv + 1, argv + argc));
}
