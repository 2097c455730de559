#!/usr/bin/env bash
# scripts/test.sh [CTEST_ARGS...]
#
# Installs what is missing and builds (scripts/setup.sh), builds the pure
# core and its unit tests for Windows (they run under Wine, as the ctest
# entry unit_tests_windows), then runs every test with ctest inside a
# private desktop session (tests/session.sh).
# Extra arguments go to ctest, e.g. scripts/test.sh -R Dispatch -V.
# Exits non-zero when a test fails.

set -euo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")/.."

scripts/setup.sh

BUILD_DIR=${VELMOR_BUILD_DIR:-build}

# The pure core and its unit tests as Windows executables (mingw-w64), into
# the folder the Linux tree's unit_tests_windows entry runs them from, under
# Wine.
WINDOWS_BUILD_DIR=$(sed -n 's/^VELMOR_WINDOWS_BUILD_DIR:PATH=//p' "$BUILD_DIR/CMakeCache.txt" 2>/dev/null || true)
WINDOWS_BUILD_DIR=${WINDOWS_BUILD_DIR:-$BUILD_DIR-win32}
windows_jobs=${VELMOR_JOBS:-$(nproc)}
((windows_jobs > 8)) && windows_jobs=8
windows_generator=()
[[ -f $WINDOWS_BUILD_DIR/CMakeCache.txt ]] || windows_generator=(-G Ninja)
cmake -S . -B "$WINDOWS_BUILD_DIR" "${windows_generator[@]}" \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64.cmake" -DVELMOR_WINDOWS_CORE=ON
cmake --build "$WINDOWS_BUILD_DIR" -j "$windows_jobs"

exec tests/session.sh ctest --test-dir "$BUILD_DIR" --output-on-failure --no-tests=error -j4 "$@"
