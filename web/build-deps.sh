#!/usr/bin/env bash
# Builds libarchive with zlib, bzip2, xz (liblzma), zstd and lz4, and liblhasa, for WebAssembly
# from Debian's source packages, for the page's walk inside containers. The result (static libraries and headers)
# is cached outside the build folder, keyed by the source versions, the compiler and this script:
#   web/build-deps.sh            prints the prefix, building it first when it is not cached
# ZARF_WASM_DEPS_CACHE sets the cache folder (default ~/.cache/zarf/wasm-deps). apt-get source
# needs deb-src entries: where apt knows none, `deps/install --deb-src` adds its list file of them.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
packages=(zlib bzip2 xz-utils libzstd lz4 libarchive lhasa)
export NODE_PATH=/usr/share/nodejs  # emscripten's JS tools, where another node comes first

log() { echo "build-deps: $*" >&2; }

# The source versions apt knows of a package, newest first.
versions_of() {
  apt-cache showsrc "$1" 2>/dev/null | awk -v p="$1" '$1 == "Package:" {ok = $2 == p}
    ok && $1 == "Version:" {print $2}' | sort -u | sort -rV
}
versions() {
  local p
  for p in "${packages[@]}"; do versions_of "$p" | head -1 | sed "s/^/$p=/"; done
}
# The newest source of a package that the mirror serves (a security update's source may be
# missing where its binary is not).
fetch() {
  local v
  for v in $(versions_of "$1"); do
    apt-get source -qq --only-source "$1=$v" >/dev/null 2>&1 && return 0
  done
  return 1
}

ensure_deb_src() {
  if [ "$(versions | wc -l)" -eq "${#packages[@]}" ]; then return; fi
  log "no source of ${packages[*]} known to apt: deps/install adds deb-src entries"
  "$here/../deps/install" --deb-src >&2
}

ensure_deb_src
key=$( { versions; emcc --version | head -1; cat "$0"; } | sha256sum | cut -c1-16)
cache=${ZARF_WASM_DEPS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/zarf/wasm-deps}
prefix=$cache/$key
if [ -f "$prefix/done" ]; then echo "$prefix"; exit 0; fi

log "building into $prefix (libarchive's configure under emcc takes minutes)"
work=$(mktemp -d "${TMPDIR:-/tmp}/zarf-wasm-deps.XXXXXX")
trap 'rm -rf "$work"' EXIT
rm -rf "$prefix"
mkdir -p "$prefix/lib" "$prefix/include"
jobs=${ZARF_WASM_DEPS_JOBS:-8}
cd "$work"
for p in "${packages[@]}"; do
  mkdir "$p"
  (cd "$p" && fetch "$p") ||
    { log "apt-get source $p failed"; exit 1; }
done
src() { find "$work/$1" -mindepth 1 -maxdepth 1 -type d | head -1; }
cflags="-O2"

log "zlib"
(cd "$(src zlib)" && CFLAGS=$cflags emconfigure ./configure --static --prefix="$prefix" >/dev/null &&
  emmake make -j"$jobs" libz.a >/dev/null && emmake make install >/dev/null)

