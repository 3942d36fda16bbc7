#!/usr/bin/env python3
"""Hostile peers replayed as raw bytes against a running headless station on 127.0.0.1, in the
ordinary mode and in capture mode with names made from Patient ID. Each case must end in the
standard's reaction (A-ABORT, A-ASSOCIATE-RJ, a failure status or the close) within its bound;
after the table the station is alive, answers C-ECHO, has written nothing outside its receive
folder (nor anything at all for a refused object) and its memory is within a margin of before.
The slow cases (a silent peer, one byte per second) run alongside the others, so they also show
that one stuck peer does not stop the station serving the next.

Usage: hostile.py --plavex build/plavex [--keep]
"""
import os
import struct
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import dicom  # noqa: E402
import station as st  # noqa: E402

ARTIM_BOUND = 45.0  # the station's ARTIM is 30 s; the bound leaves room for a loaded machine
MEMORY_MARGIN_KIB = 64 * 1024
CR = [(1, dicom.CR_STORAGE, [dicom.EXPLICIT_LE]), (3, dicom.VERIFICATION, [dicom.IMPLICIT_LE])]


def ended(peer, timeout=10.0):
    """The station answered with an A-ABORT (or ended the connection): the standard's reaction."""
    answer = peer.read_pdu(timeout)
    if answer is None or answer[0] == 0x07:
        return True
    return "answered PDU type %d" % answer[0]


def rejected_or_ended(peer, timeout=10.0):
    answer = peer.read_pdu(timeout)
    if answer is None or answer[0] in (0x03, 0x07):
        return True
    return "answered PDU type %d" % answer[0]


def associated(s):
    peer = dicom.RawPeer(s.port)
    kind = peer.associate(CR, called=s.ae)
    if kind != 0x02:
        raise AssertionError("association answered %r" % kind)
    return peer


def contexts(n):
    return [(2 * k + 1, dicom.VERIFICATION if k == 0 else dicom.CR_STORAGE, [dicom.IMPLICIT_LE]) for k in range(n)]


# ---- cases: each returns True or a text saying what went wrong --------------------------------

def garbage(s):
    peer = dicom.RawPeer(s.port)
    peer.send(b"GET / HTTP/1.1\r\nHost: x\r\n\r\n")
    return ended(peer)


def pdu_claiming_4_gib(s):
    peer = dicom.RawPeer(s.port)
    peer.send(b"\x01\x00\xff\xff\xff\xff" + b"\x00" * 64)
    return ended(peer)


def p_data_claiming_4_gib(s):
    peer = associated(s)
    peer.send(b"\x04\x00\xff\xff\xff\xff" + b"\x00" * 64)
    return ended(peer)


def item_past_its_pdu(s):
    rq = bytearray(dicom.associate_rq(CR, called=s.ae))
    at = rq.index(b"\x20\x00", 74)
    rq[at + 2:at + 4] = struct.pack(">H", 0xFFF0)
    peer = dicom.RawPeer(s.port)
    peer.send(bytes(rq))
    return rejected_or_ended(peer)


def no_presentation_context(s):
    peer = dicom.RawPeer(s.port)
    peer.send(dicom.associate_rq([], called=s.ae))
    return rejected_or_ended(peer)


def contexts_128(s):
    """The most a request may carry: all are answered and the station works on the last."""
    peer = dicom.RawPeer(s.port)
    if peer.associate(contexts(128), called=s.ae) != 0x02:
        return "128 contexts not accepted"
    if len(peer.results) != 128 or peer.results.get(255) != 0:
        return "%d context results, context 255: %r" % (len(peer.results), peer.results.get(255))
    uid = dicom.UID_ROOT + ".128.1"
    peer.send_message(255, dicom.store_rq(uid), dicom.image_dataset(uid, syntax=dicom.IMPLICIT_LE))
    status = peer.read_status()
    peer.release()
    return True if status == 0 else "C-STORE on context 255 answered %r" % status


def contexts_129(s):
    peer = dicom.RawPeer(s.port)
    peer.send(dicom.associate_rq(contexts(128) + [(1, dicom.CR_STORAGE, [dicom.IMPLICIT_LE])], called=s.ae))
    return rejected_or_ended(peer)


def ae_title_of_2000_bytes(s):
    peer = dicom.RawPeer(s.port)
    peer.send(dicom.associate_rq(CR, called="A" * 2000))
    return rejected_or_ended(peer)


def p_data_before_association(s):
    peer = dicom.RawPeer(s.port)
    peer.send(dicom.p_data([(3, 0x03, dicom.echo_rq())]))
    return ended(peer)


def wrong_group_length(s):
    peer = associated(s)
    command = bytearray(dicom.echo_rq())
    command[8:12] = struct.pack("<I", 9999)
    peer.send(dicom.p_data([(3, 0x03, bytes(command))]))
    answer = peer.read_pdu()
    if answer is None or answer[0] == 0x07:
        return True
    return "answered PDU type %d" % answer[0]


def close_mid_pdu(s):
    peer = dicom.RawPeer(s.port)
    peer.send(dicom.associate_rq(CR, called=s.ae)[:40])
    peer.close()
    return True


