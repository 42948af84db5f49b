#!/usr/bin/python3
"""Generates a tree of workbooks for the corpus benchmarks (bench/run.sh).

    python3 bench/make_corpus.py OUT [--count 5000] [--seed 1] [--samples DIR]

Mix (by file index, so the same count always gives the same tree): every fifth file is an
.xls (BIFF8 compound file, about 20-40 KB of cell records), one in twenty an .xlsb, the rest
.xlsx (a worksheet of about 1,500 cells, 10-40 KB). One file in a hundred of each ZIP or .xls
kind carries megabytes of shared strings, which a property reader must not touch. Files sit
in folders of 100 (OUT/d000/...). Each workbook has its own title, author, company, dates,
editing time and one to four worksheets (plus now and then a chart sheet).

--samples DIR also writes one file of each kind (typical.xlsx, typical.xls, typical.xlsb,
big_strings.xlsx, big_strings.xls) for the per-file engine benchmark.

The packages are built with scripts/fixtures/ooxml.py and cfb.py (standard library only).
"""

import argparse
import datetime as dt
import os
import random
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "scripts", "fixtures"))
import cfb  # noqa: E402
import ooxml  # noqa: E402

NS_MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/"

FIRST = ["Ada", "Grace", "Alan", "Edsger", "Barbara", "Donald", "Frances", "Ken", "Margaret", "Niklaus"]
LAST = ["Lovelace", "Hopper", "Turing", "Dijkstra", "Liskov", "Knuth", "Allen", "Thompson", "Hamilton",
        "Wirth"]
COMPANIES = ["Quillmere Ltd", "Société Générale", "Müller & Söhne", "Example Corp", "株式会社サンプル"]
WORDS = ("budget forecast revenue cost margin quarter region product customer invoice ledger "
         "account balance payroll tax audit summary plan actual variance").split()


def person(rng):
    return f"{rng.choice(FIRST)} {rng.choice(LAST)}"


def when(rng):
    return dt.datetime(2005, 1, 1, tzinfo=dt.timezone.utc) + dt.timedelta(seconds=rng.randrange(600_000_000))


def sheets_for(rng):
    n = rng.randint(1, 4)
    kinds = [(f"Sheet{i + 1}", "worksheet") for i in range(n)]
    if rng.random() < 0.1:
        kinds.append(("Chart1", "chartsheet"))
    return kinds


def strings_xml(size, rng):
    """A sharedStrings part of about `size` bytes of varied text (it compresses like real text)."""
    items = []
    total = 0
    while total < size:
        text = " ".join(rng.choice(WORDS) + str(rng.randrange(100000)) for _ in range(rng.randint(2, 8)))
        item = f"<si><t>{text}</t></si>"
        items.append(item)
        total += len(item)
    return (ooxml.XML_DECL + f'<sst xmlns="{NS_MAIN}" count="{len(items)}" uniqueCount="{len(items)}">'
            + "".join(items) + "</sst>").encode()


