#!/bin/sh
# Renders the README's gallery into docs/gallery/ with the game's --script runs: each picture is
# taken when its moment shows (a widget, a value of the game), whatever comes before it, on the
# simulated clock, so the same build draws the same pictures.
#
#   tools/gallery.sh [BUILD_DIR] [OUT_DIR]     (defaults: build/release, docs/gallery)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-"$root/build/release"}" && pwd)
mkdir -p "${2:-"$root/docs/gallery"}"
out=$(cd "${2:-"$root/docs/gallery"}" && pwd)
game="$build/wobble"
if [ ! -x "$game" ]; then
  echo "gallery: no game binary at $game (build it first: cmake --build $build --target wobble)" >&2
  exit 2
fi
# Four raster threads, about a mid-range phone's worth, as the benchmarks use.
export LP_NUM_THREADS=${LP_NUM_THREADS:-4}
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT

play() {  # script seed data-folder [options...]
  script=$1 seed=$2 folder=$3
  shift 3
  echo "gallery: $script (seed $seed)"
  (cd "$out" && "$game" --script "$root/tools/gallery/$script" --seed "$seed" --data-dir "$folder" "$@" \
    > "$data/$script.log" 2>&1) || { cat "$data/$script.log" >&2; exit 1; }
}

# The first match on a fresh save (tutorial, play, close-ups, popups, advert, ending), then the
# second match's countdown on the same save.
play match.json 7 "$data/first"
play countdown.json 7 "$data/first"

# Smaller files, the same pixels.
if command -v optipng > /dev/null; then
  optipng -quiet -o2 -strip all "$out"/*.png
else
  echo "gallery: optipng not found, pictures left as the game wrote them" >&2
fi
