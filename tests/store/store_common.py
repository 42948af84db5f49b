"""What the results-store tests share: running tessarine-cli, a tree of workbooks, and a
throwaway PostgreSQL cluster run by an unprivileged user, stopped however the test ends."""
import glob
import os
import shutil
import signal
import subprocess
import tempfile

CLI = None      # set by the test scripts from their arguments
SOURCE = None   # the source tree


def run(args, check_code=None, env=None, timeout=120, **kw):
    p = subprocess.run([CLI] + args, capture_output=True, timeout=timeout, env=env, **kw)
    if check_code is not None and p.returncode != check_code:
        raise AssertionError(f"exit {p.returncode} (wanted {check_code}) for {args}:\n{p.stderr.decode()}")
    return p


def make_tree(root, copies=1):
    """The example workbooks and the custom-property fixtures in \p root, \p copies times
    over (hard links, in folders of their own)."""
    sources = sorted(glob.glob(os.path.join(SOURCE, "samples", "*.xls*")))
    sources += sorted(os.path.join(SOURCE, "tests/data/custom", n)
                      for n in ("custom_types.xlsx", "custom_types.xls", "label_info.xlsx"))
    # The copies are hard links to a private copy of each file, never to the source tree's:
    # what a test does to a file (a mode, a time) must not reach the sources.
    private = root + ".sources"
    os.makedirs(private, exist_ok=True)
    for s in sources:
        shutil.copy2(s, os.path.join(private, os.path.basename(s)))
    for c in range(copies):
        folder = os.path.join(root, f"part{c:03d}") if copies > 1 else root
        os.makedirs(folder, exist_ok=True)
        for s in sources:
            target = os.path.join(folder, os.path.basename(s))
            if copies > 1:
                os.link(os.path.join(private, os.path.basename(s)), target)
            else:
                shutil.copy2(s, target)
    return root


def nobody_can_reach(path):
    """Opens \p path and the folders above it to others (the cluster runs as nobody)."""
    while path not in ("/", ""):
        os.chmod(path, os.stat(path).st_mode | 0o005)
        path = os.path.dirname(path)


class PostgresCluster:
    """initdb + pg_ctl as nobody, a Unix socket in a temporary folder, no TCP; stopped (and
    its folder removed) on exit, also when the test fails."""

    def __init__(self):
        bins = sorted(glob.glob("/usr/lib/postgresql/*/bin/pg_ctl"))
        if not bins:
            raise RuntimeError("PostgreSQL is not installed (scripts/install-deps.sh installs it)")
        self.bin = os.path.dirname(bins[-1])
        self.folder = None

    def _as_owner(self, args, **kw):
        if os.geteuid() == 0:
            args = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"] + args
        return subprocess.run(args, capture_output=True, env=dict(os.environ, LC_ALL="C"), **kw)

    def __enter__(self):
        self.folder = tempfile.mkdtemp(prefix="tessarine-pg-")
        nobody_can_reach(self.folder)
        if os.geteuid() == 0:
            os.chown(self.folder, 65534, 65534)
        self.data = os.path.join(self.folder, "data")
        self.socket = self.folder
        p = self._as_owner([f"{self.bin}/initdb", "-D", self.data, "-A", "trust", "-U", "postgres", "-E", "UTF8",
                            "--no-sync"])
        if p.returncode != 0:
            raise RuntimeError("initdb failed: " + p.stderr.decode())
        self.start()
        return self

    def start(self):
        p = self._as_owner([f"{self.bin}/pg_ctl", "-D", self.data, "-l", os.path.join(self.folder, "log"), "-w",
                            "-o", f"-k {self.socket} -c listen_addresses='' -c fsync=off", "start"])
        if p.returncode != 0:
            raise RuntimeError("pg_ctl start failed: " + p.stderr.decode() + p.stdout.decode())

    def stop(self, mode="fast"):
        self._as_owner([f"{self.bin}/pg_ctl", "-D", self.data, "-m", mode, "-w", "stop"])

    def __exit__(self, *exc):
        self.stop("immediate")
        shutil.rmtree(self.folder, ignore_errors=True)

    def url(self, database="postgres", password=None):
        user = "postgres" + (f":{password}" if password else "")
        return f"postgresql://{user}@/{database}?host={self.socket}"

    def create_database(self, name):
        self.sql("postgres", f"CREATE DATABASE {name}")
        return self.url(name)

    def sql(self, database, statement):
        p = subprocess.run([f"{self.bin}/psql", "-X", "-q", "-A", "-t", "-v", "ON_ERROR_STOP=1", "-h", self.socket,
                            "-U", "postgres", "-d", database, "-c", statement], capture_output=True)
        if p.returncode != 0:
            raise AssertionError(p.stderr.decode())
        return p.stdout.decode()
