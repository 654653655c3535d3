#!/usr/bin/env python3
"""Renders every case of cases.json with Jinja2 and prints the outputs as
JSON, so the engine's test can compare them byte for byte.

The environment is the one page templates run in: autoescape for HTML file
names and the system's own rank_label and striptags filters. A case whose
root is "builtin/<preset>" renders the program's own built-in templates,
from the folder given as the first argument: the preset's own pages first,
the shared ones below them."""
import json
import os
import re
import sys

import jinja2

HERE = os.path.dirname(os.path.abspath(__file__))

# The site's rank label table, as the program carries it.
RANK_LABELS = {
    "kingdom": "Kerajaan", "phylum": "Filum/Divisi", "class": "Kelas", "order": "Ordo",
    "family": "Famili", "subfamily": "Subfamili", "tribe": "Tribus", "genus": "Genus",
    "species": "Spesies", "subspecies": "Subspesies", "variety": "Varietas", "form": "Forma",
}

COMMENT = re.compile(r"(?s)<!--.*?(?:-->|\Z)")
BLOCK_END = re.compile(r"(?i)</(p|li|h[1-6]|div|tr)\s*>|<br\s*/?>")
TAG = re.compile(r"(?s)<[^>]*>")
ENTITIES = [("&nbsp;", " "), ("&lt;", "<"), ("&gt;", ">"), ("&quot;", '"'),
            ("&#39;", "'"), ("&apos;", "'"), ("&amp;", "&")]


def as_text(value):
    if isinstance(value, jinja2.Undefined):
        return ""
    return str(value)


def html_to_text(html):
    if not html:
        return ""
    text = TAG.sub(" ", BLOCK_END.sub("\n", COMMENT.sub("", html)))
    for entity, char in ENTITIES:
        text = text.replace(entity, char)
    lines = (re.sub(r"\s+", " ", line).strip(" ") for line in text.split("\n"))
    return "\n".join(line for line in lines if line)


def rank_label(value):
    text = as_text(value)
    return str(RANK_LABELS.get(text, text))


def striptags(value):
    return str(html_to_text(as_text(value)).replace("\n", " "))


class PageEnvironment(jinja2.Environment):
    """Reads an object's key before any Python attribute, as the engine does:
    `g.items` is the group's list, never the dict's method."""

    def getattr(self, obj, attribute):
        if isinstance(obj, dict) and attribute in obj:
            return obj[attribute]
        return super().getattr(obj, attribute)


def page_environment(loader):
    """The environment the engine's pages get: autoescape for HTML names and
    the system's two filters."""
    env = PageEnvironment(loader=loader, autoescape=jinja2.select_autoescape())
    env.filters["rank_label"] = rank_label
    env.filters["striptags"] = striptags
    return env


def render_result(env, name, context):
    try:
        return {"ok": True, "out": env.get_template(name).render(context)}
    except Exception as e:  # the test only needs to know that it failed
        return {"ok": False, "error": f"{type(e).__name__}: {e}"}


def main():
    with open(os.path.join(HERE, "cases.json"), encoding="utf-8") as f:
        cases = json.load(f)
    results = []
    builtin = sys.argv[1]
    for case in cases:
        root = case["root"]
        if root.startswith("builtin/"):
            preset = root[len("builtin/"):]
            search = [builtin] if preset == "default" else [os.path.join(builtin, preset), builtin]
        else:
            search = [os.path.join(HERE, root)]
        env = page_environment(jinja2.FileSystemLoader(search))
        with open(os.path.join(HERE, "contexts", case["context"]), encoding="utf-8") as f:
            context = json.load(f)
        results.append(render_result(env, case["template"], context))
    json.dump({"results": results}, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main()
