#!/usr/bin/env bash
# tests/session.sh CMD [ARGS...]
#
# Runs CMD inside a private desktop session and exits with CMD's exit code:
#   - Xvfb on a free display (1280x800x24), with its own X authority cookie;
#     or, with VELMOR_SESSION_MONITORS=2, Xorg's dummy driver showing two
#     monitors side by side: DUMMY0 1280x800 (primary) at 0,0 and DUMMY1
#     1024x768 at 1280,0, which xrandr can rearrange, resize or switch off
#   - a private D-Bus session bus
#   - the openbox window manager
#   - a PulseAudio server whose default sink is a null sink ("velmor_null"),
#     so sound can be played and its monitor recorded without a sound card
#   - gnome-keyring-daemon serving the Secret Service on the session bus,
#     with an unlocked login collection in the session's data folder
#   - speech-dispatcher with its espeak-ng module, speaking into that sink
# DISPLAY, XAUTHORITY and DBUS_SESSION_BUS_ADDRESS are exported for CMD, and
# the XDG base folders (runtime, config, data, cache, state) point into a
# private temporary folder, so nothing from the user's own desktop leaks in.
# Every service is stopped and the folder removed when CMD ends, when start-up
# fails, and on SIGINT/SIGTERM/SIGHUP.
#
# Each service has a start_NAME and a stop_NAME function; SERVICES lists
# them in start order (they stop in reverse order).
#
# Environment:
#   VELMOR_SESSION_TIMEOUT  seconds each service may take to come up (15)
#   VELMOR_SESSION_VERBOSE  set: say what is started and stopped
#   VELMOR_SESSION_KEEP     set: keep the session folder (service logs)
#   VELMOR_SESSION_NO_PULSE set: no PulseAudio server (clients never spawn
#                           one either)
#   VELMOR_SESSION_MONITORS 2: the two-monitor X server above (needs root for
#                           Xorg; CMD sees the variable too)
#   VELMOR_SESSION_WAYLAND  1: a Wayland desktop instead of Xvfb and openbox
#                           (below); xwayland: the same with Xwayland, so
#                           that DISPLAY is set too. CMD sees the variable.
#   VELMOR_SESSION_WESTON_BACKEND
#                           x11 (default): weston draws into an Xvfb of its
#                           own that only weston sees, and takes its seat
#                           (keyboard and pointer) from it; headless: weston's
#                           headless backend, which has no seat at all (GTK
#                           then prints criticals about the missing seat)
#   VELMOR_TEST_PORTAL      the test portal of the Wayland session (default:
#                           velmor-test-portal beside CMD, else build/tests/)
#
# The Wayland session (VELMOR_SESSION_WAYLAND=1 or xwayland):
#   - weston (desktop shell, 1280x800, pixman renderer, never idle) on the
#     socket $XDG_RUNTIME_DIR/$WAYLAND_DISPLAY; with xwayland, weston's
#     Xwayland on DISPLAY (weston starts it on the first X client and manages
#     its windows; no X authority is needed). XDG_SESSION_TYPE=wayland.
#     VELMOR_SESSION_SEAT_DISPLAY names the hidden X server that feeds
#     weston's seat (x11 backend; its cookie is in $VELMOR_SESSION_DIR/
#     Xauthority), so X input tools there reach weston's seat.
#   - the D-Bus session bus, and on it velmor-test-portal
#     (tests/services/test_portal.cpp) owning org.freedesktop.portal.Desktop:
#     GlobalShortcuts, RemoteDesktop, Screenshot and Settings, steered by the
#     tests through org.velmor.TestPortal (tests/e2e/portal_util.h); its
#     screenshots go to $VELMOR_SESSION_DIR/pictures
#   - PulseAudio, gnome-keyring and speech-dispatcher as above; no openbox
#     (weston manages the windows)
#   A screenshot of weston's output (weston runs with --debug, which lets
#   weston-screenshooter use its screenshooter): weston-screenshooter writes
#   wayland-screenshot-DATE.png into its current folder, e.g.
#     VELMOR_SESSION_WAYLAND=1 tests/session.sh sh -c \
#       'build/velmor-peer page.html & sleep 3; cd /tmp && weston-screenshooter'