log "bzip2"
(cd "$(src bzip2)" &&
  for f in blocksort huffman crctable randtable compress decompress bzlib; do
    emcc $cflags -D_FILE_OFFSET_BITS=64 -c $f.c -o $f.o
  done &&
  emar rcs "$prefix/lib/libbz2.a" ./*.o && cp bzlib.h "$prefix/include/")

log "xz (liblzma)"
# The byte-order test cannot run a program under emcc: wasm is little-endian.
(cd "$(src xz-utils)" && ac_cv_c_bigendian=no CFLAGS=$cflags emconfigure ./configure \
    --host=wasm32-unknown-emscripten --prefix="$prefix" --disable-shared --enable-static --disable-threads --disable-nls \
    --disable-xz --disable-xzdec --disable-lzmadec --disable-lzmainfo --disable-lzma-links \
    --disable-scripts --disable-doc >/dev/null &&
  emmake make -j"$jobs" -C src/liblzma >/dev/null && emmake make -C src/liblzma install >/dev/null)

log "zstd"
# The decompressor and compressor library alone, without its threads.
(cd "$(src libzstd)" && emmake make -j"$jobs" -C lib libzstd.a CFLAGS="$cflags" >/dev/null &&
  cp lib/libzstd.a "$prefix/lib/" && cp lib/zstd.h lib/zstd_errors.h lib/zdict.h "$prefix/include/")

log "lz4"
(cd "$(src lz4)" && emmake make -j"$jobs" -C lib liblz4.a CFLAGS="$cflags" >/dev/null &&
  cp lib/liblz4.a "$prefix/lib/" && cp lib/lz4.h lib/lz4hc.h lib/lz4frame.h "$prefix/include/")

log "libarchive"
# Only the library, with the five compressors above; no crypto, no XML (xar), no ACLs.
(cd "$(src libarchive)" && mkdir -p wasm && cd wasm &&
  emcmake cmake .. -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS="$cflags" \
    -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_FIND_ROOT_PATH="$prefix" \
    -DZLIB_INCLUDE_DIR="$prefix/include" -DZLIB_LIBRARY="$prefix/lib/libz.a" \
    -DBZIP2_INCLUDE_DIR="$prefix/include" -DBZIP2_LIBRARIES="$prefix/lib/libbz2.a" \
    -DLIBLZMA_INCLUDE_DIR="$prefix/include" -DLIBLZMA_LIBRARY="$prefix/lib/liblzma.a" \
    -DZSTD_INCLUDE_DIR="$prefix/include" -DZSTD_LIBRARY="$prefix/lib/libzstd.a" \
    -DLZ4_INCLUDE_DIR="$prefix/include" -DLZ4_LIBRARY="$prefix/lib/liblz4.a" \
    -DENABLE_ZLIB=ON -DENABLE_BZip2=ON -DENABLE_LZMA=ON -DENABLE_ZSTD=ON -DENABLE_LZ4=ON \
    -DENABLE_LZO=OFF -DENABLE_LIBB2=OFF -DENABLE_MBEDTLS=OFF -DENABLE_NETTLE=OFF \
    -DENABLE_OPENSSL=OFF -DENABLE_LIBXML2=OFF -DENABLE_EXPAT=OFF -DENABLE_PCREPOSIX=OFF \
    -DENABLE_LIBGCC=OFF -DENABLE_CNG=OFF -DENABLE_TAR=OFF -DENABLE_CPIO=OFF -DENABLE_CAT=OFF \
    -DENABLE_XATTR=OFF -DENABLE_ACL=OFF -DENABLE_ICONV=ON -DENABLE_TEST=OFF \
    -DENABLE_INSTALL=OFF >cmake.log 2>&1 || { tail -30 cmake.log >&2; exit 1; }
  emmake make -j"$jobs" archive_static >make.log 2>&1 || { tail -30 make.log >&2; exit 1; }
  cp libarchive/libarchive.a "$prefix/lib/libarchive.a"
  cp ../libarchive/archive.h ../libarchive/archive_entry.h "$prefix/include/")

log "lhasa (liblhasa)"
# The library's sources as its lib/Makefile.am lists them; they need no configure.
(cd "$(src lhasa)/lib" &&
  for f in crc16 ext_header lha_arch_unix lha_arch_win32 lha_decoder lha_endian lha_file_header \
      lha_input_stream lha_basic_reader lha_reader macbinary null_decoder lh1_decoder lh5_decoder \
      lh6_decoder lh7_decoder lhx_decoder lz5_decoder lzs_decoder pm1_decoder pm2_decoder; do
    emcc $cflags -c $f.c -o $f.o
  done &&
  emar rcs "$prefix/lib/liblhasa.a" ./*.o && cp public/*.h "$prefix/include/")

(cd "$work" && ls ./*/*.dsc) >"$prefix/versions"  # the sources built
touch "$prefix/done"
log "done"
echo "$prefix"
