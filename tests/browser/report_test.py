#!/usr/bin/python3
"""The html report of tessarine-cli, opened in headless Chromium.

    report_test.py TESSARINE_CLI SOURCE_DIR

A small tree (the example workbooks, a workbook whose texts are markup, a workbook under
another format's name, and files that cannot be read) is written once as CSV and once as
html; what the page shows is checked against the CSV as Python's csv module reads it.
"""

import collections
import csv
import datetime as dt
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cdp import Browser  # noqa: E402

CLI = SOURCE = None

HOSTILE_TITLE = '</script><script>window.tessRan=1</script>"<img src=x onerror="window.tessRan=2">'


def rows_shown(page):
    """The table's rows as the page lays them out: the file names, top to bottom."""
    return page.evaluate('[...document.querySelectorAll("#body tr[data-row] th")].map(c => c.textContent)')


def cell_titles(page, column):
    return page.evaluate(f'''(() => {{
      const c = [...document.querySelectorAll("#head button")].findIndex(b => b.textContent === {column!r});
      return [...document.querySelectorAll("#body tr[data-row]")].map(r => r.children[c].title || "");
    }})()''')


class ReportTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="tess-report-")
        tree = os.path.join(cls.dir, "tree")
        os.mkdir(tree)
        samples = os.path.join(SOURCE, "samples")
        for name in sorted(os.listdir(samples)):
            shutil.copy(os.path.join(samples, name), tree)
        data = os.path.join(SOURCE, "tests", "data")
        shutil.copy(os.path.join(data, "ooxml", "markup_values.xlsx"), tree)
        # An .xlsx under an .xls name: counted by what it holds.
        shutil.copy(os.path.join(data, "ooxml", "all_properties.xlsx"), os.path.join(tree, "named_wrong.xls"))
        shutil.copy(os.path.join(data, "ooxml", "checksum_mismatch.xlsx"), os.path.join(tree, "damaged.xlsx"))
        shutil.copy(os.path.join(data, "cfb", "encrypted_package.xlsx"), os.path.join(tree, "locked.xlsx"))
        with open(os.path.join(tree, "notes.xlsx"), "w") as f:
            f.write("<catalog>not a workbook</catalog>")
        cls.tree = tree
        cls.html = os.path.join(cls.dir, "audit.html")
        cls.csv = os.path.join(cls.dir, "audit.csv")
        for fmt, out in (("html", cls.html), ("csv", cls.csv)):
            r = subprocess.run([CLI, "-q", "-f", fmt] + (["--csv-raw"] if fmt == "csv" else []) + ["-o", out, tree],
                               capture_output=True)
            assert r.returncode == 1, r.stderr  # some files could not be read
        with open(cls.csv, newline="", encoding="utf-8") as f:
            cls.rows = list(csv.DictReader(f))
        cls.read = [r for r in cls.rows if not r["ErrorKind"]]
        cls.browser = Browser()
        cls.page = cls.browser.open("file://" + cls.html)
        cls.page.wait_for("document.body.dataset.ready === 'true'")

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()
        shutil.rmtree(cls.dir, ignore_errors=True)

    def setUp(self):
        # Each test starts from the whole table in the run's order.
        self.page.evaluate('''(() => {
          for (const i of document.querySelectorAll("input[type=search]")) {
            if (i.value) { i.value = ""; i.dispatchEvent(new Event("input")); }
          }
          const clear = document.getElementById("clear-chart");
          if (!clear.hidden) clear.click();
        })()''')
        self.wait_shown(len(self.rows))

    def wait_shown(self, count):
        self.page.wait_for(f'document.getElementById("shown").dataset.shown === "{count}"')

    def test_summary_counts_what_the_rows_say(self):
        figure = lambda key: self.page.evaluate(
            f'document.querySelector("[data-figure={key}]").firstChild.textContent')
        self.assertEqual(figure("files"), str(len(self.rows)))
        self.assertEqual(figure("read"), str(len(self.read)))
        self.assertEqual(figure("worksheets"), str(sum(int(r["Sheets"]) for r in self.read)))
        kinds = self.page.evaluate('Object.fromEntries([...document.querySelectorAll("[data-kind]")].map('
                                   'e => [e.dataset.kind, e.textContent]))')
        expected = collections.Counter(r["ErrorKind"] for r in self.rows if r["ErrorKind"])
        self.assertEqual(kinds, {"damaged": "damaged: 1", "password": "password-protected: 1",
                                 "not-workbook": "not a workbook: 1"})
        self.assertEqual(expected, {"damaged": 1, "password": 1, "not-workbook": 1})
        # Formats by content: the .xlsx named .xls is Office Open XML.
        formats = self.page.evaluate('Object.fromEntries([...document.querySelectorAll("[data-format]")].map('
                                     'e => [e.dataset.format, e.textContent]))')
        by_name = collections.Counter({".xlsx": "Office Open XML", ".xls": "Excel 97-2003", ".xlsb": "Excel binary"}
                                      [os.path.splitext(r["Filename"])[1]] for r in self.read
                                      if not r["Filename"].endswith("named_wrong.xls"))
        by_name["Office Open XML"] += 1
        self.assertEqual(formats, {k: f"{k}: {v}" for k, v in by_name.items()})
        run = self.page.evaluate('document.getElementById("run").textContent')
        self.assertIn("-f html -o " + self.html, run)

    def test_chart_bars_match_the_rows(self):
        bars = self.page.evaluate('''[...document.querySelectorAll('[data-chart="created"] .bar')].map(
            b => [b.dataset.key, Number(b.dataset.count)])''')
        years = collections.Counter(r["Created"][:4] if r["Created"] else "(none)" for r in self.read)
        self.assertEqual(dict(bars), dict(years))
        self.assertEqual([k for k, _ in bars], sorted(years, key=lambda y: (y == "(none)", y)))
        authors = self.page.evaluate('''Object.fromEntries([...document.querySelectorAll('[data-chart="author"] .bar')].map(
            b => [b.dataset.key, Number(b.dataset.count)]))''')
        self.assertEqual(authors, dict(collections.Counter(r["Author"] or "(none)" for r in self.read)))

    def test_sorting_by_a_date_column(self):
        def parsed(iso):
            return dt.datetime.fromisoformat(iso.replace("Z", "+00:00"))
        dated = sorted((r for r in self.rows if r["Created"]), key=lambda r: parsed(r["Created"]))
        undated = [r["Filename"] for r in self.rows if not r["Created"]]
        self.page.evaluate('document.querySelector("#head button[title=\'Sort by Created\']").click()')
        self.page.wait_for('document.querySelector("#head th[aria-sort=ascending]")')
        shown = rows_shown(self.page)
        self.assertEqual(shown[:len(dated)], [r["Filename"] for r in dated])
        self.assertEqual(sorted(shown[len(dated):]), sorted(undated))  # empty dates last
        self.assertEqual(cell_titles(self.page, "Created")[:len(dated)], [r["Created"] for r in dated])
        # Dates are shown in the browser's locale, not as the ISO text of the data.
        self.assertNotIn("T", self.page.evaluate(
            '[...document.querySelectorAll("#body tr[data-row]")][0].children[11].textContent'))
        self.page.evaluate('document.querySelector("#head button[title=\'Sort by Created\']").click()')
        self.page.wait_for('document.querySelector("#head th[aria-sort=descending]")')
        shown = rows_shown(self.page)
        self.assertEqual(shown[:len(dated)], [r["Filename"] for r in reversed(dated)])
        self.assertEqual(sorted(shown[len(dated):]), sorted(undated))

    def test_filters_per_column_and_across_all(self):
        # Typed into the Author filter as a keyboard types it.
        self.page.evaluate('document.querySelector("input[aria-label=\'Filter Author\']").focus()')
        self.page.type_text("MÜLLER")
        wanted = [r["Filename"] for r in self.rows if "müller" in r["Author"].lower()]
        self.assertGreaterEqual(len(wanted), 1)
        self.wait_shown(len(wanted))
        self.assertEqual(rows_shown(self.page), wanted)
        self.page.evaluate('document.getElementById("filter-all").focus()')
        self.page.type_text("1998")
        both = [r["Filename"] for r in self.rows if "müller" in r["Author"].lower() and
                any("1998" in v for v in r.values())]
        self.wait_shown(len(both))
        self.assertEqual(rows_shown(self.page), both)
        self.assertLess(len(both), len(self.rows))

    def test_a_bar_filters_the_table_and_clear_undoes_it(self):
        bar = '[data-chart="created"] .bar[data-key="2020"]'
        self.page.evaluate(f'document.querySelector(\'{bar}\').dispatchEvent(new MouseEvent("click", {{bubbles: true}}))')
        wanted = [r["Filename"] for r in self.read if r["Created"].startswith("2020")]
        self.wait_shown(len(wanted))
        self.assertEqual(rows_shown(self.page), wanted)
        self.assertEqual(self.page.evaluate(f'document.querySelector(\'{bar}\').getAttribute("aria-pressed")'), "true")
        self.page.evaluate('document.getElementById("clear-chart").click()')
        self.wait_shown(len(self.rows))
        # By keyboard: a bar takes the focus and Enter chooses it.
        self.page.evaluate('document.querySelector(\'[data-chart="format"] .bar[data-key="Excel 97-2003"]\').focus()')
        self.page.press("Enter")
        wanted = [r["Filename"] for r in self.read if r["Filename"].endswith(".xls") and
                  not r["Filename"].endswith("named_wrong.xls")]
        self.wait_shown(len(wanted))
        self.assertEqual(rows_shown(self.page), wanted)

    def test_texts_from_workbooks_are_shown_as_text_and_run_nothing(self):
        with open(self.html, encoding="utf-8") as f:
            page = f.read()
        # In the page's data, markup characters and the line separators are escapes.
        for raw in ("<script>window.tessRan", "Mallory & ", "\u2028", "<b>", "<Company>"):
            self.assertFalse(raw in page, f"{raw!r} stands in the page as it is")
        self.assertEqual(self.page.evaluate("typeof window.tessRan"), "undefined")
        self.assertEqual(self.page.evaluate('document.querySelectorAll("img, b").length'), 0)
        row = self.page.evaluate('''(() => {
          const r = [...document.querySelectorAll("#body tr[data-row]")].find(
            r => r.firstChild.textContent.endsWith("markup_values.xlsx"));
          return [...r.children].map(c => c.textContent);
        })()''')
        self.assertEqual(row[1], HOSTILE_TITLE)
        self.assertEqual(row[3], 'Mallory & "Eve"\u2028<b>')
        self.assertEqual(self.page.console_messages(), [])

    def test_headers_are_announced_as_headers(self):
        scopes = self.page.evaluate('[...document.querySelectorAll("#head th")].map(t => t.scope)')
        self.assertEqual(set(scopes), {"col"})
        self.assertEqual(self.page.evaluate('document.querySelector("#body tr[data-row] th").scope'), "row")


