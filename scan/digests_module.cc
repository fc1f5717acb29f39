// The module zarf-digests.so: the linked digest functions behind its one exported symbol.
#include "scan/digests.h"

extern "C" __attribute__((visibility("default"))) const zarf::scan::DigestFunctions*
zarf_digest_functions() {
  return zarf::scan::Digests();
}
