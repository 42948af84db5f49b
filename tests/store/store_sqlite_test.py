"""tessarine-cli --db with SQLite, through the real library; the store is read back with
Python's own sqlite3 module.

    store_sqlite_test.py CLI SOURCE_DIR
"""
import json
import os
import shutil
import sqlite3
import stat
import subprocess
import sys
import tempfile
import time
import unittest

import store_common as c
from store_common import run


class SqliteStoreTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="tessarine-store-")
        self.tree = c.make_tree(os.path.join(self.dir, "tree"))
        self.db = os.path.join(self.dir, "audit.sqlite")

    def tearDown(self):
        subprocess.run(["chmod", "-R", "u+rwx", self.dir])
        shutil.rmtree(self.dir, ignore_errors=True)

    def query(self, sql, *params):
        with sqlite3.connect(self.db) as db:
            return db.execute(sql, params).fetchall()

    def test_stored_rows_come_back_as_the_files_give_them(self):
        # Every format, the custom properties and the label included, from the store alone.
        props = ["-p", "all,custom,label"]
        run(["--db", self.db] + props + [self.tree], check_code=0)
        for fmt in ("jsonl", "csv", "text", "html"):
            with self.subTest(format=fmt):
                direct = run(["-f", fmt] + props + [self.tree]).stdout
                stored = run(["--db", self.db, "--from-db", "-f", fmt] + props, check_code=0).stdout
                if fmt == "html":  # the page names its own command line and time
                    direct, stored = direct.count(b"custom_types"), stored.count(b"custom_types")
                    self.assertGreater(direct, 0)
                elif fmt == "jsonl":  # the walk's order is by level, the store's by path
                    direct, stored = sorted(direct.splitlines()), sorted(stored.splitlines())
                else:
                    direct = sorted(direct.splitlines()[1:])
                    stored = sorted(stored.splitlines()[1:])
                self.assertEqual(direct, stored)
        # Dates as dates and numbers as numbers, for SQL.
        created, editing = self.query("SELECT created, typeof(total_editing_time) FROM files"
                                      " WHERE path LIKE '%Fleet Maintenance%'")[0]
        self.assertEqual(created, "2019-01-02T09:00:00Z")
        self.assertEqual(editing, "integer")
        self.assertIn(("date",), self.query("SELECT DISTINCT type FROM custom_properties"))

    def test_with_db_alone_nothing_goes_to_standard_output(self):
        p = run(["--db", self.db, self.tree], check_code=0)
        self.assertEqual(p.stdout, b"")
        p = run(["--db", self.db, "-f", "jsonl", self.tree], check_code=0)
        self.assertEqual(len(p.stdout.splitlines()), len(os.listdir(self.tree)))

    def test_a_rescan_opens_no_unchanged_file(self):
        # Run as a user whom permissions stop: a file made unreadable after the first scan
        # (size and time kept) reads as unchanged, unless --rescan reads it again.
        c.nobody_can_reach(self.dir)
        subprocess.run(["chmod", "-R", "a+rwX", self.dir])
        as_nobody = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", c.CLI] if os.geteuid() == 0 else [c.CLI]
        first = subprocess.run(as_nobody + ["--db", self.db, self.tree], capture_output=True)
        self.assertEqual(first.returncode, 0, first.stderr)
        locked = os.path.join(self.tree, "Fleet Maintenance Log 2019.xls")
        os.chmod(locked, 0)
        again = subprocess.run(as_nobody + ["--db", self.db, "-f", "jsonl", self.tree], capture_output=True)
        self.assertEqual(again.returncode, 0, again.stderr)
        row = [json.loads(l) for l in again.stdout.splitlines() if b"Fleet" in l][0]
        self.assertEqual(row["Author"], "Gareth Pryce")  # from the store
        runs = self.query("SELECT files_read, files_unchanged FROM runs ORDER BY id")
        self.assertEqual(runs[1], (0, len(os.listdir(self.tree))))
        forced = subprocess.run(as_nobody + ["--db", self.db, "--rescan", self.tree], capture_output=True)
        self.assertEqual(forced.returncode, 1)
        self.assertIn(b"Fleet Maintenance", forced.stderr)

    def test_new_changed_removed_and_back(self):
        run(["--db", self.db, self.tree], check_code=0)
        gone = os.path.join(self.tree, "Warehouse Inventory Week 37.xlsb")
        kept = os.path.join(self.dir, "kept.xlsb")
        shutil.move(gone, kept)
        shutil.copy2(os.path.join(c.SOURCE, "tests/data/custom/custom_types.xlsb"), self.tree)
        run(["--db", self.db, self.tree], check_code=0)
        self.assertEqual(self.query("SELECT removed_by FROM files WHERE path = ?", gone), [(2,)])
        self.assertEqual(self.query("SELECT added_by FROM files WHERE path LIKE '%custom_types.xlsb'"), [(2,)])
        listed = run(["--db", self.db, "--from-db"], check_code=0).stdout
        self.assertNotIn(b"Warehouse Inventory", listed)
        changes = [json.loads(l) for l in run(["--db", self.db, "--changes"], check_code=0).stdout.splitlines()]
        self.assertEqual(sorted((x["Change"], os.path.basename(x["Filename"])) for x in changes),
                         [("added", "custom_types.xlsb"), ("removed", "Warehouse Inventory Week 37.xlsb")])
        # A run that sees only part of the tree (another pattern) removes nothing else.
        run(["--db", self.db, "-e", "xlsx", self.tree], check_code=0)
        self.assertEqual(self.query("SELECT count(*) FROM files WHERE removed_by IS NOT NULL"), [(1,)])
        shutil.move(kept, gone)
        run(["--db", self.db, self.tree], check_code=0)
        self.assertEqual(self.query("SELECT removed_by, added_by FROM files WHERE path = ?", gone), [(None, 4)])

    def test_changes_name_the_file_the_property_and_both_values(self):
        run(["--db", self.db, self.tree], check_code=0)
        edited = os.path.join(self.tree, "Harbour Freight Budget Q3 2021.xlsx")
        touched = os.path.join(self.tree, "Project Tracker - few properties.xlsx")
        subprocess.run(["/usr/bin/python3", "-c",
                        "import openpyxl, sys; wb = openpyxl.load_workbook(sys.argv[1]);"
                        " wb.properties.creator = 'Nadia Petrova'; wb.save(sys.argv[1])", edited], check=True)
        st = os.stat(touched)
        os.utime(touched, ns=(st.st_atime_ns, st.st_mtime_ns + 5_000_000_000))
        run(["--db", self.db, self.tree], check_code=0)
        self.assertEqual(self.query("SELECT files_read FROM runs WHERE id = 2"), [(2,)])  # both read again
        rows = [json.loads(l) for l in run(["--db", self.db, "--changes"], check_code=0).stdout.splitlines()]
        author = [r for r in rows if r.get("Property") == "Author"]
        self.assertEqual(author, [{"Run": 2, "Change": "changed", "Filename": edited, "Property": "Author",
                                   "Old": "Ingrid Halvorsen", "New": "Nadia Petrova"}])
        self.assertFalse([r for r in rows if r["Filename"] == touched])
        # The same in csv and text; an earlier run by its number.
        csv = run(["--db", self.db, "--changes", "-f", "csv"], check_code=0).stdout.decode()
        self.assertIn(f"2,changed,{edited},Author,Ingrid Halvorsen,Nadia Petrova\r\n", csv)
        text = run(["--db", self.db, "--changes", "2", "-f", "text"], check_code=0).stdout.decode()
        self.assertRegex(text, r"changed +.*Harbour Freight.* +Author +Ingrid Halvorsen +Nadia Petrova")
        first = run(["--db", self.db, "--changes=1"], check_code=0).stdout
        self.assertEqual(len(first.splitlines()), len(os.listdir(self.tree)))  # all added
        p = run(["--db", self.db, "--changes", "9"], check_code=1)
        self.assertIn(b"no run 9", p.stderr)

    def test_a_locked_store_is_a_clear_error_before_reading(self):
        run(["--db", self.db, self.tree], check_code=0)
        holder = sqlite3.connect(self.db, isolation_level=None)
        holder.execute("BEGIN IMMEDIATE")
        try:
            began = time.monotonic()
            p = run(["--db", self.db, "--db-wait", "1", "--rescan", self.tree], check_code=2)
            self.assertLess(time.monotonic() - began, 30)
            self.assertIn(b"held by another writer", p.stderr)
        finally:
            holder.execute("ROLLBACK")
            holder.close()
        self.assertEqual(self.query("SELECT count(*) FROM runs"), [(1,)])

    def test_what_is_not_a_store_is_refused_and_left_as_it_was(self):
        other = os.path.join(self.dir, "other.sqlite")
        with sqlite3.connect(other) as db:
            db.execute("CREATE TABLE accounts (id INTEGER)")
        text = os.path.join(self.dir, "notes.txt")
        with open(text, "w") as f:
            f.write("not a database at all, but long enough to have a header\n" * 10)
        later = os.path.join(self.dir, "later.sqlite")
        run(["--db", later, self.tree], check_code=0)
        db = sqlite3.connect(later)
        db.execute("UPDATE tessarine_store SET value = '99' WHERE name = 'schema_version'")
        db.commit()
        db.close()
        cases = [(other, b"another program"), (text, b"not an SQLite database"), (later, b"later release"),
                 (os.path.join(self.dir, "missing", "x.sqlite"), b"cannot open the store")]
        for target, said in cases:
            with self.subTest(target=os.path.basename(target)):
                before = open(target, "rb").read() if os.path.exists(target) else None
                listing = sorted(os.listdir(self.dir))
                p = run(["--db", target, self.tree], check_code=2)
                self.assertIn(said, p.stderr)
                self.assertEqual(p.stdout, b"")
                if before is not None:
                    self.assertEqual(open(target, "rb").read(), before)
                self.assertEqual(sorted(os.listdir(self.dir)), listing)

    def test_a_full_disk_keeps_the_batches_written_before(self):
        # 600 copies of the tree: several batches. The file size limit stops the store's writes.
        big = c.make_tree(os.path.join(self.dir, "big"), copies=600)
        total = sum(len(fs) for _, _, fs in os.walk(big))
        script = f"trap '' XFSZ; ulimit -f 1536; exec {c.CLI} --db {self.db} --jobs 1 {big}"
        p = subprocess.run(["bash", "-c", script], capture_output=True, timeout=300)
        self.assertEqual(p.returncode, 1, p.stderr)
        self.assertIn(b"cannot write to the store", p.stderr)
        with sqlite3.connect(self.db) as db:
            self.assertEqual(db.execute("PRAGMA integrity_check").fetchall(), [("ok",)])
            stored = db.execute("SELECT count(*) FROM files").fetchone()[0]
        self.assertGreater(stored, 0)
        self.assertLess(stored, total)
        self.assertEqual(stored % 2000, 0)  # whole batches
        # The next run reads only what is missing.
        run(["--db", self.db, big], check_code=0)
        self.assertEqual(self.query("SELECT files_read FROM runs ORDER BY id DESC LIMIT 1"), [(total - stored,)])

    def test_two_shards_at_once_into_one_file(self):
        # The second writer waits for the first one's batch (bounded), and no row is lost or doubled.
        big = c.make_tree(os.path.join(self.dir, "big"), copies=400)
        total = sum(len(fs) for _, _, fs in os.walk(big))
        shards = [subprocess.Popen([c.CLI, "--db", self.db, "--shard", f"{k}/2", big], stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE) for k in (1, 2)]
        for p in shards:
            _, err = p.communicate(timeout=300)
            self.assertEqual(p.returncode, 0, err)
        self.assertEqual(self.query("SELECT count(*), count(DISTINCT path) FROM files"), [(total, total)])
        self.assertEqual(self.query("SELECT sum(files_read), count(*) FROM runs"), [(total, 2)])

    def test_usage(self):
        cases = [(["--rescan", self.tree], b"--rescan needs --db"),
                 (["--from-db"], b"--from-db needs --db"),
                 (["--db", self.db, "--from-db", self.tree], b"no PATH is taken"),
                 (["--db", self.db, "--changes", "-f", "xlsx", "-o", "x.xlsx"], b"jsonl, csv or text"),
                 (["--db", self.db, "--from-db", "--changes"], b"cannot be given together"),
                 (["--db", self.db, "--db-wait", "0", self.tree], b"--db-wait needs")]
        for args, said in cases:
            with self.subTest(args=args):
                p = run(args, check_code=2)
                self.assertIn(said, p.stderr)
        self.assertFalse(os.path.exists(self.db))

    def test_a_password_in_a_url_is_never_said(self):
        socket = os.path.join(self.dir, "no-socket")
        cases = [("postgresql://auditor:Sup3rS3cret@/nowhere?host=" + socket, b"postgresql://auditor:***@"),
                 ("postgres:///nowhere?host=" + socket + "&password=Sup3rS3cret&user=a", b"password=***&user=a")]
        for url, shown in cases:
            with self.subTest(url=url):
                p = run(["--db", url, "--db-wait", "2", "-f", "html", self.tree], check_code=2)
                self.assertIn(b"cannot open the store postgres", p.stderr)
                self.assertIn(shown, p.stderr)
                self.assertNotIn(b"Sup3rS3cret", p.stderr + p.stdout)


if __name__ == "__main__":
    c.CLI, c.SOURCE = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1] + sys.argv[3:], verbosity=2)
