#!/usr/bin/env bash
# README's promise on a fresh machine: in a minimal Debian 12 made by debootstrap, holding a
# `git archive` of HEAD, the two commands of README's section "Two commands", run as root, do all
# the set-up. The first must end with zarf's report on samples/demo.zip and exit status 3; the
# second must run every test, all passing, none skipped (the short-read tests only where there
# is no /dev/fuse). On the way: configure names every missing package in one run, and cpack
# refuses to make packages without dpkg-shlibdeps.
# The base system is made once, through this machine's Debian mirror and apt proxy, and kept as
# a tarball in $ZARF_FRESH_CACHE (default /var/cache/zarf-fresh) with the downloaded packages;
# every run starts from a clean copy of it. The logs go to build/fresh_machine/.
# Needs root and debootstrap (deps/install ci). Usage: tests/fresh_machine.sh
set -euo pipefail
cd "$(dirname "$0")/.."

fail() {
  echo "fresh machine: $*" >&2
  exit 1
}
[ "$(id -u)" -eq 0 ] || fail "makes a chroot and mounts in it: run it as root"
command -v debootstrap >/dev/null ||
  fail "debootstrap is not installed (Debian package debootstrap; deps/install ci)"
git diff --quiet HEAD -- ||
  echo "fresh machine: uncommitted changes are not in the test (it takes HEAD)"

suite=bookworm
cache="${ZARF_FRESH_CACHE:-/var/cache/zarf-fresh}"
logs="$PWD/build/fresh_machine"
mkdir -p "$cache/archives/partial" "$cache/debootstrap" "$logs"
exec 9>"$cache/lock"
flock 9  # runs share the cache: one at a time
started=$SECONDS
elapsed() { echo "fresh machine: $1 after $((SECONDS - started)) s"; }

# This machine's apt repositories of the suite (the archive, its updates, its security
# updates) and its proxy and validity settings, which the chroot's apt uses too.
# shellcheck disable=SC2016 # the format is apt's, not the shell's
mapfile -t repos < <(apt-get indextargets --format '$(REPO_URI) $(RELEASE) $(TARGET_OF)' \
  'Identifier: Packages' | awk -v s="$suite" '$3 == "deb" && ($2 == s || $2 == s "-updates" ||
  $2 == s "-security") { print $1, $2 }' | sort -u)
mirror=http://deb.debian.org/debian/
for repo in "${repos[@]}"; do
  [ "${repo#* }" = "$suite" ] && mirror="${repo% *}"
done
apt_settings="$(apt-config dump |
  grep -E '^Acquire::(https?|ftp)::Proxy |^Acquire::Check-(Valid-Until|Date) ' || true)"
eval "$(apt-config shell http_proxy Acquire::http::Proxy https_proxy Acquire::https::Proxy)"
export http_proxy https_proxy

base="$cache/$suite-minbase.tar"
if [ ! -f "$base" ]; then
  echo "fresh machine: making the base system ($suite, minbase, from $mirror)"
  made="$(mktemp -d "$cache/base.XXXXXX")"
  debootstrap --variant=minbase --cache-dir="$cache/debootstrap" "$suite" "$made/root" "$mirror" \
    >"$logs/debootstrap.log" 2>&1 ||
    { rm -rf --one-file-system "$made"; fail "debootstrap failed: $logs/debootstrap.log"; }
  tar -C "$made/root" --numeric-owner -cf "$made/base.tar" .
  mv "$made/base.tar" "$base"
  rm -rf --one-file-system "$made"
fi

work="$(mktemp -d /var/tmp/zarf-fresh.XXXXXX)"
root="$work/root"
mounted=()  # mount points, in the order mounted
cleanup() {
  # Processes started in the chroot (a test's leftovers) would keep its mounts busy.
  for proc in /proc/[0-9]*; do
    [ "$(readlink "$proc/root" 2>/dev/null)" = "$root" ] && kill -9 "${proc#/proc/}" 2>/dev/null
  done
  local i
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    umount "${mounted[i]}" 2>/dev/null || umount -l "${mounted[i]}"
  done
  if findmnt -rn -o TARGET | grep -qF "$root"; then
    echo "fresh machine: something is still mounted under $root; leaving $work" >&2
  else
    rm -rf --one-file-system "$work"
  fi
}
trap cleanup EXIT
mount_in() {  # mount_in POINT MOUNT-ARGS...
  mkdir -p "$root$1"
  mount "${@:2}" "$root$1"
  mounted+=("$root$1")
}

mkdir "$root"
tar -C "$root" --numeric-owner -xf "$base"
for repo in "${repos[@]}"; do
  echo "deb ${repo% *} ${repo#* } main"
