#!/usr/bin/env bash
# Pages per second of the species-page site: a 20,000-taxon project made by
# `isi-uji`, exported by `tanakora ekspor ... html`, against Debian's Hugo
# building the same 20,000 sheets (same names, sections and neighbours, from
# JSON front matter) with one comparable template, padded so that its pages
# are as large as ours on average. Both write to disk; both timed in the same
# run on the same machine. With several sizes each is measured in turn, so
# that time per page and peak memory can be set side by side: both should
# stay flat as the site grows.
# Usage: bench/site_speed.sh [build-dir] [taxa...]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
shift || true
sizes=("${@:-20000}")
tanakora=$build/tanakora
work=$(mktemp -d /tmp/tk-site-speed.XXXXXX)
trap 'rm -rf "$work"' EXIT

# Wall seconds, CPU seconds (user + system) and peak resident MiB of one command.
timed() {
  local start end
  start=$(date +%s.%N)
  /usr/bin/env time -f '%U %S %M' -o "$work/cpu" "$@" >/dev/null 2>"$work/err" || { cat "$work/err" >&2; exit 1; }
  end=$(date +%s.%N)
  wall=$(echo "$end - $start" | bc -l)
  cpu=$(awk '{print $1 + $2}' "$work/cpu")
  rss=$(awk '{printf "%.0f", $3 / 1024}' "$work/cpu")
}

mean_size() {  # mean bytes of the .html files of a folder (one level)
  find "$1" -maxdepth 1 -name '*.html' -printf '%s\n' | awk '{s += $1; n++} END {printf "%d", s / n}'
}
rate() { echo "$1 / $2" | bc -l | xargs printf '%.0f'; }
per_page() { echo "$1 * 1000 / $2" | bc -l | xargs printf '%.3f'; }

for taxa in "${sizes[@]}"; do
rm -rf "$work"/Uji* "$work/situs" "$work/hugo"
"$tanakora" contoh "$work/Uji" >/dev/null 2>&1
"$tanakora" isi-uji "$work/Uji.tanakora" "$taxa" >/dev/null 2>&1
project=$work/Uji.tanakora
timed "$tanakora" ekspor "$project" html "$work/situs"
pages=$(find "$work/situs/spesies" -name '*.html' | wc -l)
ours_wall=$wall ours_cpu=$cpu ours_rss=$rss
ours_size=$(mean_size "$work/situs/spesies")

# The same sheets as Hugo content: one file per taxon in selection order,
# JSON front matter with what our sheet shows.
python3 - "$project/data.sqlite" "$work/hugo" <<'PY'
import json, os, sqlite3, sys
db, out = sys.argv[1], sys.argv[2]
con = sqlite3.connect(db)
content = os.path.join(out, "content", "spesies")
os.makedirs(content)
rows = con.execute("SELECT id, scientific_name, authorship, family, rank FROM taxon "
                   "WHERE deleted_at IS NULL AND excluded = 0 AND rank IN ('species','subspecies','variety','form') "
                   "ORDER BY scientific_name COLLATE NOCASE, id").fetchall()
topics = {tid: title for tid, title in con.execute("SELECT id, title FROM topic")}
for weight, (tid, name, auth, family, rank) in enumerate(rows, 1):
    secs = [{"title": topics.get(t, ""), "html": h}
            for t, h in con.execute("SELECT topic_id, html FROM taxon_topic WHERE taxon_id = ? ORDER BY topic_id", (tid,))]
    names = [n for (n,) in con.execute("SELECT name FROM alt_name WHERE taxon_id = ? AND name_type IN ('vernacular','local') "
                                       "ORDER BY sort_order, id", (tid,))]
    front = {"title": name, "weight": weight, "authorship": auth, "family": family, "rank": rank,
             "vernacular": names, "sections": secs, "slug": f"t{tid}"}
    with open(os.path.join(content, f"t{tid}.md"), "w", encoding="utf-8") as f:
        f.write(json.dumps(front, ensure_ascii=False))
        f.write("\n")
PY
mkdir -p "$work/hugo/layouts/_default"
cat > "$work/hugo/config.json" <<'JSON'
{"baseURL": "/", "title": "Situs uji", "disableKinds": ["taxonomy", "term", "RSS", "sitemap", "robotsTXT", "404"],
 "uglyURLs": true, "relativeURLs": true, "markup": {"goldmark": {"renderer": {"unsafe": true}}}}
