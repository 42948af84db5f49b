#!/usr/bin/python3
"""Writes the example workbooks of samples/ (copied beside the program as Samples/ by the build).

    /usr/bin/python3 scripts/make_samples.py            # (re)write samples/
    /usr/bin/python3 scripts/make_samples.py --check    # read them back with exiftool and openpyxl

The workbooks show what the program reads: every document property it can extract, in Western,
German, French and Japanese text, dates with a printed date, editing times, hyperlink bases,
several worksheets, chart sheets (which do not count as worksheets), one workbook with almost no
properties, two .xls files (BIFF8, and a BIFF5 one from the Excel 95 era in code page 1252) and
an .xlsb. Companies, people and figures are invented. The files are written by the fixture
writers in scripts/fixtures (ooxml.py, cfb.py); the output is deterministic.

--check compares what exiftool reads from each file with what was written, and for the .xlsx
files also the sheet names and chart sheets that openpyxl reads (openpyxl reads neither .xls
nor .xlsb). Use Debian's /usr/bin/python3, which has python3-openpyxl.
"""

import datetime as dt
import json
import os
import subprocess
import sys
from xml.sax.saxutils import escape

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "fixtures"))
import cfb  # noqa: E402
import ooxml  # noqa: E402

OUT = os.path.join(HERE, "..", "samples")
MAIN_NS = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"


def utc(*args):
    return dt.datetime(*args, tzinfo=dt.timezone.utc)


def column(index):
    name = ""
    index += 1
    while index:
        index, rem = divmod(index - 1, 26)
        name = chr(65 + rem) + name
    return name


def sheet_xml(rows):
    """A worksheet part with the given rows of text and numbers (inline strings, no styles)."""
    out = ['<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\r\n',
           f'<worksheet xmlns="{MAIN_NS}"><sheetData>']
    for r, row in enumerate(rows, start=1):
        cells = []
        for c, value in enumerate(row):
            ref = f"{column(c)}{r}"
            if value is None:
                continue
            if isinstance(value, (int, float)):
                cells.append(f'<c r="{ref}"><v>{value}</v></c>')
            else:
                cells.append(f'<c r="{ref}" t="inlineStr"><is><t>{escape(value)}</t></is></c>')
        out.append(f'<row r="{r}">{"".join(cells)}</row>')
    out.append("</sheetData></worksheet>")
    return "".join(out).encode("utf-8")


def xlsx(name, core, app, sheets, contents=None):
    """An .xlsx whose worksheets hold the given rows: contents maps a sheet name to its rows."""
    replace = {}
    n = 0
    for sheet, kind in sheets:
        if kind == "worksheet":
            n += 1
            if contents and sheet in contents:
                replace[f"xl/worksheets/sheet{n}.xml"] = sheet_xml(contents[sheet])
    ooxml.make_xlsx(os.path.join(OUT, name), core=core, app=app, sheets=sheets, replace_parts=replace)


# Each entry: file name, kind, what was written (for --check), and the writer call.
SAMPLES = []


def sample(name, kind, expect):
    def register(write):
        SAMPLES.append((name, kind, expect, write))
        return write
    return register


HARBOUR_CORE = {
    "title": "Harbour Freight Budget – Q3 2021",
    "subject": "Operating budget for the third quarter",
    "creator": "Ingrid Halvorsen",
    "keywords": "budget; freight; Q3; forecast",
    "description": "Figures agreed at the July planning meeting.\nFuel prices revised on 12 August.",
    "category": "Budget",
    "lastModifiedBy": "Tomás Echeverría",
    "revision": "14",
    "created": utc(2021, 6, 28, 8, 30, 0),
    "modified": utc(2021, 8, 31, 16, 42, 10),
    "lastPrinted": utc(2021, 8, 30, 9, 5, 0),
}
HARBOUR_APP = {
    "Manager": "Annika Roos",
    "Company": "Saltvik Harbour Logistics AB",
    "HyperlinkBase": "https://intranet.saltvik-logistics.example/finance/2021/",
    "Template": "Quarterly Budget.xltx",
    "TotalTime": 312,
}
HARBOUR_SHEETS = [("Summary", "worksheet"), ("Q3 Detail", "worksheet"), ("Assumptions", "worksheet"),
                  ("Spend by Month", "chartsheet")]


