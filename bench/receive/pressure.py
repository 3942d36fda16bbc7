#!/usr/bin/env python3
"""The station under connection pressure, against a headless station on 127.0.0.1:
- memory: resident memory of the station before and with N silent connections (default 2000),
  and what each costs;
- flood: a new device's association and C-ECHO, timed again and again while 1,500 silent
  connections flood a station whose open-file limit is 1024;
- queries: how long findscu -S (study root) and findscu -W (worklist) wait for their answer.
The machine's load average is printed with the figures: other work on it moves them.

Usage: pressure.py --plavex build/plavex [--connections 2000] [--flood 1500] [--only memory flood queries]
"""
import argparse
import os
import resource
import socket
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "reliability"))
import dicom  # noqa: E402
import limits  # noqa: E402
import station as st  # noqa: E402

CONTEXTS = [(1, dicom.VERIFICATION, [dicom.IMPLICIT_LE])]


def load():
    return "load average %s" % " ".join(open("/proc/loadavg").read().split()[:3])


def silent_connections(port, count):
    socks = []
    for _ in range(count):
        try:
            socks.append(socket.create_connection(("127.0.0.1", port), timeout=2))
        except OSError:
            pass
    return socks


def settle(s, seconds=3.0):
    """The resident memory once it has stopped moving (bounded)."""
    rss = s.memory()[0]
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        time.sleep(0.5)
        now = s.memory()[0]
        if abs(now - rss) < 256:
            return now
        rss = now
    return rss


def memory(plavex, count):
    with st.Station(plavex, sections={"RECEIVER": {"MaxAssociations": count + 10}}) as s:
        s.echo()
        before = settle(s)
        socks = silent_connections(s.port, count)
        time.sleep(1)
        held = settle(s)
        print("memory: %d silent connections: %.1f MB before, %.1f MB with them: %.1f MB together, "
              "%.1f KB each (%s)" % (len(socks), before / 1024, held / 1024, (held - before) / 1024,
                                    (held - before) / max(1, len(socks)), load()))
        for k in socks:
            k.close()


def echo_once(port):
    """Seconds from connect to the C-ECHO answer of a new association, or None."""
    began = time.monotonic()
    try:
        peer = dicom.RawPeer(port, timeout=10)
    except OSError:
        return None
    try:
        if peer.associate(CONTEXTS, called="PLAVEX") != 0x02:
            return None
        peer.send(dicom.p_data([(1, 0x03, dicom.echo_rq())]))
        ok = peer.read_status() == 0
        took = time.monotonic() - began
        peer.release()
        return took if ok else None
    finally:
        peer.close()


def flood(plavex, count):
    with limits.with_open_file_limit(plavex, False, 1024) as s:
        stop = threading.Event()
        socks, flooders = limits.knocking(s.port, count, stop)
        # Until the station holds all it can (bounded).
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline and len(socks) < min(count, 1000):
            time.sleep(0.2)
        times, failed = [], 0
        began = time.monotonic()
        while time.monotonic() - began < 10:
            took = echo_once(s.port)
            if took is None:
                failed += 1
            else:
                times.append(took)
            time.sleep(0.2)
        stop.set()
        for t in flooders:
            t.join(10)
        times.sort()
        median = times[len(times) // 2] if times else float("nan")
        print("flood: %d connections at an open-file limit of 1024: %d C-ECHO answered, %d failed, "
              "median %.3f s, slowest %.3f s (%s)" % (len(socks), len(times), failed, median,
                                                     times[-1] if times else float("nan"), load()))
        for k in socks:
            k.close()


def queries(plavex):
    with st.Station(plavex) as s:
        for flag, name in (("-S", "study root C-FIND"), ("-W", "worklist C-FIND")):
            began = time.monotonic()
            code, out = st.run([st.tool("findscu"), flag, "-aec", s.ae, "-to", "10",
                                "-k", "0008,0052=STUDY" if flag == "-S" else "0010,0010",
                                "127.0.0.1", str(s.port)], timeout=60)
            print("queries: %s answered in %.3f s (exit %d%s) (%s)"
                  % (name, time.monotonic() - began, code,
                     ", no acceptable presentation context" if "No Acceptable Presentation Contexts" in out
                     else "", load()))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--plavex", required=True)
    parser.add_argument("--connections", type=int, default=2000)
    parser.add_argument("--flood", type=int, default=1500)
    parser.add_argument("--only", nargs="*", choices=("memory", "flood", "queries"), help="only these")
    args = parser.parse_args()
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if hard < max(args.connections, args.flood) + 100:
        print("this process may open only %d files" % hard)
        return 1
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    for name, run in (("memory", lambda: memory(args.plavex, args.connections)),
                      ("flood", lambda: flood(args.plavex, args.flood)), ("queries", lambda: queries(args.plavex))):
        if not args.only or name in args.only:
            run()
    return 0


if __name__ == "__main__":
    sys.exit(main())
