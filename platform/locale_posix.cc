// The per-thread UTF-8 locale.
#include "platform/locale_posix.h"

#include <iconv.h>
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

void LoadUtf8Locale() {
  Utf8();
  // The conversions libarchive makes to UTF-8: from UTF-16 (7z, Joliet, RAR, LHA's Unicode
  // names) and from CP932 (LHA's default). Each loads a module from disk at its first use; the
  // conversions are kept open for the process's life, so that the modules stay loaded.
  static const bool loaded = [] {
    for (const char* from : {"UTF-16LE", "UTF-16BE", "CP932"}) {
      ::iconv_open("UTF-8", from);
    }
    return true;
  }();
  (void)loaded;
}

ThreadUtf8Locale::ThreadUtf8Locale() {
  if (locale_t utf8 = Utf8()) previous_ = ::uselocale(utf8);
}

ThreadUtf8Locale::~ThreadUtf8Locale() {
  if (previous_ != nullptr) ::uselocale(static_cast<locale_t>(previous_));
}

}  // namespace zarf::internal
