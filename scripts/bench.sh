#!/usr/bin/env bash
# scripts/bench.sh [BUILD_DIR] [NAME...]
#
# Runs every benchmark of an existing build (BUILD_DIR/bench, default
# build/bench) and prints what each prints, one after the other. It builds
# nothing. Each runs in a private desktop session of its own
# (tests/session.sh), so a window or a service one leaves behind cannot
# slow the next; the ones that need no display run there too, which costs
# nothing. The Python and Node SDK benchmarks run when python3 and node are
# installed. NAMEs (e.g. web_bench page_call_bench python) run only those.
#
# The machine is usually shared: compare the ratios each benchmark prints
# for its own run rather than absolute figures across runs.
#
# Each runs with its default arguments; run one by hand to change them
# (README, "Benchmarks and fuzzing").
#
# Exits with 1 when a benchmark is missing or fails, after running the rest.

set -uo pipefail

# A folder given is taken from where the script is started; the default
# from the source tree.
BUILD_DIR=
if [[ $# -gt 0 && -d $1 ]]; then
  BUILD_DIR=$(realpath "$1")
  shift
fi
cd "$(dirname "${BASH_SOURCE[0]}")/.." || exit 1
BUILD_DIR=${BUILD_DIR:-$(realpath build)}
WANTED=("$@")

if [[ ! -d $BUILD_DIR/bench ]]; then
  echo "bench: no $BUILD_DIR/bench; build the tree first (scripts/setup.sh, or cmake --build $BUILD_DIR)" >&2
  exit 1
fi

wanted() {
  [[ ${#WANTED[@]} -eq 0 ]] && return 0
  local w
  for w in "${WANTED[@]}"; do [[ $w == "$1" ]] && return 0; done
  return 1
}

failed=()
run() {
  local name=$1
  shift
  wanted "$name" || return 0
  echo
  echo "=== $name"
  local start=$SECONDS
  if ! tests/session.sh "$@"; then
    failed+=("$name")
    echo "bench: $name failed" >&2
  fi
  echo "--- $name: $((SECONDS - start)) s"
}

# sdk_node_peer_bench is the C++ half of the SDK benchmarks, which start it.
for exe in "$BUILD_DIR"/bench/*_bench; do
  [[ -x $exe ]] || continue
  name=$(basename "$exe")
  case $name in
    sdk_node_peer_bench) continue ;;
    *) run "$name" "$exe" ;;
  esac
done

if command -v python3 >/dev/null; then
  run python python3 bench/python/page_call_bench.py "$BUILD_DIR"
fi
if command -v node >/dev/null; then
  run node node bench/node/page_call_bench.mjs "$BUILD_DIR"
fi

for name in "${WANTED[@]}"; do
  case $name in python | node) continue ;; esac
  [[ -x $BUILD_DIR/bench/$name ]] || failed+=("$name (not built)")
done

echo
if [[ ${#failed[@]} -gt 0 ]]; then
  echo "bench: failed: ${failed[*]}" >&2
  exit 1
fi
echo "bench: every benchmark ran"
