#!/usr/bin/env bash
# The Debian source package built as a packager builds it: `dpkg-buildpackage -us -uc -b` in a
# clean copy of the checkout (its tracked files as they are now), by a user who is not root, so
# dh_auto_test runs every test as a build daemon would. Then lintian must report no error or
# warning. With --twice the package is built again in a second folder of another name and the
# two sets of .debs must be the same bytes (the build is reproducible: dpkg-buildpackage sets
# SOURCE_DATE_EPOCH from debian/changelog).
#
#   bash tests/install/source_package_test.sh [--twice]
#
# Run as root (as on the CI machine), the builds run as the user nobody (setpriv) inside one
# temporary folder, removed at the end. Run as another user it is skipped (status 77), as it is
# when dpkg-buildpackage or lintian is missing: a whole second build is more than a developer's
# test run should add; `dpkg-buildpackage -us -uc -b` in a clean checkout does the same by hand.
set -euo pipefail
cd "$(dirname "$0")/../.."
source=$PWD
twice=0
[ "${1:-}" = --twice ] && twice=1

fail() { echo "source package test: FAILED: $*" >&2; exit 1; }
for tool in dpkg-buildpackage lintian git; do
  command -v "$tool" >/dev/null || { echo "source package test: skipped: no $tool"; exit 77; }
done

[ "$(id -u)" -eq 0 ] ||
  { echo "source package test: skipped: not root (run dpkg-buildpackage -us -uc -b yourself)"; exit 77; }

work=$(mktemp -d /tmp/tessaly-source-package.XXXXXX)
# KEEP=1 keeps the folder of a failed run, to compare its builds (diffoscope).
trap 'status=$?; if [ "${KEEP:-0}" = 1 ] && [ $status -ne 0 ]; then echo "kept $work"; else rm -rf "$work"; fi' EXIT
chmod 755 "$work"
as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
chown nobody:nogroup "$work"
run() { "${as_user[@]}" env HOME="$work/home" "$@"; }
run mkdir "$work/home"

# A clean copy: the tracked files only, no build folders, no untracked files.
copy() {
  run mkdir -p "$1"
  git -C "$source" ls-files -z | (cd "$source" && tar --null -T - -cf -) | run tar -xf - -C "$1"
}

build() {
  local folder=$1
  echo "source package test: building in $folder"
  (cd "$folder/tessaly" &&
    run env DEB_BUILD_OPTIONS="parallel=$(nproc)" dpkg-buildpackage -us -uc -b >"$folder/build.log" 2>&1) ||
    fail "dpkg-buildpackage in $folder: $(tail -40 "$folder/build.log")"
  grep -q "100% tests passed" "$folder/build.log" || fail "dh_auto_test did not pass every test"
}

# Both copies first, so that both builds have the same sources even while the checkout changes.
copy "$work/first/tessaly"
if [ "$twice" = 1 ]; then copy "$work/second-folder/deeper/tessaly"; fi
build "$work/first"
changes=$(ls "$work"/first/tessaly_*.changes)
(cd "$work" && run lintian --fail-on error,warning "$changes" >"$work/lintian.log" 2>&1) ||
  fail "lintian: $(cat "$work/lintian.log")"
cat "$work/lintian.log"

if [ "$twice" = 1 ]; then
  build "$work/second-folder/deeper"
  for deb in "$work"/first/*.deb; do
    other="$work/second-folder/deeper/$(basename "$deb")"
    cmp -s "$deb" "$other" || fail "$(basename "$deb") differs between the two builds"
  done
  echo "source package test: both builds give the same .debs"
fi
echo "source package test: built as $(run id -un), tests passed, lintian clean"
