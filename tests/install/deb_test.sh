#!/usr/bin/env bash
# The .deb of `cpack -G DEB` in the build folder, checked without touching the system: its
# control fields (the dependencies shlibdeps found, HEIF only recommended), its files, apt's
# simulated install (every dependency must resolve on this machine), and the programs run from
# the package unpacked into a temporary folder. A tessaly installed on the machine is left alone.
# Usage: deb_test.sh BUILD_DIR
set -euo pipefail
build=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1) ||
  fail "cpack: $(cat "$work/cpack.log")"
deb=$(ls "$work"/tessaly_*.deb)
depends=$(dpkg-deb -f "$deb" Depends)
# libexiv2 through the metadata module, which shlibdeps reads like the programs.
for library in libqt6widgets6 libjpeg62-turbo libpng16-16 libfreetype6 libfontconfig1 libc6 libexiv2; do
  grep -q "$library" <<<"$depends" || fail "the package does not depend on $library: $depends"
done
# libheif is opened on first use and every other format works without it.
! grep -q libheif <<<"$depends" || fail "the package depends on libheif: $depends"
dpkg-deb -f "$deb" Recommends | grep -q libheif1 || fail "the package does not recommend libheif1"
dpkg-deb -f "$deb" Description | awk 'length > 80 { exit 1 }' ||
  fail "a description line is longer than 80 characters"

contents=$(dpkg-deb -c "$deb")
for file in ./usr/bin/tessaly ./usr/bin/tessaly-batch ./usr/share/applications/org.tessaly.Tessaly.desktop \
            ./usr/share/man/man1/tessaly-batch.1.gz ./usr/share/bash-completion/completions/tessaly-batch \
            ./usr/share/bash-completion/completions/tessaly; do
  grep -q " $file\$" <<<"$contents" || fail "the package has no ${file#.}"
done

grep -q " ./usr/lib/\(.*/\)\?tessaly/tessaly-photo-tags.so\$" <<<"$contents" ||
  fail "the package has no metadata module"

# What apt would do, as a simulation that changes nothing: every dependency must be installable.
apt-get install -s -qq -o Debug::NoLocking=1 "$deb" >"$work/apt.log" 2>&1 ||
  fail "apt-get cannot install the package: $(cat "$work/apt.log")"

# The programs from the unpacked package (the prefix is relocatable): they run and find their files.
dpkg-deb -x "$deb" "$work/root"
HOME="$work/home" "$work/root/usr/bin/tessaly-batch" --version | grep -qx "tessaly-batch [0-9.]*" ||
  fail "the packaged tessaly-batch does not run"
desktop-file-validate "$work/root/usr/share/applications/org.tessaly.Tessaly.desktop" ||
  fail "the packaged menu entry is not valid"
echo "the .deb builds, would install, and its programs run"
