"""A headless station for the reliability scripts: its own working folder, settings file, free
port and runtime folder, started from the built executable and always stopped again, plus the
DCMTK tools as bounded child processes. Standard library only; 127.0.0.1 only."""
import argparse
import atexit
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

_children = []


def _stop_all():
    for proc in list(_children):
        stop(proc)


def _on_signal(number, _frame):
    _stop_all()
    sys.exit(128 + number)


atexit.register(_stop_all)
for _sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
    signal.signal(_sig, _on_signal)


def start(args, **options):
    """A child process that the script stops on any exit."""
    proc = subprocess.Popen(args, stdout=options.pop("stdout", subprocess.DEVNULL),
                            stderr=options.pop("stderr", subprocess.DEVNULL), **options)
    _children.append(proc)
    return proc


def stop(proc, grace=5.0):
    if proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(grace)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait(grace)
    if proc in _children:
        _children.remove(proc)


def run(args, timeout=120, **options):
    """Runs a tool to its end (bounded); returns (exit code, output). A tool that outlives the
    time is killed and gives -9."""
    proc = start(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, **options)
    try:
        out, _ = proc.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        proc.kill()
        out, _ = proc.communicate()
    stop(proc)
    return proc.returncode, out.decode(errors="replace")


def arguments(doc, *flags):
    """The scripts' command line: --plavex EXECUTABLE, --keep, and further on/off flags."""
    parser = argparse.ArgumentParser(description=doc, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--plavex", required=True, help="the built station executable")
    parser.add_argument("--keep", action="store_true", help="keep the station's folders")
    for flag, text in flags:
        parser.add_argument(flag, action="store_true", help=text)
    return parser.parse_args()


class Checks:
    """Named checks printed as they pass or fail; the failures kept for the verdict."""

    def __init__(self):
        self.failures = []

    def expect(self, ok, text):
        print("%-64s %s" % (text, "ok" if ok else "FAIL"), flush=True)
        if not ok:
            self.failures.append(text)


def verdict(title, failures, began):
    """The script's last lines and exit code: the count and time, then each failure."""
    print("%s: %d failures, %.1f s" % (title, len(failures), time.monotonic() - began))
    for failure in failures:
        print("FAIL: " + failure)
    return 1 if failures else 0


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def tool(name):
    path = shutil.which(name)
    if not path:
        print("SKIP: %s is not installed" % name)
        sys.exit(77)
    return path


def proc_status(pid):
    """VmRSS and VmHWM of a process in KiB, from /proc."""
    values = {}
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                key, _, rest = line.partition(":")
                if key in ("VmRSS", "VmHWM"):
                    values[key] = int(rest.split()[0])
    except OSError:
        pass
    return values.get("VmRSS", 0), values.get("VmHWM", 0)


def _listening_inodes(port):
    inodes = set()
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        try:
            with open(table) as f:
                rows = f.read().splitlines()[1:]
        except OSError:
            continue
        for row in rows:
            fields = row.split()
            if fields[3] == "0A" and int(fields[1].rsplit(":", 1)[1], 16) == port:
                inodes.add(fields[9])
    return inodes


def listens(pid, port):
    """Whether process pid itself holds a listening socket on port (not some other test)."""
    inodes = _listening_inodes(port)
    try:
        for fd in os.listdir("/proc/%d/fd" % pid):
            try:
                link = os.readlink("/proc/%d/fd/%s" % (pid, fd))
            except OSError:
                continue
            if link.startswith("socket:[") and link[8:-1] in inodes:
                return True
    except OSError:
        pass
    return False


class Station:
    """plavex running headless in a temporary working folder. Settings are the [RECEIVER] keys
    plus whatever `sections` adds ({section: {key: value}}); the file can be rewritten while
    the station runs (the receiving side rereads some keys per object)."""

    def __init__(self, executable, sections=None, save_path=None, keep=False):
        self.executable = os.path.abspath(executable)
        self.root = tempfile.mkdtemp(prefix="plavex-reliability-")
        self.keep = keep
        self.work = os.path.join(self.root, "work")
        self.runtime = os.path.join(self.root, "runtime")
        os.makedirs(self.work)
        os.makedirs(self.runtime, mode=0o700)
        self.port = free_port()
        self.ae = "PLAVEX"
        self.save_path = save_path or os.path.join(self.root, "dcm")
        self.receive_dir = os.path.join(self.save_path, "CR_%d" % self.port)
        self.sections = {"RECEIVER": {"LocalAE": self.ae, "LocalIP": "127.0.0.1", "LocalPort": self.port,
                                      "SavePath": self.save_path, "Modality": "CR"}}
        for name, keys in (sections or {}).items():
            self.sections.setdefault(name, {}).update(keys)
        # With a [TLS] section the station also listens for TLS, on a port of its own.
        self.tls_port = None
        if "TLS" in self.sections:
            self.tls_port = free_port()
            self.sections["TLS"]["Port"] = self.tls_port
        self.proc = None
        self.log = None
        self.preexec = None  # run in the station's process before it starts (limits)
        self.write_settings()

    def write_settings(self, changes=None):
        for name, keys in (changes or {}).items():
            self.sections.setdefault(name, {}).update(keys)
        text = "".join("[%s]\n%s" % (name, "".join("%s=%s\n" % kv for kv in keys.items()))
                       for name, keys in self.sections.items())
        path = os.path.join(self.work, "ZuderazOzariru.ini")
        with open(path + ".new", "w") as f:
            f.write(text)
        os.replace(path + ".new", path)

    def start(self, timeout=30.0, attempts=3):
        """Starts the station and waits until it listens. Another test may take the free port
        between our look and the station's bind: then it starts again on another port."""
        for attempt in range(attempts):
            env = dict(os.environ, QT_QPA_PLATFORM="offscreen", XDG_RUNTIME_DIR=self.runtime)
            if "ASAN_OPTIONS" in env:
                # A sanitizer build keeps freed memory in quarantine (256 MB by default), which
                # would read as growth; a small one still catches use after free.
                env["ASAN_OPTIONS"] += ":quarantine_size_mb=16"
            self.log = open(os.path.join(self.root, "station.log"), "ab")
            self.proc = start([self.executable], cwd=self.work, env=env, stdout=self.log, stderr=subprocess.STDOUT,
                              preexec_fn=self.preexec)
            deadline = time.monotonic() + timeout / attempts
            plain = str(self.sections.get("TLS", {}).get("PlainListener", 1)) != "0"
            while time.monotonic() < deadline and self.proc.poll() is None:
                if (not plain or listens(self.proc.pid, self.port)) and (
                        not self.tls_port or listens(self.proc.pid, self.tls_port)):
                    return self
                time.sleep(0.1)
            self.stop()
            self.port = free_port()
            self.receive_dir = os.path.join(self.save_path, "CR_%d" % self.port)
            self.write_settings({"RECEIVER": {"LocalPort": self.port}})
            if self.tls_port:
                self.tls_port = free_port()
                self.write_settings({"TLS": {"Port": self.tls_port}})
        raise RuntimeError("the station did not listen within %ds:\n%s" % (timeout, self.output()))

    def alive(self):
        return self.proc is not None and self.proc.poll() is None

    def memory(self):
        """(VmRSS, VmHWM) in KiB."""
        return proc_status(self.proc.pid)

    def output(self):
        try:
            with open(os.path.join(self.root, "station.log"), "rb") as f:
                return f.read()[-4000:].decode(errors="replace")
        except OSError:
            return ""

    def echo(self, timeout=30):
        code, out = run([tool("echoscu"), "-aec", self.ae, "-to", "10", "127.0.0.1", str(self.port)], timeout)
        return code == 0

    def files(self, top=None):
        """Every plain file below the receive folder (or `top`), hidden work folders included."""
        found = []
        for folder, _dirs, names in os.walk(top or self.receive_dir):
            found += [os.path.join(folder, n) for n in names]
        return found

    def stop(self):
        if self.proc is not None:
            stop(self.proc)
        if self.log:
            self.log.close()
            self.log = None

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()
        if not self.keep and exc[0] is None:
            shutil.rmtree(self.root, ignore_errors=True)
        elif exc[0] is not None:
            print("station folder kept: %s" % self.root)
