#!/usr/bin/env python3
"""Who may send, against a running headless station on 127.0.0.1: [RECEIVER] "AllowedCallingAE"
with DCMTK's echoscu and storescu and a raw peer that reads the reject's exact codes, and
[RECEIVER] "AllowedPeers" with lists that leave 127.0.0.1 out (the connection is closed before
any PDU is answered) and that take it in. Every refusal must be on the station's standard error.

Usage: access.py --plavex build/plavex [--keep]
"""
import os
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import dicom  # noqa: E402
import station as st  # noqa: E402

CONTEXTS = [(1, dicom.CR_STORAGE, [dicom.EXPLICIT_LE]), (3, dicom.VERIFICATION, [dicom.IMPLICIT_LE])]


CHECKS = st.Checks()
expect = CHECKS.expect


def echo(s, calling):
    code, out = st.run([st.tool("echoscu"), "-aet", calling, "-aec", s.ae, "-to", "10", "127.0.0.1", str(s.port)], 60)
    return code == 0, out


def reject_codes(s, calling):
    """(result, source, reason) of the station's A-ASSOCIATE-RJ, or what came instead."""
    peer = dicom.RawPeer(s.port)
    peer.send(dicom.associate_rq(CONTEXTS, called=s.ae, calling=calling))
    answer = peer.read_pdu()
    peer.close()
    if answer is None or answer[0] != 0x03:
        return answer and answer[0]
    return tuple(answer[1][1:4])


def calling_ae(plavex, keep):
    sections = {"RECEIVER": {"AllowedCallingAE": "CR_ROOM1, CR_ROOM2"}}
    with st.Station(plavex, sections=sections, keep=keep) as s, tempfile.TemporaryDirectory() as tmp:
        ok, out = echo(s, "CR_ROOM2")
        expect(ok, "echoscu as a listed calling AE is answered")
        ok, out = echo(s, "INTRUDER")
        expect(not ok and "Calling AE Title Not Recognized" in out, "echoscu as another calling AE is rejected")
        expect(reject_codes(s, "INTRUDER") == (1, 1, 3), "the reject is result 1, source 1, reason 3")
        expect(reject_codes(s, "cr_room1") == (1, 1, 3), "titles compare exactly")

        path = os.path.join(tmp, "1.dcm")
        dicom.write_image(path, dicom.UID_ROOT + ".91.1")
        code, out = st.run([st.tool("storescu"), "-aet", "INTRUDER", "-aec", s.ae, "127.0.0.1", str(s.port), path])
        expect(code != 0 and not s.files(), "storescu as another calling AE stores nothing")
        code, out = st.run([st.tool("storescu"), "-aet", "CR_ROOM1", "-aec", s.ae, "127.0.0.1", str(s.port), path])
        expect(code == 0 and len(s.files()) == 1, "storescu as a listed calling AE stores")
        expect('calling AE title "INTRUDER" is not in [RECEIVER] AllowedCallingAE' in s.output(),
               "the refusal is on the station's standard error")


def allowed_peers(plavex, keep):
    with st.Station(plavex, sections={"RECEIVER": {"AllowedPeers": "10.0.0.0/8, 192.168.1.7"}}, keep=keep) as s:
        peer = dicom.RawPeer(s.port)
        peer.send(dicom.associate_rq(CONTEXTS, called=s.ae))
        expect(peer.read_pdu() is None, "a peer outside the list gets no PDU, only the close")
        peer.close()
        ok, _ = echo(s, "ANY")
        expect(not ok, "echoscu from outside the list is not answered")
        expect("refused 127.0.0.1: the address is not in [RECEIVER] AllowedPeers" in s.output(),
               "the refusal is on the station's standard error")
        expect(s.alive(), "the station runs on")

    with st.Station(plavex, sections={"RECEIVER": {"AllowedPeers": "10.0.0.0/8, 127.0.0.0/8, bad-entry"}},
                    keep=keep) as s:
        ok, _ = echo(s, "ANY")
        expect(ok, "echoscu from a listed range is answered")
        expect('AllowedPeers entry "bad-entry" is not an IPv4 address or range' in s.output(),
               "a bad entry is named at start-up")


def main():
    args = st.arguments(__doc__)
    began = time.monotonic()
    print("== AllowedCallingAE")
    calling_ae(args.plavex, args.keep)
    print("== AllowedPeers")
    allowed_peers(args.plavex, args.keep)
    return st.verdict("access", CHECKS.failures, began)


if __name__ == "__main__":
    sys.exit(main())
