#!/bin/sh
# Renders the README's gallery into docs/gallery/ with the game's --screenshot: autoplayed runs on
# the simulated clock, so the same build draws the same pictures.
#
#   tools/gallery.sh [BUILD_DIR] [OUT_DIR]     (defaults: build/release, docs/gallery)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build/release"}
out=${2:-"$root/docs/gallery"}
game="$build/wobble"
if [ ! -x "$game" ]; then
  echo "gallery: no game binary at $game (build it first: cmake --build $build --target wobble)" >&2
  exit 2
fi
mkdir -p "$out"
# Four raster threads, about a mid-range phone's worth, as the benchmarks use.
export LP_NUM_THREADS=${LP_NUM_THREADS:-4}

shot() {  # name seed seconds
  echo "gallery: $1 (seed $2 at $3 s)"
  "$game" --screenshot "$out/$1.png" --seed "$2" --at "$3" --size 540x1170 > "$out/.$1.log" 2>&1 ||
    { cat "$out/.$1.log" >&2; exit 1; }
  rm -f "$out/.$1.log"
}

shot match-start 7 10       # the match shortly after its start
shot half-time 7 62.4       # the half-time offer
shot sparks 7 160           # the player's trail late in the match
shot plate-build 7 182.5    # the last cubes flying onto a model mid-build as the match ends
shot confetti 7 185.3       # confetti over the winning plate
