#!/bin/bash
# The tool as users install it: `cpack -G DEB` in the host build (which needs
# the win32 build beside it for the modules), the package unpacked into a
# temporary root and also installed there by dpkg, and `cmake --install` into
# a temporary prefix. Each copy must run, find its own modules, and carry the
# manual page and the documents.
# Usage: tests/package/debian_package.sh HOST-BUILD-DIR
set -u
build=$(cd "$1" && pwd)
work=$(mktemp -d /tmp/vaz-package-XXXXXX)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAILED: $*"; failed=1; }

if ! (cd "$build" && cpack -G DEB -B "$work/out") >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log"
  echo "FAILED: cpack"
  exit 1
fi
deb=$(ls "$work"/out/vazsfx_*.deb 2>/dev/null | head -1)
[ -n "$deb" ] || { echo "FAILED: no package in $work/out"; exit 1; }
info=$(dpkg-deb -I "$deb")
echo "$info" | grep -q "^ Package: vazsfx" || fail "package name: $info"
echo "$info" | grep -q "^ Depends: .*libc6" || fail "no dependencies: $info"
contents=$(dpkg-deb -c "$deb")
for f in ./usr/bin/vaz ./usr/share/vazsfx/vazsfx.sfx ./usr/share/vazsfx/vazsfx_admin.sfx \
         ./usr/share/man/man1/vaz.1.gz ./usr/share/doc/vazsfx/script.md ./usr/share/doc/vazsfx/signing.md \
         ./usr/share/doc/vazsfx/examples/installer/script.txt; do
  echo "$contents" | grep -q " $f\$" || fail "$f is not in the package"
done

# An installation: runs, finds its modules, has its manual page.
check_install() {  # check_install NAME ROOT-WITH-usr
  local name=$1 usr=$2/usr
  local version
  version=$("$usr/bin/vaz" --version) || fail "$name: vaz --version"
  echo "$version" | grep -q "^vaz [0-9]" || fail "$name: vaz --version printed: $version"
  mkdir -p "$work/$name-job" && cd "$work/$name-job" || return
  echo "installed payload" >payload.txt
  if "$usr/bin/vaz" sfx setup.exe payload.txt >sfx.log 2>&1; then
    local size
    size=$(stat -c %s "$usr/share/vazsfx/vazsfx.sfx")
    cmp -s -n "$size" setup.exe "$usr/share/vazsfx/vazsfx.sfx" || fail "$name: the installer does not begin with the installed module"
  else
    fail "$name: vaz sfx without -module: $(cat sfx.log)"
  fi
  "$usr/bin/vaz" sfx -admin admin.exe payload.txt >/dev/null 2>&1 || fail "$name: vaz sfx -admin"
  gzip -dc "$usr/share/man/man1/vaz.1.gz" | grep -q '^\.TH VAZ 1' || fail "$name: the manual page"
  gzip -dc "$usr/share/man/man1/vaz.1.gz" | grep -q '^\.SS vaz check\\-script' || fail "$name: the manual page lacks a command"
  if command -v man >/dev/null; then
    MANWIDTH=80 man -l "$usr/share/man/man1/vaz.1.gz" 2>/dev/null | grep -q "check-script" || fail "$name: man cannot show the page"
  fi
  cd "$work" || return
}

dpkg -x "$deb" "$work/unpacked" || fail "dpkg -x"
check_install unpacked "$work/unpacked"

# dpkg itself, into a root of its own (that root's database knows no other
# package, hence --force-depends).
root="$work/dpkg-root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
: >"$root/var/lib/dpkg/status"
if dpkg --root="$root" --force-depends --force-script-chrootless -i "$deb" >"$work/dpkg.log" 2>&1; then
  check_install dpkg "$root"
  dpkg --root="$root" -s vazsfx 2>/dev/null | grep -q "^Status: install ok installed" || fail "dpkg does not list the package"
else
  fail "dpkg -i: $(cat "$work/dpkg.log")"
fi

cmake --install "$build" --prefix "$work/prefix/usr" >"$work/install.log" 2>&1 || fail "cmake --install: $(cat "$work/install.log")"
check_install prefix "$work/prefix"

[ "$failed" -eq 0 ] && echo "Debian package: ok ($(basename "$deb"))"
exit $failed
