#!/usr/bin/env bash
# A user pack whose index collects its entries the way Jinja's documentation
# shows (`{% set ns.names = ns.names + [e.name] %}` and `ns.slugs ~ …` in a
# loop), exported by `tanakora ekspor ... html` over projects made by
# `isi-uji`: the export must end, every taxon collected on the index pages,
# with the wall and CPU time and the peak memory of the whole export.
# Usage: bench/collecting_site.sh [build-dir] [taxa...]
# The projects stay in /tmp/tk-collecting-taxa-<taxa>; remove them after.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
shift || true
sizes=("${@:-30000}")
tanakora=$build/tanakora
work=$(mktemp -d /tmp/tk-collecting.XXXXXX)
trap 'rm -rf "$work"' EXIT

for taxa in "${sizes[@]}"; do
  rm -rf "$work/situs"
  # A made project is kept between runs: at a million taxa it takes longer
  # to make than to export.
  project=/tmp/tk-collecting-taxa-$taxa/Uji.tanakora
  if [ ! -e "$project/.lengkap" ]; then
    rm -rf "/tmp/tk-collecting-taxa-$taxa" && mkdir -p "/tmp/tk-collecting-taxa-$taxa"
    "$tanakora" contoh "/tmp/tk-collecting-taxa-$taxa/Uji" >/dev/null 2>&1
    "$tanakora" isi-uji "$project" "$taxa" >/dev/null 2>&1
    touch "$project/.lengkap"
  fi
  mkdir -p "$project/templates/web"
  cat > "$project/templates/web/index.html" <<'HTML'
{% extends "base.html" %}
{% block body %}
{% set ns = namespace(names=[], slugs='') %}
{% for g in az %}{% for e in g.items %}{% set ns.names = ns.names + [e.name_html] %}{% set ns.slugs = ns.slugs ~ e.slug ~ ' ' %}{% endfor %}{% endfor %}
<p class="stats" data-collected="{{ ns.names | length }}">{{ ns.names | length }} takson</p>
<ul class="list">{% for n in ns.names %}<li>{{ n | safe }}</li>{% endfor %}</ul>
<p hidden>{{ ns.slugs | length }}</p>
{% endblock %}
HTML
  species=$(sqlite3 "$project/data.sqlite" "SELECT COUNT(*) FROM taxon WHERE deleted_at IS NULL AND excluded = 0 AND rank IN ('species','subspecies','variety','form')")
  start=$(date +%s.%N)
  /usr/bin/env time -f '%U %S %M' -o "$work/cpu" "$tanakora" ekspor "$project" html "$work/situs" >/dev/null 2>"$work/err" || { tr '\r' '\n' < "$work/err" | tail -1 >&2; exit 1; }
  end=$(date +%s.%N)
  wall=$(echo "$end - $start" | bc -l)
  cpu=$(awk '{print $1 + $2}' "$work/cpu")
  rss=$(awk '{printf "%.0f", $3 / 1024}' "$work/cpu")
  collected=$(grep -oh 'data-collected="[0-9]*"' "$work"/situs/*.html | grep -o '[0-9]*' | awk '{s += $1} END {print s + 0}')
  printf '%d takson (%d spesies; beban %s): ekspor html %.1f dtk (CPU %.1f dtk, puncak %d MiB), %d entri terkumpul di halaman indeks\n' \
    "$taxa" "$species" "$(cut -d' ' -f1-3 /proc/loadavg)" "$wall" "$cpu" "$rss" "$collected"
  [ "$collected" -eq "$species" ] || { echo "indeks mengumpulkan $collected dari $species spesies" >&2; exit 1; }
done