JSON
cat > "$work/hugo/layouts/_default/list.html" <<'HTML'
<!doctype html><html lang="id"><head><meta charset="utf-8"><title>{{ .Site.Title }}</title></head><body>
<ul>{{ range .Site.RegularPages }}<li><a href="{{ .RelPermalink }}"><i>{{ .Title }}</i></a></li>{{ end }}</ul></body></html>
HTML
sheet_template() {  # $1: padding bytes
  cat <<HTML
<!doctype html><html lang="id"><head><meta charset="utf-8"><meta name="viewport" content="width=device-width, initial-scale=1">
<title>{{ .Title }} — {{ .Site.Title }}</title><meta name="generator" content="Tanakora">
<link rel="stylesheet" href="../assets/style.css"></head><body class="tpl-modern">
<header class="site-header"><div class="wrap"><a class="brand" href="../index.html">{{ .Site.Title }}</a>
<nav><a href="../index.html">Indeks</a></nav><input id="q" class="search" type="search" autocomplete="off" placeholder="Cari spesies…"><div id="results" class="results" hidden></div></div></header>
<main class="wrap"><article class="sheet"><header class="sheet-head"><h1 class="sci"><i>{{ .Title }}</i> <span class="auth">{{ .Params.authorship }}</span></h1>
{{ with .Params.vernacular }}<p class="common">{{ delimit . " · " }}</p>{{ end }}
<p class="meta">{{ with .Params.family }}<span class="chip">Famili: {{ . }}</span>{{ end }}<span class="chip">{{ .Params.rank }}</span></p></header>
{{ range .Params.sections }}<section class="topic"><h2>{{ .title }}</h2><div class="content">{{ .html | safeHTML }}</div></section>{{ end }}
<footer class="sheet-foot"><nav class="pager">{{ with .NextInSection }}<a href="{{ .RelPermalink }}">← {{ .Title }}</a>{{ else }}<span></span>{{ end }}{{ with .PrevInSection }}<a href="{{ .RelPermalink }}">{{ .Title }} →</a>{{ end }}</nav></footer>
</article></main><footer class="site-footer"><div class="wrap">© 2026 · Dibuat dengan Tanakora</div></footer>
<script>window.TK_ROOT = "../";</script><script src="../assets/search-data.js"></script><script src="../assets/app.js"></script>
<div hidden>$(head -c "$1" /dev/zero | tr '\0' 'x')</div>
</body></html>
HTML
}
sheet_template 0 > "$work/hugo/layouts/_default/single.html"
hugo --quiet -s "$work/hugo" -d "$work/hugo/public" >/dev/null
bare=$(mean_size "$work/hugo/public/spesies")
# Go's templates drop comments, so the padding is a hidden element.
pad=$(( ours_size > bare + 18 ? ours_size - bare - 18 : 0 ))
sheet_template "$pad" > "$work/hugo/layouts/_default/single.html"
rm -rf "$work/hugo/public"
timed hugo --quiet -s "$work/hugo" -d "$work/hugo/public"
hugo_wall=$wall hugo_cpu=$cpu hugo_rss=$rss
hugo_pages=$(find "$work/hugo/public/spesies" -name '*.html' | wc -l)
hugo_size=$(mean_size "$work/hugo/public/spesies")

# Hugo once more on three cores, the figure its own speed is often quoted at.
rm -rf "$work/hugo/public"
timed env GOMAXPROCS=3 hugo --quiet -s "$work/hugo" -d "$work/hugo/public"
hugo3_wall=$wall hugo3_cpu=$cpu

printf '%d takson (beban %s):\n' "$taxa" "$(cut -d' ' -f1-3 /proc/loadavg)"
printf 'tanakora ekspor html: %d halaman dalam %.2f dtk (CPU %.2f dtk, puncak %d MiB): %s halaman/dtk, %s ms/halaman, rata-rata %d B per halaman\n' \
  "$pages" "$ours_wall" "$ours_cpu" "$ours_rss" "$(rate "$pages" "$ours_wall")" "$(per_page "$ours_wall" "$pages")" "$ours_size"
printf '%s: %d halaman dalam %.2f dtk (CPU %.2f dtk, %d inti, puncak %d MiB): %s halaman/dtk, %s ms/halaman, rata-rata %d B per halaman\n' \
  "$(hugo version | cut -d' ' -f1-2)" "$hugo_pages" "$hugo_wall" "$hugo_cpu" "$(nproc)" "$hugo_rss" "$(rate "$hugo_pages" "$hugo_wall")" "$(per_page "$hugo_wall" "$hugo_pages")" "$hugo_size"
printf '%s, GOMAXPROCS=3: %d halaman dalam %.2f dtk (CPU %.2f dtk): %s halaman/dtk\n' \
  "$(hugo version | cut -d' ' -f1-2)" "$hugo_pages" "$hugo3_wall" "$hugo3_cpu" "$(rate "$hugo_pages" "$hugo3_wall")"
done
