#!/bin/bash
# compare_builds.sh OLD_BUILD NEW_BUILD [WORK_DIR]
#
# A change that should not alter what users get (a move of code, a faster
# read) is held to that here: both builds answer the same read commands and
# write every export of the same two projects (the sample, and the sample
# with 3,000 generated taxa, trash, flags, occurrences and pictures), and the
# answers and exports are compared. Export times, the project's path and the
# order of the assistant tool's asynchronous answers are set aside; nothing
# else is. Exits 1 on the first kind of difference it lists.
set -euo pipefail
OLD=$(readlink -f "$1"); NEW=$(readlink -f "$2")
W=$(readlink -f "${3:-$(mktemp -d)}")
mkdir -p "$W"; rm -rf "$W/seed" "$W/a" "$W/b"; mkdir -p "$W/seed"
S=$W/seed

# The projects are made by the old build, so the new one also proves it opens them.
"$OLD/tanakora" contoh "$S/proj" >/dev/null
cp -r "$S/proj.tanakora" "$S/big.tanakora"
"$OLD/tanakora" isi-uji "$S/big.tanakora" 3000 >/dev/null
vips black "$S/a.jpg" 64 48 --bands 3
vips black "$S/b.png" 30 40 --bands 3
python3 - "$S/occ.csv" <<'PY'
import csv, random, sys
random.seed(7)
names = ['Rafflesia arnoldii', 'Nepenthes gracilis', 'Panthera tigris sumatrae', 'Santalum album',
         'Varanus komodoensis', 'Nama Salah']
with open(sys.argv[1], 'w', newline='') as f:
    w = csv.writer(f)
    w.writerow(['scientificName', 'decimalLatitude', 'decimalLongitude', 'eventDate', 'locality',
                'basisOfRecord', 'countryCode'])
    for i in range(83):
        w.writerow([names[i % len(names)], round(random.uniform(-8, 5), 4), round(random.uniform(95, 140), 4),
                    f'20{10 + i % 14:02d}-0{1 + i % 9}-1{i % 10}', f'Lokasi {i}', 'HumanObservation', 'ID'])
PY
for n in proj big; do
  p=$S/$n.tanakora
  "$OLD/tanakora" impor-okurensi "$p" "$S/occ.csv" >/dev/null
  printf '%s\n' "tk_test_open {\"path\": \"$p\"}" 'taxa_delete {"ids": [3, 5]}' \
    'taxa_set_flag {"ids": [7, 8], "flag": "review", "value": true}' \
    'taxa_set_flag {"ids": [9], "flag": "excluded", "value": true}' \
    "media_import {\"paths\": [\"$S/a.jpg\", \"$S/b.png\"], \"categoryId\": null, \"link\": {\"kind\": \"taxon\", \"id\": 10}}" \
    tk_test_wait | "$OLD/tests/tk-ipc" >/dev/null
done

