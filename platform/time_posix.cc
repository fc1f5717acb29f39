// Local times through localtime_r.
#include "platform/time_posix.h"

#include <ctime>

namespace zarf::internal {

std::string LocalDateTime(std::int64_t seconds) {
  const auto time = static_cast<std::time_t>(seconds);
  std::tm local{};
  // Null comes back when the year does not fit tm_year, an int.
  if (::localtime_r(&time, &local) == nullptr) return "";
  char text[64];
  // A four-digit year makes 19 characters; the returned length leaves out the closing NUL.
  const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
  return std::string(text, length);
}

}  // namespace zarf::internal
