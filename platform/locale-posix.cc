// The per-thread UTF-8 locale.
#include "platform/locale-posix.h"

#include <locale.h>

#include <initializer_list>

namespace zarf::internal {

namespace {

// Made once and never freed: a locale object is read-only, and shared by every thread that
// takes it. (locale_t)0 where the system has none.
locale_t Utf8() {
  static const locale_t utf8 = [] {
    for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"}) {
      if (locale_t made = ::newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(0))) return made;
    }
    return static_cast<locale_t>(0);
  }();
  return utf8;
}

}  // namespace

ThreadUtf8Locale::ThreadUtf8Locale() {
  if (locale_t utf8 = Utf8()) previous_ = ::uselocale(utf8);
}

ThreadUtf8Locale::~ThreadUtf8Locale() {
  if (previous_ != nullptr) ::uselocale(static_cast<locale_t>(previous_));
}

}  // namespace zarf::internal