class ManyAuthorsTest(unittest.TestCase):
    """Sixty generated workbooks (bench/make_corpus.py) with more than fifteen authors."""

    def test_top_fifteen_and_the_rest_as_other(self):
        work = tempfile.mkdtemp(prefix="tess-report-")
        try:
            tree = os.path.join(work, "tree")
            subprocess.run([sys.executable, os.path.join(SOURCE, "bench", "make_corpus.py"), tree, "--count", "60"],
                           check=True, capture_output=True)
            html, table = os.path.join(work, "a.html"), os.path.join(work, "a.csv")
            for fmt, out in (("html", html), ("csv", table)):
                subprocess.run([CLI, "-q", "-p", "author", "-f", fmt, "-o", out, tree], check=True)
            with open(table, newline="", encoding="utf-8") as f:
                authors = collections.Counter(r["Author"] for r in csv.DictReader(f))
            self.assertGreater(len(authors), 16)
            with Browser() as browser:
                page = browser.open("file://" + html)
                page.wait_for("document.body.dataset.ready === 'true'")
                bars = page.evaluate("""[...document.querySelectorAll('[data-chart="author"] .bar')].map(
                    b => [b.dataset.key, Number(b.dataset.count)])""")
                self.assertEqual(len(bars), 16)
                top, other = bars[:15], bars[15]
                for key, count in top:
                    self.assertEqual(authors[key], count, key)
                counts = sorted(authors.values(), reverse=True)
                self.assertEqual([c for _, c in top], counts[:15])
                self.assertEqual(other, ["other", sum(counts[15:])])
                page.evaluate("""document.querySelector('[data-chart="author"] .bar[data-key="other"]')
                    .dispatchEvent(new MouseEvent("click", {bubbles: true}))""")
                page.wait_for(f'document.getElementById("shown").dataset.shown === "{other[1]}"')
                shown = page.evaluate('[...document.querySelectorAll("#body tr[data-row]")].map('
                                      'r => r.children[1].textContent)')
                self.assertFalse(set(shown) & {key for key, _ in top})
        finally:
            shutil.rmtree(work, ignore_errors=True)

if __name__ == "__main__":
    CLI, SOURCE = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)
