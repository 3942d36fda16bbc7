#!/usr/bin/env python3
"""Oversized values in every element that names, edits or files an object, against a running
headless station on 127.0.0.1: values of 1, 4 and 16 MiB made of characters a name may not hold.
For each, the sending peer must get its answer (any status, or an A-ABORT), and meanwhile another
peer's C-ECHO, sent again and again on its own association, must be answered within a bound
every time: per-object work that is not linear in the value's length would stall the event loop
that serves every device. Capture mode names the file from every naming field and edits three
elements; the ordinary mode files by instance UID.

Usage: sizes.py --plavex build/plavex [--keep]
"""
import os
import struct
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import dicom  # noqa: E402
import station as st  # noqa: E402

MIB = 1 << 20
SIZES = (1 * MIB, 4 * MIB, 16 * MIB)
# A C-ECHO must come back within 1 s. The objects are filed off the event loop, so the sanitizer
# build, slow as it is, keeps the same bound. Quadratic cleaning of 4 MiB took over a minute.
ECHO_BOUND = 1.0
ANSWER_BOUND = 120.0
HOSTILE = b"../;^*?<>|:"  # characters the name cleaning removes or replaces (no "\\": one value)

# (tag, what it feeds); values go out in implicit VR, whose lengths take any size.
NAMING = [
    ((0x0008, 0x1030), "ExtraField"), ((0x0010, 0x0020), "PatientID"), ((0x0008, 0x0020), "StudyDate"),
    ((0x0008, 0x0030), "StudyTime"), ((0x0020, 0x0011), "SeriesNumber"), ((0x0020, 0x0013), "ImageNumber"),
    ((0x0008, 0x0060), "Modality"), ((0x0020, 0x3402), "ModifiedImageID"), ((0x0020, 0x000D), "StudyInstanceUID"),
    ((0x0008, 0x0050), "AccessionNumber"),
]
EDITED = [((0x0008, 0x0070), "Manufacture"), ((0x0028, 0x0004), "Photometric"), ((0x0018, 0x0015), "Extra")]
FILED = [((0x0008, 0x0018), "SOP Instance UID")]

CAPTURE = {
    "CONTROL": {"Receive Type": 1, "Remove SR": 1},
    "TAG": {"ExtraField": "0x00081030"},
    "NameRule": {"Filename": "0123456789", "ExamID": "12"},
    "Manufacture": {"group": "0008", "item": "0070", "TagValue": "EDITED"},
    "Photometric": {"group": "0028", "item": "0004", "TagValue": "MONOCHROME2"},
    "Extra": {"group": "0018", "item": "0015", "TagValue": "SPINE"},
}
CONTEXTS = [(1, dicom.CR_STORAGE, [dicom.IMPLICIT_LE]), (3, dicom.VERIFICATION, [dicom.IMPLICIT_LE])]


