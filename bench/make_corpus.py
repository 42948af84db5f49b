#!/usr/bin/python3
"""Generates a tree of workbooks for the corpus benchmarks (bench/run.sh).

    python3 bench/make_corpus.py OUT [--count 5000] [--seed 1] [--samples DIR] [--custom]

Mix (by file index, so the same count always gives the same tree): every fifth file is an
.xls (BIFF8 compound file, about 20-40 KB of cell records), one in twenty an .xlsb, the rest
.xlsx (a worksheet of about 1,500 cells, 10-40 KB). One file in a hundred of each ZIP or .xls
kind carries megabytes of shared strings, which a property reader must not touch. Files sit
in folders of 100 (OUT/d000/...). Each workbook has its own title, author, company, dates,
editing time and one to four worksheets (plus now and then a chart sheet).

--samples DIR also writes one file of each kind (typical.xlsx, typical.xls, typical.xlsb,
big_strings.xlsx, big_strings.xls) for the per-file engine benchmark.

--custom gives every workbook 8 to 18 custom properties, as real files carry them (a department,
an owner, a retention class, a project code, a review flag, a budget, a due date, and in six
files of ten the seven MSIP_Label_* properties of a sensitivity label): docProps/custom.xml
in the packages, the user-defined section in .xls; with --samples it also writes custom.xlsx,
custom.xlsb, custom.xls, custom.ods, custom.fods, custom.xml and custom.htm (typical files of
each format with custom properties) for the engine benchmark's "custom" rows.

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
import make_format_fixtures as odf  # noqa: E402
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


NS_CUSTOM = "http://schemas.openxmlformats.org/officeDocument/2006/custom-properties"
NS_VT = "http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes"
FMTID_USER = "{D5CDD505-2E9C-101B-9397-08002B2CF9AE}"


def custom_props(rng):
    """8-18 custom properties (name, kind, value) as real workbooks carry them; kind is text,
    number, integer, boolean or date."""
    props = []
    if rng.random() < 0.6:
        label = f"{rng.randrange(1 << 32):08x}-9fe1-49b3-9a08-{rng.randrange(1 << 48):012x}"
        props += [(f"MSIP_Label_{label}_{field}", "text", value) for field, value in [
            ("Enabled", "true"), ("SetDate", when(rng).strftime("%Y-%m-%dT%H:%M:%SZ")),
            ("Method", rng.choice(["Standard", "Privileged"])),
            ("Name", rng.choice(["Public", "General", "Confidential", "Highly Confidential"])),
            ("SiteId", "6c15903a-880e-4e17-818a-6cb4f7935615"),
            ("ActionId", f"{rng.randrange(1 << 128):032x}"), ("ContentBits", "0")]]
    pool = [
        ("ContentTypeId", "text", "0x0101008C5B" + f"{rng.randrange(1 << 64):016X}"),
        ("Department", "text", rng.choice(["Finance", "Sales", "HR", "Operations", "Legal"])),
        ("Owner", "text", person(rng)),
        ("Retention Class", "text", rng.choice(["R1 - 1 year", "R7 - 7 years", "Permanent"])),
        ("Project Code", "text", f"P-{rng.randrange(10000):04d}"),
        ("Reviewed", "boolean", rng.random() < 0.5),
        ("Budget", "number", round(rng.random() * 1e6, 2)),
        ("Version", "integer", rng.randint(1, 40)),
        ("Due", "date", when(rng)),
        ("Client", "text", rng.choice(COMPANIES)),
        ("Status", "text", rng.choice(["Draft", "Final", "In review"])),
        ("Region", "text", rng.choice(["EMEA", "APAC", "Americas"])),
        ("Confidential", "boolean", rng.random() < 0.3),
        ("Cost Centre", "integer", rng.randrange(1000, 9999)),
        ("Approver", "text", person(rng)),
        ("Document Number", "text", f"DOC-{rng.randrange(1 << 20)}"),
        ("Fiscal Year", "integer", rng.randint(2015, 2026)),
        ("Notes", "text", " ".join(rng.choice(WORDS) for _ in range(rng.randint(3, 12)))),
    ]
    rng.shuffle(pool)
    want = rng.randint(8, 18)
    props += pool[:max(0, want - len(props))]
    return props[:want]


def _xml_text(value):
    return str(value).replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;").replace('"', "&quot;")


def custom_xml(props):
    """docProps/custom.xml as Excel writes it."""
    vt = {"text": "lpwstr", "number": "r8", "integer": "i4", "boolean": "bool", "date": "filetime"}
    items = []
    for pid, (name, kind, value) in enumerate(props, start=2):
        text = ("true" if value else "false") if kind == "boolean" else (
            value.strftime("%Y-%m-%dT%H:%M:%SZ") if kind == "date" else _xml_text(value))
        items.append(f'<property fmtid="{FMTID_USER}" pid="{pid}" name="{_xml_text(name)}">'
                     f"<vt:{vt[kind]}>{text}</vt:{vt[kind]}></property>")
    return (ooxml.XML_DECL + f'<Properties xmlns="{NS_CUSTOM}" xmlns:vt="{NS_VT}">' + "".join(items)
            + "</Properties>").encode()


def with_custom(rng, binary, options):
    """Package options extended by docProps/custom.xml and its package relationship."""
    props = custom_props(rng)
    rels = [("rId1", REL + "officeDocument", "xl/workbook." + ("bin" if binary else "xml")),
            ("rId2", ooxml.REL_CORE, "docProps/core.xml"), ("rId3", REL + "extended-properties", "docProps/app.xml"),
            ("rId4", REL + "custom-properties", "docProps/custom.xml")]
    options.setdefault("replace_parts", {})["_rels/.rels"] = ooxml._rels(rels)
    options["extra_parts"] = list(options.get("extra_parts", [])) + [("docProps/custom.xml", custom_xml(props))]
    return options


def xls_user_props(props):
    vt = {"text": cfb.VT_LPSTR, "number": cfb.VT_R8, "integer": cfb.VT_I4, "boolean": cfb.VT_BOOL,
          "date": cfb.VT_FILETIME}
    def text_type(value):
        try:
            value.encode("cp1252")
            return cfb.VT_LPSTR
        except UnicodeEncodeError:  # beyond the section's code page: UTF-16
            return cfb.VT_LPWSTR

    return [(name, text_type(value) if kind == "text" else vt[kind], value) for name, kind, value in props]


def odf_user_defined(props):
    kinds = {"text": "string", "number": "float", "integer": "float", "boolean": "boolean", "date": "date"}
    return "".join(
        f'<meta:user-defined meta:name="{_xml_text(name)}" meta:value-type="{kinds[kind]}">'
        + (("true" if value else "false") if kind == "boolean" else
           value.strftime("%Y-%m-%dT%H:%M:%S") if kind == "date" else _xml_text(value))
        + "</meta:user-defined>" for name, kind, value in props)


def office_custom(props, prefix):
    """o:CustomDocumentProperties of XML Spreadsheet 2003 and web pages: names escaped."""
    dt_of = {"text": "string", "number": "float", "integer": "i4", "boolean": "boolean", "date": "dateTime.tz"}

    def escape(name):
        return "".join(c if c.isalnum() or c == "_" else f"_x{ord(c):04x}_" for c in name)

    items = "".join(
        f'<{prefix}{escape(name)} dt:dt="{dt_of[kind]}">'
        + (("1" if value else "0") if kind == "boolean" else
           value.strftime("%Y-%m-%dT%H:%M:%SZ") if kind == "date" else _xml_text(value))
        + f"</{prefix}{escape(name)}>" for name, kind, value in props)
    return f'<{prefix}CustomDocumentProperties xmlns:dt="uuid:C2F41010-65B3-11d1-A29F-00AA00C14882">{items}' \
           f"</{prefix}CustomDocumentProperties>"


def build_xlsx(rng, index, big, custom=False):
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
    options = {"extra_parts": extra, "replace_parts": replace, "charts": False}
    if custom:
        with_custom(rng, False, options)
    return ooxml.build_xlsx(core, app, sheets, **options)


def _numbered(sheets):
    counters = {}
    for _name, kind in sheets:
        counters[kind] = counters.get(kind, 0) + 1
        yield kind, counters[kind]


def build_xlsb(rng, index, big, custom=False):
    core, app = ooxml_props(rng, index)
    extra = [("xl/sharedStrings.bin", rng.randbytes(2 << 20) if big else rng.randbytes(2000))]
    options = {"extra_parts": extra}
    if custom:
        with_custom(rng, True, options)
    return ooxml.build_xlsb(core, app, sheets_for(rng), **options)


def build_xls(rng, index, big, custom=False):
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
    extra = {}
    if custom:
        extra["\x05DocumentSummaryInformation"] = cfb.document_summary_information(
            doc, 1252, user_props=xls_user_props(custom_props(rng)))
    data, _layout = cfb.make_xls_bytes(summary, doc, sheets, codepage=1252, cells=rng.randint(300, 700),
                                       formats=20, shared_strings=(3 << 20) if big else 0, extra_streams=extra)
    return data


def table_rows(rng, rows=150):
    return "".join("<table:table-row>" + "".join(
        f'<table:table-cell office:value-type="float" office:value="{rng.random() * 10000:.4f}"/>'
        for _ in range(10)) + "</table:table-row>" for _ in range(rows))


def odf_meta(rng, index):
    core, _app = ooxml_props(rng, index)
    return (f"<dc:title>{_xml_text(core['title'])}</dc:title><dc:subject>{core['subject']}</dc:subject>"
            f"<meta:initial-creator>{core['creator']}</meta:initial-creator>"
            f"<dc:creator>{core['lastModifiedBy']}</dc:creator>"
            f"<meta:creation-date>{core['created'].strftime('%Y-%m-%dT%H:%M:%S')}</meta:creation-date>"
            f"<dc:date>{core['modified'].strftime('%Y-%m-%dT%H:%M:%S')}</dc:date>"
            f"<meta:editing-cycles>{core['revision']}</meta:editing-cycles>")


def odf_body(rng):
    return ("<office:spreadsheet>" + "".join(f'<table:table table:name="Sheet{i + 1}">{table_rows(rng)}</table:table>'
                                             for i in range(rng.randint(1, 3))) + "</office:spreadsheet>")


def build_custom_ods(rng, index):
    meta = odf_meta(rng, index) + odf_user_defined(custom_props(rng))
    return odf.ods([("content.xml", odf.content_xml(odf_body(rng))), ("meta.xml", odf.meta_xml(meta)),
                    ("META-INF/manifest.xml", odf.manifest_xml(odf.ODS_MIME))])


def build_custom_fods(rng, index):
    return odf.flat(odf_meta(rng, index) + odf_user_defined(custom_props(rng)), odf_body(rng)).encode()


def office_props(rng, index, prefix):
    core, app = ooxml_props(rng, index)
    return (f"<{prefix}Title>{_xml_text(core['title'])}</{prefix}Title>"
            f"<{prefix}Author>{core['creator']}</{prefix}Author>"
            f"<{prefix}LastAuthor>{core['lastModifiedBy']}</{prefix}LastAuthor>"
            f"<{prefix}Created>{core['created'].strftime('%Y-%m-%dT%H:%M:%SZ')}</{prefix}Created>"
            f"<{prefix}Company>{_xml_text(app['Company'])}</{prefix}Company>")


def build_custom_xml(rng, index):
    rows = "".join("<Row>" + "".join(f'<Cell><Data ss:Type="Number">{rng.random() * 10000:.4f}</Data></Cell>'
                                     for _ in range(10)) + "</Row>" for _ in range(150))
    sheet = f'<Worksheet ss:Name="Sheet1"><Table>{rows}</Table></Worksheet>\n'
    page = odf.xmlss(office_props(rng, index, ""), sheet)
    # The custom block follows DocumentProperties, as Excel writes it.
    block = office_custom(custom_props(rng), "").replace(
        "<CustomDocumentProperties ", '<CustomDocumentProperties xmlns="urn:schemas-microsoft-com:office:office" ')
    return page.replace("</DocumentProperties>\n", "</DocumentProperties>\n" + block + "\n", 1).encode()


def build_custom_htm(rng, index):
    rows = "".join("<tr>" + "".join(f"<td>{rng.random() * 10000:.4f}</td>" for _ in range(10)) + "</tr>"
                   for _ in range(150))
    page = odf.excel_page(office_props(rng, index, "o:"), ["Sheet1"], charset="utf-8",
                          body=f"<table>{rows}</table>")
    return page.replace(" </o:DocumentProperties>\n", " </o:DocumentProperties>\n "
                        + office_custom(custom_props(rng), "o:") + "\n", 1).encode()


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
    ap.add_argument("--custom", action="store_true", help="8 to 18 custom properties in every workbook")
    args = ap.parse_args()

    big_bytes = 0
    for index in range(args.count):
        rng = random.Random(args.seed * 1_000_003 + index)
        kind = kind_of(index)
        big = index % 100 in (7, 9, 23)  # an .xlsx, an .xls and an .xlsb
        folder = os.path.join(args.out, f"d{index // 100:03d}")
        os.makedirs(folder, exist_ok=True)
        data = BUILDERS[kind](rng, index, big, args.custom)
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
        if args.custom:
            for name, build in [("custom.xlsx", lambda r: build_xlsx(r, 0, False, True)),
                                ("custom.xlsb", lambda r: build_xlsb(r, 0, False, True)),
                                ("custom.xls", lambda r: build_xls(r, 0, False, True)),
                                ("custom.ods", lambda r: build_custom_ods(r, 0)),
                                ("custom.fods", lambda r: build_custom_fods(r, 0)),
                                ("custom.xml", lambda r: build_custom_xml(r, 0)),
                                ("custom.htm", lambda r: build_custom_htm(r, 0))]:
                with open(os.path.join(args.samples, name), "wb") as f:
                    f.write(build(random.Random(args.seed)))
    print(f"{args.count} workbooks in {args.out} ({big_bytes >> 20} MiB in those with big string tables)")


if __name__ == "__main__":
    main()