# The functions are called through "start_$s"/"stop_$s" and traps.
# shellcheck disable=SC2317

set -uo pipefail

SERVICES=(xvfb dbus openbox pulse keyring speech)

SESSION_DIR=""
STARTED=()
CMD_PID=""
TIMEOUT=${VELMOR_SESSION_TIMEOUT:-15}

log() { if [[ -n ${VELMOR_SESSION_VERBOSE:-} ]]; then echo "session: $*" >&2; fi; }
die() {
  echo "session: $*" >&2
  exit 1
}

# Tails a service's log after a failure.
show_log() {
  local f=$SESSION_DIR/$1.log
  if [[ -s $f ]]; then
    echo "session: last lines of $1's log:" >&2
    tail -n 20 "$f" | sed 's/^/session:   /' >&2
  fi
}

# wait_until SECONDS CMD...: true as soon as CMD succeeds.
wait_until() {
  local deadline=$((SECONDS + $1))
  shift
  while ! "$@" >/dev/null 2>&1; do
    ((SECONDS < deadline)) || return 1
    sleep 0.05
  done
}

alive() { [[ -n $1 ]] && kill -0 "$1" 2>/dev/null; }

# await_start LOG PID WHAT READY...: waits until READY succeeds; if PID ends
# or TIMEOUT passes first, shows LOG's last lines and dies with "WHAT did
# not start".
await_start() {
  local name=$1 pid=$2 what=$3 deadline=$((SECONDS + TIMEOUT))
  shift 3
  until "$@"; do
    if ! alive "$pid" || ((SECONDS >= deadline)); then
      show_log "$name"
      die "$what did not start"
    fi
    sleep 0.05
  done
}

# stop_pid PID: SIGTERM, up to 3 s to go, then SIGKILL. Reaps our children.
stop_pid() {
  local pid=$1 i
  alive "$pid" || return 0
  kill -TERM "$pid" 2>/dev/null
  for ((i = 0; i < 60; i++)); do
    alive "$pid" || break
    sleep 0.05
  done
  alive "$pid" && kill -KILL "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  return 0
}

# --- the session folder -------------------------------------------------------

make_session_dir() {
  SESSION_DIR=$(mktemp -d "${TMPDIR:-/tmp}/velmor-session.XXXXXX") || die "cannot create a session folder"
  chmod 0700 "$SESSION_DIR"
  export XDG_RUNTIME_DIR=$SESSION_DIR/run
  export XDG_CONFIG_HOME=$SESSION_DIR/config
  export XDG_DATA_HOME=$SESSION_DIR/data
  export XDG_CACHE_HOME=$SESSION_DIR/cache
  export XDG_STATE_HOME=$SESSION_DIR/state
  mkdir -m 0700 "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_STATE_HOME" ||
    die "cannot create the session's folders"
  # HOME stays: tools on PATH may be found through it. Programs that keep
  # per-user state use the XDG folders above.
  unset DISPLAY WAYLAND_DISPLAY XAUTHORITY DBUS_SESSION_BUS_ADDRESS SESSION_MANAGER \
    XDG_SESSION_TYPE XDG_CURRENT_DESKTOP DESKTOP_SESSION GNOME_KEYRING_CONTROL SSH_AUTH_SOCK \
    PULSE_SERVER PULSE_RUNTIME_PATH PULSE_CLIENTCONFIG PULSE_SINK PULSE_SOURCE SPEECHD_ADDRESS
  export VELMOR_SESSION_DIR=$SESSION_DIR
  # No accessibility bus: GTK would start one through the session bus, and
  # its warnings when one of the tests' own X servers goes away land in
  # standard error that tests compare.
  export NO_AT_BRIDGE=1
}

remove_session_dir() {
  [[ -n $SESSION_DIR && -d $SESSION_DIR ]] || return 0
  if [[ -n ${VELMOR_SESSION_KEEP:-} ]]; then
    echo "session: kept $SESSION_DIR" >&2
  else
    rm -rf "$SESSION_DIR"
  fi
}

