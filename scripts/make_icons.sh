#!/usr/bin/env bash
# Renders the hand-drawn SVG icons of desktop/icons into the PNG sizes of the
# hicolor icon theme (desktop/icons/hicolor/SIZE/{apps,mimetypes}/). The
# PNGs are checked in, so building and packaging need no SVG renderer; run
# this after changing an SVG. Needs rsvg-convert (Debian: librsvg2-bin).
set -euo pipefail
cd "$(dirname "$0")/../desktop/icons"
command -v rsvg-convert >/dev/null || { echo "rsvg-convert is missing (apt-get install librsvg2-bin)" >&2; exit 2; }
for size in 16 24 32 48 64 128 256; do
  for svg in *.svg; do
    name="${svg%.svg}"
    case "$name" in
      application-*) kind=mimetypes ;;
      *) kind=apps ;;
    esac
    mkdir -p "hicolor/${size}x${size}/$kind"
    rsvg-convert -w "$size" -h "$size" "$svg" -o "hicolor/${size}x${size}/$kind/$name.png"
  done
done
echo "PNG icons written below $PWD/hicolor"
