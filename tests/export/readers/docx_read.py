# What python-docx, the reader most scripts use, finds in a DOCX file:
# the default paragraph style and its font, paragraphs that have no style,
# the list paragraphs with their level and number format, the tables' style
# and the core properties. Printed as one JSON object.
import json
import sys

import docx
from docx.enum.style import WD_STYLE_TYPE
from docx.oxml.ns import qn

d = docx.Document(sys.argv[1])
default = d.styles.default(WD_STYLE_TYPE.PARAGRAPH)
numbering = d.part.numbering_part.element


def number_format(num_id, level):
    num = numbering.num_having_numId(num_id)
    abstract_id = num.abstractNumId.val
    for abstract in numbering.findall(qn("w:abstractNum")):
        if int(abstract.get(qn("w:abstractNumId"))) != abstract_id:
            continue
        for lvl in abstract.findall(qn("w:lvl")):
            if int(lvl.get(qn("w:ilvl"))) == level:
                return lvl.find(qn("w:numFmt")).get(qn("w:val"))
    return None


lists = []
for p in d.paragraphs:
    ppr = p._p.pPr
    if ppr is None or ppr.numPr is None:
        continue
    level, num_id = ppr.numPr.ilvl.val, ppr.numPr.numId.val
    lists.append([p.text, num_id, level, number_format(num_id, level)])

core = d.core_properties
print(json.dumps({
    "default": default.name if default is not None else None,
    "normal_font": d.styles["Normal"].font.name,
    "unstyled": sum(1 for p in d.paragraphs if p.style is None),
    "text": "\n".join(p.text for p in d.paragraphs),
    "lists": lists,
    "tables": [t.style.name if t.style is not None else None for t in d.tables],
    "title": core.title,
    "author": core.author,
    "created": core.created.isoformat() if core.created else None,
    "modified": core.modified.isoformat() if core.modified else None,
}, ensure_ascii=False))
