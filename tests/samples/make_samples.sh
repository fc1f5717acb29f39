#!/usr/bin/env bash
# Regenerates the real-archive samples in this folder with the archivers Debian packages, the
# same bytes on every run. The tests only read the committed samples; only this script needs
# the archivers:
#
#   apt-get install -y arj jlha-utils arc gzip ncompress mscompress zip gcc
#
# (jlha-utils brings a Java runtime.) Made with Debian 12: zip 3.0, arj 3.10.22, jlha-utils
# 0.1.6, arc 5.21q, gzip 1.12, ncompress 4.2.4.6, mscompress 0.4. Another version of an
# archiver may pack differently; the signatures the tests rely on stay the same.
#
# Usage: make_samples.sh          write the samples into this folder
#        make_samples.sh --check  make them in a scratch folder and compare with this folder
set -euo pipefail

export TZ=UTC LC_ALL=C
umask 022

here="$(cd "$(dirname "$0")" && pwd)"
mode="${1:-write}"

for tool in zip arj jlha arc gzip compress mscompress cc; do
  command -v "$tool" >/dev/null || {
    echo "make_samples.sh: $tool is missing; see the apt-get line at the top of this script" >&2
    exit 1
  }
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
out="$work/out"
src="$work/src"
mkdir -p "$out" "$src"

# Every member and every stored time is this instant: 1994-05-17 12:00:00 UTC.
fixed_date='1994-05-17 12:00:00'
fixed_epoch=769176000

# The members. Short 8.3 names throughout: arc asks, and asks again, for any longer name.
# DOS text with CR LF; no member holds a byte pattern that another archive type would claim.
printf 'ZARF erkennt Archivtypen.\r\nDiese Datei liegt in jedem Beispielarchiv.\r\nZARF erkennt Archivtypen.\r\n' \
  >"$src/liesmich.txt"
printf 'ZARF\r\n' >"$src/kurz.txt"
: >"$src/leer.txt"
# A stored member that begins with the block marker 1A and the byte 30 ("0"); see arc_1a30.arc.
printf '\0320 Daten hinter dem Kopf, die wie ein Kopf aussehen.\r\n' >"$src/kopf.dat"
chmod 644 "$src"/*
touch -d "$fixed_date" "$src"/*

# arj stores the archive's creation time from the clock, and beside each member's modification
# time also its access and inode change times; the change time cannot be set from outside. This
# small preloaded library pins the clock to the fixed instant and reports every file's access
# and change time as its modification time, so the archive holds only the fixed instant.
cat >"$work/pin.c" <<EOF
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stddef.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <time.h>

static const time_t kFixed = ${fixed_epoch};

time_t time(time_t* t) {
  if (t != NULL) *t = kFixed;
  return kFixed;
}

int gettimeofday(struct timeval* tv, void* tz) {
  (void)tz;
  if (tv != NULL) {
    tv->tv_sec = kFixed;
    tv->tv_usec = 0;
  }
  return 0;
}

static int Pin(int result, struct stat* st) {
  if (result == 0) st->st_atim = st->st_ctim = st->st_mtim;
  return result;
}

int stat(const char* path, struct stat* st) {
  int (*real)(const char*, struct stat*) = dlsym(RTLD_NEXT, "stat");
  return Pin(real(path, st), st);
}

int lstat(const char* path, struct stat* st) {
  int (*real)(const char*, struct stat*) = dlsym(RTLD_NEXT, "lstat");
  return Pin(real(path, st), st);
}

int fstat(int fd, struct stat* st) {
  int (*real)(int, struct stat*) = dlsym(RTLD_NEXT, "fstat");
  return Pin(real(fd, st), st);
}
EOF
cc -shared -fPIC -O2 -o "$work/pin.so" "$work/pin.c" -ldl

quiet() { "$@" </dev/null >/dev/null; }

cd "$src"

# ZIP: -X leaves out the extra fields (they would hold the access time, uid and gid).
quiet zip -X "$out/zip_deflate.zip" liesmich.txt kurz.txt
quiet zip -X -0 "$out/zip_stored.zip" kurz.txt

# ARJ: -2d writes DOS headers (host DOS, DOS times), the default writes UNIX ones.
quiet env LD_PRELOAD="$work/pin.so" arj a -2d "$out/arj_dos.arj" liesmich.txt kurz.txt
quiet env LD_PRELOAD="$work/pin.so" arj a -m4 "$out/arj_unix.arj" liesmich.txt kurz.txt

# LHA: the four methods jlha offers, and the three header levels (2 is its default). jlha falls
# back to -lh0- for a member that does not shrink, as kurz.txt does not.
quiet jlha cz "$out/lha_lh0.lzh" liesmich.txt
quiet jlha c0o5 "$out/lha_lh5_level0.lzh" liesmich.txt kurz.txt
quiet jlha c1o5 "$out/lha_lh5_level1.lzh" liesmich.txt kurz.txt
quiet jlha c2o6 "$out/lha_lh6.lzh" liesmich.txt
quiet jlha c2o7 "$out/lha_lh7.lzh" liesmich.txt

# ARC: it sorts the members by name. The empty leer.txt first gives two block headers back to
# back (stored, then crunched or squashed) before member data ends the walk.
quiet arc a "$out/crunched.arc" leer.txt liesmich.txt
quiet arc aq "$out/squashed.arc" leer.txt liesmich.txt
quiet arc a "$out/stored.arc" kurz.txt
# The walk reads 29-byte records back to back, so the stored data of kopf.dat, which begins
# 1A 30, is taken for a second block header with the method byte 30 hex.
quiet arc as "$out/arc_1a30.arc" kopf.dat

# GZIP: with the name and time stored (1F 8B 08 08) and without them (1F 8B 08 00).
gzip -9 -N -c liesmich.txt >"$out/gzip_name.gz"
gzip -9 -n -c liesmich.txt >"$out/gzip_noname.gz"

# compress: 16-bit codes, block mode (1F 9D 90).
compress -b16 -c liesmich.txt >"$out/compress.Z"

# SZDD: mscompress writes NAME_ beside NAME.
cp liesmich.txt "$work/szdd.txt"
touch -d "$fixed_date" "$work/szdd.txt"
quiet mscompress "$work/szdd.txt"
mv "$work/szdd.txt_" "$out/szdd.tx_"

chmod 644 "$out"/*

if [ "$mode" = "--check" ]; then
  status=0
  for f in "$out"/*; do
    cmp -s "$f" "$here/$(basename "$f")" || {
      echo "differs: $(basename "$f")"
      status=1
    }
  done
  [ "$status" -eq 0 ] && echo "all samples match"
  exit "$status"
fi
cp "$out"/* "$here/"
(cd "$here" && ls -l -- *.zip *.arj *.lzh *.arc *.gz *.Z *.tx_)