@sample("Harbour Freight Budget Q3 2021.xlsx", "xlsx", (HARBOUR_CORE, HARBOUR_APP, HARBOUR_SHEETS))
def _harbour():
    xlsx("Harbour Freight Budget Q3 2021.xlsx", HARBOUR_CORE, HARBOUR_APP, HARBOUR_SHEETS, {
        "Summary": [["Cost centre", "July", "August", "September", "Total"],
                    ["Fuel", 182400, 176950, 190200, 549550],
                    ["Crew", 241000, 241000, 243500, 725500],
                    ["Port fees", 58300, 61200, 59900, 179400],
                    ["Maintenance", 37250, 44100, 29800, 111150]],
        "Q3 Detail": [["Vessel", "Route", "Sailings", "Fuel (t)"],
                      ["MS Skärgård", "Göteborg – Frederikshavn", 62, 418.5],
                      ["MS Nordvind", "Helsingborg – Helsingør", 240, 301.2],
                      ["MS Tärnan", "Nynäshamn – Visby", 55, 512.8]],
        "Assumptions": [["Item", "Value"], ["Fuel price per tonne (SEK)", 7150],
                        ["Exchange rate EUR/SEK", 10.21], ["Crew pay rise", 0.025]],
    })


BRUECKNER_CORE = {
    "title": "Übersicht der Filialen – Umsatz 2022",
    "subject": "Umsätze und Kosten je Region",
    "creator": "Jürgen Weißmüller",
    "keywords": "Filialen; Umsatz; Jahresabschluss",
    "description": "Vorläufige Zahlen; Dezember geschätzt.",
    "category": "Vertrieb",
    "lastModifiedBy": "Özlem Yıldırım",
    "revision": "7",
    "created": utc(2022, 11, 3, 7, 12, 44),
    "modified": utc(2023, 1, 16, 13, 58, 2),
    "lastPrinted": utc(2023, 1, 16, 14, 0, 0),
}
BRUECKNER_APP = {
    "Manager": "Dr. Hannelore Brückner",
    "Company": "Brückner & Söhne Raumausstattung GmbH",
    "HyperlinkBase": "file:///srv/vertrieb/berichte/",
    "TotalTime": 1475,
}
BRUECKNER_SHEETS = [("Nord", "worksheet"), ("Süd", "worksheet"), ("Ost", "worksheet"),
                    ("West", "worksheet"), ("Diagramm", "chartsheet")]


@sample("Übersicht Filialen 2022.xlsx", "xlsx", (BRUECKNER_CORE, BRUECKNER_APP, BRUECKNER_SHEETS))
def _brueckner():
    rows = lambda city, a, b: [["Filiale", "Umsatz (€)", "Kosten (€)"], [city, a, b]]  # noqa: E731
    xlsx("Übersicht Filialen 2022.xlsx", BRUECKNER_CORE, BRUECKNER_APP, BRUECKNER_SHEETS, {
        "Nord": rows("Lübeck", 1284000, 911500), "Süd": rows("Würzburg", 1530250, 1102000),
        "Ost": rows("Görlitz", 702400, 598300), "West": rows("Düsseldorf", 2011900, 1460750)})