def dataset(uid, tag, size):
    """A small implicit VR image with one element of `size` bytes of hostile characters."""
    value = (HOSTILE * (size // len(HOSTILE) + 1))[:size]
    elements = {
        (0x0008, 0x0016): dicom.CR_STORAGE.encode() + b"\0", (0x0008, 0x0018): uid.encode(),
        (0x0008, 0x0060): b"CR", (0x0010, 0x0020): b"BIG01 ", (0x0028, 0x0002): struct.pack("<H", 1),
        (0x0028, 0x0004): b"MONOCHROME2 ", (0x0028, 0x0010): struct.pack("<H", 8),
        (0x0028, 0x0011): struct.pack("<H", 8), (0x0028, 0x0100): struct.pack("<H", 16),
        (0x0028, 0x0101): struct.pack("<H", 12), (0x0028, 0x0102): struct.pack("<H", 11),
        (0x0028, 0x0103): struct.pack("<H", 0), (0x7FE0, 0x0010): bytes(128),
    }
    elements[tag] = value
    out = b""
    for (group, elem), v in sorted(elements.items()):
        if len(v) % 2:
            v += b"\0" if (group, elem) in ((0x0008, 0x0016), (0x0008, 0x0018)) else b" "
        out += struct.pack("<HHI", group, elem, len(v)) + v
    return out


class Echoer(threading.Thread):
    """C-ECHO after C-ECHO on one association until stopped; keeps the slowest answer."""

    def __init__(self, s):
        super().__init__(daemon=True)
        self.peer = dicom.RawPeer(s.port)
        if self.peer.associate(CONTEXTS, called=s.ae) != 0x02:
            raise AssertionError("the echo peer was not accepted")
        self.stopping = threading.Event()
        self.slowest = 0.0
        self.failed = None
        self.count = 0

    def run(self):
        message = 1
        while not self.stopping.is_set() and self.failed is None:
            began = time.monotonic()
            self.peer.send(dicom.p_data([(3, 0x03, dicom.echo_rq(message))]))
            status = self.peer.read_status(ANSWER_BOUND)
            took = time.monotonic() - began
            if status != 0:
                self.failed = "C-ECHO %d answered %r" % (message, status)
            self.slowest = max(self.slowest, took)
            self.count += 1
            message = message % 60000 + 1
            time.sleep(0.05)

    def finish(self):
        self.stopping.set()
        self.join(ANSWER_BOUND)
        self.peer.release()
        self.peer.close()


def store(s, uid, data, command_uid=None):
    """Sends one C-STORE; returns its status, or None for an A-ABORT or close."""
    peer = dicom.RawPeer(s.port, timeout=ANSWER_BOUND)
    if peer.associate(CONTEXTS, called=s.ae) != 0x02:
        return "not associated"
    peer.send_message(1, dicom.store_rq(command_uid or uid), data)
    status = peer.read_status(ANSWER_BOUND)
    if status is not None:
        peer.release()
    peer.close()
    return status


def run_case(s, name, send, failures):
    echo = Echoer(s)
    echo.start()
    began = time.monotonic()
    try:
        status = send()
    except Exception as error:  # a case that breaks is a failure of the station's answer
        status = "%s: %s" % (type(error).__name__, error)
    took = time.monotonic() - began
    echo.finish()
    line = "%-42s answer %-8r in %5.1f s; %3d C-ECHO, slowest %.2f s" % (name, status, took, echo.count, echo.slowest)
    print(line, flush=True)
    if isinstance(status, str):
        failures.append("%s: %s" % (name, status))
    if echo.failed or echo.slowest > ECHO_BOUND:
        failures.append("%s: C-ECHO stalled (%s)" % (name, echo.failed or "%.2f s" % echo.slowest))
    if not s.alive():
        failures.append("%s: the station is gone" % name)


def table(plavex, keep, sections, fields, failures, command_uid=False):
    s = st.Station(plavex, sections=sections, keep=keep)
    with s:
        serial = 0
        for size in SIZES:
            for tag, what in fields:
                serial += 1
                uid = "%s.88.%d" % (dicom.UID_ROOT, serial)
                name = "%s (%04X,%04X) %d MiB" % (what, tag[0], tag[1], size // MIB)
                run_case(s, name, lambda: store(s, uid, dataset(uid, tag, size)), failures)
            if command_uid:
                serial += 1
                uid = "%s.88.%d" % (dicom.UID_ROOT, serial)
                big = (b"1." * (size // 2)).decode()
                run_case(s, "command's instance UID %d MiB" % (size // MIB),
                         lambda: store(s, uid, dataset(uid, (0x0008, 0x0018), 8), command_uid=big), failures)
        if failures:
            s.keep = True
            print(s.output())


def main():
    args = st.arguments(__doc__)
    failures = []
    began = time.monotonic()
    print("== capture mode: every naming field and edited element")
    table(args.plavex, args.keep, CAPTURE, NAMING + EDITED + FILED, failures)
    print("== ordinary mode: the instance UID that names the file")
    table(args.plavex, args.keep, {}, FILED + [((0x0010, 0x0020), "PatientID")], failures, command_uid=True)
    return st.verdict("size table", failures, began)


if __name__ == "__main__":
    sys.exit(main())
