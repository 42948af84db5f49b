#!/usr/bin/python3
"""Reads an output of tessarine-cli with an independent reader and prints it as JSON.

    cli_readers.py csv|csv-bom|jsonl|xlsx|xlsx-types FILE

csv: Python's csv module (RFC 4180 dialect: the file must parse with strict quoting), a list
of rows, each a list of strings; csv-bom: the same after a UTF-8 byte-order mark, which must be
there. jsonl: each line through json.loads, which must give one object; a list of
[[key, value], ...] pairs in the order written. xlsx: openpyxl, a list of rows of the active
sheet, each cell a string (numbers and dates as str()) or null for an empty cell; a formula
cell fails the read (the results workbook holds values only). xlsx-types: the Python type name
of each cell's value (str, int, float, datetime, NoneType).
"""
import csv
import io
import json
import sys


def read_csv(path, bom):
    with open(path, "rb") as f:
        raw = f.read()
    if bom:
        if not raw.startswith(b"\xef\xbb\xbf"):
            sys.exit("no byte-order mark")
        raw = raw[3:]
    elif raw.startswith(b"\xef\xbb\xbf"):
        sys.exit("unexpected byte-order mark")
    text = raw.decode("utf-8")  # strict: the output must be valid UTF-8
    if text and not text.endswith("\r\n"):
        sys.exit("last line does not end in CR LF")
    rows = list(csv.reader(io.StringIO(text, newline=""), strict=True))
    widths = {len(r) for r in rows}
    if len(widths) > 1:
        sys.exit(f"rows of different lengths: {sorted(widths)}")
    return rows


def read_jsonl(path):
    rows = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            obj = json.loads(line)
            if not isinstance(obj, dict):
                sys.exit(f"not an object: {line!r}")
            rows.append(list(obj.items()))
    return rows


def read_xlsx(path):
    import openpyxl

    ws = openpyxl.load_workbook(path).active
    for row in ws.iter_rows():
        for cell in row:
            if cell.data_type == "f":
                sys.exit(f"a formula in {cell.coordinate}: {cell.value!r}")
    return [[None if v is None else str(v) for v in row] for row in ws.iter_rows(values_only=True)]


def read_xlsx_types(path):
    import openpyxl

    ws = openpyxl.load_workbook(path).active
    return [[type(c.value).__name__ for c in row] for row in ws.iter_rows()]


def main():
    kind, path = sys.argv[1], sys.argv[2]
    if kind in ("csv", "csv-bom"):
        rows = read_csv(path, kind == "csv-bom")
    elif kind == "jsonl":
        rows = read_jsonl(path)
    elif kind == "xlsx":
        rows = read_xlsx(path)
    elif kind == "xlsx-types":
        rows = read_xlsx_types(path)
    else:
        sys.exit(f"unknown kind {kind}")
    json.dump(rows, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main()
