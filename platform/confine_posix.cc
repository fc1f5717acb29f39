// What a walk helper does to itself on POSIX: rlimits, no core, and a seccomp filter
// (libseccomp, where the build has it). Linked into the helper (zarf-walk) alone.
#include <errno.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include "platform/helper_posix.h"

#ifdef ZARF_HAVE_SECCOMP
#include <seccomp.h>
#endif

namespace zarf::internal {

namespace {

#ifdef ZARF_HAVE_SECCOMP
// The calls a walk makes: reads and writes on its descriptors, memory, time, its own end.
// Everything else, opening a file first of all, fails with EPERM.
void AllowOnlyDescriptorCalls() {
  scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ERRNO(EPERM));
  if (filter == nullptr) return;
  for (int call : {SCMP_SYS(read),         SCMP_SYS(write),          SCMP_SYS(pread64),
                   SCMP_SYS(readv),        SCMP_SYS(writev),         SCMP_SYS(lseek),
                   SCMP_SYS(close),        SCMP_SYS(fstat),          SCMP_SYS(newfstatat),
                   SCMP_SYS(recvmsg),      SCMP_SYS(sendmsg),        SCMP_SYS(recvfrom),
                   SCMP_SYS(sendto),       SCMP_SYS(poll),           SCMP_SYS(ppoll),
                   SCMP_SYS(mmap),         SCMP_SYS(munmap),         SCMP_SYS(mremap),
                   SCMP_SYS(brk),          SCMP_SYS(madvise),        SCMP_SYS(mprotect),
                   SCMP_SYS(futex),        SCMP_SYS(exit),           SCMP_SYS(exit_group),
                   SCMP_SYS(rt_sigreturn), SCMP_SYS(rt_sigprocmask), SCMP_SYS(rt_sigaction),
                   SCMP_SYS(sigaltstack),  SCMP_SYS(getrusage),      SCMP_SYS(getrlimit),
                   SCMP_SYS(prlimit64),    SCMP_SYS(setrlimit),      SCMP_SYS(clock_gettime),
                   SCMP_SYS(gettimeofday), SCMP_SYS(getpid),         SCMP_SYS(gettid),
                   SCMP_SYS(tgkill),       SCMP_SYS(nanosleep),      SCMP_SYS(clock_nanosleep),
                   SCMP_SYS(sched_yield),  SCMP_SYS(getrandom)}) {
    seccomp_rule_add(filter, SCMP_ACT_ALLOW, call, 0);
  }
  seccomp_load(filter);  // where the kernel refuses a filter, the walk runs without one
  seccomp_release(filter);
}
#endif

}  // namespace

bool ConfineHelper(int parent, std::uint64_t addressSpace, bool filterCalls) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  // A helper that crashes, or passes its CPU time, dumps no core: its memory holds the members'
  // bytes. Not dumpable covers a core_pattern pipe too, which the size limit does not stop.
  rlimit noCore{0, 0};
  ::setrlimit(RLIMIT_CORE, &noCore);
  ::prctl(PR_SET_DUMPABLE, 0);
  if (::getppid() != parent) return false;  // it ended before the request took hold
  bool limited = true;
  if (addressSpace > 0) {
    // Never above the hard limit the helper inherits (ulimit -v), which it cannot raise.
    rlimit limit{};
    ::getrlimit(RLIMIT_AS, &limit);
    if (limit.rlim_max == RLIM_INFINITY || limit.rlim_max > addressSpace) {
      limit.rlim_max = addressSpace;
    }
    limit.rlim_cur = limit.rlim_max;
    limited = ::setrlimit(RLIMIT_AS, &limit) == 0;
  }
  ::tzset();  // libarchive's dates read the time zone's file: read it while files may open
#ifdef ZARF_HAVE_SECCOMP
  if (filterCalls) AllowOnlyDescriptorCalls();
#else
  (void)filterCalls;
#endif
  return limited;
}

bool AddressSpaceLeft(std::size_t bytes) {
  void* probe = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (probe == MAP_FAILED) return false;
  ::munmap(probe, bytes);
  return true;
}

void LimitCpuFromNow(std::uint64_t seconds) {
  rusage used{};
  ::getrusage(RUSAGE_SELF, &used);
  auto spent = static_cast<std::uint64_t>(used.ru_utime.tv_sec + used.ru_stime.tv_sec) + 1;
  rlimit limit{};
  ::getrlimit(RLIMIT_CPU, &limit);
  limit.rlim_cur = spent + seconds;
  if (limit.rlim_max != RLIM_INFINITY && limit.rlim_cur > limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
  }
  ::setrlimit(RLIMIT_CPU, &limit);
}

}  // namespace zarf::internal
