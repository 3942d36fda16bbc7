"""The Debian package as a site installs it: packed from the build tree with CPack, checked by
lintian and desktop-file-validate, unpacked with dpkg-deb and its program run. Exit code 77:
a packaging tool is missing."""
import json
import os
import re
import subprocess
import sys
import tempfile
import unittest
import uuid

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "reliability"))
import dicom  # noqa: E402  (their image writer)
from station import tool  # noqa: E402  (their way to find a tool or skip)

BUILD = None


def run(args, timeout=300, **options):
    return subprocess.run(args, capture_output=True, text=True, timeout=timeout, **options)


class Package(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory(prefix="plavex-package-")
        out = os.path.join(cls.tmp.name, "out")
        packed = run([tool("cpack"), "--config", os.path.join(BUILD, "CPackConfig.cmake"), "-B", out])
        if packed.returncode != 0:
            raise AssertionError("cpack failed:\n" + packed.stdout + packed.stderr)
        debs = [name for name in os.listdir(out) if name.endswith(".deb")]
        if len(debs) != 1:
            raise AssertionError("expected one package in %s, found %s" % (out, debs))
        cls.deb = os.path.join(out, debs[0])
        cls.root = os.path.join(cls.tmp.name, "root")
        unpacked = run([tool("dpkg-deb"), "-x", cls.deb, cls.root])
        if unpacked.returncode != 0:
            raise AssertionError(unpacked.stderr)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def field(self, name):
        return run([tool("dpkg-deb"), "-f", self.deb, name]).stdout.strip()

    def test_name_and_contents(self):
        self.assertRegex(os.path.basename(self.deb), r"^plavex_1\.1_[a-z0-9]+\.deb$")
        for path in ("usr/bin/plavex", "usr/share/applications/plavex.desktop", "etc/xdg/autostart/plavex.desktop",
                     "usr/share/man/man1/plavex.1.gz", "usr/share/doc/plavex/copyright",
                     "usr/share/icons/hicolor/48x48/apps/plavex.png", "usr/share/icons/hicolor/128x128/apps/plavex.png",
                     "usr/share/icons/hicolor/256x256/apps/plavex.png"):
            with self.subTest(path=path):
                self.assertTrue(os.path.isfile(os.path.join(self.root, path)))
        # The autostart entry is a configuration file, so a site's choice survives upgrades.
        control = os.path.join(self.tmp.name, "control")
        run([tool("dpkg-deb"), "-e", self.deb, control])
        with open(os.path.join(control, "conffiles")) as f:
            self.assertEqual(f.read().split(), ["/etc/xdg/autostart/plavex.desktop"])

    def test_dependencies_come_from_what_the_program_links(self):
        depends = self.field("Depends")
        for library in ("libqt6widgets6", "libqt6sql6", "libdcmtk", "libopenjp2-7", "libc6", "libqt6sql6-sqlite"):
            with self.subTest(library=library):
                self.assertIn(library, depends)

    def test_lintian_finds_no_error(self):
        checked = run([tool("lintian"), "--fail-on", "error", self.deb])
        tags = [line for line in checked.stdout.splitlines() if line[:2] in ("E:", "W:")]
        self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)
        self.assertFalse([t for t in tags if t.startswith("E:")], "\n".join(tags))
        for warning in tags:
            print(warning)

    def test_menu_and_autostart_entries(self):
        menu = os.path.join(self.root, "usr/share/applications/plavex.desktop")
        autostart = os.path.join(self.root, "etc/xdg/autostart/plavex.desktop")
        for entry in (menu, autostart):
            with self.subTest(entry=entry):
                checked = run([tool("desktop-file-validate"), entry])
                self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)
                self.assertEqual(checked.stdout.strip(), "")
                with open(entry) as f:
                    lines = f.read().splitlines()
                self.assertIn("Exec=plavex --home", lines)
                self.assertIn("Icon=plavex", lines)
        with open(autostart) as f:
            self.assertIn("Hidden=true", f.read().splitlines())

    def test_unpacked_program_runs(self):
        plavex = os.path.join(self.root, "usr/bin/plavex")
        done = run([plavex, "--version"], timeout=60)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertRegex(done.stdout, r"^Plavex 1\.1 \(commit \S+\)\n$")

    def test_unpacked_program_stitches_a_small_set(self):
        plavex = os.path.join(self.root, "usr/bin/plavex")
        work = os.path.join(self.tmp.name, "stitch")
        os.makedirs(work)
        inputs = []
        for n in range(2):
            inputs.append(os.path.join(work, "part%d.dcm" % n))
            dicom.write_image(inputs[-1], "2.25.%d" % uuid.uuid4().int, rows=64, columns=48, seed=n, patient_id="PKG01")
        out = os.path.join(work, "stitched.dcm")
        done = run([plavex, "stitch", "--no-align", "--json", "-o", out] + inputs, timeout=120)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertTrue(json.loads(done.stdout)["written"], done.stdout)
        with open(out, "rb") as f:
            self.assertEqual(f.read()[128:132], b"DICM")

    def test_manual_page_lists_every_command(self):
        page = run([tool("man"), "--warnings", "-l", os.path.join(self.root, "usr/share/man/man1/plavex.1.gz")],
                   env=dict(os.environ, MANWIDTH="200"))
        self.assertEqual(page.returncode, 0, page.stderr)
        self.assertEqual(page.stderr.strip(), "")
        text = re.sub(".\b", "", page.stdout).replace("\u2010", "-")
        for word in ("stitch", "--no-align", "--home", "--post", "--queue", "--help", "--version", "ZuderazOzariru.ini", "sendqueue.db",
                     "Log/YYYYMMDD.log", "Hidden=false"):
            with self.subTest(word=word):
                self.assertIn(word, text)


if __name__ == "__main__":
    if len(sys.argv) < 3 or sys.argv[1] != "--build":
        sys.exit("usage: package_test.py --build BUILD_DIR [unittest arguments]")
    BUILD = os.path.abspath(sys.argv[2])
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:], verbosity=2)