done >"$root/etc/apt/sources.list"
[ -s "$root/etc/apt/sources.list" ] || echo "deb $mirror $suite main" >"$root/etc/apt/sources.list"
[ -z "$apt_settings" ] || printf '%s\n' "$apt_settings" >"$root/etc/apt/apt.conf.d/50host-network"
cp /etc/resolv.conf "$root/etc/resolv.conf"
git archive --prefix=zarf/ HEAD | tar -C "$root/root" -x
mount_in /proc -t proc proc
mount_in /dev --bind /dev
mount_in /dev/pts --bind /dev/pts
mount_in /dev/shm -t tmpfs -o mode=1777,nosuid,nodev shm
mount_in /var/cache/apt/archives --bind "$cache/archives"
elapsed "the chroot is ready"

# Runs a shell command in the source tree in the chroot, as root with a plain environment:
# stdout to $logs/$1.out, stderr to $logs/$1.err; returns its exit status.
in_chroot() {
  local status=0
  chroot "$root" /usr/bin/env -i HOME=/root TERM=dumb \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    /bin/bash -c "cd /root/zarf && $2" >"$logs/$1.out" 2>"$logs/$1.err" || status=$?
  return "$status"
}
tail_of() { tail -n 30 "$logs/$1.out" "$logs/$1.err" >&2; }

# README's two commands: the code blocks of the section "Two commands", each one line or more.
commands=()
while IFS= read -r -d '' block; do commands+=("$block"); done < <(awk '
  /^## / { in_section = ($0 == "## Two commands"); next }
  !in_section { next }
  /^```/ { if (fenced) { printf "%s%c", block, 0; block = "" } fenced = !fenced; next }
  fenced { block = block $0 "\n"; next }
  /^    / { block = block substr($0, 5) "\n"; next }
  block != "" { printf "%s%c", block, 0; block = "" }
  END { if (block != "") printf "%s%c", block, 0 }' README.md)
[ "${#commands[@]}" -eq 2 ] ||
  fail "README's section \"Two commands\" holds ${#commands[@]} code blocks, not 2"

first="${commands[0]%$'\n'}"
[[ "$first" == *"build/release/zarf samples/demo.zip" ]] ||
  fail "the first command does not end with build/release/zarf samples/demo.zip: $first"
status=0
in_chroot first "$first" || status=$?
printf ' Archiv "%s" ist vom Type: ZIP  \r\n\n Ben\366tigter Entpacker z.B.: PKUNZIP.EXE \r\n' \
  samples/demo.zip >"$logs/demo.expected"
[ "$status" -eq 3 ] || { tail_of first; fail "the first command ended with $status, not 3"; }
tail -c "$(wc -c <"$logs/demo.expected")" "$logs/first.out" | cmp -s - "$logs/demo.expected" ||
  { tail_of first; fail "the first command's output does not end with the report"; }
elapsed "the first command gave the report and 3"

# With only the build's packages, configuring the tests names every package still missing.
in_chroot missing "cmake --preset test -B /tmp/missing" &&
  fail "the test preset configured without its packages"
named="$(tr -s ' \n' ' ' <"$logs/missing.err")"
for package in libgtest-dev python3-dev pybind11-dev python3-pytest; do
  [[ "$named" == *"Debian packages missing for this build:"*" $package "* ]] ||
    { tail_of missing; fail "configure without $package did not name it"; }
done
elapsed "configure named the missing packages"

status=0
in_chroot second "${commands[1]}" || status=$?
[ "$status" -eq 0 ] || { tail_of second; fail "the second command ended with $status"; }
grep -q '^100% tests passed, 0 tests failed out of [1-9]' "$logs/second.out" ||
  { tail_of second; fail "the second command did not pass every test"; }
skipped="$(sed -n '/^The following tests did not run:/,/^$/p' "$logs/second.out" |
  grep -E '^[[:space:]]+[0-9]+ - ' || true)"
if [ -n "$skipped" ]; then
  if [ -e "$root/dev/fuse" ] || grep -vq ' FuseE2eTest\.' <<<"$skipped"; then
    fail "tests skipped on the set-up machine:"$'\n'"$skipped"
  fi
  echo "fresh machine: no /dev/fuse here, so the short-read tests skipped"
fi
elapsed "the second command passed $(sed -n 's/^100% tests passed, 0 tests failed out of //p' \
  "$logs/second.out") tests"

# The package build's own packages are not there: cpack refuses to make packages without Depends.
if ! in_chroot dpkg "command -v dpkg-shlibdeps"; then
  in_chroot cpack "cmake --preset package >/dev/null && cpack --preset package" &&
    fail "cpack made packages without dpkg-shlibdeps"
  grep -q "no Debian packages made" "$logs/cpack.err" ||
    { tail_of cpack; fail "cpack without dpkg-shlibdeps did not say why it stops"; }
  elapsed "cpack refused to make packages without dpkg-shlibdeps"
fi
echo "fresh machine: README's two commands set up a fresh $suite, in $((SECONDS - started)) s"
