#!/usr/bin/env python3
"""How many and how long, against a running headless station on 127.0.0.1:
- raw peers hold associations up to [RECEIVER] "MaxAssociations"; the next request is answered
  with an A-ASSOCIATE-RJ (result 2 transient, source 3, reason 2 local-limit-exceeded), and a
  place freed by a release or a dropped connection is taken again;
- [RECEIVER] "IdleTimeout": a peer that goes silent inside an association (also half-way through
  an object, which is then not filed) gets an A-ABORT; one that trickles a byte every 0.5 s is
  kept, and so is one that DelayTime's pauses keep waiting;
- open files short: the oldest connections that never sent an A-ASSOCIATE-RQ are closed first,
  associated ones never, and the episode is logged once as it begins and once as it ends; a
  flood of 1,500 silent connections with the open-file limit at 1024: a held association's
  C-ECHO is answered throughout, new devices that associate are served, the station does not
  spin (CPU printed and bounded well below one core); with only associated peers accepting
  rests, says so, and goes on once they leave;
- silent connections, and associated ones idle after a message, hold no read buffer (resident
  memory read from /proc, with a generous bound).

Usage: limits.py --plavex build/plavex [--keep]
"""
import os
import resource
import socket
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import dicom  # noqa: E402
import station as st  # noqa: E402

CONTEXTS = [(1, dicom.CR_STORAGE, [dicom.EXPLICIT_LE]), (3, dicom.VERIFICATION, [dicom.IMPLICIT_LE])]
CHECKS = st.Checks()
expect = CHECKS.expect


def answer(s):
    """A new peer's request and what came back: ("accept", peer), ("reject", (result, source,
    reason)) or (None, None)."""
    peer = dicom.RawPeer(s.port)
    peer.send(dicom.associate_rq(CONTEXTS, called=s.ae))
    pdu = peer.read_pdu()
    if pdu and pdu[0] == 0x02:
        return "accept", peer
    peer.close()
    if pdu and pdu[0] == 0x03:
        return "reject", tuple(pdu[1][1:4])
    return None, None


def echo_on(peer):
    peer.send(dicom.p_data([(3, 0x03, dicom.echo_rq())]))
    return peer.read_status() == 0


def max_associations(plavex, keep):
    with st.Station(plavex, sections={"RECEIVER": {"MaxAssociations": 2}}, keep=keep) as s:
        first, second = answer(s), answer(s)
        expect(first[0] == "accept" and second[0] == "accept", "two associations are accepted")
        expect(answer(s) == ("reject", (2, 3, 2)), "the third is rejected: transient, source 3, reason 2")
        expect(echo_on(first[1]) and echo_on(second[1]), "the two held go on being served")
        expect(first[1].release(), "one releases")
        first[1].close()
        third = answer(s)
        expect(third[0] == "accept", "its place is taken again")
        second[1].close()
        deadline = time.monotonic() + 10
        fourth = answer(s)
        while fourth[0] != "accept" and time.monotonic() < deadline:
            time.sleep(0.2)
            fourth = answer(s)
        expect(fourth[0] == "accept", "a dropped connection frees its place")
        expect("MaxAssociations (2) associations are open" in s.output(), "the refusal is on standard error")
        for held in (third, fourth):
            if held[0] == "accept":
                held[1].release()
                held[1].close()


