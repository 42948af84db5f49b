#!/usr/bin/python3
"""The html report at 100,000 rows: its size against the CSV of the same run, and how long
headless Chromium takes to load it and show its first rows.

    python3 bench/html_report.py BUILD_DIR [--runs 3] [--screenshot docs/html-report.png]

The tree is the corpus of bench/make_corpus.py (5,000 workbooks, made once into
$TESSARINE_CORPUS, default BUILD_DIR/bench-corpus) in twenty hard-linked copies. The load time
is measured twice: by the page (performance.now() when its first rows are in the table,
counted from the start of the navigation) and from outside (from the navigation command to
the moment the page says it is ready); the best of the runs is kept. --screenshot also
writes a picture of a small report (the example workbooks) made by the same browser.
"""

import argparse
import os
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "browser"))
from cdp import Browser  # noqa: E402

COPIES = 20


def corpus(build):
    root = os.environ.get("TESSARINE_CORPUS", os.path.join(build, "bench-corpus"))
    small = os.path.join(root, "tree-5000")
    if not os.path.exists(small + ".done"):
        shutil.rmtree(small, ignore_errors=True)
        subprocess.run([sys.executable, os.path.join(HERE, "make_corpus.py"), small, "--count", "5000"], check=True)
        open(small + ".done", "w").close()
    large = os.path.join(root, f"tree-{5000 * COPIES}")
    if not os.path.exists(large + ".done"):
        shutil.rmtree(large, ignore_errors=True)
        os.makedirs(large)
        for k in range(COPIES):
            subprocess.run(["cp", "-al", small, os.path.join(large, f"copy{k:02d}")], check=True)
        open(large + ".done", "w").close()
    return large


def run_cli(cli, fmt, out, tree):
    r = subprocess.run([cli, "-q", "-f", fmt, "-o", out, tree], capture_output=True)
    if r.returncode not in (0, 1):
        sys.exit(f"tessarine-cli -f {fmt} failed: {r.stderr.decode()}")


def load(path, runs):
    best_inside = best_outside = best_charts = None
    for _ in range(runs):
        with Browser() as browser:
            page = browser.open()
            started = time.monotonic()
            page.send("Page.navigate", {"url": "file://" + os.path.abspath(path)})
            page.wait_for("window.tessFirstRowsAt !== undefined && document.querySelector('#body tr[data-row]')")
            outside = time.monotonic() - started
            inside = page.evaluate("window.tessFirstRowsAt") / 1000
            page.wait_for("document.body.dataset.ready === 'true'")
            charts = page.evaluate("window.tessChartsAt") / 1000
            rows = page.evaluate("document.querySelectorAll('#body tr').length")
            shown = page.evaluate("document.getElementById('shown').dataset.shown")
            best_inside = inside if best_inside is None else min(best_inside, inside)
            best_outside = outside if best_outside is None else min(best_outside, outside)
            best_charts = charts if best_charts is None else min(best_charts, charts)
    return best_inside, best_outside, best_charts, rows, shown


def screenshot(cli, source, picture):
    """The example workbooks and a damaged one, as a user's run in a folder of theirs writes them."""
    import tempfile
    with tempfile.TemporaryDirectory() as work:
        shutil.copytree(os.path.join(source, "samples"), os.path.join(work, "Budgets"))
        shutil.copy(os.path.join(source, "tests", "data", "ooxml", "checksum_mismatch.xlsx"),
                    os.path.join(work, "Budgets", "Old forecast.xlsx"))
        subprocess.run([cli, "-q", "-f", "html", "-o", "audit.html", "Budgets"], cwd=work)
        with Browser(width=1280, height=1280) as browser:
            page = browser.open("file://" + os.path.join(work, "audit.html"))
            page.wait_for("document.body.dataset.ready === 'true'")
            page.send("Emulation.setDeviceMetricsOverride",
                      {"width": 1280, "height": 1280, "deviceScaleFactor": 1, "mobile": False})
            page.evaluate("document.fonts.ready.then(() => true)")
            page.screenshot(picture, full_page=False)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("build")
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--screenshot")
    args = ap.parse_args()
    cli = os.path.abspath(os.path.join(args.build, "tessarine-cli"))
    source = os.path.join(HERE, "..")
    if args.screenshot:
        screenshot(cli, source, args.screenshot)
        print("screenshot:", args.screenshot)
    tree = corpus(args.build)
    html = os.path.join(args.build, "bench-report.html")
    csv = os.path.join(args.build, "bench-report.csv")
    run_cli(cli, "html", html, tree)
    run_cli(cli, "csv", csv, tree)
    html_size, csv_size = os.path.getsize(html), os.path.getsize(csv)
    inside, outside, charts, rows, shown = load(html, args.runs)
    print(f"rows: {shown}; in the table's DOM: {rows} rows")
    print(f"html {html_size:,} bytes, csv {csv_size:,} bytes: {html_size / csv_size:.2f}x the CSV (limit 2.5x)")
    print(f"first rows shown after {inside:.2f} s (page's clock), {outside:.2f} s (from the navigation command); "
          f"limit 2 s; best of {args.runs}")
    print(f"charts drawn after {charts:.2f} s (page's clock)")


if __name__ == "__main__":
    main()