def worksheet_xml(cells, rng):
    """A worksheet with `cells` numeric and shared-string cells in rows of ten."""
    rows = []
    for r in range(1, cells // 10 + 1):
        cs = []
        for c in range(10):
            ref = f"{chr(65 + c)}{r}"
            if c == 0:
                cs.append(f'<c r="{ref}" t="s"><v>{rng.randrange(50)}</v></c>')
            else:
                cs.append(f'<c r="{ref}"><v>{rng.random() * 10000:.4f}</v></c>')
        rows.append(f'<row r="{r}">{"".join(cs)}</row>')
    return (ooxml.XML_DECL + f'<worksheet xmlns="{NS_MAIN}"><sheetData>' + "".join(rows)
            + "</sheetData></worksheet>").encode()


def ooxml_props(rng, index):
    core = {
        "title": f"Report {index}: {rng.choice(WORDS)} {rng.choice(WORDS)}",
        "subject": rng.choice(WORDS).capitalize(),
        "creator": person(rng),
        "keywords": "; ".join(rng.sample(WORDS, 3)),
        "description": f"Generated workbook {index}",
        "category": rng.choice(["Finance", "Sales", "HR", "Operations"]),
        "lastModifiedBy": person(rng),
        "revision": str(rng.randint(1, 99)),
        "created": when(rng),
        "modified": when(rng),
    }
    if rng.random() < 0.5:
        core["lastPrinted"] = when(rng)
    app = {"Manager": person(rng), "Company": rng.choice(COMPANIES), "TotalTime": rng.randint(0, 10000)}
    if rng.random() < 0.3:
        app["HyperlinkBase"] = "https://intranet.example.com/docs/"
        app["Template"] = "Report.xltx"
    return core, app


def build_xlsx(rng, index, big):
    core, app = ooxml_props(rng, index)
    sheets = sheets_for(rng)
    cells = rng.randint(1000, 2500)
    replace = {"xl/worksheets/sheet1.xml": worksheet_xml(cells, rng)}
    # The shared strings part is listed in the workbook's relationships, as real files do.
    rels = [(f"rId{i + 1}", REL + ("worksheet" if k == "worksheet" else "chartsheet"),
             f"{'worksheets' if k == 'worksheet' else 'chartsheets'}/sheet{n}.xml")
            for i, (k, n) in enumerate(_numbered(sheets))]
    rels.append((f"rId{len(sheets) + 1}", REL + "sharedStrings", "sharedStrings.xml"))
    replace["xl/_rels/workbook.xml.rels"] = ooxml._rels(rels)
    extra = [("xl/sharedStrings.xml", strings_xml((3 << 20) if big else 2000, rng))]
    return ooxml.build_xlsx(core, app, sheets, extra_parts=extra, replace_parts=replace, charts=False)


def _numbered(sheets):
    counters = {}
    for _name, kind in sheets:
        counters[kind] = counters.get(kind, 0) + 1
        yield kind, counters[kind]


def build_xlsb(rng, index, big):
    core, app = ooxml_props(rng, index)
    extra = [("xl/sharedStrings.bin", rng.randbytes(2 << 20) if big else rng.randbytes(2000))]
    return ooxml.build_xlsb(core, app, sheets_for(rng), extra_parts=extra)


def build_xls(rng, index, big):
    summary = {
        "title": f"Report {index}: {rng.choice(WORDS)}",
        "subject": rng.choice(WORDS).capitalize(),
        "author": person(rng),
        "keywords": "; ".join(rng.sample(WORDS, 3)),
        "comments": f"Generated workbook {index}",
        "last_author": person(rng),
        "revision": str(rng.randint(1, 99)),
        "edit_time": rng.randint(0, 10000),
        "created": when(rng),
        "last_saved": when(rng),
    }
    if rng.random() < 0.5:
        summary["last_printed"] = when(rng)
    doc = {"category": rng.choice(["Finance", "Sales"]), "manager": person(rng),
           "company": rng.choice(COMPANIES[:3])}
    sheets = [(n, "chart" if k == "chartsheet" else "worksheet") for n, k in sheets_for(rng)]
    data, _layout = cfb.make_xls_bytes(summary, doc, sheets, codepage=1252, cells=rng.randint(300, 700),
                                       formats=20, shared_strings=(3 << 20) if big else 0)
    return data


def kind_of(index):
    if index % 5 == 4:
        return "xls"
    if index % 20 == 3:
        return "xlsb"
    return "xlsx"


BUILDERS = {"xlsx": build_xlsx, "xlsb": build_xlsb, "xls": build_xls}


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("out")
    ap.add_argument("--count", type=int, default=5000)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--samples", help="also write one sample of each kind here")
    args = ap.parse_args()

    big_bytes = 0
    for index in range(args.count):
        rng = random.Random(args.seed * 1_000_003 + index)
        kind = kind_of(index)
        big = index % 100 in (7, 9, 23)  # an .xlsx, an .xls and an .xlsb
        folder = os.path.join(args.out, f"d{index // 100:03d}")
        os.makedirs(folder, exist_ok=True)
        data = BUILDERS[kind](rng, index, big)
        if big:
            big_bytes += len(data)
        with open(os.path.join(folder, f"book{index:05d}.{kind}"), "wb") as f:
            f.write(data)

    if args.samples:
        os.makedirs(args.samples, exist_ok=True)
        for name, kind, big in [("typical.xlsx", "xlsx", False), ("typical.xls", "xls", False),
                                ("typical.xlsb", "xlsb", False), ("big_strings.xlsx", "xlsx", True),
                                ("big_strings.xls", "xls", True)]:
            with open(os.path.join(args.samples, name), "wb") as f:
                f.write(BUILDERS[kind](random.Random(args.seed), 0, big))
    print(f"{args.count} workbooks in {args.out} ({big_bytes >> 20} MiB in those with big string tables)")


if __name__ == "__main__":
    main()
