#!/usr/bin/env bash
# tests/wine.sh PREFIX EXE [ARGS...]
#
# Runs the Windows program EXE under Wine, headless and quiet, in the Wine
# prefix PREFIX (made with wineboot on first use, and kept), and exits with
# the program's exit code. Fails at once, saying why, when Wine or EXE is
# missing, and ends Wine when it takes too long instead of hanging.
#
# Environment:
#   VELMOR_WINE_TIMEOUT  seconds wineboot and the program may take each (300)

set -uo pipefail

if (($# < 2)); then
  sed -n '2,10p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//' >&2
  exit 2
fi
prefix=$1
exe=$2
shift 2
limit=${VELMOR_WINE_TIMEOUT:-300}

fail() {
  echo "wine.sh: $*" >&2
  exit 1
}

command -v wine >/dev/null || fail "wine is not installed (scripts/setup.sh installs it)"
[[ -f $exe ]] || fail "$exe is not built (scripts/test.sh builds the Windows tree)"

# No display and no desktop integration: console programs only, nothing
# from the user's own Wine or session.
unset DISPLAY WAYLAND_DISPLAY
export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=,winemenubuilder.exe=d"
mkdir -p "$(dirname "$prefix")" || fail "cannot make $(dirname "$prefix")"
WINEPREFIX=$(cd "$(dirname "$prefix")" && pwd)/$(basename "$prefix")

# Whatever this prefix's Wine server still runs goes when we end.
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT

# The registry reaches the disk some time after wineboot returns, so a
# prefix counts as made once our own mark is there.
ready=$WINEPREFIX/.velmor-prefix-ready
if [[ ! -f $ready ]]; then
  start=$SECONDS
  timeout -k 10 "$limit" wineboot --init >/dev/null 2>&1
  rc=$?
  ((rc == 124 || rc == 137)) && fail "wineboot took more than ${limit}s in $WINEPREFIX"
  ((rc == 0)) || fail "wineboot could not make the prefix $WINEPREFIX (exit $rc)"
  touch "$ready"
  echo "wine.sh: made the prefix $WINEPREFIX in $((SECONDS - start))s"
fi

timeout -k 10 "$limit" wine "$exe" "$@"
rc=$?
((rc == 124 || rc == 137)) && fail "$exe took more than ${limit}s under Wine"
exit "$rc"
