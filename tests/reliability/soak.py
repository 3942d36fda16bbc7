#!/usr/bin/env python3
"""Soak of a running headless station on 127.0.0.1, in the ordinary mode and in capture mode:
associations in a row from storescu (three small images each), several storescu processes at
once, every tenth association ended by the sender half-way (storescu killed, or a raw peer that
aborts or drops the connection inside the second image), and a peer that connects and says
nothing. Then: every image acknowledged with success is on disk with its exact data set bytes,
nothing half-received is filed, no work file is left, the station still answers C-ECHO and its
memory is within a margin of what it was after warm-up. Figures are printed, never asserted.

Usage: soak.py --plavex build/plavex [--long] [--keep]
  short form (ctest): 40 associations in a row and 8 x 10 images at once, per mode
  long form:          500 associations in a row and 8 x 50 images at once, per mode
"""
import os
import random
import re
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import dicom  # noqa: E402
import station as st  # noqa: E402

SUCCESS_LINE = re.compile(r"Received Store Response \(Success\)")
# Memory after the run may exceed memory after warm-up by this much: allocator caches, Qt's
# font and event caches and the loaded set are no leak; a leak per image of a long run is more.
MEMORY_MARGIN_KIB = 64 * 1024


class Ledger:
    """What was sent, and what the sender may rightly expect of the station."""

    def __init__(self):
        self.images = {}        # uid -> dict(checksum, size, state)
        self.associations = 0
        self.aborted = 0
        self.failures = []
        self.serial = 0

    def new_image(self, folder, mode, big=False):
        self.serial += 1
        uid = "%s.%d.%d.%d" % (dicom.UID_ROOT, os.getpid() % 100000, mode, self.serial)
        path = os.path.join(folder, "%d.dcm" % self.serial)
        size = (256, 256) if big else (40, 40)
        digest = dicom.write_image(path, uid, rows=size[0], columns=size[1], seed=self.serial)
        self.images[uid] = {"checksum": digest, "size": os.path.getsize(path), "state": "unsent", "path": path}
        return uid, path

    def mark(self, uid, state):
        self.images[uid]["state"] = state


def storescu_args(station, files, max_pdu=None):
    args = [st.tool("storescu"), "-v", "-aet", "SOAK", "-aec", station.ae, "-to", "20", "-ta", "20", "-td", "60"]
    if max_pdu:
        args += ["--max-pdu", str(max_pdu)]
    return args + ["127.0.0.1", str(station.port)] + files


def record_storescu(ledger, uids, code, out, killed=False):
    """storescu sends the files in order and stops at nothing: the n success lines are the first n."""
    acked = len(SUCCESS_LINE.findall(out))
    for k, uid in enumerate(uids):
        ledger.mark(uid, "acked" if k < acked else ("unknown" if killed else "refused"))
    if not killed and (code != 0 or acked != len(uids)):
        ledger.failures.append("storescu ended %s with %d of %d stored:\n%s" % (code, acked, len(uids), out[-1500:]))


def send_set(station, ledger, folder, mode, count=3):
    pairs = [ledger.new_image(folder, mode) for _ in range(count)]
    code, out = st.run(storescu_args(station, [p for _, p in pairs]), timeout=120)
    ledger.associations += 1
    record_storescu(ledger, [u for u, _ in pairs], code, out)


def send_killed(station, ledger, folder, mode, rng):
    """storescu killed at a random moment of a three-image association of larger images."""
    pairs = [ledger.new_image(folder, mode, big=True) for _ in range(3)]
    proc = st.start(storescu_args(station, [p for _, p in pairs], max_pdu=4096),
                    stdout=st.subprocess.PIPE, stderr=st.subprocess.STDOUT)
    time.sleep(rng.uniform(0.01, 0.15))
    proc.kill()
    out = proc.communicate(timeout=10)[0].decode(errors="replace")
    st.stop(proc)
    ledger.associations += 1
    ledger.aborted += 1
    record_storescu(ledger, [u for u, _ in pairs], None, out, killed=True)


def dataset_of(path):
    with open(path, "rb") as f:
        return dicom.dataset_part(f.read())


