#!/bin/sh
# dist_reader.sh REPO SCRATCH NODE: a browser test's copy of ui/dist, asked
# for while another build's Vite is halfway through rewriting it, is the
# whole new interface: the copy waits for that build instead of taking half.
set -eu
repo=$1
scratch=$2
node=$3
here=$(cd "$(dirname "$0")" && pwd)
. "$here/small_checkout.sh"
small_checkout "$scratch"
ui="$scratch/src/ui"
cmake -S "$scratch/src" -B "$scratch/build" -G Ninja -DTK_REPO="$repo" -DTK_NPM="$here/fake_npm.sh" >/dev/null
cmake --build "$scratch/build" > "$scratch/build.log" 2>&1 || { cat "$scratch/build.log"; exit 1; }

# A new interface, its build stopped halfway.
echo two > "$ui/package-lock.json"
touch "$ui/hold"
cmake --build "$scratch/build" > "$scratch/build.log" 2>&1 & build=$!
until [ -f "$ui/halfway" ]; do
  kill -0 $build 2>/dev/null || { echo "the build ended before it was halfway:"; cat "$scratch/build.log"; exit 1; }
  sleep 0.1
done

"$node" --input-type=module -e "
import fs from 'node:fs';
import path from 'node:path';
import { distCopy } from '$repo/ui/tests/browser/support/dist_copy.mjs';
const copy = distCopy('$ui/dist');
for (const name of fs.readdirSync(copy).sort())
  console.log(name + '=' + fs.readFileSync(path.join(copy, name), 'utf8').trim());
" > "$scratch/reader.out" 2> "$scratch/reader.err" & reader=$!
# The build goes on once the reader is either done or waiting for the lock
# (its flock runs and cannot take it while the build holds it).
until ! kill -0 $reader 2>/dev/null || pgrep -P $reader -x flock >/dev/null; do sleep 0.1; done
rm "$ui/hold"
ok=0
wait $reader || { echo "the reader failed:"; cat "$scratch/reader.err"; ok=1; }
wait $build || { echo "the build failed:"; cat "$scratch/build.log"; ok=1; }
[ $ok = 0 ] || exit 1

want="font.woff2=two
index.html=two"
got=$(cat "$scratch/reader.out")
if [ "$got" != "$want" ]; then
  printf 'the copy of dist is not the whole new build:\n%s\n' "$got" >&2
  exit 1
fi
echo "a copy of dist asked for during a build is the whole new build"
