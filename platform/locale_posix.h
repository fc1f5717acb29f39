// A UTF-8 character type for the calling thread alone, so that a library that converts names by
// the locale (libarchive) gives them whole whatever the process's locale, which stays untouched.
#ifndef ZARF_PLATFORM_LOCALE_POSIX_H_
#define ZARF_PLATFORM_LOCALE_POSIX_H_

namespace zarf::internal {

/// Loads what the UTF-8 locale and the conversions of names to UTF-8 read from disk, so that a
/// process that may open no more files (a walk helper) has them. Safe to call again.
void LoadUtf8Locale();

/// While it lives, the calling thread's locale is C.UTF-8 (uselocale); the thread's locale
/// before it comes back when it ends. Where the system has no such locale it changes nothing.
/// One object belongs to one thread.
class ThreadUtf8Locale {
 public:
  ThreadUtf8Locale();
  ~ThreadUtf8Locale();
  ThreadUtf8Locale(const ThreadUtf8Locale&) = delete;
  ThreadUtf8Locale& operator=(const ThreadUtf8Locale&) = delete;

 private:
  void* previous_ = nullptr;  // the locale_t to restore; null when nothing was changed
};

}  // namespace zarf::internal

#endif  // ZARF_PLATFORM_LOCALE_POSIX_H_
