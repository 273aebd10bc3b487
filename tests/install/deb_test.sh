#!/usr/bin/env bash
# The .deb: `cpack -G DEB` in the build folder, the package installed with apt-get (its
# dependencies from shlibdeps must resolve), the installed tessaly-batch run, the package removed.
# Installing needs root (or sudo without a password); otherwise the test is skipped (status 77)
# after the package is built and its control file checked.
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
for library in libqt6widgets6 libjpeg62-turbo libpng16-16 libfreetype6 libfontconfig1 libc6 libheif1; do
  grep -q "$library" <<<"$depends" || fail "the package does not depend on $library: $depends"
done
contents=$(dpkg-deb -c "$deb")
grep -q './usr/bin/tessaly-batch$' <<<"$contents" || fail "the package has no /usr/bin/tessaly-batch"

if [ "$(id -u)" -eq 0 ]; then
  sudo=()
elif sudo -n true 2>/dev/null; then
  sudo=(sudo -n)
else
  echo "not root and no password-less sudo: the package is built but not installed"
  exit 77
fi
# Other checkouts on the same machine may run this test at the same time: one at a time installs.
exec 9>/tmp/tessaly-deb-test.lock
flock -w 240 9 || fail "another run of this test holds /tmp/tessaly-deb-test.lock"
remove() { "${sudo[@]}" dpkg -r tessaly >/dev/null 2>&1 || true; }
trap 'remove; rm -rf "$work"' EXIT
chmod 755 "$work"
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
  -o DPkg::Lock::Timeout=120 "$deb" >"$work/apt.log" 2>&1 || fail "apt-get install: $(cat "$work/apt.log")"
/usr/bin/tessaly-batch --version | grep -qx "tessaly-batch [0-9.]*" || fail "the packaged tessaly-batch does not run"
[ -f /usr/share/applications/org.tessaly.Tessaly.desktop ] || fail "no menu entry installed"
remove
if dpkg-query -W -f='${Status}' tessaly 2>/dev/null | grep -q "install ok installed"; then
  fail "the package was not removed"
fi
echo "the .deb builds, installs, runs and is removed"
