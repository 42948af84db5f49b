#!/usr/bin/env python3
"""The README's pandas example, run as printed on what tessarine-cli writes: it must run, and
the data frame it makes must hold every value exactly as the JSON Lines file has it.

Usage: readme_pandas_check.py CLI README SAMPLES
"""
import json
import re
import subprocess
import sys
import tempfile


def main():
    cli, readme, samples = sys.argv[1:4]
    text = open(readme, encoding="utf-8").read()
    # The example: the lines from "python3 -c 'import pandas" to the closing quote, indented.
    m = re.search(r"^    python3 -c '(import pandas.*?)'$", text, re.S | re.M)
    if not m:
        sys.exit("README: no pandas example found")
    code = "\n".join(line[4:] if line.startswith("    ") else line for line in m.group(1).split("\n"))
    call = re.search(r"pd\.read_json\((.*?)\)\n", code)
    if not call:
        sys.exit("README: the example does not call pd.read_json")

    with tempfile.TemporaryDirectory() as work:
        with open(f"{work}/share.jsonl", "wb") as out:
            subprocess.run([cli, "-q", samples], stdout=out, check=False)
        run = subprocess.run([sys.executable, "-c", code], cwd=work, capture_output=True, text=True)
        if run.returncode != 0:
            sys.exit("the example failed:\n" + run.stderr)

        import pandas as pd  # noqa: F401  (the call below names it pd)
        import os

        os.chdir(work)
        frame = eval("pd.read_json(" + call.group(1) + ")")
        written = [json.loads(line) for line in open("share.jsonl", encoding="utf-8")]
        got = frame.to_dict("records")
        if len(got) != len(written) or not written:
            sys.exit(f"{len(got)} rows in the frame, {len(written)} in the file")
        for row, want in zip(got, written):
            for key, value in want.items():
                if row[key] != value:
                    sys.exit(f"{key}: the frame holds {row[key]!r}, the file {value!r}")
    print(f"the example keeps {len(written)} rows as written")


if __name__ == "__main__":
    main()
