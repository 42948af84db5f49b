"""tessarine-cli --db with PostgreSQL, through a real server: a throwaway cluster run by an
unprivileged user on a Unix socket, no TCP, stopped at the end.

    store_postgres_test.py CLI SOURCE_DIR
"""
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

import store_common as c
from store_common import run


class PostgresStoreTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="tessarine-pgstore-")
        # 400 copies of the tree: 4,400 files, several batches of 2,000.
        cls.tree = c.make_tree(os.path.join(cls.dir, "tree"), copies=400)
        cls.total = sum(len(fs) for _, _, fs in os.walk(cls.tree))
        cls.cluster = c.PostgresCluster().__enter__()
        # What one uninterrupted run into SQLite stores: the rows every other store must hold.
        reference = os.path.join(cls.dir, "reference.sqlite")
        run(["--db", reference, "-p", "all,custom,label", cls.tree], check_code=0)
        cls.expected = cls.rows(reference)

    @classmethod
    def tearDownClass(cls):
        cls.cluster.__exit__(None, None, None)
        shutil.rmtree(cls.dir, ignore_errors=True)

    @staticmethod
    def rows(target):
        out = run(["--db", target, "--from-db", "-f", "jsonl", "-p", "all,custom,label"], check_code=0).stdout
        return sorted(out.splitlines())

    def stored(self, database):
        """Files stored so far; 0 before the run has made its tables."""
        try:
            return int(self.cluster.sql(database, "SELECT count(*) FROM files").strip())
        except AssertionError:
            return 0

    def test_two_shards_at_once_store_every_file_once(self):
        url = self.cluster.create_database("shards")
        shards = [subprocess.Popen([c.CLI, "--db", url, "-p", "all,custom,label", "--shard", f"{k}/2", self.tree],
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE) for k in (1, 2)]
        for p in shards:
            _, err = p.communicate(timeout=300)
            self.assertEqual(p.returncode, 0, err)
        self.assertEqual(self.cluster.sql("shards", "SELECT count(*), count(DISTINCT path) FROM files").strip(),
                         f"{self.total}|{self.total}")
        self.assertEqual(self.cluster.sql("shards", "SELECT sum(files_read) FROM runs").strip(), str(self.total))
        self.assertEqual(self.rows(url), self.expected)
        # Both shards again: nothing read, nothing doubled.
        for k in (1, 2):
            run(["--db", url, "-p", "all,custom,label", "--shard", f"{k}/2", self.tree], check_code=0)
        self.assertEqual(self.cluster.sql("shards", "SELECT sum(files_read), sum(files_unchanged) FROM runs"
                                                    " WHERE id > 2").strip(), f"0|{self.total}")

    def test_a_run_killed_mid_batch_then_run_again_stores_the_same_rows(self):
        url = self.cluster.create_database("killed")
        p = subprocess.Popen([c.CLI, "--db", url, "--jobs", "1", "-p", "all,custom,label", self.tree],
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            deadline = time.monotonic() + 120
            # Killed once its first batch is in, while the next ones are being read.
            while time.monotonic() < deadline and p.poll() is None:
                if self.stored("killed") > 0:
                    break
                time.sleep(0.01)
            p.send_signal(signal.SIGKILL)
        finally:
            p.wait()
        self.assertEqual(p.returncode, -signal.SIGKILL)
        stored = int(self.cluster.sql("killed", "SELECT count(*) FROM files").strip())
        self.assertGreater(stored, 0)
        self.assertLess(stored, self.total)
        run(["--db", url, "-p", "all,custom,label", self.tree], check_code=0)
        self.assertEqual(self.rows(url), self.expected)
        self.assertEqual(self.cluster.sql("killed", "SELECT files_read, files_unchanged FROM runs WHERE id = 2").strip(),
                         f"{self.total - stored}|{stored}")

    def test_changes_after_an_author_is_edited(self):
        folder = os.path.join(self.dir, "small")
        c.make_tree(folder)
        url = self.cluster.create_database("changes")
        run(["--db", url, folder], check_code=0)
        edited = os.path.join(folder, "Harbour Freight Budget Q3 2021.xlsx")
        touched = os.path.join(folder, "Project Tracker - few properties.xlsx")
        subprocess.run(["/usr/bin/python3", "-c",
                        "import openpyxl, sys; wb = openpyxl.load_workbook(sys.argv[1]);"
                        " wb.properties.creator = 'Nadia Petrova'; wb.save(sys.argv[1])", edited], check=True)
        st = os.stat(touched)
        os.utime(touched, ns=(st.st_atime_ns, st.st_mtime_ns + 5_000_000_000))
        run(["--db", url, folder], check_code=0)
        rows = [json.loads(l) for l in run(["--db", url, "--changes"], check_code=0).stdout.splitlines()]
        self.assertIn({"Run": 2, "Change": "changed", "Filename": edited, "Property": "Author",
                       "Old": "Ingrid Halvorsen", "New": "Nadia Petrova"}, rows)
        self.assertFalse([r for r in rows if r["Filename"] == touched])

    def test_a_lost_connection_keeps_the_batches_written_before(self):
        url = self.cluster.create_database("lost")
        p = subprocess.Popen([c.CLI, "--db", url, "--jobs", "1", self.tree],
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        try:
            deadline = time.monotonic() + 120
            while time.monotonic() < deadline and p.poll() is None:
                if self.stored("lost") > 0:
                    break
                time.sleep(0.01)
            self.cluster.stop("immediate")
            _, err = p.communicate(timeout=120)
        finally:
            self.cluster.start()
        if p.returncode == 0:
            self.skipTest("the run ended before the server stopped")
        self.assertEqual(p.returncode, 1, err)
        self.assertIn(b"cannot write to the store", err)
        stored = int(self.cluster.sql("lost", "SELECT count(*) FROM files").strip())
        self.assertEqual(stored % 2000, 0)
        self.assertGreater(stored, 0)

    def test_the_client_library_is_loaded_only_for_a_postgres_store(self):
        def loads_libpq(args):
            env = dict(os.environ, LD_DEBUG="files")
            err = run(args, check_code=0, env=env).stderr.decode(errors="replace")
            return "libpq.so" in err
        sample = os.path.join(self.tree, sorted(os.listdir(self.tree))[0])
        self.assertFalse(loads_libpq(["-q", "-p", "all", sample]))
        self.assertFalse(loads_libpq(["-q", "--db", os.path.join(self.dir, "plain.sqlite"), sample]))
        self.assertTrue(loads_libpq(["-q", "--db", self.cluster.create_database("loaded"), sample]))

    def test_a_path_that_is_not_utf8_is_stored_with_replacements(self):
        # PostgreSQL refuses ill-formed UTF-8 in a text: the byte 0xFF stands as U+FFFD.
        folder = os.path.join(self.dir, "not_utf8").encode()
        os.makedirs(folder, exist_ok=True)
        sample = next(os.path.join(d, f) for d, _, fs in os.walk(self.tree) for f in fs if f.endswith(".xlsx"))
        shutil.copy(sample, os.path.join(folder, b"book\xff.xlsx"))
        url = self.cluster.create_database("not_utf8")
        run(["--db", url, folder], check_code=0)
        self.assertEqual(self.cluster.sql("not_utf8", "SELECT count(*) FROM files WHERE path LIKE "
                                                      "'%book\uFFFD.xlsx'").strip(), "1")

    def test_the_password_of_the_url_is_never_said(self):
        # The server trusts the socket, so the password is not needed; a database that does not
        # exist makes libpq's own message.
        url = self.cluster.url("no_such_database", password="Sup3rS3cret")
        p = run(["--db", url, self.tree], check_code=2)
        self.assertIn(b"postgresql://postgres:***@", p.stderr)
        self.assertNotIn(b"Sup3rS3cret", p.stderr + p.stdout)
        good = self.cluster.create_database("masked")
        url = good.replace("postgres@", "postgres:Sup3rS3cret@")
        run(["--db", url, os.path.join(self.tree, "part000")], check_code=0)
        self.assertNotIn("Sup3rS3cret", self.cluster.sql("masked", "SELECT arguments FROM runs"))


if __name__ == "__main__":
    c.CLI, c.SOURCE = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1] + sys.argv[3:], verbosity=2)
