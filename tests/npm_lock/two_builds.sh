#!/bin/sh
# two_builds.sh REPO SCRATCH: two build folders of one checkout, built at the
# same time, both succeed; the packages are installed once for both, and
# again once when the lock file changes.
set -eu
repo=$1
scratch=$2
here=$(cd "$(dirname "$0")" && pwd)
. "$here/small_checkout.sh"
small_checkout "$scratch"

for b in a b; do
  cmake -S "$scratch/src" -B "$scratch/build-$b" -G Ninja -DTK_REPO="$repo" \
    -DTK_NPM="$here/fake_npm.sh" >/dev/null
done

both() {
  cmake --build "$scratch/build-a" > "$scratch/a.log" 2>&1 & a=$!
  cmake --build "$scratch/build-b" > "$scratch/b.log" 2>&1 & b=$!
  ok=0
  wait $a || { echo "build-a failed:"; cat "$scratch/a.log"; ok=1; }
  wait $b || { echo "build-b failed:"; cat "$scratch/b.log"; ok=1; }
  return $ok
}

expect() {  # expect WHAT EXPECTED ACTUAL
  if [ "$2" != "$3" ]; then echo "$1: expected '$2', got '$3'" >&2; exit 1; fi
}

both
# One install of each package folder, whichever build ran it.
for d in ui tools/typst; do expect "installs of $d" 1 "$(wc -l < "$scratch/src/$d/installs.log")"; done
for b in a b; do expect "font copy of build-$b" one "$(cat "$scratch/build-$b/fonts/font.woff2")"; done
expect "dist" one "$(cat "$scratch/src/ui/dist/font.woff2")"

echo two > "$scratch/src/ui/package-lock.json"
both
expect "installs after the lock file changed" 2 "$(wc -l < "$scratch/src/ui/installs.log")"
for b in a b; do expect "font copy of build-$b" two "$(cat "$scratch/build-$b/fonts/font.woff2")"; done
expect "dist" two "$(cat "$scratch/src/ui/dist/font.woff2")"
echo "two builds at once: both built, one install each time"