# --- X servers ---------------------------------------------------------------------

X_COOKIE=""

# A fresh authority file. The server accepts every cookie in it, whatever
# display the entry names; the entry for the real display number is added
# once the server has picked it (await_display).
new_xauthority() {
  export XAUTHORITY=$SESSION_DIR/Xauthority
  X_COOKIE=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
  : >"$XAUTHORITY"
  xauth -q -f "$XAUTHORITY" add ":0" MIT-MAGIC-COOKIE-1 "$X_COOKIE" || die "xauth failed"
  : >"$SESSION_DIR/display"
}

# await_display PID LOG NAME: waits for the display number that the server
# wrote to $SESSION_DIR/display (-displayfd), exports DISPLAY and waits
# until the server answers.
await_display() {
  local pid=$1 logname=$2 name=$3 num=""
  display_number() {
    num=$(head -n 1 "$SESSION_DIR/display" 2>/dev/null)
    [[ $num =~ ^[0-9]+$ ]]
  }
  await_start "$logname" "$pid" "$name" display_number
  export DISPLAY=:$num
  xauth -q -f "$XAUTHORITY" add "$DISPLAY" MIT-MAGIC-COOKIE-1 "$X_COOKIE" || die "xauth failed"
  if ! wait_until "$TIMEOUT" xdpyinfo; then
    show_log "$logname"
    die "the X server on $DISPLAY does not answer"
  fi
}

# --- Xvfb -------------------------------------------------------------------------

XVFB_PID=""

start_xvfb() {
  command -v Xvfb >/dev/null || die "Xvfb is not installed (scripts/setup.sh installs it)"
  new_xauthority
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset -auth "$XAUTHORITY" \
    3>"$SESSION_DIR/display" </dev/null >"$SESSION_DIR/xvfb.log" 2>&1 &
  XVFB_PID=$!
  await_display "$XVFB_PID" xvfb Xvfb
  log "Xvfb $XVFB_PID on $DISPLAY"
}

stop_xvfb() {
  stop_pid "$XVFB_PID"
  XVFB_PID=""
}

# --- Xorg with two dummy monitors ------------------------------------------------

XORG_PID=""

# Puts the two monitors in place (also usable by tests to restore them).
arrange_two_monitors() {
  xrandr --output DUMMY0 --mode 1280x800 --pos 0x0 --primary || return 1
  xrandr --newmode velmor-1024x768 63.50 1024 1072 1176 1328 768 771 775 798 -hsync +vsync 2>/dev/null
  xrandr --addmode DUMMY1 velmor-1024x768 2>/dev/null
  xrandr --output DUMMY1 --mode velmor-1024x768 --pos 1280x0 || return 1
  [[ $(xrandr --listmonitors | head -n 1) == "Monitors: 2" ]]
}

start_xorg() {
  [[ -x /usr/lib/xorg/Xorg && -e /usr/lib/xorg/modules/drivers/dummy_drv.so ]] ||
    die "Xorg's dummy driver is not installed (scripts/setup.sh installs it)"
  command -v xrandr >/dev/null || die "xrandr is not installed (scripts/setup.sh installs it)"
  new_xauthority
  mkdir -p "$SESSION_DIR/xorg.conf.d"
  cat >"$SESSION_DIR/xorg.conf" <<'CONF'
Section "ServerFlags"
  Option "DontVTSwitch" "true"
  Option "AutoAddDevices" "false"
  Option "AutoEnableDevices" "false"
EndSection
Section "Device"
  Identifier "dummy"
  Driver "dummy"
  VideoRam 65536
EndSection
Section "Monitor"
  Identifier "monitor"
  HorizSync 5.0-1000.0
  VertRefresh 5.0-200.0
EndSection
Section "Screen"
  Identifier "screen"
  Device "dummy"
  Monitor "monitor"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Virtual 4096 2048
  EndSubSection
EndSection
CONF
  # The server itself, not the set-uid wrapper: no console is needed.
  /usr/lib/xorg/Xorg -displayfd 3 -config "$SESSION_DIR/xorg.conf" -configdir "$SESSION_DIR/xorg.conf.d" \
    -logfile "$SESSION_DIR/xorg.log" -nolisten tcp -noreset -novtswitch -sharevts -auth "$XAUTHORITY" \
    3>"$SESSION_DIR/display" </dev/null >"$SESSION_DIR/xorg.out" 2>&1 &
  XORG_PID=$!
  await_display "$XORG_PID" xorg Xorg
  arrange_two_monitors >"$SESSION_DIR/xrandr.log" 2>&1 || {
    show_log xrandr
    die "cannot set up two monitors on $DISPLAY"
  }
  log "Xorg $XORG_PID on $DISPLAY with two monitors"
}

