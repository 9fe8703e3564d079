#!/bin/sh
# Writes PNGs of the main screens in light and dark into the folder given
# (default: build/screenshots), under a virtual X display, at the main
# window's size (1280x720) and at 1920x1080, each in its own subfolder.
#   tools/screenshots/take_screenshots.sh [output folder]
set -eu
cd "$(dirname "$0")/../.."
out="${1:-build/screenshots}"
for size in 1280x720 1920x1080; do
  mkdir -p "$out/$size"
  QT_QPA_PLATFORM=xcb QUORVEL_CLOUD_API_KEY= xvfb-run -a -s "-screen 0 1920x1080x24" \
    build/bin/quorvel-screenshots "$out/$size" "$size"
done
