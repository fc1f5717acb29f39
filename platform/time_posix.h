// Times in the local time zone (TZ, /etc/localtime), for formats that write them so.
#ifndef ZARF_PLATFORM_TIME_POSIX_H_
#define ZARF_PLATFORM_TIME_POSIX_H_

#include <cstdint>
#include <string>

namespace zarf::internal {

/// `seconds` since 1970 as the local time "YYYY-MM-DDTHH:MM:SS", no zone; "" when the system
/// cannot convert it. Safe to call from several threads at once.
std::string LocalDateTime(std::int64_t seconds);

}  // namespace zarf::internal

#endif  // ZARF_PLATFORM_TIME_POSIX_H_