stop_xorg() {
  stop_pid "$XORG_PID"
  XORG_PID=""
}

# --- weston (the Wayland session) --------------------------------------------------

WESTON_PID=""
WESTON_SIZE=1280x800

# A client gets through to the compositor (weston-info, when there is one).
wayland_ready() {
  [[ -S $XDG_RUNTIME_DIR/$WAYLAND_DISPLAY ]] || return 1
  if command -v weston-info >/dev/null; then weston-info >/dev/null 2>&1; fi
}

start_weston() {
  command -v weston >/dev/null || die "weston is not installed (scripts/setup.sh installs it)"
  local backend=${VELMOR_SESSION_WESTON_BACKEND:-x11} env_args=(env -u DISPLAY -u XAUTHORITY)
  local args=(--socket=velmor-wayland --width="${WESTON_SIZE%x*}" --height="${WESTON_SIZE#*x}" --idle-time=0
    --use-pixman --debug --no-config --log="$SESSION_DIR/weston.log")
  case $backend in
    headless) args=(--backend=headless-backend.so "${args[@]}") ;;
    x11)
      # The hidden X server: weston's window and its seat, nothing else.
      start_xvfb
      export VELMOR_SESSION_SEAT_DISPLAY=$DISPLAY
      env_args=(env DISPLAY="$DISPLAY" XAUTHORITY="$XAUTHORITY")
      unset DISPLAY XAUTHORITY
      args=(--backend=x11-backend.so "${args[@]}")
      ;;
    *) die "VELMOR_SESSION_WESTON_BACKEND must be x11 or headless" ;;
  esac
  if [[ ${VELMOR_SESSION_WAYLAND} == xwayland ]]; then
    command -v Xwayland >/dev/null || die "Xwayland is not installed (scripts/setup.sh installs it)"
    args+=(--xwayland)
  fi
  "${env_args[@]}" weston "${args[@]}" </dev/null >"$SESSION_DIR/weston.out" 2>&1 &
  WESTON_PID=$!
  export WAYLAND_DISPLAY=velmor-wayland XDG_SESSION_TYPE=wayland
  await_start weston "$WESTON_PID" "weston" wayland_ready
  if [[ ${VELMOR_SESSION_WAYLAND} == xwayland ]]; then
    local num=""
    xwayland_number() {
      num=$(sed -n 's/.*xserver listening on display :\([0-9]*\).*/\1/p' "$SESSION_DIR/weston.log" | head -n 1)
      [[ $num =~ ^[0-9]+$ ]]
    }
    await_start weston "$WESTON_PID" "weston's Xwayland" xwayland_number
    export DISPLAY=:$num
    # The first X client has weston start Xwayland.
    if ! wait_until "$TIMEOUT" xdpyinfo; then
      show_log weston
      die "Xwayland on $DISPLAY does not answer"
    fi
  fi
  log "weston $WESTON_PID ($backend) on $WAYLAND_DISPLAY${DISPLAY:+, Xwayland on $DISPLAY}"
}

stop_weston() {
  # Weston ends its Xwayland and the clients it started.
  stop_pid "$WESTON_PID"
  WESTON_PID=""
  stop_xvfb
}

# --- the test portal ------------------------------------------------------------------

PORTAL_PID=""
PORTAL_BIN=""