def close_mid_message(s):
    peer = associated(s)
    uid = dicom.UID_ROOT + ".77.1"
    data = dicom.image_dataset(uid, rows=64, columns=64)
    peer.send_message(1, dicom.store_rq(uid), data, stop_after=len(data) // 2)
    peer.close()
    s.refused.append(uid)
    return True


def close_mid_release(s):
    peer = associated(s)
    peer.send(dicom.RELEASE_RQ)
    peer.close()
    return True


def store_refused(s, uid, tag):
    """A C-STORE that must be answered with a failure status and filed nowhere; its data set
    carries its own instance UID, which no file may then hold."""
    inner = "%s.66.%d" % (dicom.UID_ROOT, tag)
    peer = associated(s)
    peer.send_message(1, dicom.store_rq(uid), dicom.image_dataset(inner))
    status = peer.read_status()
    peer.release()
    s.refused.append(inner)
    if status is None or status == 0 or (status & 0xF000) == 0xB000:
        return "instance UID %r answered %r" % (uid, status)
    return True


def uid_leaving_the_folder(s):
    for k, uid in enumerate(("../../x", "1.2.3/4", "..", "1" * 65, "", "1.2.3\\..\\..\\x")):
        result = store_refused(s, uid, k)
        if result is not True:
            return result
    return True


def patient_id_leaving_the_folder(s):
    """In capture mode the name and subfolder come from Patient ID; they must stay inside."""
    for k, pid in enumerate(("../../evil", "..", "/tmp/evil", "a/../../b", "..\\..\\evil", " . ", "x" * 300)):
        uid = "%s.55.%d" % (dicom.UID_ROOT, k)
        peer = associated(s)
        peer.send_message(1, dicom.store_rq(uid), dicom.image_dataset(uid, patient_id=pid))
        status = peer.read_status()
        peer.release()
        if status != 0:
            return "Patient ID %r answered %r" % (pid, status)
    return True


def silent_peer(s):
    peer = dicom.RawPeer(s.port)
    return True if peer.closed_by_station(ARTIM_BOUND) else "still connected after %ds" % ARTIM_BOUND


def slow_loris(s):
    """One byte per second of an A-ASSOCIATE-RQ: ARTIM ends it, however long the trickle."""
    peer = dicom.RawPeer(s.port)
    rq = dicom.associate_rq(CR, called=s.ae)
    began = time.monotonic()
    for byte in rq:
        if not peer.send(bytes([byte])):
            return True
        if peer.closed_by_station(1.0):
            return True
        if time.monotonic() - began > ARTIM_BOUND:
            return "still connected after %ds" % ARTIM_BOUND
    return "the whole request went through at one byte per second"


SLOW = [silent_peer, slow_loris]
CASES = [garbage, pdu_claiming_4_gib, p_data_claiming_4_gib, item_past_its_pdu, no_presentation_context,
         contexts_128, contexts_129, ae_title_of_2000_bytes, p_data_before_association, wrong_group_length,
         close_mid_pdu, close_mid_message, close_mid_release, uid_leaving_the_folder]
CAPTURE_CASES = [patient_id_leaving_the_folder, uid_leaving_the_folder, close_mid_message]


def run_case(s, case, failures):
    try:
        result = case(s)
    except Exception as error:  # a case that breaks is a failure of the station's answer
        result = "%s: %s" % (type(error).__name__, error)
    if result is not True:
        failures.append("%s: %s" % (case.__name__, result))
    print("%-32s %s" % (case.__name__, "ok" if result is True else result), flush=True)


def outside_files(s):
    """Files the station wrote outside its receive folder: its own settings, log and send queue aside."""
    allowed = {os.path.join(s.work, n) for n in ("ZuderazOzariru.ini", "ZuderazOzariruLog.txt")}
    allowed |= {os.path.join(os.path.dirname(s.receive_dir), "sendqueue.db" + x) for x in ("", "-wal", "-shm")}
    found = []
    for folder, _dirs, names in os.walk(s.root):
        for n in names:
            path = os.path.join(folder, n)
            if (path.startswith((s.receive_dir + os.sep, s.runtime + os.sep)) or path in allowed
                    or path == os.path.join(s.root, "station.log")):
                continue
            found.append(path)
    return found


def check(s, failures, base_rss):
    if not s.alive():
        failures.append("the station is gone:\n" + s.output())
        return
    if not s.echo():
        failures.append("no C-ECHO answer after the table")
    stray = outside_files(s)
    if stray:
        failures.append("written outside the receive folder: %s" % stray[:5])
    filed = "\n".join(open(p, "rb").read().hex() for p in s.files() if os.path.isfile(p))
    for uid in s.refused:
        if uid and uid.encode().hex() in filed:
            failures.append("refused object %r is on disk" % uid)
    rss, peak = s.memory()
    print("memory: %d KiB before the table, %d KiB after, peak %d KiB" % (base_rss, rss, peak))
    if rss > base_rss + MEMORY_MARGIN_KIB:
        failures.append("memory grew from %d KiB to %d KiB" % (base_rss, rss))


def table(plavex, keep, sections, cases, failures):
    # The station's own folder sits inside the test's root, so "outside" is measurable: the
    # root's other folders must stay empty.
    s = st.Station(plavex, sections=sections, keep=keep)
    s.refused = []
    with s:
        time.sleep(0.5)
        base_rss, _ = s.memory()
        slow = [threading.Thread(target=run_case, args=(s, c, failures)) for c in SLOW]
        for t in slow:
            t.start()
        for case in cases:
            run_case(s, case, failures)
        for t in slow:
            t.join(ARTIM_BOUND + 15)
        check(s, failures, base_rss)
        if failures:
            s.keep = True
            print(s.output())


def main():
    args = st.arguments(__doc__)
    failures = []
    began = time.monotonic()
    print("== ordinary mode")
    table(args.plavex, args.keep, {}, CASES, failures)
    print("== capture mode, names from Patient ID")
    table(args.plavex, args.keep, {"CONTROL": {"Receive Type": 1}, "NameRule": {"Filename": "16", "ExamID": "1"}},
          CAPTURE_CASES, failures)
    return st.verdict("hostile table", failures, began)


if __name__ == "__main__":
    sys.exit(main())
