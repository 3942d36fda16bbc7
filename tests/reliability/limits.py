#!/usr/bin/env python3
"""How many may be open at once, against a running headless station on 127.0.0.1: raw peers hold
associations up to [RECEIVER] "MaxAssociations"; the next request is answered with an
A-ASSOCIATE-RJ (result 2 transient, source 3, reason 2 local-limit-exceeded), and a place freed by
a release or a dropped connection is taken again.

Usage: limits.py --plavex build/plavex [--keep]
"""
import os
import sys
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


def main():
    args = st.arguments(__doc__)
    began = time.monotonic()
    print("== MaxAssociations")
    max_associations(args.plavex, args.keep)
    return st.verdict("limits", CHECKS.failures, began)


if __name__ == "__main__":
    sys.exit(main())
