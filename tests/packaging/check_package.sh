#!/usr/bin/env bash
# Builds the Debian package from a configured build and checks what a desktop needs of it: the
# desktop entry and metainfo validate, the icon theme sizes are there, and the dependencies are
# the libraries the binary and its text recognition module link; then what Debian asks of it: lintian finds no error, and the
# copyright file names every npm package that can be bundled into the executable.
set -euo pipefail
build=${1:?usage: check_package.sh BUILD_DIR [SOURCE_DIR]}
source=${2:-$(cd "$(dirname "$0")/../.." && pwd)}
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
# Every library the binary needs must come from a package that Depends names: the ones it links,
# and the ones it opens by name on first use.
binary=$work/root/usr/bin/vireo-ai
opened=$(strings "$binary" | grep -xE 'lib[a-z0-9_+-]+\.so\.[0-9]+' | sort -u)
linked=$(objdump -p "$binary" | awk '/NEEDED/ {print $2}')
for library in libcurl.so.4 libcrypto.so.3 libpulse.so.0; do
  grep -qxF "$library" <<<"$opened" || fail "the binary does not name $library, which it opens on first use"
  ! grep -qxF "$library" <<<"$linked" || fail "the binary links $library, which would load at every start"
done
for needed in $linked $opened; do
  path=$(ldconfig -p | awk -v lib="$needed" '$1 == lib && /x86-64/ && !found {print $NF; found = 1}')
  [[ -n $path ]] || fail "cannot find $needed"
  # Merged /usr: dpkg may know the file under either name.
  package=$({ dpkg -S "$path" "$(readlink -f "$path")" 2>/dev/null || true; } | awk -F: 'NR == 1 {print $1}')
  [[ -n $package ]] || fail "no package owns $path"
  [[ $depends == *"$package"* ]] || fail "$needed comes from $package, which Depends does not name"
done
# Text recognition: Tesseract is linked by the program's own module, which the program opens on
# first use, so the binary itself never names it; the language data are dependencies of their own.
module=$work/root/usr/lib/vireo-ai/modules/vireo-ocr.so
[[ -f $module ]] || fail "no /usr/lib/vireo-ai/modules/vireo-ocr.so"
[[ ! -x $module ]] || fail "the module is executable"
objdump -p "$module" | awk '/NEEDED/ {print $2}' | grep -qx 'libtesseract.so.5' || fail "the module does not link libtesseract"
! grep -qxF libtesseract.so.5 <<<"$linked" || fail "the binary links libtesseract, which would load at every start"
for package in libtesseract5 tesseract-ocr-chi-sim tesseract-ocr-eng; do
  [[ $depends == *"$package"* ]] || fail "Depends lacks $package: $depends"
done
doc=$share/doc/vireo-ai
[[ $(dpkg-deb -f "$deb" Description | sed -n 2p) == *"练习助手"* ]] || fail "the extended description lacks the Chinese name"
zcat "$doc/changelog.gz" | head -1 | grep -q "^vireo-ai ($(dpkg-deb -f "$deb" Version)) " || fail "changelog does not start at this version"

# Every package of the lockfile that is not development-only can be in the UI bundle; each must
# have its own paragraph. The list is read here on its own, not with the generator's code.
bundled=$(node -e '
  const lock = require(process.argv[1]);
  for (const [path, entry] of Object.entries(lock.packages))
    if (path && !entry.dev && !entry.link) console.log(path);' "$source/ui/package-lock.json")
[[ -n $bundled ]] || fail "no bundled npm package found in the lockfile"
for path in $bundled; do
  [[ -f $source/ui/$path/package.json ]] || continue  # an optional package of another platform
  grep -qxF "Files: ui/$path/*" "$doc/copyright" || fail "the copyright file does not name $path"
done
grep -qx 'Files: \*' "$doc/copyright" || fail "the copyright file does not cover the program"

# Errors fail; so do warnings, except the ones named here with the reason they do not apply.
lintian --fail-on error,warning --display-info --tag-display-limit 0 "$deb" | tee "$work/lintian.log"
echo "package checks passed: $(basename "$deb")"
