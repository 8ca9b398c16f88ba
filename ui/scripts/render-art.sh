#!/usr/bin/env bash
# Renders the artwork's SVG sources (ui/art) to the PNGs the page serves
# (ui/public/assets). Needs rsvg-convert (Debian package librsvg2-bin).
set -euo pipefail
ui=$(cd "$(dirname "$0")/.." && pwd)
render() { rsvg-convert --width "$2" --height "$3" --output "$ui/public/assets/$1.png" "$ui/art/$1.svg"; }
render vireo-logo 256 256
render vireo-icon-32 32 32
render exam-glass 880 1040
render interview-glass 880 1040
