#!/usr/bin/env python3
"""Settings of absurd size: a value, a line and a key of 64 MiB each in the settings file. The
station still starts and listens (how soon is measured by hand, never asserted), uses the
default for the cut SavePath (it names no folder) and keeps the keys after the long line.

Usage: long_settings.py --plavex build/plavex [--keep]
"""
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import station as st  # noqa: E402

HUGE = "x" * (64 << 20)

# (name, the line put first into [RECEIVER]): each is cut, and the [RECEIVER] keys after it read.
CASES = [
    ("long SavePath value", "SavePath=/" + HUGE),
    ("long line without equals", HUGE),
    ("long key", HUGE + "=1"),
]


def main():
    args = st.arguments(__doc__)
    checks = st.Checks()
    began = time.monotonic()
    for name, line in CASES:
        s = st.Station(args.plavex, keep=args.keep)
        path = os.path.join(s.work, "ZuderazOzariru.ini")
        with open(path) as f:
            text = f.read()
        with open(path, "w") as f:
            f.write(text.replace("[RECEIVER]\n", "[RECEIVER]\n" + line + "\n", 1))
        started = time.monotonic()
        try:
            s.start(timeout=60, attempts=1)
        except RuntimeError as e:
            checks.expect(False, "%s: the station listens" % name)
            print(e)
            continue
        print("%s: listening after %.2f s" % (name, time.monotonic() - started))
        try:
            checks.expect(s.echo(), "%s: the station listens and answers C-ECHO" % name)
            out = s.output()
            if "SavePath" in line:
                checks.expect("SavePath" in out and "cannot be used" in out,
                              "%s: the cut SavePath is named and the default used" % name)
            checks.expect(len(max(out.splitlines() or [""], key=len)) < 4096,
                          "%s: no line of its output carries the whole value" % name)
        finally:
            s.__exit__(None, None, None)
    return st.verdict("long settings", checks.failures, began)


if __name__ == "__main__":
    sys.exit(main())
