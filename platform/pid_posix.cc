// The process id on POSIX.
#include "platform/pid_posix.h"

#include <unistd.h>

namespace zarf::internal {

long ProcessId() { return static_cast<long>(::getpid()); }

}  // namespace zarf::internal
