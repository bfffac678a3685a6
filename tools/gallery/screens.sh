#!/bin/sh
# Renders the match screens' pictures of the README's gallery into docs/gallery with --script:
# a first match (tutorial, play, half time, interstitial, extra time), then the countdown of the
# second match on the same save. Run from the repository root after an optimised build.
set -e
root=$(pwd)
game="$root/build/release/wobble"
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
cd "$root/docs/gallery"
"$game" --script "$root/tools/gallery/first-match.json" --seed 4 --data-dir "$data" >/dev/null 2>&1
"$game" --script "$root/tools/gallery/countdown.json" --seed 4 --data-dir "$data" >/dev/null 2>&1
