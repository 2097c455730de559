#!/usr/bin/env bash
# scripts/setup.sh [--no-build | --runtime]
#
# Installs the Debian packages velmor needs (as root, or through sudo), then
# configures and builds the tree into build/. Quick when everything is
# installed and built already.
#
#   --no-build   install everything for building and testing, do not build
#   --runtime    install only what running a built launcher needs (its
#                libraries; the Debian package depends on the same), no build
#
# Environment:
#   VELMOR_BUILD_DIR   build folder (default: build)
#   VELMOR_JOBS        parallel build jobs (default: nproc, at most 8)

set -euo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")/.."

PACKAGES=(
  # toolchain and build
  build-essential cmake ninja-build pkg-config
  # the launcher's libraries
  libgtk-3-dev libwebkit2gtk-4.1-dev libx11-dev libxrandr-dev
  # keystroke synthesis
  libxtst-dev
  # idle time (GET idle); a second clipboard client for the tests
  libxss-dev xclip
  # JSON in the pure core (header-only), and the page-call check
  nlohmann-json3-dev libsimdjson-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  # the test session: X server, window manager, session bus, X tools
  xvfb xauth openbox dbus dbus-x11 x11-utils xdotool imagemagick
  # the two-monitor test session: Xorg with the dummy driver, xrandr
  xserver-xorg-core xserver-xorg-video-dummy x11-xserver-utils
  # the Wayland test session: weston (headless and nested on a hidden Xvfb), Xwayland
  weston xwayland
  # desktop services: audio tap, secrets, speech, drag-out tests (with the
  # test session's PulseAudio, keyring and speech-dispatcher)
  libpulse-dev pulseaudio pulseaudio-utils libsecret-1-dev libsecret-tools gnome-keyring
  libspeechd-dev speech-dispatcher speech-dispatcher-espeak-ng espeak-ng libxtst-dev adwaita-icon-theme
  # an XSETTINGS daemon, for the toolkit theme's change events
  xsettingsd
  # web content tests: PDFs read back, a TLS server with a self-signed certificate,
  # a Samba share read through GVfs
  poppler-utils openssl samba gvfs-backends gvfs-daemons
  # event sounds, their theme, and the desktop-file checks of the services' tests
  libcanberra-gtk3-dev sound-theme-freedesktop desktop-file-utils
  # fuzzing (libFuzzer and the sanitizer runtimes)
  clang libclang-rt-14-dev
  # Windows executables and icons for the icon tool's tests
  g++-mingw-w64-x86-64 icoutils
  # the pure core and its unit tests built for Windows and run under Wine
  # (scripts/test.sh, cmake/mingw-w64.cmake): the POSIX-threads compiler,
  # GoogleTest's sources, Wine
  g++-mingw-w64-x86-64-posix googletest wine64 wine
  # the page scripts' checks
  nodejs
)

# What running the launcher needs: its libraries, with what they pull in.
RUNTIME_PACKAGES=(
  libgtk-3-0 libwebkit2gtk-4.1-0 libx11-6 libxrandr2 libxtst6 libxss1
  libsecret-1-0 libpulse0 libspeechd2 libcanberra-gtk3-0 libsimdjson14
)

BUILD_DIR=${VELMOR_BUILD_DIR:-build}
DO_BUILD=1
for arg in "$@"; do
  case $arg in
    --no-build) DO_BUILD=0 ;;
    --runtime)
      PACKAGES=("${RUNTIME_PACKAGES[@]}")
      DO_BUILD=0
      ;;
    -h | --help)
      sed -n '2,14p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'
      exit 0
      ;;
    *)
      echo "setup: unknown option $arg" >&2
      exit 2
      ;;
  esac
done

missing_packages() {
  local p status
  for p in "${PACKAGES[@]}"; do
    status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
    [[ $status == installed ]] || echo "$p"
  done
}

install_packages() {
  local missing
  mapfile -t missing < <(missing_packages)
  ((${#missing[@]})) || return 0
  echo "setup: installing ${missing[*]}"
  local -a as_root=()
  if ((EUID != 0)); then
    command -v sudo >/dev/null || {
      echo "setup: these packages are missing and neither root nor sudo is available: ${missing[*]}" >&2
      exit 1
    }
    as_root=(sudo)
  fi
  export DEBIAN_FRONTEND=noninteractive
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q </dev/null
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q \
    "${missing[@]}" </dev/null
  mapfile -t missing < <(missing_packages)
  if ((${#missing[@]})); then
    echo "setup: still missing after apt-get: ${missing[*]}" >&2
    exit 1
  fi
}

build() {
  local jobs=${VELMOR_JOBS:-$(nproc)}
  ((jobs > 8)) && jobs=8
  local -a generator=()
  # A configured folder keeps its generator; a new one gets Ninja.
  if [[ ! -f $BUILD_DIR/CMakeCache.txt ]]; then
    generator=(-G Ninja)
  fi
  cmake -S . -B "$BUILD_DIR" "${generator[@]}"
  cmake --build "$BUILD_DIR" -j "$jobs"
}

install_packages
if ((DO_BUILD)); then
  build
fi
