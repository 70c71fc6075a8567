#!/usr/bin/env bash
# Builds hlslc, the build-time compiler of the renderer's HLSL programs
# (hlslc.c beside this script), and prints its path on standard output;
# progress goes to standard error. A second run only checks and prints.
#
# Usage: build_hlslc.sh [CACHE_DIR]
#   CACHE_DIR defaults to $QUORVEL_HLSLC_CACHE, else $HOME/.cache/quorvel-hlslc.
# Environment (optional):
#   QUORVEL_HLSLC_SUITE    Debian suite the compiler library comes from (forky)
#   QUORVEL_HLSLC_VERSION  pin libvkd3d-shader1 and libvkd3d-headers to this version
#   QUORVEL_HLSLC_MIRROR   Debian mirror URI (default: the one this system's apt reads)
#   QUORVEL_HLSLC_REFRESH=1  fetch the suite's packages again
#
# The compiler is the vkd3d-shader library. Debian 12's copy is too old for
# the renderer's programs (geometry programs, structured buffers,
# firstbithigh), so the binary packages come from a newer suite, unpacked
# into the cache with a private apt state: nothing is installed into the
# system. That library needs the suite's C library too, so hlslc runs with
# the suite's loader and library path, both inside the cache.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
cache_root=${1:-${QUORVEL_HLSLC_CACHE:-$HOME/.cache/quorvel-hlslc}}
mkdir -p "$cache_root"
cache=$(cd "$cache_root" && pwd)
suite=${QUORVEL_HLSLC_SUITE:-forky}
pin=${QUORVEL_HLSLC_VERSION:-}
program=$cache/hlslc

say() { printf 'build_hlslc: %s\n' "$*" >&2; }
die() { say "$*"; exit 1; }

# Several checkouts may share one cache: one build at a time.
exec 9>"$cache/lock"
flock 9

stamp="$(cat "$here/hlslc.c" "$here/build_hlslc.sh" | sha256sum | cut -c1-64) $suite $pin"
if [ "${QUORVEL_HLSLC_REFRESH:-0}" != 1 ] && [ -x "$program" ] &&
   [ "$(cat "$cache/stamp" 2>/dev/null)" = "$stamp" ] && "$program" --version >/dev/null 2>&1; then
  echo "$program"
  exit 0
fi

command -v gcc >/dev/null || die "gcc is missing: run scripts/setup"
multiarch=$(gcc -print-multiarch)
arch=$(dpkg --print-architecture)
root=$cache/root

if [ "${QUORVEL_HLSLC_REFRESH:-0}" = 1 ] || [ "$(cat "$root/.complete" 2>/dev/null)" != "$suite $pin" ]; then
  codename=$(sed -n 's/^VERSION_CODENAME=//p' /etc/os-release)
  # shellcheck disable=SC2016  # apt's own field syntax
  mirror=${QUORVEL_HLSLC_MIRROR:-$(apt-get indextargets --format '$(REPO_URI) $(RELEASE)' |
                                   awk -v r="$codename" '$2 == r { print $1; exit }')}
  [ -n "$mirror" ] || die "no Debian mirror for $codename in apt's sources; set QUORVEL_HLSLC_MIRROR"
  state=$cache/apt
  rm -rf "$state" "$cache/debs"
  mkdir -p "$state/lists/partial" "$state/archives/partial" "$cache/debs"
  printf 'deb [arch=%s signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] %s %s main\n' \
    "$arch" "$mirror" "$suite" > "$state/sources.list"
  : > "$state/status"
  apt_options=(-o "Dir::Etc::sourcelist=$state/sources.list" -o Dir::Etc::sourceparts=-
               -o "Dir::State=$state" -o "Dir::State::lists=$state/lists"
               -o "Dir::State::status=$state/status" -o "Dir::Cache=$state")
  [ "$(id -u)" -ne 0 ] || apt_options+=(-o APT::Sandbox::User=root)
  say "reading the $suite package list from $mirror"
  apt-get "${apt_options[@]}" -q update >&2 || die "cannot read the $suite package list"
  packages=(libc6 libvkd3d-shader1 libvkd3d-headers)
  [ -z "$pin" ] || packages=(libc6 "libvkd3d-shader1=$pin" "libvkd3d-headers=$pin")
  (cd "$cache/debs" && apt-get "${apt_options[@]}" -q download "${packages[@]}" >&2) ||
    die "cannot download ${packages[*]} from $suite"
  rm -rf "$state" "$root"
  mkdir -p "$root"
  for deb in "$cache/debs/"*.deb; do
    say "unpacking $(basename "$deb")"
    dpkg-deb -x "$deb" "$root"
  done
  rm -rf "$cache/debs"
  echo "$suite $pin" > "$root/.complete"
fi

lib=$root/usr/lib/$multiarch
loader=$(find "$lib" -maxdepth 1 -name 'ld-linux*.so*' | head -n 1)
[ -n "$loader" ] || die "no dynamic loader in $lib"
[ -e "$lib/libvkd3d-shader.so.1" ] || die "no libvkd3d-shader.so.1 in $lib"
# Linked against this system's C library and run with the suite's loader;
# the library's newer symbols resolve only at run time.
say "compiling hlslc"
gcc -O2 -std=gnu99 -Wall -Wextra -Werror -I"$root/usr/include/vkd3d" -o "$program.new" \
  "$here/hlslc.c" "$lib/libvkd3d-shader.so.1" -Wl,--dynamic-linker="$loader" \
  -Wl,--disable-new-dtags,-rpath,"$lib" -Wl,--allow-shlib-undefined

# It must run and write a DXBC container.
check=$(mktemp -d)
trap 'rm -rf "$check"' EXIT
printf 'float4 main(float4 p : SV_POSITION) : SV_TARGET { return p * SCALE; }\n' > "$check/check.hlsl"
"$program.new" --profile ps_5_0 -D SCALE=2 -o "$check/check.dxbc" "$check/check.hlsl" ||
  die "hlslc cannot compile a one-line program"
[ "$(head -c 4 "$check/check.dxbc")" = DXBC ] || die "hlslc wrote no DXBC container"
mv "$program.new" "$program"
echo "$stamp" > "$cache/stamp"
say "$("$program" --version)"
echo "$program"
