#!/usr/bin/env python3
"""The installed program and the Debian package, checked from the outside.

    install_test.py --build B --source S --version V install   make install (prefix /usr/local)
                                                               into B/test-install (DESTDIR)
    ... cli            the installed tessarine-cli reads every installed example
    ... window         the installed tessarine, started offscreen, finds its examples and
                       pointers in share/tessarine and adds the paths it is given to its list
    ... desktop-files  the installed desktop entry, metainfo, icons and man pages
    ... package        make package into B/test-package; the .deb's name, fields and files,
                       and lintian's verdict on it

Each step prints what it checked and exits 1 on the first fault it finds.
"""
import argparse
import gzip
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

PREFIX = "/usr/local"
ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256)
# lintian tags accepted, each with its reason.
LINTIAN_ACCEPTED = {
    # The package is built here and handed out directly, not uploaded to Debian, so its first
    # changelog entry closes no "intent to package" bug.
    "initial-upload-closes-no-bugs",
}
XLSX = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"


class Fault(Exception):
    pass


def expect(condition, message):
    if not condition:
        raise Fault(message)


def run(command, env=None, cwd=None, timeout=120, check=True):
    result = subprocess.run(command, env=env, cwd=cwd, timeout=timeout, capture_output=True, text=True)
    if check and result.returncode != 0:
        raise Fault("%s exited with %d\n%s%s" % (" ".join(command), result.returncode, result.stdout,
                                                  result.stderr))
    return result


class Layout:
    def __init__(self, args):
        self.build = os.path.abspath(args.build)
        self.source = os.path.abspath(args.source)
        self.version = args.version
        self.contact = args.contact
        self.destdir = os.path.join(self.build, "test-install")
        self.root = self.destdir + PREFIX
        self.share = os.path.join(self.root, "share", "tessarine")
        self.samples = os.path.join(self.share, "Samples")

    def bin(self, name):
        return os.path.join(self.root, "bin", name)

    def source_samples(self):
        folder = os.path.join(self.source, "samples")
        return sorted(n for n in os.listdir(folder) if os.path.isfile(os.path.join(folder, n)))


def step_install(lay):
    shutil.rmtree(lay.destdir, ignore_errors=True)
    env = dict(os.environ, DESTDIR=lay.destdir)
    run(["cmake", "--install", lay.build, "--prefix", PREFIX], env=env)
    for name in ("tessarine", "tessarine-cli"):
        expect(os.access(lay.bin(name), os.X_OK), "not installed: bin/" + name)
    expect(sorted(os.listdir(lay.samples)) == lay.source_samples(),
           "installed examples %s, the repository has %s" % (sorted(os.listdir(lay.samples)), lay.source_samples()))
    for name in ("HAND-M.CUR", "drag.ico"):
        expect(os.path.isfile(os.path.join(lay.share, name)), "not installed: share/tessarine/" + name)
    # Nothing lands outside DESTDIR's prefix.
    expect(os.listdir(lay.destdir) == ["usr"] and os.listdir(lay.destdir + "/usr") == ["local"],
           "installed outside the prefix: %s" % os.listdir(lay.destdir))
    print("installed into", lay.root)


def step_cli(lay):
    out = run([lay.bin("tessarine-cli"), "--version"]).stdout
    expect(out == "tessarine-cli %s\n" % lay.version, "tessarine-cli --version printed %r" % out)
    names = sorted(os.listdir(lay.samples))
    paths = [os.path.join(lay.samples, n) for n in names]
    result = run([lay.bin("tessarine-cli")] + paths, check=False)
    expect(result.returncode == 0, "exit status %d\n%s" % (result.returncode, result.stdout))
    records = [json.loads(line) for line in result.stdout.splitlines()]
    expect([r["Filename"] for r in records] == paths, "one record per example, in order")
    for r in records:
        expect("Error" not in r, "%s: %s" % (r["Filename"], r.get("Error")))
        expect(int(r["Sheets"]) >= 1, "%s: Sheets %r" % (r["Filename"], r["Sheets"]))
    print("tessarine-cli read all %d examples" % len(records))


