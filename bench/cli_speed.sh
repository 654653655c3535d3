#!/usr/bin/env bash
# The load generator and the search probe on large generated projects:
# taxa per second of `isi-uji`, then the list page, the middle page and the
# global search of `cari`. Not run by ctest; goals: 1,000,000 taxa in under
# 20 s, every query under 50 ms.
#   bench/cli_speed.sh [build/tanakora] [sizes...]
set -euo pipefail
exe=${1:-build/tanakora}
shift || true
sizes=("${@:-200000 1000000}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_DATA_HOME="$work/home/data"
unset DISPLAY WAYLAND_DISPLAY
for n in ${sizes[@]}; do
    "$exe" contoh "$work/p$n" >/dev/null
    project="$work/p$n.tanakora"
    start=$(date +%s.%N)
    "$exe" isi-uji "$project" "$n" 2>/dev/null
    end=$(date +%s.%N)
    awk -v n="$n" -v s="$start" -v e="$end" 'BEGIN { printf "%d taxa: %.0f taxa/s (%.1f s with start-up)\n", n, n / (e - s), e - s }'
    for text in ficus "begonia seba" tumbuhan; do
        echo "cari \"$text\":"
        "$exe" cari "$project" "$text" | grep -E 'hasil|Halaman|Pencarian' | sed 's/^/  /'
    done
done
