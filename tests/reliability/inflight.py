#!/usr/bin/env python3
"""Memory for objects still arriving, against a running headless station on 127.0.0.1, in both
receive modes, with [RECEIVER] "MaxInFlightMB" 256 and "IdleTimeout" 3:
- four raw peers stall one after another inside images of 192 MiB each, the first after
  180 MiB, the others after 160 MiB; a peer that has reached its stall sends two more bytes every
  half second. In mode 0 the station holds the data sets in memory until the budget is full; the
  later peers then go on into their work files instead of waiting (were they held, they would
  wait as long as the first trickles); capture mode holds nothing. Either way all four reach
  their stall, resident memory stays within the budget plus MARGIN above what it held idle, a
  fifth peer's C-ECHO is answered and another device's small image is stored meanwhile (its
  wait is printed);
- then all four go on: each gets success, and each file holds the data set sent (SHA-256);
- once they have released, resident memory is back within what the allocator may keep free for
  the next image (KEPT, toolkit/lmemory.h) plus MARGIN of what it held idle.

MARGIN (64 MiB) is what the budget does not count: the input buffer of the connection that goes
on (as large as the system's TCP receive buffer, tcp_rmem: 32 MiB on the development machine),
one PDU (1 MiB here) being taken apart on each other connection and the 64 KiB its socket keeps
while held back, the part of a PDU a held-back peer still adds, and the allocator's free blocks
since it last gave them back. The sanitizer build adds its shadow of the memory held (an eighth)
and its 16 MiB quarantine.

Usage: inflight.py --plavex build/plavex [--keep]
"""
import hashlib
import os
import random
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import dicom  # noqa: E402
import station as st  # noqa: E402

