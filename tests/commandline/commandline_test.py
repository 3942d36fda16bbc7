"""The program's command line as a user and the menu entry meet it: --help, --version, unknown
words, and --home choosing the folder the station keeps its files in. Runs the built executable;
every station it starts is stopped again. Standard library only."""
import os
import socket
import stat
import subprocess
import sys
import tempfile
import time
import unittest

PLAVEX = None


def run(args, env=None, cwd=None, timeout=60):
    proc = subprocess.run([PLAVEX] + args, env=env, cwd=cwd, capture_output=True, text=True, timeout=timeout)
    return proc.returncode, proc.stdout, proc.stderr


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Conventions(unittest.TestCase):
    def test_help_version_and_unknown_words(self):
        # (arguments, exit code, where the text goes, what it must say)
        cases = [
            (["--help"], 0, "out", r"^Usage: plavex \[--home\]\n(?:.|\n)*--post(?:.|\n)*--version"),
            (["--version"], 0, "out", r"^Plavex 1\.1 \(commit \S+\)\n$"),
            (["--bogus"], 2, "err", r"unknown option \"--bogus\"\nUsage: plavex"),
            (["bogus"], 2, "err", r"unknown command \"bogus\"\nUsage: plavex"),
            (["--home", "--bogus"], 2, "err", r"unknown option \"--bogus\""),
            (["--help", "extra"], 0, "out", r"^Usage:"),
            (["--queue"], 0, "out", r"^No send queue at \S+sendqueue\.db: nothing has been queued\.\n$"),
            (["--queue", "extra"], 2, "err", r"--queue takes no arguments"),
        ]
        with tempfile.TemporaryDirectory() as root:
            env = dict(os.environ, XDG_DATA_HOME=os.path.join(root, "data"))
            for args, code, stream, pattern in cases:
                with self.subTest(args=args):
                    rc, out, err = run(args, env=env, cwd=root)
                    self.assertEqual(rc, code, err)
                    self.assertRegex(out if stream == "out" else err, pattern)
                    if code == 2:
                        self.assertEqual(out, "")


class Home(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.root = self.tmp.name

    def tearDown(self):
        self.tmp.cleanup()

    def env(self, **names):
        env = {k: v for k, v in os.environ.items() if k not in ("XDG_DATA_HOME", "DISPLAY", "WAYLAND_DISPLAY")}
        env.update(QT_QPA_PLATFORM="offscreen", HOME=os.path.join(self.root, "user"))
        env.update(names)
        return env

    def test_missing_home_is_made_private_where_the_environment_says(self):
        user = os.path.join(self.root, "user")
        cases = [
            ({"XDG_DATA_HOME": os.path.join(self.root, "x", "data")}, os.path.join(self.root, "x", "data", "plavex")),
            ({}, os.path.join(user, ".local", "share", "plavex")),
            ({"XDG_DATA_HOME": ""}, os.path.join(user, ".local", "share", "plavex")),
            ({"XDG_DATA_HOME": "relative/data"}, os.path.join(user, ".local", "share", "plavex")),
        ]
        for names, home in cases:
            with self.subTest(names=names):
                rc, out, err = run(["--home", "--version"], env=self.env(**names), cwd=self.root)
                self.assertEqual(rc, 0, err)
                self.assertEqual(stat.S_IMODE(os.stat(home).st_mode), 0o700)
                self.assertFalse(os.path.exists(os.path.join(self.root, "relative")))

    def test_a_home_that_cannot_be_made_is_an_error(self):
        blocker = os.path.join(self.root, "file")
        open(blocker, "w").close()
        rc, out, err = run(["--home", "--version"], env=self.env(XDG_DATA_HOME=blocker), cwd=self.root)
        self.assertEqual(rc, 1)
        self.assertIn("cannot use the home folder", err)
        self.assertEqual(out, "")

    def start_station(self, args, cwd, env):
        """The start-up line of a headless station (which is then stopped), or the output so far."""
        runtime = tempfile.mkdtemp(dir=self.root)
        os.chmod(runtime, 0o700)
        env = dict(env, XDG_RUNTIME_DIR=runtime)
        proc = subprocess.Popen([PLAVEX] + args, cwd=cwd, env=env, stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE, text=True)
        try:
            seen = []
            deadline = time.monotonic() + 60
            while time.monotonic() < deadline:
                line = proc.stderr.readline()
                if not line:
                    break
                seen.append(line)
                if line.startswith("plavex: settings "):
                    return line
            return "".join(seen)
        finally:
            proc.terminate()
            try:
                proc.wait(10)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait(10)
            proc.stderr.close()

    def test_station_keeps_its_files_in_the_home_folder_or_the_working_directory(self):
        home = os.path.join(self.root, "data", "plavex")
        work = os.path.join(self.root, "work")
        os.makedirs(home, mode=0o750)
        os.chmod(home, 0o750)
        os.makedirs(work)
        ports = {}
        for folder in (home, work):
            ports[folder] = free_port()
            with open(os.path.join(folder, "ZuderazOzariru.ini"), "w") as f:
                f.write("[RECEIVER]\nLocalIP=127.0.0.1\nLocalPort=%d\n" % ports[folder])
        env = self.env(XDG_DATA_HOME=os.path.join(self.root, "data"))
        for args, folder in ((["--home"], home), ([], work)):
            with self.subTest(args=args):
                line = self.start_station(args, work, env)
                self.assertIn("settings %s/ZuderazOzariru.ini," % folder, line)
                self.assertIn("receive folder %s/dcm/CR_%d," % (folder, ports[folder]), line)
                self.assertIn("log %s/ZuderazOzariruLog.txt" % folder, line)
        # An existing folder keeps the mode its owner gave it.
        self.assertEqual(stat.S_IMODE(os.stat(home).st_mode), 0o750)


if __name__ == "__main__":
    if len(sys.argv) < 3 or sys.argv[1] != "--plavex":
        sys.exit("usage: commandline_test.py --plavex EXECUTABLE [unittest arguments]")
    PLAVEX = os.path.abspath(sys.argv[2])
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:], verbosity=2)