MINATO_CORE = {
    "title": "東京支店 売上報告 2023年度 第1四半期",
    "subject": "四半期売上と受注残",
    "creator": "佐藤 花子",
    "keywords": "売上; 受注; 東京",
    "description": "速報値です。6月分は月末締め後に更新します。",
    "category": "営業報告",
    "lastModifiedBy": "高橋 健太",
    "revision": "3",
    "created": utc(2023, 4, 3, 0, 15, 0),
    "modified": utc(2023, 7, 5, 9, 20, 41),
    "lastPrinted": utc(2023, 7, 5, 9, 25, 0),
}
MINATO_APP = {
    "Manager": "山本 誠",
    "Company": "株式会社ミナトベル精機",
    "HyperlinkBase": "https://portal.minatobell.example/eigyo/",
    "TotalTime": 96,
}
MINATO_SHEETS = [("4月", "worksheet"), ("5月", "worksheet"), ("6月", "worksheet"), ("グラフ", "chartsheet")]


@sample("東京支店 売上報告.xlsx", "xlsx", (MINATO_CORE, MINATO_APP, MINATO_SHEETS))
def _minato():
    xlsx("東京支店 売上報告.xlsx", MINATO_CORE, MINATO_APP, MINATO_SHEETS, {
        "4月": [["製品", "数量", "金額 (円)"], ["精密ベアリング A-12", 1200, 3840000]],
        "5月": [["製品", "数量", "金額 (円)"], ["精密ベアリング A-12", 1350, 4320000]],
        "6月": [["製品", "数量", "金額 (円)"], ["精密ベアリング A-12", 980, 3136000]]})


TILLEULS_CORE = {
    "title": "Coût des menus – Café des Tilleuls",
    "subject": "Prix de revient par plat",
    "creator": "Élodie Marchand",
    "keywords": "menu; coûts; marge",
    "description": "Prix fournisseurs au 1er mars.",
    "category": "Restauration",
    "lastModifiedBy": "Élodie Marchand",
    "revision": "22",
    "created": utc(2020, 2, 17, 10, 0, 0),
    "modified": utc(2020, 3, 2, 18, 31, 5),
}
TILLEULS_APP = {
    "Company": "Les Tilleuls SARL",
    "Template": "Fiche technique.xltx",
    "TotalTime": 48,
}
TILLEULS_SHEETS = [("Plats", "worksheet"), ("Boissons", "worksheet")]


@sample("Café Menu Costing.xlsx", "xlsx", (TILLEULS_CORE, TILLEULS_APP, TILLEULS_SHEETS))
def _tilleuls():
    xlsx("Café Menu Costing.xlsx", TILLEULS_CORE, TILLEULS_APP, TILLEULS_SHEETS, {
        "Plats": [["Plat", "Coût (€)", "Prix (€)"], ["Quiche lorraine", 2.35, 9.5],
                  ["Crème brûlée", 1.1, 6.0]],
        "Boissons": [["Boisson", "Coût (€)", "Prix (€)"], ["Café crème", 0.42, 3.2]]})


MINIMAL_CORE = {"title": "Project tracker", "creator": "Sam Okafor",
                "created": utc(2024, 1, 9, 12, 0, 0), "modified": utc(2024, 1, 9, 12, 4, 0)}
MINIMAL_SHEETS = [("Tasks", "worksheet")]


@sample("Project Tracker - few properties.xlsx", "xlsx", (MINIMAL_CORE, {}, MINIMAL_SHEETS))
def _minimal():
    xlsx("Project Tracker - few properties.xlsx", MINIMAL_CORE, {}, MINIMAL_SHEETS,
         {"Tasks": [["Task", "Owner", "Done"], ["Draft plan", "Sam", "yes"], ["Review", "Priya", "no"]]})


FLEET_SUMMARY = {
    "title": "Fleet Maintenance Log 2019",
    "subject": "Service history of the delivery vans",
    "author": "Gareth Pryce",
    "keywords": "fleet; maintenance; vans",
    "comments": "Imported from the workshop system each Friday.",
    "template": "Maintenance Log.xlt",
    "last_author": "Megan Lloyd-Evans",
    "revision": "31",
    "edit_time": 2210,
    "created": utc(2019, 1, 2, 9, 0, 0),
    "last_saved": utc(2019, 12, 20, 15, 33, 12),
    "last_printed": utc(2019, 12, 19, 11, 2, 0),
}
FLEET_DOC = {"category": "Operations", "manager": "Rhiannon Baptiste", "company": "Pryce & Baptiste Couriers Ltd"}
FLEET_LINKBASE = "\\\\depot-fs01\\fleet\\invoices\\"
FLEET_SHEETS = [("Vehicles", "worksheet"), ("Service History", "worksheet"), ("Costs", "worksheet"),
                ("Cost Chart", "chart")]