def step_window(lay):
    out = run([lay.bin("tessarine"), "--version"], env=dict(os.environ, QT_QPA_PLATFORM="")).stdout
    expect(out == "tessarine %s\n" % lay.version, "tessarine --version printed %r" % out)
    with tempfile.TemporaryDirectory() as tmp:
        work = os.path.join(tmp, "work")
        os.makedirs(os.path.join(work, "more", "deeper"))
        shutil.copy(os.path.join(lay.samples, sorted(os.listdir(lay.samples))[0]), os.path.join(work, "one.xlsx"))
        for rel in ("more/b.xlsx", "more/deeper/c.xls", "more/~$b.xlsx", "more/notes.txt"):
            open(os.path.join(work, rel), "wb").close()
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen", XDG_CONFIG_HOME=os.path.join(tmp, "config"),
                   TESSARINE_STARTUP_REPORT="1")
        # A relative file, a folder walked for "xl*", a file given after "--".
        result = run([lay.bin("tessarine"), "one.xlsx", "more", "--", os.path.join(work, "more", "notes.txt")],
                     env=env, cwd=work, timeout=60)
        lines = result.stdout.splitlines()
        samples = [line[len("sample: "):] for line in lines if line.startswith("sample: ")]
        entries = [line[len("entry: "):] for line in lines if line.startswith("entry: ")]
        expected_samples = sorted(os.path.join(lay.samples, n) for n in os.listdir(lay.samples))
        expect(sorted(samples) == expected_samples,
               "start-up recorded the examples %s, expected %s" % (samples, expected_samples))
        expect("hand cursor: loaded" in lines, "the hand cursor was not loaded:\n" + result.stdout)
        expect("drag pointer: %s (loaded)" % os.path.join(lay.share, "drag.ico") in lines,
               "the drag pointer is not share/tessarine/drag.ico:\n" + result.stdout)
        want = [os.path.join(work, "one.xlsx"), os.path.join(work, "more", "b.xlsx"),
                os.path.join(work, "more", "deeper", "c.xls"), os.path.join(work, "more", "notes.txt")]
        expect(entries == want, "file list %s, expected %s" % (entries, want))
    print("tessarine found %d examples, its pointers and the %d paths it was given" % (len(samples), len(want)))


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    expect(head[:8] == b"\x89PNG\r\n\x1a\n", path + " is not a PNG")
    return struct.unpack(">II", head[16:24])


def step_desktop_files(lay):
    share = os.path.join(lay.root, "share")
    desktop = os.path.join(share, "applications", "tessarine.desktop")
    metainfo = os.path.join(share, "metainfo", "com.quillmere.tessarine.metainfo.xml")
    run(["desktop-file-validate", desktop])
    run(["appstreamcli", "validate", "--no-net", "--pedantic", metainfo])
    # The installed tree as a whole: the metainfo's launchable desktop entry and icon are there.
    run(["appstreamcli", "validate-tree", "--no-net", lay.root])
    with open(desktop) as f:
        entry = f.read()
    expect("\nExec=tessarine %F\n" in entry and "\nIcon=tessarine\n" in entry, "Exec or Icon")
    with open(metainfo) as f:
        expect('<release version="%s"' % lay.version in f.read(), "the metainfo's release is not " + lay.version)
    expect(os.path.isfile(os.path.join(share, "mime", "packages", "tessarine.xml")), "no MIME package")
    # The desktop's own lookup, with the installed entry as the only application: it offers
    # itself for workbooks but leaves folders to the file manager.
    with tempfile.TemporaryDirectory() as tmp:
        env = dict(os.environ, XDG_DATA_HOME=tmp, XDG_CONFIG_HOME=tmp, XDG_CONFIG_DIRS=tmp, XDG_DATA_DIRS=share)
        env.pop("XDG_CURRENT_DESKTOP", None)
        for mime, wanted in ((XLSX, True), ("inode/directory", False)):
            found = run(["xdg-mime", "query", "default", mime], env=env).stdout.strip()
            expect((found == "tessarine.desktop") == wanted, "xdg-mime's default for %s: %r" % (mime, found))
    for size in ICON_SIZES:
        icon = os.path.join(share, "icons", "hicolor", "%dx%d" % (size, size), "apps", "tessarine.png")
        expect(png_size(icon) == (size, size), "%s is not %d x %d" % (icon, size, size))
    # Man pages: render without warnings, and name every option the program's --help lists.
    for program in ("tessarine", "tessarine-cli"):
        with gzip.open(os.path.join(share, "man", "man1", program + ".1.gz"), "rt") as f:
            page = f.read()
        result = subprocess.run(["groff", "-man", "-ww", "-z"], input=page, capture_output=True, text=True)
        expect(result.returncode == 0 and not result.stderr, program + ".1: " + result.stderr)
        expect("Tessarine %s" % lay.version in page, program + ".1 does not carry the version")
        text = subprocess.run(["groff", "-man", "-Tutf8", "-P-cbou", "-rLL=200n"], input=page, capture_output=True,
                              text=True).stdout
        text = text.replace("\u2010", "-").replace("\u2212", "-")
        usage = run([lay.bin(program), "--help"]).stdout
        options = sorted({w.strip(",") for w in usage.split() if w.startswith("-") and len(w.strip(",")) > 1})
        missing = [o for o in options if o not in text]
        expect(not missing, "%s.1 does not describe %s" % (program, missing))
    print("desktop entry, metainfo, %d icons and 2 man pages are valid" % len(ICON_SIZES))


