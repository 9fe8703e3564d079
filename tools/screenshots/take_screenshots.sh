#!/bin/sh
# Writes PNGs of the main screens in light and dark into the folder given
# (default: build/screenshots), under a virtual X display.
#   tools/screenshots/take_screenshots.sh [output folder]
set -eu
cd "$(dirname "$0")/../.."
out="${1:-build/screenshots}"
mkdir -p "$out"
QT_QPA_PLATFORM=xcb QUORVEL_CLOUD_API_KEY= xvfb-run -a -s "-screen 0 1600x1000x24" build/bin/quorvel-screenshots "$out"