@sample("Fleet Maintenance Log 2019.xls", "xls", (FLEET_SUMMARY, dict(FLEET_DOC, linkbase=FLEET_LINKBASE),
                                                  FLEET_SHEETS))
def _fleet():
    cfb.make_xls(os.path.join(OUT, "Fleet Maintenance Log 2019.xls"), summary=FLEET_SUMMARY,
                 docsummary=FLEET_DOC, sheets=FLEET_SHEETS, hyperlink_base=FLEET_LINKBASE, cells=12)


PRICES_SUMMARY = {
    "title": "Preisliste Büromöbel 1998",
    "subject": "Händlerpreise",
    "author": "Klaus Müller",
    "keywords": "Preise; Möbel",
    "comments": "Gültig ab 1. März 1998",
    "last_author": "Klaus Müller",
    "revision": "5",
    "edit_time": 185,
    "created": utc(1998, 2, 10, 8, 15, 0),
    "last_saved": utc(1998, 2, 27, 17, 5, 40),
    "last_printed": utc(1998, 2, 27, 17, 6, 0),
}
PRICES_DOC = {"category": "Preislisten", "company": "Müller Büromöbel KG"}
PRICES_SHEETS = [("Stühle", "worksheet"), ("Tische", "worksheet")]


@sample("Preisliste 1998 - Excel 95.xls", "xls", (PRICES_SUMMARY, PRICES_DOC, PRICES_SHEETS))
def _prices():
    cfb.make_xls(os.path.join(OUT, "Preisliste 1998 - Excel 95.xls"), summary=PRICES_SUMMARY,
                 docsummary=PRICES_DOC, sheets=PRICES_SHEETS, biff=5, codepage=1252, cells=6)


WAREHOUSE_CORE = {
    "title": "Warehouse Inventory Snapshot – Week 37",
    "subject": "Stock levels and reorder points",
    "creator": "Priya Raghunathan",
    "keywords": "inventory; warehouse; reorder",
    "description": "Saved as a binary workbook to keep the 180,000-row export small.",
    "category": "Inventory",
    "lastModifiedBy": "Dmitri Volkov",
    "revision": "58",
    "created": utc(2022, 3, 14, 6, 45, 0),
    "modified": utc(2022, 9, 16, 17, 10, 55),
    "lastPrinted": utc(2022, 9, 12, 8, 0, 0),
}
WAREHOUSE_APP = {
    "Manager": "Lucía Fernández",
    "Company": "Northgate Distribution Ltd",
    "HyperlinkBase": "https://wiki.northgate-distribution.example/inventory/",
    "TotalTime": 4021,
}
WAREHOUSE_SHEETS = [("Inventory", "worksheet"), ("Reorder", "worksheet"), ("Locations", "worksheet"),
                    ("Trend", "chartsheet")]


@sample("Warehouse Inventory Week 37.xlsb", "xlsb", (WAREHOUSE_CORE, WAREHOUSE_APP, WAREHOUSE_SHEETS))
def _warehouse():
    ooxml.make_xlsb(os.path.join(OUT, "Warehouse Inventory Week 37.xlsb"), core=WAREHOUSE_CORE,
                    app=WAREHOUSE_APP, sheets=WAREHOUSE_SHEETS)


# ---- check ---------------------------------------------------------------------------------------


def exif_date(value):
    return value.astimezone(dt.timezone.utc).strftime("%Y:%m:%d %H:%M:%S")


