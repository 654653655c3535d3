#!/usr/bin/env bash
# Start-up of the command line: `tanakora info` on the sample project beside
# a bare sqlite3 process counting the same file's taxa, each run as its own
# process (hyperfine, no shell in between). The goal is 3x the bare count.
# `tanakora-cli info` (the whole core, no window libraries) is shown too.
# Not run by ctest.
#   bench/startup_speed.sh [build-folder]
# TK_BENCH_SMOKE=1 takes three runs of each instead of a hundred.
set -euo pipefail
build=${1:-build}
exe="$build/tanakora"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_DATA_HOME="$work/home/data"
unset DISPLAY WAYLAND_DISPLAY
runs=100 warmup=10
if [ -n "${TK_BENCH_SMOKE:-}" ] && [ "${TK_BENCH_SMOKE}" != 0 ]; then runs=3 warmup=1; fi

"$exe" contoh "$work/contoh" >/dev/null
project="$work/contoh.tanakora"
db="$project/data.sqlite"
"$exe" info "$project" >/dev/null  # the first open adds its indexes once

if command -v hyperfine >/dev/null 2>&1; then
    hyperfine -N --warmup "$warmup" --runs "$runs" --style basic --export-json "$work/times.json" \
        -n sqlite3 "sqlite3 $db 'select count(*) from taxon'" \
        -n "tanakora info" "$exe info $project" \
        -n "tanakora-cli info" "$build/tanakora-cli info $project" >/dev/null
    python3 - "$work/times.json" <<'PY'
import json, sys
r = {x["command"]: x for x in json.load(open(sys.argv[1]))["results"]}
bare = r["sqlite3"]["median"] * 1000
print(f"{'':20} {'median_ms':>10} {'min_ms':>8} {'ratio':>6}")
for name in ("sqlite3", "tanakora info", "tanakora-cli info"):
    m = r[name]["median"] * 1000
    print(f"{name:20} {m:10.2f} {r[name]['min'] * 1000:8.2f} {m / bare:6.2f}")
print(f"goal: tanakora info within 3.00x the bare count ({3 * bare:.2f} ms)")
PY
else
    # Without hyperfine: the mean of the runs, measured by the shell.
    mean_ms() {
        local start end
        start=$(date +%s%N)
        for _ in $(seq "$runs"); do "$@" >/dev/null; done
        end=$(date +%s%N)
        awk -v n="$((end - start))" -v runs="$runs" 'BEGIN { printf "%.2f", n / runs / 1e6 }'
    }
    bare=$(mean_ms sqlite3 "$db" 'select count(*) from taxon')
    ours=$(mean_ms "$exe" info "$project")
    full=$(mean_ms "$build/tanakora-cli" info "$project")
    printf '%-20s %10s %6s\n' "" mean_ms ratio
    for row in "sqlite3 $bare" "tanakora-info $ours" "tanakora-cli-info $full"; do
        set -- $row
        printf '%-20s %10s %6s\n' "$1" "$2" "$(awk -v a="$2" -v b="$bare" 'BEGIN { printf "%.2f", a / b }')"
    done
    echo "goal: tanakora info within 3.00x the bare count"
fi
