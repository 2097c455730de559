#!/usr/bin/env bash
# scripts/demo.sh [PAGE]
#
# Installs what is missing and builds (scripts/setup.sh), then starts the
# launcher on PAGE (default: examples/hello/index.html) through velmor-peer.
#
# With a desktop (DISPLAY set and answering) the window opens there and
# velmor-peer reads wire commands from the terminal: type e.g. "OSA q7",
# and "QUIT" to end. Without one, the demo runs in a private session
# (tests/session.sh), sends a few commands, and saves a screenshot to
# build/demo.png.

set -euo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")/.."

scripts/setup.sh

BUILD_DIR=${VELMOR_BUILD_DIR:-build}
PEER=$BUILD_DIR/velmor-peer
PAGE=$(realpath "${1:-examples/hello/index.html}")
TITLE="velmor demo"
SIZE=960x640

if [[ -n ${DISPLAY:-} ]] && xdpyinfo >/dev/null 2>&1; then
  echo "demo: showing $PAGE on $DISPLAY"
  echo "demo: type wire commands (e.g. OSA q7); QUIT ends the launcher"
  exec "$PEER" "$PAGE" "$TITLE" "$SIZE"
fi

SHOT=$(realpath -m "$BUILD_DIR/demo.png")
echo "demo: no desktop here; running in a private X session"
# shellcheck disable=SC2016  # expanded by the inner shell
tests/session.sh bash -c '
  peer=$1 page=$2 title=$3 size=$4 shot=$5
  {
    echo "OSA q7"
    echo "AI available q3"
    echo "LOGIN q9"
    sleep 6  # the first paint of a web view under Xvfb takes a few seconds
    import -window root "$shot"
    echo QUIT
  } | "$peer" "$page" "$title" "$size"
  exit "${PIPESTATUS[1]}"
' demo "$PEER" "$PAGE" "$TITLE" "$SIZE" "$SHOT"
echo "demo: screenshot saved to $SHOT"