find_portal() {
  local here
  here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
  if [[ -n ${VELMOR_TEST_PORTAL:-} ]]; then
    PORTAL_BIN=$VELMOR_TEST_PORTAL
  elif [[ $1 == */* && -x $(dirname "$1")/velmor-test-portal ]]; then
    PORTAL_BIN=$(dirname "$1")/velmor-test-portal
  else
    PORTAL_BIN=$here/../build/tests/velmor-test-portal
  fi
  [[ -x $PORTAL_BIN ]] ||
    die "velmor-test-portal not found at $PORTAL_BIN (build the tree, or set VELMOR_TEST_PORTAL)"
}

# bus_has_owner NAME: whether NAME has an owner on the session bus (asked of
# the bus itself, so nothing is activated for it).
bus_has_owner() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner "string:$1" 2>/dev/null | grep -q 'boolean true'
}

portal_ready() { bus_has_owner org.freedesktop.portal.Desktop; }

start_portal() {
  # Before anything else asks for the portal: the bus would start the
  # system's xdg-desktop-portal for it.
  "$PORTAL_BIN" --pictures "$SESSION_DIR/pictures" --size "$WESTON_SIZE" </dev/null >"$SESSION_DIR/portal.log" 2>&1 &
  PORTAL_PID=$!
  await_start portal "$PORTAL_PID" "velmor-test-portal" portal_ready
  log "velmor-test-portal $PORTAL_PID"
}

stop_portal() {
  stop_pid "$PORTAL_PID"
  PORTAL_PID=""
}

# --- D-Bus session bus -----------------------------------------------------------

DBUS_PID=""

start_dbus() {
  command -v dbus-daemon >/dev/null || die "dbus-daemon is not installed (scripts/setup.sh installs it)"
  local addr_file=$SESSION_DIR/bus.address pid_file=$SESSION_DIR/bus.pid
  # The daemon inherits DISPLAY and the XDG folders, so services it
  # activates land in this session too.
  dbus-daemon --session --fork --nopidfile --address="unix:path=$XDG_RUNTIME_DIR/bus" \
    --print-address=3 --print-pid=4 3>"$addr_file" 4>"$pid_file" </dev/null >"$SESSION_DIR/dbus.log" 2>&1 ||
    {
      show_log dbus
      die "dbus-daemon did not start"
    }
  local deadline=$((SECONDS + TIMEOUT))
  until [[ -s $addr_file && -s $pid_file ]]; do
    ((SECONDS < deadline)) || die "dbus-daemon did not report its address"
    sleep 0.05
  done
  DBUS_PID=$(head -n 1 "$pid_file")
  export DBUS_SESSION_BUS_ADDRESS
  DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$addr_file")
  log "dbus-daemon $DBUS_PID at $DBUS_SESSION_BUS_ADDRESS"
}

stop_dbus() {
  [[ -n $DBUS_PID ]] || return 0
  # dbus-daemon --fork leads its own session; services it activated are in
  # that session too, and go with it.
  local pids
  pids=$(ps -o pid= -s "$DBUS_PID" 2>/dev/null | tr -s ' \n' ' ')
  stop_pid "$DBUS_PID"
  local p
  for p in $pids; do
    [[ $p == "$DBUS_PID" ]] || stop_pid "$p"
  done
  DBUS_PID=""
}

# --- openbox ----------------------------------------------------------------------

OPENBOX_PID=""

wm_running() {
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'
}

start_openbox() {
  command -v openbox >/dev/null || die "openbox is not installed (scripts/setup.sh installs it)"
  openbox --sm-disable </dev/null >"$SESSION_DIR/openbox.log" 2>&1 &
  OPENBOX_PID=$!
  await_start openbox "$OPENBOX_PID" "openbox" wm_running
  log "openbox $OPENBOX_PID"
}

stop_openbox() {
  stop_pid "$OPENBOX_PID"
  OPENBOX_PID=""
}

# --- PulseAudio --------------------------------------------------------------------

PULSE_PID=""

pulse_ready() { pactl info 2>/dev/null | grep -q '^Default Sink: velmor_null$'; }

start_pulse() {
  # Clients never start a server of their own: without this one there is none.
  export PULSE_CLIENTCONFIG=$SESSION_DIR/pulse-client.conf
  printf 'autospawn = no\n' >"$PULSE_CLIENTCONFIG"
  [[ -z ${VELMOR_SESSION_NO_PULSE:-} ]] || return 0
  command -v pulseaudio >/dev/null || die "pulseaudio is not installed (scripts/setup.sh installs it)"
  export PULSE_RUNTIME_PATH=$XDG_RUNTIME_DIR/pulse
  export PULSE_SERVER=unix:$PULSE_RUNTIME_PATH/native
  mkdir -m 0700 -p "$PULSE_RUNTIME_PATH"
  cat >"$SESSION_DIR/pulse.pa" <<PA
load-module module-native-protocol-unix socket=$PULSE_RUNTIME_PATH/native auth-anonymous=1
load-module module-null-sink sink_name=velmor_null sink_properties=device.description=velmor-null rate=48000 channels=2
set-default-sink velmor_null
PA
  # -n: only the script above (no hardware, no X11 bell, no other modules).
  # Running as root is allowed with a warning; --system is not wanted here.
  pulseaudio -n -F "$SESSION_DIR/pulse.pa" --daemonize=no --exit-idle-time=-1 --disallow-exit \
    --use-pid-file=no --log-target=stderr </dev/null >"$SESSION_DIR/pulse.log" 2>&1 &
  PULSE_PID=$!
  await_start pulse "$PULSE_PID" "pulseaudio" pulse_ready
  log "pulseaudio $PULSE_PID at $PULSE_SERVER"
}

stop_pulse() {
  stop_pid "$PULSE_PID"
  PULSE_PID=""
}

# --- gnome-keyring (Secret Service) -------------------------------------------------

KEYRING_PID=""

# Asks the bus first: a call to the name itself before the daemon owns it
# would have the bus start a second daemon (the system's activation file).
keyring_ready() {
  bus_has_owner org.freedesktop.secrets &&
    dbus-send --session --print-reply --dest=org.freedesktop.secrets /org/freedesktop/secrets/aliases/default \
    org.freedesktop.DBus.Properties.Get string:org.freedesktop.Secret.Collection string:Locked 2>/dev/null |
    grep -q 'boolean false'
}

start_keyring() {
  command -v gnome-keyring-daemon >/dev/null || die "gnome-keyring-daemon is not installed (scripts/setup.sh installs it)"
  # The login keyring lives in $XDG_DATA_HOME/keyrings: made on first start
  # and unlocked with the password given on standard input.
  printf 'velmor-test\n' | gnome-keyring-daemon --foreground --components=secrets --unlock \
    >"$SESSION_DIR/keyring.log" 2>&1 &
  KEYRING_PID=$!
  await_start keyring "$KEYRING_PID" "gnome-keyring-daemon" keyring_ready
  log "gnome-keyring-daemon $KEYRING_PID"
}

stop_keyring() {
  stop_pid "$KEYRING_PID"
  KEYRING_PID=""
}

# --- speech-dispatcher ----------------------------------------------------------------

SPEECH_PID=""

start_speech() {
  command -v speech-dispatcher >/dev/null || die "speech-dispatcher is not installed (scripts/setup.sh installs it)"
  # The system configuration with espeak-ng as the only module, playing
  # through this session's PulseAudio.
  local conf=$SESSION_DIR/speechd
  mkdir -p "$conf/modules"
  cp /etc/speech-dispatcher/modules/espeak-ng.conf "$conf/modules/" 2>/dev/null || : >"$conf/modules/espeak-ng.conf"
  cat >"$conf/speechd.conf" <<CONF
AudioOutputMethod "pulse"
AddModule "espeak-ng" "sd_espeak-ng" "espeak-ng.conf"
DefaultModule espeak-ng
LogLevel 3
CONF
  mkdir -p "$XDG_RUNTIME_DIR/speech-dispatcher"
  local sock=$XDG_RUNTIME_DIR/speech-dispatcher/speechd.sock
  # Clients find the server at this address and never start one of their own.
  export SPEECHD_ADDRESS=unix_socket:$sock
  speech-dispatcher -s -t 0 -C "$conf" -c unix_socket -S "$sock" -L "$SESSION_DIR" -P "$SESSION_DIR/speechd.pid" \
    </dev/null >"$SESSION_DIR/speech.log" 2>&1 &
  SPEECH_PID=$!
  await_start speech "$SPEECH_PID" "speech-dispatcher" test -S "$sock"
  log "speech-dispatcher $SPEECH_PID at $sock"
}

stop_speech() {
  stop_pid "$SPEECH_PID"
  SPEECH_PID=""
}

# --- running CMD ------------------------------------------------------------------

# Processes started inside this session that outlived their parents (CMD's
# orphans, services activated on the bus): everything that inherited
# VELMOR_SESSION_DIR with this session's value.
stop_strays() {
  [[ -n $SESSION_DIR ]] || return 0
  local files pids=() f p i any
  files=$(env -u VELMOR_SESSION_DIR grep -lzxF "VELMOR_SESSION_DIR=$SESSION_DIR" /proc/[0-9]*/environ 2>/dev/null)
  for f in $files; do
    p=${f#/proc/}
    p=${p%/environ}
    [[ $p == "$$" ]] || pids+=("$p")
  done
  ((${#pids[@]})) || return 0
  log "stopping strays: ${pids[*]}"
  kill -TERM "${pids[@]}" 2>/dev/null
  for ((i = 0; i < 40; i++)); do
    any=0
    for p in "${pids[@]}"; do
      if alive "$p"; then
        any=1
        break
      fi
    done
    ((any)) || break
    sleep 0.05
  done
  kill -KILL "${pids[@]}" 2>/dev/null
  return 0
}

cleanup() {
  trap - EXIT INT TERM HUP
  if alive "$CMD_PID"; then
    kill -TERM "$CMD_PID" 2>/dev/null
    stop_pid "$CMD_PID"
  fi
  stop_strays
  local i
  for ((i = ${#STARTED[@]} - 1; i >= 0; i--)); do
    log "stopping ${STARTED[i]}"
    "stop_${STARTED[i]}"
  done
  STARTED=()
  stop_strays
  remove_session_dir
}

on_signal() {
  local sig=$1 code=$2
  log "got SIG$sig"
  alive "$CMD_PID" && kill -"$sig" "$CMD_PID" 2>/dev/null
  cleanup
  exit "$code"
}

main() {
  if (($# == 0)); then
    echo "usage: tests/session.sh CMD [ARGS...]" >&2
    exit 2
  fi
  trap cleanup EXIT
  trap 'on_signal INT 130' INT
  trap 'on_signal TERM 143' TERM
  trap 'on_signal HUP 129' HUP

  make_session_dir
  case ${VELMOR_SESSION_MONITORS:-1} in
    1) ;;
    2) SERVICES=(xorg "${SERVICES[@]:1}") ;;
    *) die "VELMOR_SESSION_MONITORS must be 1 or 2" ;;
  esac
  case ${VELMOR_SESSION_WAYLAND:-} in
    "" | 0) ;;
    1 | xwayland)
      [[ ${VELMOR_SESSION_MONITORS:-1} == 1 ]] || die "VELMOR_SESSION_MONITORS=2 is an X session only"
      find_portal "$1"
      # The bus after weston, so that services it starts see the compositor.
      SERVICES=(weston dbus portal pulse keyring speech)
      ;;
    *) die "VELMOR_SESSION_WAYLAND must be 1 or xwayland" ;;
  esac
  local s
  for s in "${SERVICES[@]}"; do
    STARTED+=("$s")
    "start_$s"
  done

  # In the background so that signals reach our traps at once; standard
  # input is passed on explicitly (a background job would get /dev/null).
  "$@" <&0 &
  CMD_PID=$!
  local rc=0
  wait "$CMD_PID" || rc=$?
  CMD_PID=""
  exit "$rc"
}

main "$@"
