#!/usr/bin/env bash
# scripts/test.sh [CTEST_ARGS...]
#
# Installs what is missing and builds (scripts/setup.sh), then runs every
# test with ctest inside a private desktop session (tests/session.sh).
# Extra arguments go to ctest, e.g. scripts/test.sh -R Dispatch -V.
# Exits non-zero when a test fails.

set -euo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")/.."

scripts/setup.sh

BUILD_DIR=${VELMOR_BUILD_DIR:-build}
exec tests/session.sh ctest --test-dir "$BUILD_DIR" --output-on-failure --no-tests=error -j4 "$@"
