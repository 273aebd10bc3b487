#!/usr/bin/env bash
# Installs what building and starting needs, builds the program and starts it (no tests).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
# The tests and benchmarks are left out: GoogleTest and Google Benchmark come with scripts/test.sh.
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF -DTESSALY_BUILD_BENCH=OFF >/dev/null
cmake --build build -j"$(nproc)" --target tessaly catalogs
exec build/tessaly
