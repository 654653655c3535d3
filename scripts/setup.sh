#!/usr/bin/env bash
# Installs what Tanakora builds and runs with on Debian 12; with --test also
# what only its tests and benchmarks use (`make test`).
# Safe to run again: apt skips what is present, npm ci only runs when the
# lock file changed since the last install.
#   scripts/setup.sh [--test]
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)

with_tests=0
for arg in "$@"; do
  case "$arg" in
    --test) with_tests=1 ;;
    *) echo "pemakaian: scripts/setup.sh [--test]" >&2; exit 2 ;;
  esac
done

# Building and running: the compiler, the core's libraries, the window's,
# and the tools the program calls (sound conversion, document previews,
# fonts for the PDF typesetter: Noto for the local scripts of vernacular
# names, Javanese, Balinese, Sundanese, Buginese, and for emoji).
debs=(
  build-essential cmake ninja-build ccache pkg-config git
  libsqlite3-dev libsqlitecpp-dev
  libicu-dev libpcre2-dev libcurl4-openssl-dev nlohmann-json3-dev
  libpugixml-dev libzip-dev libbrotli-dev libvips-dev libexiv2-dev libssl-dev
  libfreetype-dev libcairo2-dev libpango1.0-dev libfftw3-dev libgumbo-dev libsodium-dev
  libsecret-1-dev libxlsxwriter-dev libgsf-1-dev libfmt-dev libxml2-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev
  ffmpeg poppler-utils libvips-tools fontconfig fonts-dejavu-core
  fonts-dejavu fonts-liberation2 fonts-wqy-microhei
  fonts-noto-core fonts-noto-color-emoji
)

# Only the tests and benchmarks: the test frameworks, a browser and a
# virtual display for the interface, LibreOffice and python-docx that read
# the exported documents back, Java for the Nu HTML Checker (npm vnu-jar)
# that reads the exported site, Hugo and Jinja that the site is measured and
# checked against, a private keyring, the desktop entry's validators, the
# start-up timer, and the sqlite3 shell with GNU time that the bulk
# benchmarks measure their anchors by.
test_debs=(
  libgtest-dev libgmock-dev libbenchmark-dev
  libxml2-utils
  chromium xvfb xauth
  libreoffice-calc-nogui libreoffice-writer-nogui python3-docx
  python3-jinja2 python3-openpyxl
  default-jre-headless
  hugo
  dbus-bin dbus-daemon gnome-keyring
  desktop-file-utils appstream
  hyperfine
  sqlite3 time
)
if [ "$with_tests" = 1 ]; then debs+=("${test_debs[@]}"); fi

sudo_cmd=()
if [ "$(id -u)" != 0 ]; then sudo_cmd=(sudo); fi

missing=()
for p in "${debs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update
  "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi

# The machine image may already carry a newer Node.js; only fall back to
# Debian's when there is none.
if ! command -v npm >/dev/null 2>&1; then
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get install -y --no-install-recommends nodejs npm
fi

# The same install the build runs, under the same lock, so a build already
# running in another folder is not emptied under.
for dir in ui tools/typst; do
  if [ -f "$here/$dir/package-lock.json" ]; then
    sh "$here/cmake/npm_install.sh" "$here/$dir" npm
  fi
done
