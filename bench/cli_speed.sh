#!/usr/bin/env bash
# The load generator and the search probe on large generated projects, each
# figure beside its goal and beside the plain SQL answering the same question
# through the sqlite3 shell on the same file ("bare"). Not run by ctest.
#   bench/cli_speed.sh [build/tanakora] [sizes...]
#
# isi-uji: its time against one plain build of the trigram index over the
# same rows, with its limit: storing the rows (the run less its own index
# build) plus our settings' build of the index over them alone.
# cari: the count with the first page, the middle page (offset up to 50,000)
# and the global search, each with its limit: the least any exact answer
# must do, timed through the shell (the full-text reads, and for the first
# page the walk of the name index up to its last row).
set -euo pipefail
exe=${1:-build/tanakora}
shift || true
sizes=("${@:-200000 1000000}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_DATA_HOME="$work/home/data"
unset DISPLAY WAYLAND_DISPLAY

# Milliseconds of the statements in $2 on database $1, summed (shell timer).
bare_ms() {
    printf '.timer on\n%s\n' "$2" | sqlite3 "$1" 2>&1 | awk '/^Run Time:/ { s += $4 } END { printf "%.1f", s * 1000 }'
}
# The faster of two runs, for the limits: a limit must not carry a cold cache.
bare_min_ms() {
    local a b
    a=$(bare_ms "$1" "$2")
    b=$(bare_ms "$1" "$2")
    awk -v a="$a" -v b="$b" 'BEGIN { printf "%.1f", (a < b ? a : b) }'
}
# The smaller of one figure picked by a sed expression from $out and $again.
faster() {
    local a b
    a=$(sed -n "$1" <<<"$out")
    b=$(sed -n "$1" <<<"$again")
    awk -v a="$a" -v b="$b" 'BEGIN { printf "%.1f", (a < b ? a : b) }'
}
row() { printf '  %-34s ours %9s   bare %9s   goal %s\n' "$1" "$2" "$3" "$4"; }

rebuild="DELETE FROM search_index; INSERT INTO search_index(rowid, names, content) SELECT t.id, \
t.scientific_name || ' ' || t.authorship || ' ' || t.family || ' ' || t.genus || ' ' || \
COALESCE((SELECT group_concat(name, ' ') FROM alt_name WHERE taxon_id = t.id), ''), \
COALESCE((SELECT group_concat(plain, ' ') FROM taxon_topic WHERE taxon_id = t.id), '') \
FROM taxon t WHERE t.deleted_at IS NULL;"

list_cols="SELECT t.id, t.scientific_name, t.authorship, t.rank, t.family, COALESCE((SELECT name FROM alt_name a \
WHERE a.taxon_id = t.id AND a.name_type IN ('vernacular','local') ORDER BY a.sort_order, a.id LIMIT 1), ''), \
t.name_check_status, t.needs_review, t.excluded, (SELECT COUNT(*) FROM taxon_topic x WHERE x.taxon_id = t.id AND \
x.plain <> ''), (SELECT COUNT(*) FROM media_link m WHERE m.taxon_id = t.id), (SELECT md.id FROM media_link m JOIN \
media md ON md.id = m.media_id WHERE m.taxon_id = t.id AND md.media_type = 'image' ORDER BY m.is_primary DESC, \
m.sort_order, m.id LIMIT 1), (SELECT COUNT(*) FROM taxon c WHERE c.parent_id = t.id AND c.deleted_at IS NULL), \
t.iucn_category, s.p106_no IS NOT NULL, COALESCE(s.cites_appendix, '') FROM taxon t LEFT JOIN taxon_status s ON \
s.taxon_id = t.id WHERE t.deleted_at IS NULL"

for n in ${sizes[@]}; do
    "$exe" contoh "$work/p$n" >/dev/null
    project="$work/p$n.tanakora"
    db="$project/data.sqlite"
    start=$(date +%s.%N)
    "$exe" isi-uji "$project" "$n" >/dev/null 2>"$work/isi-uji.err"
    end=$(date +%s.%N)
    ours_build=$(tr '\r' '\n' <"$work/isi-uji.err" | sed -n 's/^Indeks pencarian dibangun dalam \([0-9.]*\) dtk$/\1/p')
    ours=$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.1f", e - s }')
    cp "$db" "$work/copy.sqlite"
    [ -f "$db-wal" ] && cp "$db-wal" "$work/copy.sqlite-wal"
    start=$(date +%s.%N)
    sqlite3 "$work/copy.sqlite" "$rebuild"
    end=$(date +%s.%N)
    build=$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.1f", e - s }')
    rm -f "$work"/copy.sqlite*
    # The limit of a fill: storing the rows (our run without its index
    # build) plus the index built over them alone with the program's
    # settings through the shell, on the same copy.
    cp "$db" "$work/copy.sqlite"
    start=$(date +%s.%N)
    sqlite3 "$work/copy.sqlite" "BEGIN; DROP TABLE search_index; $(sqlite3 "$db" "SELECT sql FROM sqlite_schema \
WHERE name = 'search_index'"); INSERT INTO search_index(search_index, rank) VALUES('hashsize', 268435456); \
${rebuild#DELETE FROM search_index; } INSERT INTO search_index(search_index) VALUES('optimize'); \
INSERT INTO search_index(search_index, rank) VALUES('hashsize', 1048576); COMMIT;"
    end=$(date +%s.%N)
    best_s=$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.1f", e - s }')
    rm -f "$work"/copy.sqlite*
    stored=$(awk -v a="$ours" -v b="$ours_build" 'BEGIN { printf "%.1f", a - b }')
    fill_limit=$(awk -v a="$stored" -v b="$best_s" 'BEGIN { printf "%.1f", a + b }')
    echo "$n taxa:"
    row "isi-uji (s, with start-up)" "$ours" "$build" \
        "no slower than the plain index build (bare) (limit $fill_limit: rows stored $stored + our index build \
alone $best_s; in the run $ours_build)"
    for text in ficus "begonia seba" tumbuhan; do
        # Each figure is the faster of two runs, ours and bare alike: the
        # first process after the fill meets a cold cache.
        out=$("$exe" cari "$project" "$text")
        again=$("$exe" cari "$project" "$text")
        count_ms=$(faster 's/^[0-9]* hasil .* dalam \([0-9.]*\) ms$/\1/p')
        total=$(sed -n 's/^\([0-9]*\) hasil .*/\1/p' <<<"$out")
        middle_ms=$(faster 's/^Halaman daftar (offset [0-9]*) dalam \([0-9.]*\) ms$/\1/p')
        offset=$(sed -n 's/^Halaman daftar (offset \([0-9]*\)).*/\1/p' <<<"$out")
        global_ms=$(faster 's/^Pencarian global dalam \([0-9.]*\) ms.*/\1/p')
        q=""
        for term in $text; do q="$q \"$term\""; done
        q=${q# }
        match="t.id IN (SELECT rowid FROM search_index WHERE search_index MATCH '$q')"
        bare_count=$(bare_min_ms "$db" "SELECT COUNT(*) FROM taxon t WHERE t.deleted_at IS NULL AND $match; \
$list_cols AND $match ORDER BY t.scientific_name COLLATE NOCASE LIMIT 100 OFFSET 0;")
        fts=$(bare_min_ms "$db" "SELECT COUNT(*) FROM search_index WHERE search_index MATCH '$q';")
        bare_middle=$(bare_min_ms "$db" "$list_cols ORDER BY t.scientific_name COLLATE NOCASE LIMIT 200 OFFSET $offset;")
        names="{names} : ($q)"
        content="{content} : ($q)"
        bare_global=$(bare_min_ms "$db" "SELECT t.id, t.scientific_name, t.rank, t.family, COALESCE((SELECT name FROM \
alt_name a WHERE a.taxon_id = t.id AND a.name_type IN ('vernacular','local') ORDER BY a.sort_order, a.id LIMIT 1), '') \
FROM taxon t WHERE t.deleted_at IS NULL AND t.id IN (SELECT rowid FROM search_index WHERE search_index MATCH \
'$names') ORDER BY (t.scientific_name LIKE '$text%') DESC, length(t.scientific_name), t.scientific_name COLLATE \
NOCASE LIMIT 8; SELECT x.taxon_id, t.scientific_name, t.rank, x.topic_id, tp.title, x.plain FROM taxon_topic x JOIN \
taxon t ON t.id = x.taxon_id JOIN topic tp ON tp.id = x.topic_id WHERE t.deleted_at IS NULL AND x.plain <> '' AND \
x.taxon_id IN (SELECT rowid FROM search_index WHERE search_index MATCH '$content' LIMIT 200) ORDER BY \
t.scientific_name COLLATE NOCASE, tp.sort_order; SELECT id, title, group_name, (SELECT COUNT(*) FROM taxon_topic x \
WHERE x.topic_id = topic.id AND x.plain <> '') FROM topic WHERE title LIKE '%$text%' OR group_name LIKE '%$text%' \
ORDER BY (title LIKE '$text%') DESC, sort_order LIMIT 8; SELECT m.id, m.caption, m.original_name, m.creator, \
m.media_type, (SELECT l.taxon_id FROM media_link l JOIN taxon t ON t.id = l.taxon_id WHERE l.media_id = m.id AND \
t.deleted_at IS NULL ORDER BY l.id LIMIT 1) FROM media m WHERE m.caption LIKE '%$text%' OR m.original_name LIKE \
'%$text%' OR m.creator LIKE '%$text%' ORDER BY (m.caption LIKE '$text%') DESC, m.id DESC LIMIT 8;")
        # The limits: what any exact answer must at least do. The first page
        # in name order needs the matches (the full-text count reads them)
        # and a walk of the live-name index up to the page's last match; the
        # global search needs the full-text reads of its two columns.
        last_name=$(sqlite3 "$db" "SELECT t.scientific_name FROM taxon t WHERE t.deleted_at IS NULL AND $match \
ORDER BY t.scientific_name COLLATE NOCASE LIMIT 1 OFFSET 99;" | sed "s/'/''/g")
        walk_rows=$(sqlite3 "$db" "SELECT COUNT(*) FROM taxon INDEXED BY fast_taxon_live_name WHERE deleted_at IS NULL \
AND scientific_name COLLATE NOCASE <= '$last_name';")
        walk=$(bare_min_ms "$db" "SELECT COUNT(*) FROM (SELECT id FROM taxon INDEXED BY fast_taxon_live_name WHERE \
deleted_at IS NULL ORDER BY scientific_name COLLATE NOCASE LIMIT $walk_rows);")
        page_limit=$(awk -v a="$fts" -v b="$walk" 'BEGIN { printf "%.1f", a + b }')
        global_limit=$(bare_min_ms "$db" "SELECT COUNT(*) FROM (SELECT rowid FROM search_index WHERE search_index MATCH \
'$names' LIMIT 2000); SELECT COUNT(*) FROM (SELECT rowid FROM search_index WHERE search_index MATCH '$content' LIMIT 200);")
        echo " cari \"$text\" ($total hits):"
        goal_count="< 50 ms"
        [ "$text" = tumbuhan ] && goal_count="< 300 ms"
        row "count + first page (ms)" "$count_ms" "$bare_count" \
            "$goal_count (limit $page_limit: fts count $fts + walk of $walk_rows names $walk)"
        row "middle page, offset $offset (ms)" "$middle_ms" "$bare_middle" "< 50 ms"
        row "global search (ms)" "$global_ms" "$bare_global" "< 50 ms (limit $global_limit: fts of names and contents)"
    done
done
