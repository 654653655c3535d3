#!/usr/bin/env python3
"""Renders every case of one table of cases (a JSON file of this folder)
with Jinja2 in the environment of the corpus renderer and prints the
outputs as JSON, in the order of the table.

A case is {"name", "template"} with optional "context" (merged over the
table's own), "files" (other templates it extends, includes or imports)
and "plain" (rendered as a ".txt" file, without autoescape)."""
import json
import os
import sys

import jinja2

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "corpus"))
import render_jinja  # noqa: E402


def case_name(case):
    return "case.txt" if case.get("plain") else "case.html"


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        table = json.load(f)
    results = []
    for case in table["cases"]:
        files = dict(case.get("files", {}))
        files[case_name(case)] = case["template"]
        env = render_jinja.page_environment(jinja2.DictLoader(files))
        context = dict(table.get("context", {}))
        context.update(case.get("context", {}))
        results.append(render_jinja.render_result(env, case_name(case), context))
    json.dump({"results": results}, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main()
