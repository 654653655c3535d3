"""Reads a Darwin Core Archive the way a reader that never saw this program's
code would: the standard library's zipfile, xml.etree and csv, following
nothing but meta.xml. Prints one JSON object: per data file its row type,
the terms by column, the header line and the rows."""
import csv
import io
import json
import sys
import xml.etree.ElementTree as ET
import zipfile

NS = "{http://rs.tdwg.org/dwc/text/}"


def unescape(value):
    return value.replace("\\t", "\t").replace("\\n", "\n")


def read_file(archive, spec):
    location = spec.find(NS + "files/" + NS + "location").text
    delimiter = unescape(spec.get("fieldsTerminatedBy", "\\t")) or "\t"
    enclosure = spec.get("fieldsEnclosedBy", "")
    skip = int(spec.get("ignoreHeaderLines", "0") or "0")
    text = archive.read(location).decode(spec.get("encoding", "UTF-8"))
    if enclosure:
        reader = csv.reader(io.StringIO(text, newline=""), delimiter=delimiter, quotechar=enclosure,
                            doublequote=True, strict=True)
    else:
        reader = csv.reader(io.StringIO(text, newline=""), delimiter=delimiter, quoting=csv.QUOTE_NONE)
    records = list(reader)
    id_element = spec.find(NS + "id")
    if id_element is None:
        id_element = spec.find(NS + "coreid")
    terms = {int(f.get("index")): f.get("term") for f in spec.findall(NS + "field")}
    return {
        "location": location,
        "rowType": spec.get("rowType"),
        "idIndex": int(id_element.get("index")),
        "terms": {str(k): v for k, v in sorted(terms.items())},
        "header": records[0] if skip else [],
        "rows": records[skip:],
    }


def main(path):
    with zipfile.ZipFile(path) as archive:
        meta = ET.fromstring(archive.read("meta.xml"))
        core = read_file(archive, meta.find(NS + "core"))
        extensions = [read_file(archive, e) for e in meta.findall(NS + "extension")]
    json.dump({"core": core, "extensions": extensions}, sys.stdout, ensure_ascii=False)


main(sys.argv[1])
