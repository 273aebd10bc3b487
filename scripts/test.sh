#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --test
jobs=$(nproc)
# On explicitly: a build folder first set up by scripts/run.sh has them off.
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON -DTESSALY_BUILD_BENCH=ON >/dev/null
cmake --build build -j"$jobs"
export QT_QPA_PLATFORM=offscreen
ctest --test-dir build -j"$jobs" --output-on-failure

# Every test once more under AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer:
# any report ends the test with a failure. TESSALY_SKIP_SANITIZE=1 leaves this stage out.
if [ "${TESSALY_SKIP_SANITIZE:-0}" != 1 ]; then
  # -O1 with line tables only: half the compile time of -O2 -g, stack traces keep file and line.
  cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSALY_SANITIZE=ON \
    -DTESSALY_BUILD_BENCH=OFF -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1" >/dev/null
  cmake --build build-asan -j"$jobs"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  LSAN_OPTIONS=suppressions="$PWD/scripts/lsan.supp":print_suppressions=0 \
    ctest --test-dir build-asan -j"$jobs" --output-on-failure
fi

# The Debian package as a packager builds it: dpkg-buildpackage from a clean copy by a user who is
# not root (dh_auto_test runs every test again), then lintian. TESSALY_SKIP_PACKAGE=1 leaves this
# stage out; a status of 77 means the tools are missing.
if [ "${TESSALY_SKIP_PACKAGE:-0}" != 1 ]; then
  status=0
  bash tests/install/source_package_test.sh || status=$?
  [ "$status" -eq 0 ] || [ "$status" -eq 77 ] || exit "$status"
fi