run() {  # run BUILD OUT
  local B=$1 O=$2
  mkdir -p "$O"
  for n in proj big; do
    cp -r "$S/$n.tanakora" "$O/$n.tanakora"
    local p=$O/$n.tanakora
    local ids
    ids=$(sqlite3 "$p/data.sqlite" "select id from taxon where deleted_at is null order by id limit 6" | tr '\n' ' ')
    {
      echo "tk_test_open {\"path\": \"$p\"}"
      for c in dashboard_stats topics_list subsets_list families_list trash_list glossary_sets media_categories \
               report_quality templates_list project_info media_missing; do echo "$c"; done
      echo 'change_log {"limit": 30}'
      echo 'glossary_terms {"setId": null, "text": ""}'
      echo 'media_list {"categoryId": null, "text": "", "filter": "", "offset": 0, "limit": 50}'
      echo 'media_get {"id": 1}'; echo 'media_get {"id": 2}'
      echo 'media_usage_report {"ids": null}'
      echo 'occurrence_points {"taxonIds": null, "subsetId": null}'
      echo 'content_find {"find": "daun", "opts": {"caseSensitive": false, "regex": false, "wholeWord": false}}'
      echo 'report_adhoc {"names": ["Ficus benjamina", "Rafflesia arnoldi", "Nepenthes"], "maxSimilar": 3}'
      for i in $ids; do
        echo "taxon_get {\"id\": $i}"; echo "content_history {\"taxonId\": $i}"; echo "change_log {\"taxonId\": $i}"
        echo "media_links {\"kind\": \"taxon\", \"id\": $i}"
        echo "ai_tool {\"name\": \"baca_entitas\", \"input\": {\"id\": $i}}"
      done
      for t in daftar_topik info_proyek; do echo "ai_tool {\"name\": \"$t\", \"input\": {}}"; done
      echo 'ai_tool {"name": "cari", "input": {"teks": "fic"}}'
      for t in fic Ficus fi an ia "ficus ben" "%_" Ma pohon daun a; do
        echo "global_search {\"text\": \"$t\", \"limit\": 20}"
        echo "taxon_lookup {\"text\": \"$t\"}"
      done
      for q in '{}' '{"text":"fic"}' '{"text":"ia"}' '{"text":"ana"}' '{"status":"review"}' '{"status":"excluded"}' \
               '{"status":"unchecked"}' '{"sort":"family","limit":50}' '{"speciesOnly":true,"offset":10,"limit":30}' \
               '{"status":"nomedia","sort":"updated"}' '{"text":"spesies"}' '{"rootsOnly":true}'; do
        echo "taxa_list {\"q\": $q, \"withTotal\": true}"
        echo "taxa_ids {\"q\": $q}"
      done
      echo tk_test_wait
    } | "$B/tests/tk-ipc" 2>&1 | sed "s#$O/##g" | sort > "$O/$n.answers"
    for f in csv xlsx json xml dwca html docx pdf; do
      cp -r "$S/$n.tanakora" "$O/e.tanakora"
      "$B/tanakora" ekspor "$O/e.tanakora" $f "$O/$n.$f" >/dev/null 2>&1 || echo "ekspor $f failed" >> "$O/$n.answers"
      rm -rf "$O/e.tanakora"
    done
  done
}
run "$OLD" "$W/a"; run "$NEW" "$W/b"

bad=0
say() { echo "$1"; [[ $1 == same* ]] || bad=1; }
unzipped() { rm -rf "$2"; mkdir -p "$2"; (cd "$2" && unzip -q "$1"); }
for n in proj big; do
  cmp -s "$W/a/$n.answers" "$W/b/$n.answers" && say "same $n answers ($(wc -l < "$W/a/$n.answers") lines)" || say "DIFF $n answers"
  cmp -s "$W/a/$n.csv" "$W/b/$n.csv" && say "same $n.csv" || say "DIFF $n.csv"
  for f in json xml; do
    python3 - "$W/a/$n.$f" "$W/b/$n.$f" <<'PY' && say "same $n.$f (export time aside)" || say "DIFF $n.$f"
import re, sys
t = [re.sub(r'"?exported"?[=:]"[^"]*"', '', open(p, encoding='utf-8').read(), count=1) for p in sys.argv[1:]]
sys.exit(0 if t[0] == t[1] else 1)
PY
  done
  for f in xlsx docx dwca; do
    unzipped "$W/a/$n.$f" "$W/za"; unzipped "$W/b/$n.$f" "$W/zb"
    d=$(diff -rq "$W/za" "$W/zb" | grep -vE 'docProps/core.xml|eml.xml' || true)
    [ -z "$d" ] && say "same $n.$f (members; times aside)" || say "DIFF $n.$f: $d"
  done
  diff -rq "$W/a/$n.html" "$W/b/$n.html" >/dev/null && say "same $n.html ($(find "$W/a/$n.html" -type f | wc -l) files)" || say "DIFF $n.html"
  # A PDF carries its dates and the ids made from them; everything else must match.
  python3 - "$W/a/$n.pdf" "$W/b/$n.pdf" <<'PY' && say "same $n.pdf (dates aside)" || say "DIFF $n.pdf"
import re, sys
dates = re.compile(rb'D:\d{14}Z|\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(?:\.\d+)?(?:Z|[+-]\d\d:\d\d)?'
                   rb'|InstanceID>[^<]*<|/ID \[\([^)]*\) \([^)]*\)\]')
t = [dates.sub(b'', open(p, 'rb').read()) for p in sys.argv[1:]]
sys.exit(0 if t[0] == t[1] else 1)
PY
done
exit $bad