def expected_exif(kind, expect):
    """exiftool tag -> value for what was written."""
    first, second, _sheets = expect
    if kind in ("xlsx", "xlsb"):
        core, app = first, second
        out = {}
        for key, tag in [("title", "Title"), ("subject", "Subject"), ("creator", "Creator"),
                         ("description", "Description"), ("category", "Category"),
                         ("lastModifiedBy", "LastModifiedBy"), ("revision", "RevisionNumber")]:
            if key in core:
                out[tag] = core[key]
        for key, tag in [("created", "CreateDate"), ("modified", "ModifyDate"), ("lastPrinted", "LastPrinted")]:
            if key in core:
                out[tag] = exif_date(core[key]) + "Z"
        if "keywords" in core:
            kw = core["keywords"]
            # A list of <cp:value> items: exiftool gives them as KeywordsValue.
            out["Keywords" if isinstance(kw, str) else "KeywordsValue"] = kw
        for key in ("Manager", "Company", "HyperlinkBase", "Template"):
            if key in app:
                out[key] = app[key]
        if "TotalTime" in app:
            out["TotalEditTime"] = app["TotalTime"]
        return out
    summary, doc, _ = expect
    out = {"Title": summary["title"], "Subject": summary["subject"], "Author": summary["author"],
           "Keywords": summary["keywords"], "Comments": summary["comments"],
           "LastModifiedBy": summary["last_author"], "RevisionNumber": summary["revision"],
           "CreateDate": exif_date(summary["created"]), "ModifyDate": exif_date(summary["last_saved"]),
           "LastPrinted": exif_date(summary["last_printed"]), "Category": doc["category"],
           "Company": doc["company"]}
    out["TotalEditTime"] = summary["edit_time"] * 60  # seconds with -n
    if "template" in summary:
        out["Template"] = summary["template"]
    if "manager" in doc:
        out["Manager"] = doc["manager"]
    if "linkbase" in doc:
        out["HyperlinkBase"] = doc["linkbase"]
    return out


def check():
    failures = 0
    for name, kind, expect, _write in SAMPLES:
        path = os.path.join(OUT, name)
        raw = subprocess.run(["exiftool", "-j", "-n", "-G0", "-a", path], capture_output=True, check=True)
        tags = {}
        for k, v in json.loads(raw.stdout)[0].items():
            tag = k.split(":", 1)[-1]
            if tag in tags and tag == "KeywordsValue":  # one tag per <cp:value>
                tags[tag] = (tags[tag] if isinstance(tags[tag], list) else [tags[tag]]) + [v]
            else:
                tags.setdefault(tag, v)
        problems = []
        for tag, want in expected_exif(kind, expect).items():
            if want is None:
                continue
            got = tags.get(tag)
            if isinstance(want, list) and got == want:
                continue
            if str(got).strip() != str(want).strip():
                problems.append(f"{tag}: exiftool {got!r}, written {want!r}")
        if kind == "xlsx":
            import openpyxl  # Debian's python3-openpyxl
            wb = openpyxl.load_workbook(path)
            sheets = expect[2]
            if wb.sheetnames != [n for n, _ in sheets]:
                problems.append(f"openpyxl sheets {wb.sheetnames}")
            charts = [cs.title for cs in wb.chartsheets]
            if charts != [n for n, k in sheets if k == "chartsheet"]:
                problems.append(f"openpyxl chart sheets {charts}")
            p = wb.properties
            if p.title != expect[0].get("title") or p.creator != expect[0].get("creator"):
                problems.append(f"openpyxl title/creator {p.title!r}/{p.creator!r}")
        failures += bool(problems)
        print(("FAIL " if problems else "ok   ") + name)
        for line in problems:
            print("     " + line)
    return failures


def main():
    if "--check" in sys.argv[1:]:
        sys.exit(1 if check() else 0)
    os.makedirs(OUT, exist_ok=True)
    for name, _kind, _expect, write in SAMPLES:
        write()
        print("wrote samples/" + name)


if __name__ == "__main__":
    main()
