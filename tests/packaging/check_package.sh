#!/usr/bin/env bash
# Builds the Debian package from a configured build and checks what a desktop needs of it: the
# desktop entry and metainfo validate, the icon theme sizes are there, and the dependencies are
# the libraries the binary links.
set -euo pipefail
build=${1:?usage: check_package.sh BUILD_DIR}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work" >"$work/cpack.log" 2>&1 || {
  cat "$work/cpack.log" >&2
  exit 1
}
deb=$(ls "$work"/vireo-ai_*_amd64.deb)
dpkg-deb -x "$deb" "$work/root"
share=$work/root/usr/share

fail() { echo "FAIL: $*" >&2; exit 1; }

[[ -x $work/root/usr/bin/vireo-ai ]] || fail "no /usr/bin/vireo-ai"
desktop-file-validate "$share/applications/ai.vireo.desktop.desktop"
grep -qx 'StartupWMClass=vireo-ai' "$share/applications/ai.vireo.desktop.desktop" || fail "StartupWMClass"
grep -q '^Name\[zh_CN\]=' "$share/applications/ai.vireo.desktop.desktop" || fail "no Chinese name"
appstreamcli validate --no-net "$share/metainfo/ai.vireo.desktop.metainfo.xml"
for size in 32 48 64 128 256; do
  icon=$share/icons/hicolor/${size}x${size}/apps/ai.vireo.desktop.png
  [[ -f $icon ]] || fail "no ${size} px icon"
  file "$icon" | grep -q "PNG image data, $size x $size" || fail "icon $size is $(file -b "$icon")"
done

depends=$(dpkg-deb -f "$deb" Depends)
for library in libgtk-3-0 libwebkit2gtk-4.1-0 libsecret-1-0 libc6 xdg-utils; do
  [[ $depends == *"$library"* ]] || fail "Depends lacks $library: $depends"
done
# Every library the binary needs must come from a package that Depends names.
for needed in $(objdump -p "$work/root/usr/bin/vireo-ai" | awk '/NEEDED/ {print $2}'); do
  path=$(ldconfig -p | awk -v lib="$needed" '$1 == lib && /x86-64/ && !found {print $NF; found = 1}')
  [[ -n $path ]] || fail "cannot find $needed"
  # Merged /usr: dpkg may know the file under either name.
  package=$({ dpkg -S "$path" "$(readlink -f "$path")" 2>/dev/null || true; } | awk -F: 'NR == 1 {print $1}')
  [[ -n $package ]] || fail "no package owns $path"
  [[ $depends == *"$package"* ]] || fail "$needed comes from $package, which Depends does not name"
done
echo "package checks passed: $(basename "$deb")"
