// A small FUSE file system for the tests: it serves the regular files of a folder read-only and
// answers every read with at most 7 bytes, as network and user-space file systems may; and it
// holds a file "fails-at-close" that takes every write and fails every close with EIO, as NFS
// or a quota may report a write error only then. A file named "*.grows" is said to be half its
// size and "*.shrinks" twice it, and the reads serve what is there: files that grew or were cut
// short since they were looked at. A file named "eio-at-N-..." fails every read at or after its
// byte N with EIO, as a damaged medium does (a read before N ends there); one named
// "stall-at-N-..." never answers a read there, as a stalled network does, until the reader is
// interrupted (a signal, or its end) or a minute has passed.
// Usage: short_read_fs FOLDER MOUNTPOINT [FUSE options, such as -f]
#define FUSE_USE_VERSION 31

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fuse.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

enum { kReadLimit = 7 };  // bytes per read at most

static const char kFailsAtClose[] = "/fails-at-close";
static const char* folder;

// The served file's path in the folder; false when it does not fit.
static int InFolder(const char* path, char* out, size_t size) {
  return snprintf(out, size, "%s%s", folder, path) < (int)size;
}

// The size said of the file at `path` whose bytes are `size`.
static off_t SaidSize(const char* path, off_t size) {
  size_t length = strlen(path);
  if (length > 6 && strcmp(path + length - 6, ".grows") == 0) return size / 2;
  if (length > 8 && strcmp(path + length - 8, ".shrinks") == 0) return size * 2;
  return size;
}

static int GetAttr(const char* path, struct stat* st, struct fuse_file_info* fi) {
  (void)fi;
  memset(st, 0, sizeof *st);
  if (strcmp(path, "/") == 0) {
    st->st_mode = S_IFDIR | 0755;
    st->st_nlink = 2;
    return 0;
  }
  if (strcmp(path, kFailsAtClose) == 0) {
    st->st_mode = S_IFREG | 0666;
    st->st_nlink = 1;
    return 0;
  }
  char real[PATH_MAX];
  if (!InFolder(path, real, sizeof real)) return -ENAMETOOLONG;
  if (lstat(real, st) != 0) return -errno;
  if (!S_ISREG(st->st_mode)) return -ENOENT;
  st->st_mode = S_IFREG | 0444;
  st->st_size = SaidSize(path, st->st_size);
  return 0;
}

static int ReadDir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t offset,
                   struct fuse_file_info* fi, enum fuse_readdir_flags flags) {
  (void)offset, (void)fi, (void)flags;
  if (strcmp(path, "/") != 0) return -ENOTDIR;
  DIR* dir = opendir(folder);
  if (dir == NULL) return -errno;
  fill(buffer, ".", NULL, 0, 0);
  fill(buffer, "..", NULL, 0, 0);
  fill(buffer, kFailsAtClose + 1, NULL, 0, 0);
  for (struct dirent* entry; (entry = readdir(dir)) != NULL;) {
    if (entry->d_type == DT_REG) fill(buffer, entry->d_name, NULL, 0, 0);
  }
  closedir(dir);
  return 0;
}

static int Open(const char* path, struct fuse_file_info* fi) {
  // Direct I/O: each read of the caller reaches Read below, without the page cache between.
  fi->direct_io = 1;
  if (strcmp(path, kFailsAtClose) == 0) {
    fi->fh = (uint64_t)-1;
    return 0;
  }
  if ((fi->flags & O_ACCMODE) != O_RDONLY) return -EROFS;
  char real[PATH_MAX];
  if (!InFolder(path, real, sizeof real)) return -ENAMETOOLONG;
  int fd = open(real, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -errno;
  fi->fh = (uint64_t)fd;
  return 0;
}

// The place "eio-at-N-" or "stall-at-N-" names at the start of the file's name, or -1; `stalls`
// tells which.
static off_t FaultAt(const char* path, int* stalls) {
  const char* name = strrchr(path, '/') + 1;
  const char* digits;
  if (strncmp(name, "eio-at-", 7) == 0) {
    digits = name + 7;
    *stalls = 0;
  } else if (strncmp(name, "stall-at-", 9) == 0) {
    digits = name + 9;
    *stalls = 1;
  } else {
    return -1;
  }
  char* end;
  long long at = strtoll(digits, &end, 10);
  return end != digits && *end == '-' ? (off_t)at : -1;
}

// Waits until the reader is interrupted or a minute has passed.
static void Stall(void) {
  for (int i = 0; i < 6000 && !fuse_interrupted(); ++i) {
    struct timespec tick = {0, 10 * 1000 * 1000};
    nanosleep(&tick, NULL);
  }
}

static int Read(const char* path, char* buffer, size_t size, off_t offset,
                struct fuse_file_info* fi) {
  if (fi->fh == (uint64_t)-1) return 0;
  if (size > kReadLimit) size = kReadLimit;
  int stalls = 0;
  off_t fault = FaultAt(path, &stalls);
  if (fault >= 0 && offset >= fault) {
    if (!stalls) return -EIO;
    Stall();
    return -EINTR;
  }
  if (fault >= 0 && (off_t)size > fault - offset) size = (size_t)(fault - offset);
  ssize_t got = pread((int)fi->fh, buffer, size, offset);
  return got < 0 ? -errno : (int)got;
}

static int Write(const char* path, const char* buffer, size_t size, off_t offset,
                 struct fuse_file_info* fi) {
  (void)path, (void)buffer, (void)offset;
  return fi->fh == (uint64_t)-1 ? (int)size : -EROFS;
}

static int Truncate(const char* path, off_t size, struct fuse_file_info* fi) {
  (void)size, (void)fi;
  return strcmp(path, kFailsAtClose) == 0 ? 0 : -EROFS;
}

// Called at every close of a descriptor; its answer is close's.
static int Flush(const char* path, struct fuse_file_info* fi) {
  (void)path;
  return fi->fh == (uint64_t)-1 ? -EIO : 0;
}

static int Release(const char* path, struct fuse_file_info* fi) {
  (void)path;
  if (fi->fh != (uint64_t)-1) close((int)fi->fh);
  return 0;
}

int main(int argc, char* argv[]) {
  if (argc < 3) {
    fprintf(stderr, "usage: %s FOLDER MOUNTPOINT [FUSE options]\n", argv[0]);
    return 2;
  }
  folder = argv[1];
  static const struct fuse_operations operations = {
      .getattr = GetAttr,
      .truncate = Truncate,
      .open = Open,
      .read = Read,
      .write = Write,
      .flush = Flush,
      .release = Release,
      .readdir = ReadDir,
  };
  argv[1] = argv[0];  // FUSE takes the mount point and its options from what follows
  return fuse_main(argc - 1, argv + 1, &operations, NULL);
}
