#!/bin/sh
# `npm ci` in small: empties node_modules, waits, fills it again. It notes each
# install in installs.log beside it and fails when another one runs at the same time.
set -eu
[ "$1" = ci ]
mkdir .npm-running 2>/dev/null || { echo "two installs at once" >&2; exit 1; }
echo install >> installs.log
rm -rf node_modules
mkdir -p node_modules/pkg
sleep 1
cp package-lock.json node_modules/pkg/font.woff2
rmdir .npm-running
