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
# The lobby's save is seeded with SQLite's command-line tool, which the game itself does not need.
if ! command -v sqlite3 > /dev/null; then
  echo "gallery: needs the sqlite3 command: apt-get install -y sqlite3" >&2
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

# A save twelve matches on: skins 1 to 3 unlocked, 4 opened (it asks for a video), the rest
# locked; made by the game, then its records set (the format of src/core/SaveManager).
seed_save() {  # data-folder
  echo '[{"after": 0.1}]' > "$data/create.json"
  "$game" --script "$data/create.json" --seed 1 --data-dir "$1" > "$data/create.log" 2>&1 ||
    { cat "$data/create.log" >&2; exit 1; }
  sqlite3 "$1/save.db" "
    UPDATE records SET json = '{\"_stage\":12,\"_money\":0,\"_bestScore\":450,\"_playCount\":14}'
      WHERE key = 'PLAY_DATA';
    UPDATE records SET json = '{\"_currentSkinId\":1,\"_skinOpenValue\":0,\"_unlockedSkinIdList\":[1,2,3],\"_openedSkinIdList\":[1,2,3,4],\"_unlockedModelIdList\":[1,2]}'
      WHERE key = 'UNLOCK_DATA';"
}

# The splash as the app opens, and the network gate's screen of an app that believes it is offline.
play splash.json 7 "$data/splash"
play offline.json 7 "$data/offline" --offline

# The app's road on a fresh save: the first match (tutorial, play, close-ups, popups, advert,
# confetti), its ending and skin panel, back to the lobby and on to the second match behind the
# loading screen, and that match's countdown.
play match.json 7 "$data/first"

# The lobby on a save that has played a while: the menu, the settings open, the skin screen with
# an unlocked (left), an opened (middle, with its Unlock control) and a locked cell (right).
seed_save "$data/later"
play lobby.json 7 "$data/later" --scene Lobby

# Smaller files, the same pixels.
if command -v optipng > /dev/null; then
  optipng -quiet -o2 -strip all "$out"/*.png
else
  echo "gallery: optipng not found, pictures left as the game wrote them" >&2
fi
