#!/bin/sh
# npm_install.sh DIR [NPM]: installs DIR's npm packages when its lock file
# differs from the stamp the last install left in DIR/node_modules.
#
# Every build folder of a checkout and scripts/setup.sh install into the same
# DIR/node_modules, and `npm ci` empties it before it fills it again, so they
# take turns on DIR/.tk-npm.lock; the steps that read node_modules while
# building hold the same lock shared (cmake/npm.cmake). A build that waited
# while another installed finds the stamp current and installs nothing.
set -eu
dir=$1
npm=${2:-npm}
stamp="$dir/node_modules/.tk-lock-stamp"

exec 9>"$dir/.tk-npm.lock"
flock 9
if [ -f "$stamp" ] && cmp -s "$stamp" "$dir/package-lock.json"; then
  # Ninja reruns a step whose output is older than its input, even when the
  # contents already match (a checkout that rewrote the lock file).
  [ "$stamp" -nt "$dir/package-lock.json" ] || touch "$stamp"
  exit 0
fi
(cd "$dir" && "$npm" ci --no-audit --no-fund)
cp "$dir/package-lock.json" "$stamp"
