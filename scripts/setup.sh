#!/usr/bin/env bash
# Installs everything Tanakora builds, tests and runs with on Debian 12.
# Safe to run again: apt skips what is present, npm ci only runs when the
# lock file changed since the last install.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)

debs=(
  build-essential cmake ninja-build ccache pkg-config git
  libsqlite3-dev libsqlitecpp-dev
  libicu-dev libpcre2-dev libcurl4-openssl-dev nlohmann-json3-dev
  libpugixml-dev libzip-dev libbrotli-dev libvips-dev libexiv2-dev libssl-dev
  libxml2-utils
  libfreetype-dev libcairo2-dev libpango1.0-dev libfftw3-dev libgumbo-dev libsodium-dev
  libsecret-1-dev libxlsxwriter-dev libfreexl-dev libgsf-1-dev libfmt-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev
  ffmpeg poppler-utils libvips-tools fontconfig fonts-dejavu-core
  fonts-dejavu fonts-liberation2 fonts-wqy-microhei
  chromium xvfb xauth
  libreoffice-calc-nogui libreoffice-writer-nogui python3-docx
  python3-jinja2
  hugo
  dbus-bin dbus-daemon gnome-keyring
)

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

for dir in ui tools/typst; do
  if [ -f "$here/$dir/package-lock.json" ]; then
    stamp="$here/$dir/node_modules/.tk-lock-stamp"
    if [ ! -f "$stamp" ] || ! cmp -s "$stamp" "$here/$dir/package-lock.json"; then
      (cd "$here/$dir" && npm ci --no-audit --no-fund)
      cp "$here/$dir/package-lock.json" "$stamp"
    fi
  fi
done
