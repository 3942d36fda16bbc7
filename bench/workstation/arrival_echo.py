#!/usr/bin/env python3
"""How long another device waits for a C-ECHO while a full-spine set arrives: three full-size
plates (2500 x 3000, 16 bits, 15 MB each) sent on one association to a headless station on
127.0.0.1, then released, which announces the set (the inbox's scan, then the examination's load
for display). A second peer sends C-ECHO after C-ECHO throughout; the slowest answer is printed
for each phase. Measures, asserts nothing.

Usage: arrival_echo.py --plavex build/plavex [--runs N]
"""
import argparse
import os
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "reliability"))
import dicom  # noqa: E402
import station as st  # noqa: E402

ROWS, COLUMNS = 3000, 2500
AFTER_RELEASE_S = 4.0  # the scan and the load for display fall within this
CONTEXTS = [(1, dicom.CR_STORAGE, [dicom.EXPLICIT_LE]), (3, dicom.VERIFICATION, [dicom.IMPLICIT_LE])]


class Echoer(threading.Thread):
    """C-ECHO after C-ECHO on one association; keeps (sent at, took) of each."""

    def __init__(self, s):
        super().__init__(daemon=True)
        self.peer = dicom.RawPeer(s.port, timeout=60)
        if self.peer.associate(CONTEXTS, called=s.ae) != 0x02:
            raise RuntimeError("the echo peer was not accepted")
        self.stopping = threading.Event()
        self.samples = []

    def run(self):
        message = 1
        while not self.stopping.is_set():
            began = time.monotonic()
            self.peer.send(dicom.p_data([(3, 0x03, dicom.echo_rq(message))]))
            if self.peer.read_status(60) != 0:
                raise RuntimeError("C-ECHO %d not answered" % message)
            self.samples.append((began, time.monotonic() - began))
            message = message % 60000 + 1
            time.sleep(0.02)

    def finish(self):
        self.stopping.set()
        self.join(60)
        self.peer.release()
        self.peer.close()

    def slowest(self, start, end):
        return max([took for at, took in self.samples if start <= at < end] or [0.0])


def plate(seed):
    head = dicom.image_dataset("%s.77.%d.%d" % (dicom.UID_ROOT, os.getpid(), seed), rows=ROWS, columns=COLUMNS,
                               patient_id="SPINE01", study_uid="%s.77.%d" % (dicom.UID_ROOT, os.getpid()),
                               instance_number=seed + 1, head_only=True)
    row = bytes(((c * 7 + seed * 300) & 0x0FFF).to_bytes(2, "little")[i] for c in range(COLUMNS) for i in (0, 1))
    return head + row * ROWS


def one_run(plavex, run):
    s = st.Station(plavex)
    with s:
        uids = ["%s.77.%d.%d.%d" % (dicom.UID_ROOT, os.getpid(), run, i) for i in range(3)]
        data = [plate(i) for i in range(3)]
        echo = Echoer(s)
        echo.start()
        time.sleep(0.5)
        began = time.monotonic()
        peer = dicom.RawPeer(s.port, timeout=60)
        if peer.associate(CONTEXTS, called=s.ae) != 0x02:
            raise RuntimeError("the sending peer was not accepted")
        for uid, dataset in zip(uids, data):
            peer.send_message(1, dicom.store_rq(uid), dataset)
            status = peer.read_status(60)
            if status != 0:
                raise RuntimeError("C-STORE answered %r" % status)
        released = time.monotonic()
        peer.release()
        peer.close()
        time.sleep(AFTER_RELEASE_S)
        echo.finish()
        return (echo.slowest(began - 0.5, began), echo.slowest(began, released),
                echo.slowest(released, released + AFTER_RELEASE_S), len(echo.samples))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--plavex", required=True)
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    print("slowest C-ECHO answer, ms: idle / while the plates arrive / after the release (scan, load)")
    for run in range(args.runs):
        idle, arriving, after, count = one_run(args.plavex, run)
        print("run %d: %7.1f %7.1f %7.1f   (%d C-ECHO)" % (run + 1, idle * 1e3, arriving * 1e3, after * 1e3, count),
              flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