def send_raw_abort(station, ledger, folder, mode, how):
    """A raw peer stores one image, then ends the association inside the second one: by A-ABORT
    after half of its data set, or by closing the socket in the middle of a PDU."""
    first = ledger.new_image(folder, mode)
    second = ledger.new_image(folder, mode, big=True)
    peer = dicom.RawPeer(station.port)
    ledger.associations += 1
    ledger.aborted += 1
    try:
        kind = peer.associate([(1, dicom.CR_STORAGE, [dicom.EXPLICIT_LE])], called=station.ae)
        if kind != 0x02 or peer.results.get(1) != 0:
            ledger.failures.append("raw peer: association answered %r, context %r" % (kind, peer.results))
            return
        data = dataset_of(first[1])
        peer.send_message(1, dicom.store_rq(first[0], 1), data)
        status = peer.read_status(30)
        ledger.mark(first[0], "acked" if status == 0 else "refused")
        if status != 0:
            ledger.failures.append("raw peer: first image answered %r" % status)
        data = dataset_of(second[1])
        peer.send_message(1, dicom.store_rq(second[0], 2), data, stop_after=len(data) // 2)
        ledger.mark(second[0], "cut")
        if how == "abort":
            peer.send(dicom.ABORT)
        else:
            peer.send(dicom.p_data([(1, 0x00, data[len(data) // 2:len(data) // 2 + 4000])])[:1000])
    finally:
        peer.close()


def send_parallel(station, ledger, folder, mode, procs, per_proc):
    batches = [[ledger.new_image(folder, mode) for _ in range(per_proc)] for _ in range(procs)]
    running = [(st.start(storescu_args(station, [p for _, p in b]), stdout=st.subprocess.PIPE,
                         stderr=st.subprocess.STDOUT), b) for b in batches]
    for proc, batch in running:
        try:
            out = proc.communicate(timeout=300)[0].decode(errors="replace")
        except st.subprocess.TimeoutExpired:
            proc.kill()
            out = proc.communicate()[0].decode(errors="replace")
        st.stop(proc)
        ledger.associations += 1
        record_storescu(ledger, [u for u, _ in batch], proc.returncode, out)


def check_files(station, ledger):
    """Each file on disk is a whole sent image; each acknowledged image is on disk; nothing cut
    half-way is filed; no work file is left in a hidden folder."""
    by_checksum = {v["checksum"]: uid for uid, v in ledger.images.items()}
    found = {}
    for path in station.files():
        rel = os.path.relpath(path, station.receive_dir)
        if any(part.startswith(".") for part in rel.split(os.sep)):
            ledger.failures.append("work file left behind: %s" % rel)
            continue
        uid = by_checksum.get(dicom.file_checksum(path))
        if uid is None:
            ledger.failures.append("file that is no whole sent image: %s (%d bytes)" % (rel, os.path.getsize(path)))
            continue
        found[uid] = found.get(uid, 0) + 1
    late = 0
    for uid, image in ledger.images.items():
        n = found.get(uid, 0)
        if image["state"] == "acked" and n != 1:
            ledger.failures.append("acknowledged image %s found %d times" % (uid, n))
        elif image["state"] in ("cut", "refused") and n:
            ledger.failures.append("%s image %s is filed" % (image["state"], uid))
        elif image["state"] == "unknown" and n:
            late += 1  # stored whole; its response was lost with the killed sender
    return late


def main():
    args = st.arguments(__doc__, ("--long", "the long form"))
    serial, procs, per_proc = (500, 8, 50) if args.long else (40, 8, 10)
    rng = random.Random(9)

    ledger = Ledger()
    began = time.monotonic()
    with st.Station(args.plavex, keep=args.keep) as station:
        folder = os.path.join(station.root, "send")
        os.makedirs(folder)
        send_set(station, ledger, folder, 0)  # warm-up: the first set also loads into the view
        time.sleep(1.0)
        base_rss, _ = station.memory()
        silent = dicom.RawPeer(station.port)
        silent_since = time.monotonic()
        for mode in (0, 1):
            station.write_settings({"CONTROL": {"Receive Type": mode}})
            for i in range(serial):
                if i % 10 == 9:
                    kind = (i // 10) % 3
                    if kind == 0:
                        send_killed(station, ledger, folder, mode, rng)
                    else:
                        send_raw_abort(station, ledger, folder, mode, "abort" if kind == 1 else "drop")
                else:
                    send_set(station, ledger, folder, mode)
            send_parallel(station, ledger, folder, mode, procs, per_proc)
        # ARTIM ends the silent peer's connection; the rest of the run went on meanwhile.
        silent_closed = silent.closed_by_station(max(1.0, 45.0 - (time.monotonic() - silent_since)))
        silent.close()
        if not silent_closed:
            ledger.failures.append("a peer that said nothing still held its connection after 45 s")
        time.sleep(1.0)
        echo = station.echo()
        if not echo:
            ledger.failures.append("no C-ECHO answer at the end")
        end_rss, peak = station.memory()
        if not station.alive():
            ledger.failures.append("the station is gone:\n" + station.output())
        late = check_files(station, ledger)
        if end_rss > base_rss + MEMORY_MARGIN_KIB:
            ledger.failures.append("memory grew from %d KiB to %d KiB" % (base_rss, end_rss))
        elapsed = time.monotonic() - began
        acked = [v for v in ledger.images.values() if v["state"] == "acked"]
        print("soak (%s form): %d associations (%d ended by the sender half-way), %d images sent, "
              "%d acknowledged and on disk, %d filed whole with their response lost to a killed sender, "
              "%.1f MB acknowledged, %d failures; memory %d KiB after warm-up, %d KiB at the end, peak %d KiB; "
              "%.1f s" % ("long" if args.long else "short", ledger.associations, ledger.aborted,
                          len(ledger.images), len(acked), late, sum(v["size"] for v in acked) / 1e6,
                          len(ledger.failures), base_rss, end_rss, peak, elapsed))
        if ledger.failures:
            station.keep = True
            for failure in ledger.failures[:20]:
                print("FAIL: " + failure)
            print(station.output())
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