def step_package(lay):
    out = os.path.join(lay.build, "test-package")
    shutil.rmtree(out, ignore_errors=True)
    run(["cpack", "-G", "DEB", "--config", os.path.join(lay.build, "CPackConfig.cmake"), "-B", out],
        cwd=lay.build, timeout=600)
    arch = run(["dpkg", "--print-architecture"]).stdout.strip()
    # The Debian revision makes the package non-native: its changelog is changelog.Debian.gz.
    version = lay.version + "-1"
    deb = os.path.join(out, "tessarine_%s_%s.deb" % (version, arch))
    expect(os.path.isfile(deb), "no %s among %s" % (deb, os.listdir(out)))
    fields = {}
    key = None
    for line in run(["dpkg-deb", "-f", deb]).stdout.splitlines():
        if line.startswith(" "):
            fields[key] += "\n" + line
        elif ": " in line:
            key, value = line.split(": ", 1)
            fields[key] = value
    expect(fields.get("Package") == "tessarine" and fields.get("Version") == version, str(fields))
    expect(fields.get("Maintainer", "").endswith("<%s>" % lay.contact), "Maintainer: " + fields.get("Maintainer", ""))
    # The description names every format the README says the program reads.
    with open(os.path.join(lay.source, "README.md")) as f:
        readme = f.read()
    formats = readme[readme.index("It reads the files itself"):readme.index("Nothing in a file is executed")]
    named = sorted(set(re.findall(r"\.[a-z]{2,5}\b", formats))) + ["CSV", "SYLK", "DIF"]
    description = fields.get("Description", "")
    unnamed = [n for n in named if not re.search(re.escape(n) + r"\b", description)]
    expect(not unnamed, "the Description does not name %s:\n%s" % (unnamed, description))
    depends = fields.get("Depends", "")
    # Found by dpkg-shlibdeps from the programs' libraries, plus the platform plugin.
    for package in ("libc6", "libqt6widgets6", "libqt6core6", "qt6-qpa-plugins"):
        expect(package in depends, "Depends lacks %s: %s" % (package, depends))
    expect("fonts-noto-cjk" in fields.get("Recommends", ""), "Recommends: " + fields.get("Recommends", ""))
    listing = run(["dpkg-deb", "-c", deb]).stdout
    files = {line.split(None, 5)[5].split(" -> ")[0] for line in listing.splitlines()}
    wanted = ["./usr/bin/tessarine", "./usr/bin/tessarine-cli", "./usr/share/tessarine/HAND-M.CUR",
              "./usr/share/tessarine/drag.ico", "./usr/share/applications/tessarine.desktop",
              "./usr/share/metainfo/com.quillmere.tessarine.metainfo.xml",
              "./usr/share/mime/packages/tessarine.xml",
              "./usr/share/man/man1/tessarine.1.gz", "./usr/share/man/man1/tessarine-cli.1.gz",
              "./usr/share/doc/tessarine/copyright", "./usr/share/doc/tessarine/changelog.Debian.gz"]
    wanted += ["./usr/share/tessarine/Samples/" + n for n in lay.source_samples()]
    wanted += ["./usr/share/icons/hicolor/%dx%d/apps/tessarine.png" % (s, s) for s in ICON_SIZES]
    missing = [w for w in wanted if w not in files]
    expect(not missing, "the package lacks %s" % missing)
    with tempfile.TemporaryDirectory() as tmp:
        run(["dpkg-deb", "-x", deb, tmp])
        with open(os.path.join(tmp, "usr/share/doc/tessarine/copyright")) as f:
            expect("Upstream-Contact: Tessarine developers <%s>" % lay.contact in f.read(), "copyright's contact")
        with gzip.open(os.path.join(tmp, "usr/share/doc/tessarine/changelog.Debian.gz"), "rt") as f:
            expect(f.readline().startswith("tessarine (%s) " % version), "the changelog's first entry")
    # Debian's checks: no error and no warning. Tags that do not apply to this package are
    # named in LINTIAN_ACCEPTED with the reason.
    result = run(["lintian", "--fail-on", "error,warning", "--suppress-tags", ",".join(LINTIAN_ACCEPTED), deb],
                 check=False, timeout=600)
    expect(result.returncode == 0, "lintian:\n" + result.stdout + result.stderr)
    print("%s: %d files, lintian clean, Depends: %s" % (os.path.basename(deb), len(files), depends))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--contact", required=True, help="the support address")
    parser.add_argument("step", choices=["install", "cli", "window", "desktop-files", "package"])
    args = parser.parse_args()
    lay = Layout(args)
    steps = {"install": step_install, "cli": step_cli, "window": step_window,
             "desktop-files": step_desktop_files, "package": step_package}
    try:
        steps[args.step](lay)
    except (Fault, subprocess.TimeoutExpired) as fault:
        print("FAULT:", fault)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