def idle_timeout(plavex, keep):
    with st.Station(plavex, sections={"RECEIVER": {"IdleTimeout": 2}}, keep=keep) as s:
        kind, peer = answer(s)
        began = time.monotonic()
        pdu = peer.read_pdu(30) if kind == "accept" else None
        took = time.monotonic() - began
        expect(pdu is not None and pdu[0] == 0x07 and took >= 1.5, "a silent peer gets an A-ABORT (%.1f s)" % took)

        kind, peer = answer(s)
        uid = dicom.UID_ROOT + ".93.1"
        data = dicom.image_dataset(uid, rows=64, columns=64)
        peer.send_message(1, dicom.store_rq(uid), data, stop_after=len(data) // 2)
        pdu = peer.read_pdu(30)
        expect(pdu is not None and pdu[0] == 0x07, "silent half-way through an object: A-ABORT")
        time.sleep(0.5)
        expect(not [p for p in s.files() if uid in open(p, "rb").read().decode("latin-1")],
               "... and the half object is not filed")

        kind, peer = answer(s)
        request = dicom.p_data([(3, 0x03, dicom.echo_rq())])
        kept = True
        for byte in request[:16]:  # 8 s of one byte every 0.5 s, four times the time-out
            peer.send(bytes([byte]))
            if peer.closed_by_station(0.5):
                kept = False
                break
        peer.send(request[16:])
        expect(kept and peer.read_status() == 0, "a peer trickling a byte every 0.5 s is kept and answered")
        peer.release()

    with st.Station(plavex, sections={"RECEIVER": {"IdleTimeout": 2, "DelayTime": 3000}}, keep=keep) as s:
        kind, peer = answer(s)
        ok = kind == "accept" and all(echo_on(peer) for _ in range(3))
        expect(ok, "DelayTime's 3 s pauses are not the peer's silence")
        if ok:
            peer.release()


def small_connections(plavex, keep):
    # Generous bounds (a quarter of what a connection held when it kept its read buffer): the
    # figures themselves are measured in bench/receive/pressure.py.
    with st.Station(plavex, sections={"RECEIVER": {"MaxAssociations": 250}}, keep=keep) as s:
        expect(s.echo(), "the station answers")
        before = s.memory()[0]
        silent = [socket.create_connection(("127.0.0.1", s.port), timeout=5) for _ in range(1000)]
        associated = []
        for _ in range(200):
            kind, peer = answer(s)
            if kind == "accept" and echo_on(peer):
                associated.append(peer)
        time.sleep(1)
        grown = s.memory()[0] - before
        print("memory: %d silent and %d idle associated connections: %.1f MB more"
              % (len(silent), len(associated), grown / 1024))
        expect(len(associated) == 200, "every association was served")
        expect(grown < 1200 * 64, "a silent or idle connection holds no read buffer")
        for peer in associated:
            peer.release()
            peer.close()
        for k in silent:
            k.close()


def cpu_seconds(pid):
    fields = open("/proc/%d/stat" % pid).read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def with_open_file_limit(plavex, keep, limit, sections=None):
    """A station whose open-file limit is `limit` (its soft and hard one)."""
    def set_limit():
        resource.setrlimit(resource.RLIMIT_NOFILE, (limit, limit))

    s = st.Station(plavex, sections=sections, keep=keep)
    s.preexec = set_limit
    return s


def knocking(port, count, stop):
    """count silent connections, each knocking until it is in (as a flood's do), from 16 threads;
    returns (sockets, threads)."""
    socks = []

    def knock(n):
        while n > 0 and not stop.is_set():
            try:
                socks.append(socket.create_connection(("127.0.0.1", port), timeout=2))
                n -= 1
            except OSError:
                pass

    threads = [threading.Thread(target=knock, args=(count // 16 + (i < count % 16),), daemon=True) for i in range(16)]
    for t in threads:
        t.start()
    return socks, threads


def waits_for(text, s, timeout=15):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline and text not in s.output():
        time.sleep(0.2)
    return text in s.output()


def shedding_order(plavex, keep):
    # The limit leaves room for about fifty connections beside the station's own files.
    with with_open_file_limit(plavex, keep, 128, {"RECEIVER": {"MaxAssociations": 100}}) as s:
        kind, associated = answer(s)
        early = [socket.create_connection(("127.0.0.1", s.port), timeout=5) for _ in range(10)]
        stop = threading.Event()
        socks, threads = knocking(s.port, 150, stop)
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline and len(socks) < 150:
            time.sleep(0.2)
        kind_new, device = answer(s)
        expect(kind_new == "accept" and echo_on(device), "a device that associates amid the silent ones is served")
        expect(all(k.recv(1) == b"" for k in early), "the oldest silent connections were closed")
        expect(kind == "accept" and echo_on(associated), "... while an older associated one is still served")
        stop.set()
        for t in threads:
            t.join(10)
        for k in socks + early:
            k.close()
        expect(waits_for("open files suffice again", s), "the episode's end is logged")
        out = s.output()
        expect(out.count("closing connections that have not asked") == 1 and out.count("suffice again") == 1,
               "the shedding is logged once, as it begins and as it ends")
        expect("accepting paused" not in out, "accepting never rested: the silent ones made room")
        for peer in (associated, device):
            peer.release()
            peer.close()


def flood(plavex, keep):
    with with_open_file_limit(plavex, keep, 1024) as s:
        kind, echo_peer = answer(s)
        stop = threading.Event()
        socks, threads = knocking(s.port, 1500, stop)

        def echo_for(seconds):
            answered, slowest, began = 0, 0.0, time.monotonic()
            while time.monotonic() - began < seconds:
                t = time.monotonic()
                if echo_on(echo_peer):
                    answered += 1
                slowest = max(slowest, time.monotonic() - t)
                time.sleep(0.2)
            return answered, slowest

        answered, slowest = echo_for(5)
        new_devices = [answer(s) for _ in range(3)]
        served = sum(1 for kind_new, peer in new_devices if kind_new == "accept" and echo_on(peer))
        stop.set()
        for t in threads:
            t.join(10)
        # Held connections, nothing knocking: the listener must rest, not spin.
        cpu_before, began = cpu_seconds(s.proc.pid), time.monotonic()
        more, slower = echo_for(3)
        cpu = (cpu_seconds(s.proc.pid) - cpu_before) / (time.monotonic() - began)
        answered, slowest = answered + more, max(slowest, slower)
        print("flood: %d connections, %d C-ECHO, slowest %.2f s, station CPU %.2f while held"
              % (len(socks), answered, slowest, cpu))
        expect(answered > 10 and slowest < 5, "C-ECHO on an open association is answered throughout the flood")
        expect(served == 3, "new devices that associate during the flood are served")
        expect(cpu < 0.5, "the station does not spin while descriptors are short")
        for k in socks:
            k.close()
        for kind_new, peer in new_devices:
            if kind_new == "accept":
                peer.release()
                peer.close()
        echo_peer.release()
        expect(s.echo(), "after the flood a new peer is answered")


def resting(plavex, keep):
    # Associated peers are never closed to make room: with only those, accepting rests.
    with with_open_file_limit(plavex, keep, 64, {"RECEIVER": {"MaxAssociations": 100}}) as s:
        held = []
        for _ in range(40):
            try:
                kind, peer = answer(s)
            except OSError:
                break
            if kind != "accept":
                break
            held.append(peer)
        expect(waits_for("accepting paused", s, 5), "with only associated peers accepting rests, and says so")
        expect(all(echo_on(peer) for peer in held), "... and every associated peer is still served")
        for peer in held:
            peer.release()
            peer.close()
        expect(s.echo(), "once they are gone a new peer is answered")


def main():
    args = st.arguments(__doc__)
    began = time.monotonic()
    print("== MaxAssociations")
    max_associations(args.plavex, args.keep)
    print("== IdleTimeout")
    idle_timeout(args.plavex, args.keep)
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if hard < 3000:
        print("SKIP floods: this process may not open 3000 files")
    else:
        resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
        print("== 1000 silent and 200 idle associated connections")
        small_connections(args.plavex, args.keep)
        print("== silent connections make room, oldest first, at an open-file limit of 128")
        shedding_order(args.plavex, args.keep)
        print("== flood with the open-file limit at 1024")
        flood(args.plavex, args.keep)
        print("== only associated peers at an open-file limit of 64")
        resting(args.plavex, args.keep)
    return st.verdict("limits", CHECKS.failures, began)


if __name__ == "__main__":
    sys.exit(main())
