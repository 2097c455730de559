#!/usr/bin/env bash
# scripts/demo.sh [DEMO_OPTIONS...]
#
# Installs what is missing and builds (scripts/setup.sh), then starts the
# demo application: the velmor-demo backend (examples/demo), which opens the
# launcher on its page and answers the page's calls. Options go to
# velmor-demo (build/velmor-demo --help lists them).
#
# With a desktop (DISPLAY set and answering) the window opens there; close it
# or press Ctrl+C to end. Without one, the demo runs in a private session
# (tests/session.sh), waits until the page says it has drawn every card's
# answer, saves a screenshot to build/demo.png and quits.
#
# Environment:
#   VELMOR_BUILD_DIR   build folder (default: build)

set -euo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")/.."

scripts/setup.sh

BUILD_DIR=${VELMOR_BUILD_DIR:-build}
DEMO=$BUILD_DIR/velmor-demo

if [[ -n ${DISPLAY:-} ]] && xdpyinfo >/dev/null 2>&1; then
  echo "demo: opening the demo on $DISPLAY; close the window or press Ctrl+C to end"
  exec "$DEMO" "$@"
fi

SHOT=$(realpath -m "$BUILD_DIR/demo.png")
echo "demo: no desktop here; running in a private X session"
# shellcheck disable=SC2016  # expanded by the inner shell
tests/session.sh bash -c '
  set -uo pipefail
  demo=$1 shot=$2
  shift 2
  log=$VELMOR_SESSION_DIR/demo.log
  : >"$log"
  "$demo" "$@" > >(tee "$log") 2>&1 &
  pid=$!

  give_up() {
    echo "demo: $1" >&2
    kill -TERM "$pid" 2>/dev/null
    wait "$pid"
    exit 1
  }

  # The page calls demo.ready once every card has its first answers, and
  # demo.painted once a frame showing them has been drawn: the picture is
  # taken after that, never of cards still loading.
  deadline=$((SECONDS + 60))
  until grep -q "^demo: page painted" "$log"; do
    kill -0 "$pid" 2>/dev/null || give_up "the backend ended before the page had painted its answers"
    ((SECONDS < deadline)) || give_up "the page did not report its answers painted within 60 s"
    sleep 0.2
  done

  # The window itself must be on the screen too (mapped and drawn by the
  # X server), not only the page inside it.
  win=$(timeout 20 xdotool search --sync --onlyvisible --name "^velmor demo\$" | head -n 1) ||
    give_up "no demo window on $DISPLAY"
  deadline=$((SECONDS + 30))
  until (( $(import -window "$win" png:- | convert - -colorspace gray -format "%[fx:standard_deviation > 0.05]" info:) )); do
    ((SECONDS < deadline)) || give_up "the window stayed blank"
    sleep 0.5
  done
  import -window root "$shot"

  kill -TERM "$pid"
  wait "$pid"
' demo "$DEMO" "$SHOT" "$@"
echo "demo: screenshot saved to $SHOT"
