#!/usr/bin/env bash
# tests/package/package_test.sh BUILD_DIR
#
# Builds the Debian package from the build tree (cpack), unpacks it into a
# temporary root (dpkg-deb -x) and runs what it holds from there, as an
# application would: velmor-peer starts the unpacked launcher on a page, and
# a backend compiled against the unpacked velmor_peer library and headers,
# found through their pkg-config file, does the same. lintian checks the
# package when it is installed. Needs a display (run inside tests/session.sh).
set -euo pipefail

build=$(cd "$1" && pwd)
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
tmp=$(mktemp -d /tmp/velmor-package-XXXXXX)
trap 'rm -rf "$tmp"' EXIT

fail() {
  echo "package: $*" >&2
  exit 1
}

cpack --config "$build/CPackConfig.cmake" -B "$tmp/out" >"$tmp/cpack.log" 2>&1 || {
  cat "$tmp/cpack.log" >&2
  fail "cpack failed"
}
debs=("$tmp"/out/velmor_*.deb)
deb=${debs[0]}
[[ -f $deb ]] || fail "no package in $tmp/out"
echo "package: $(basename "$deb")"

# The dependencies come from the binaries (dpkg-shlibdeps).
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libgtk-3-0 libwebkit2gtk-4.1-0 libc6; do
  [[ $depends == *"$lib"* ]] || fail "Depends lacks $lib: $depends"
done

# scripts/setup.sh --runtime installs every library the package depends on,
# itself or through what it pulls in.
runtime=$(sed -n '/^RUNTIME_PACKAGES=(/,/^)/p' "$here/../../scripts/setup.sh" | sed '1d;$d' | tr -s ' \n' '\n')
if apt-cache show libgtk-3-0 >/dev/null 2>&1; then
  closure=$(apt-cache depends --recurse --important --no-recommends --no-suggests $runtime 2>/dev/null |
    sed -n 's/^\([^ <][^ ]*\)$/\1/p; s/^ *Depends: \([^ <][^ ]*\)$/\1/p' | sed 's/:.*//' | sort -u)
  for dep in $(tr ',' '\n' <<<"$depends" | sed 's/^ *//; s/[ (].*//; s/:.*//' | sort -u); do
    grep -qx "$dep" <<<"$closure" || fail "setup.sh --runtime does not install $dep (a dependency of the package)"
  done
  echo "package: setup.sh --runtime covers the package's dependencies"
else
  echo "package: no package lists for apt-cache; the runtime list is not checked"
fi

root=$tmp/root
dpkg-deb -x "$deb" "$root"
for f in usr/bin/velmor-launcher usr/bin/velmor-peer usr/include/velmor/peer.h usr/share/doc/velmor/copyright; do
  [[ -e $root/$f ]] || fail "the package lacks /$f"
done
ext=$(find "$root/usr/lib" -path '*/velmor/web-extensions/*.so' | head -n 1)
[[ -n $ext ]] || fail "the package lacks the web extension"
"$root/usr/bin/velmor-launcher" --version | grep -q '^velmor-launcher ' || fail "--version"

# velmor-peer runs the launcher beside it on a page; once the page library
# has called, a query, then QUIT.
page=$here/page.html
coproc PEER { exec env -u VELMOR_LAUNCHER "$root/usr/bin/velmor-peer" --token pkg "$page" 2>"$tmp/peer.err"; }
peer_pid=$PEER_PID
exec {to_peer}>&"${PEER[1]}"
while IFS= read -r -t 60 line <&"${PEER[0]}"; do
  printf '%s\n' "$line" >>"$tmp/peer.out"
  case $line in
    '< CALL '*client.hello*) echo "GET q1 screens" >&"$to_peer" ;;
    '< GOT q1 '*) echo QUIT >&"$to_peer" ;;
  esac
done
exec {to_peer}>&-
rc=0
wait "$peer_pid" || rc=$?
show() { cat "$tmp/peer.out" "$tmp/peer.err" >&2 2>/dev/null || true; }
grep -qx '< HELLO pkg' "$tmp/peer.out" || { show; fail "no greeting through velmor-peer"; }
grep -q '^< GOT q1 \[' "$tmp/peer.out" || { show; fail "no answer to GET through velmor-peer"; }
((rc == 0)) || { show; fail "velmor-peer exited with $rc"; }
# The launcher found its extension in the unpacked tree.
if grep -q 'no web extension folder' "$tmp/peer.err"; then show; fail "the launcher did not find its web extension"; fi
echo "package: velmor-peer and the unpacked launcher: ok"

# A backend built against the unpacked library, through its pkg-config file.
pc=$(find "$root/usr" -name velmor_peer.pc | head -n 1)
[[ -n $pc ]] || fail "the package lacks velmor_peer.pc"
flags=$(PKG_CONFIG_PATH=$(dirname "$pc") pkg-config --cflags --libs velmor_peer)
c++ -std=c++20 -o "$tmp/backend" "$here/backend.cpp" $flags || fail "cannot build against the package ($flags)"
"$tmp/backend" "$root/usr/bin/velmor-launcher" "$page" || fail "the backend built against the package failed"

if command -v lintian >/dev/null; then
  lintian --fail-on error --allow-root "$deb" || fail "lintian found errors"
  echo "package: lintian: no errors"
else
  echo "package: lintian is not installed, not run"
fi
echo "package: ok"
