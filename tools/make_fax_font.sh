#!/usr/bin/env bash
# Regenerates files/faxfont.bin, the built-in fax font, from DejaVu Sans Mono
# (Debian package fonts-dejavu-core). See make_fax_font.cpp for the layout.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
font=${1:-/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
g++ -std=c++17 -O2 -fPIC "$root/tools/make_fax_font.cpp" -o "$work/make_fax_font" \
  $(pkg-config --cflags --libs Qt6Gui)
QT_QPA_PLATFORM=offscreen "$work/make_fax_font" "$font" "$root/files/faxfont.bin"
echo "wrote files/faxfont.bin"
