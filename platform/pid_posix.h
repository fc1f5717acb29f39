// Which process is running: an object that owns threads, made before fork(), finds out that it
// is in the child, where its threads are not.
#ifndef ZARF_PLATFORM_PID_POSIX_H_
#define ZARF_PLATFORM_PID_POSIX_H_

namespace zarf::internal {

/// The id of the calling process.
long ProcessId();

}  // namespace zarf::internal

#endif  // ZARF_PLATFORM_PID_POSIX_H_
