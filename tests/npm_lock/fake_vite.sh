#!/bin/sh
# Vite in small: reads node_modules and rewrites dist, which the checkout's
# build folders share; it fails when it sees an install or another of itself
# under way. While a file `hold` lies beside it, it stops halfway (dist
# emptied, index.html written, the font not yet), says so in `halfway`, and
# goes on once `hold` is gone.
set -eu
if [ -d .npm-running ]; then echo "dist built during an install" >&2; exit 1; fi
mkdir .vite-running 2>/dev/null || { echo "two dist builds at once" >&2; exit 1; }
rm -rf dist
mkdir dist
cp node_modules/pkg/font.woff2 dist/index.html
if [ -f hold ]; then
  touch halfway
  while [ -f hold ]; do sleep 0.1; done
  rm -f halfway
fi
sleep 1
cp node_modules/pkg/font.woff2 dist/
rmdir .vite-running
