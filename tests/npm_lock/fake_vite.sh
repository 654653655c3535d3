#!/bin/sh
# Vite in small: reads node_modules and rewrites dist, which the checkout's
# build folders share; it fails when it sees an install or another of itself
# under way.
set -eu
if [ -d .npm-running ]; then echo "dist built during an install" >&2; exit 1; fi
mkdir .vite-running 2>/dev/null || { echo "two dist builds at once" >&2; exit 1; }
rm -rf dist
mkdir dist
sleep 1
cp node_modules/pkg/font.woff2 dist/
rmdir .vite-running