MIB = 1 << 20
BUDGET_MB = 256
KEPT = 256 * MIB
MARGIN = (64 + (BUDGET_MB // 8 + 16 if "ASAN_OPTIONS" in os.environ else 0)) * MIB
ROWS, COLUMNS = 12288, 8192  # 16 bits: 192 MiB of pixel data
MAX_PDU = MIB
CONTEXTS = [(1, dicom.CR_STORAGE, [dicom.EXPLICIT_LE]), (3, dicom.VERIFICATION, [dicom.IMPLICIT_LE])]
CHECKS = st.Checks()
expect = CHECKS.expect


class StallingPeer(threading.Thread):
    """Sends one large image as random bytes made on the way, stops after `stall_at` data set
    bytes until `resume` is set (sending two more bytes every half second meanwhile), then sends
    the rest and waits for the answer. `sent` is how far the station has let it come."""

    def __init__(self, port, ae, index, stall_at):
        super().__init__(daemon=True)
        self.uid = "%s.94.%d.%d" % (dicom.UID_ROOT, os.getpid(), index)
        self.head = dicom.image_dataset(self.uid, ROWS, COLUMNS, patient_id="INFLIGHT%d" % index, head_only=True)
        self.size = len(self.head) + ROWS * COLUMNS * 2
        self.stall_at = stall_at
        self.random = random.Random(index)
        self.digest = hashlib.sha256()
        self.resume = threading.Event()
        self.port, self.ae = port, ae
        self.sent, self.status, self.released = 0, None, False

    def _bytes(self, n):
        head = self.head[self.sent:self.sent + n]
        data = head + self.random.randbytes(n - len(head))
        self.digest.update(data)
        return data

    def _send_up_to(self, end):
        piece = self.peer.max_pdu - 12
        while self.sent < end:
            n = min(piece, end - self.sent)
            last = self.sent + n == self.size
            if not self.peer.send(dicom.p_data([(1, 0x02 if last else 0x00, self._bytes(n))])):
                return False
            self.sent += n
        return True

    def run(self):
        self.peer = dicom.RawPeer(self.port)
        accepted = self.peer.associate(CONTEXTS, called=self.ae, max_pdu=MAX_PDU) == 0x02
        self.peer.sock.settimeout(120)  # held back by the station, a send waits that long at most
        if not (accepted and self.peer.send(dicom.p_data([(1, 0x03, dicom.store_rq(self.uid))]))
                and self._send_up_to(self.stall_at)):
            return
        while not self.resume.wait(0.5):
            if not self._send_up_to(self.sent + 2):
                return
        if self._send_up_to(self.size):
            self.status = self.peer.read_status(120)
            self.released = self.peer.release(30)
        self.peer.close()


def settle(peer, limit=60.0):
    """Waits until the peer has stalled, or the station has stopped taking its bytes for 1.5 s."""
    deadline, last, since = time.monotonic() + limit, -1, time.monotonic()
    while time.monotonic() < deadline and peer.is_alive() and peer.sent < peer.stall_at:
        if peer.sent != last:
            last, since = peer.sent, time.monotonic()
        elif time.monotonic() - since > 1.5:
            return
        time.sleep(0.1)


def stored_checksum(s, uid):
    for path in s.files():
        if uid in os.path.basename(path) or (os.path.getsize(path) > 100 * MIB and uid.encode() in
                                             open(path, "rb").read(4096)):
            return dicom.file_checksum(path)
    return None


def four_stalled_peers(plavex, keep, mode):
    sections = {"RECEIVER": {"MaxInFlightMB": BUDGET_MB, "IdleTimeout": 3, "Fsync": 0},
                "CONTROL": {"Receive Type": mode}, "SYSTEM": {"WholeSpineType": 1}}
    with st.Station(plavex, sections=sections, keep=keep) as s:
        expect(s.echo(), "mode %d: C-ECHO before" % mode)
        idle_rss, _ = s.memory()
        peers = [StallingPeer(s.port, s.ae, i, (180 if i == 1 else 160) * MIB) for i in (1, 2, 3, 4)]
        for peer in peers:
            peer.start()
            settle(peer)
        held_since = time.monotonic()
        held = [peer.sent for peer in peers]
        rss, _ = s.memory()
        print("mode %d: idle %d MiB, four peers stalled %d MiB, bytes taken %s MiB"
              % (mode, idle_rss // 1024, rss // 1024, [n // MIB for n in held]))
        expect(rss * 1024 <= idle_rss * 1024 + BUDGET_MB * MIB + MARGIN,
               "mode %d: resident memory within the budget plus the margin" % mode)
        expect(all(n >= p.stall_at for n, p in zip(held, peers)), "mode %d: no peer is held back" % mode)
        kind, echo_peer = "reject", dicom.RawPeer(s.port)
        if echo_peer.associate(CONTEXTS, called=s.ae) == 0x02:
            echo_peer.send(dicom.p_data([(3, 0x03, dicom.echo_rq())]))
            kind = "answered" if echo_peer.read_status() == 0 else "unanswered"
            echo_peer.release()
        echo_peer.close()
        expect(kind == "answered", "mode %d: a fifth peer's C-ECHO is answered meanwhile" % mode)
        small = "%s.94.%d.9" % (dicom.UID_ROOT, os.getpid())
        small_path = os.path.join(s.root, "small.dcm")
        small_checksum = dicom.write_image(small_path, small, rows=512, columns=512, patient_id="INFLIGHT9")
        sent_at = time.monotonic()
        code, _ = st.run([st.tool("storescu"), "-aec", s.ae, "-to", "60", "-ta", "60", "-td", "60", "127.0.0.1",
                          str(s.port), small_path], timeout=90)
        print("mode %d: the small image was stored after %.2f s" % (mode, time.monotonic() - sent_at))
        expect(code == 0 and stored_checksum(s, small) == small_checksum,
               "mode %d: another device's small image is stored meanwhile" % mode)
        time.sleep(max(0.0, held_since + 7 - time.monotonic()))  # over twice the idle time-out
        expect(all(peer.is_alive() for peer in peers), "mode %d: no stalled or held-back peer is timed out" % mode)

        for peer in peers:
            peer.resume.set()
        for peer in peers:
            peer.join(180)
        expect(all(peer.status == 0 and peer.released for peer in peers),
               "mode %d: all four complete when they go on: %s" % (mode, [peer.status for peer in peers]))
        intact = [stored_checksum(s, peer.uid) == peer.digest.hexdigest() for peer in peers]
        expect(all(intact), "mode %d: each stored file holds the data set sent: %s" % (mode, intact))
        end_rss, peak = 0, 0
        for _ in range(50):  # the last peer's close reaches the station a little later
            end_rss, peak = s.memory()
            if end_rss * 1024 <= idle_rss * 1024 + KEPT + MARGIN:
                break
            time.sleep(0.1)
        print("mode %d: after the peers left %d MiB, peak %d MiB" % (mode, end_rss // 1024, peak // 1024))
        expect(end_rss * 1024 <= idle_rss * 1024 + KEPT + MARGIN, "mode %d: memory returns once the peers have left" % mode)


def main():
    args = st.arguments(__doc__)
    began = time.monotonic()
    for mode in (0, 1):
        print("== Receive Type %d" % mode)
        four_stalled_peers(args.plavex, args.keep, mode)
    return st.verdict("inflight", CHECKS.failures, began)


if __name__ == "__main__":
    sys.exit(main())
