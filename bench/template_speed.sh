#!/usr/bin/env bash
# Pages per second of the species page: the engine (tk_bench) against
# Debian's python3-jinja2 on the same template and context.
# Usage: bench/template_speed.sh [build-dir]
# TK_BENCH_SMOKE=1 renders a few pages only (the ctest entry that keeps this
# script alive).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
corpus=$here/tests/export/site/template/corpus
builtin=$here/src/export/site/builtin

python3 - "$corpus" "$builtin" "${TK_BENCH_SMOKE:-}" <<'PY'
import json, os, sys, time, timeit
sys.path.insert(0, sys.argv[1])
import jinja2
import render_jinja as r
corpus = sys.argv[1]
# The "modern" preset: the shared pages the program carries.
env = jinja2.Environment(loader=jinja2.FileSystemLoader(sys.argv[2]),
                         autoescape=jinja2.select_autoescape())
env.filters["rank_label"] = r.rank_label
env.filters["striptags"] = r.striptags
ctx = json.load(open(os.path.join(corpus, "contexts/sheet_full.json"), encoding="utf-8"))
tmpl = env.get_template("sheet.html")
tmpl.render(ctx)
n = 20 if sys.argv[3] not in ("", "0") else 2000
# CPU time, like the rate Google Benchmark reports, so a busy machine
# slows both sides alike.
t = timeit.timeit(lambda: tmpl.render(ctx), number=n, timer=time.process_time)
print(f"jinja2 {jinja2.__version__}: {n / t:,.0f} pages/s ({t / n * 1e6:,.1f} us CPU per page)")
PY

TK_TEMPLATE_CORPUS=$corpus "$build/bench/tk_bench" --benchmark_filter=BM_TemplateRenderSpeciesPage
