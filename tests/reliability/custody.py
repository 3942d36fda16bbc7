"""Storage Commitment with real archives, the whole station running headless: a saved image
waits in the outbox, the station sends it at start-up and asks for commitment.

- Orthanc commits: the job is "committed" and the outbox entry goes to retention;
- Orthanc reports a failure (the instance deleted through its REST API before it looks): the
  reason is named, the image is sent again, and then committed;
- the station stopped and started again while Orthanc has yet to report: the report, on a new
  association to the new station, is still matched, and the entry goes to retention;
- an archive that never reports (Orthanc that cannot reach the station): after CommitTimeout the
  attempt has failed, the image is sent again, the outbox entry stays;
- DCMTK storescp refuses the commitment context: "STORESCP does not commit", the entry stays;
- a send queue overwritten by garbage while the station was stopped is named with SQLite's
  reason on standard error and by `plavex --queue`, kept aside, and rebuilt from the outbox.
Standard library only, plus DCMTK and Orthanc; 127.0.0.1 only."""
import json
import os
import time
import urllib.request

import crash
import dicom
import station as st

COMMIT_TIMEOUT_MS = 3000
LIMIT_S = 60


def rest(http_port, method, path, body=None):
    request = urllib.request.Request("http://127.0.0.1:%d%s" % (http_port, path), data=body, method=method)
    with urllib.request.urlopen(request, timeout=20) as r:
        text = r.read()
    return json.loads(text) if text else None


def orthanc_instance(http_port, uid):
    """Orthanc's id of the instance, None when it does not have it."""
    found = rest(http_port, "POST", "/tools/lookup", uid.encode())
    return next((f["ID"] for f in found if f["Type"] == "Instance"), None)


def new_station(plavex, archive_ae, archive_port, commit_timeout=COMMIT_TIMEOUT_MS, commits=1):
    station = st.Station(plavex, sections={
        "DSEND": {"Cnt": 1, "ConnectTimeout": 2000, "CommitTimeout": commit_timeout},
        "DSEND_1": {"ServerAE": archive_ae, "ServerIP": "127.0.0.1", "ServerPort": archive_port,
                    "LocalAE": "PLAVEX", "StorageCommitment": commits},
    })
    return station


def outbox_image(station, uid):
    entry = os.path.join(station.save_path, "outbox", uid)
    os.makedirs(entry)
    # Orthanc files by patient, study and series: it wants all three.
    dicom.write_image(os.path.join(entry, "torvane.dcm"), uid, study_uid=uid + ".1", series_uid=uid + ".2")
    return entry


def retained(station, uid):
    discarded = os.path.join(station.save_path, "discarded")
    return any(uid in names for _f, names, _n in os.walk(discarded)) if os.path.isdir(discarded) else False


def queue_text(station):
    _code, out = st.run([station.executable, "--queue"], 60, cwd=station.work,
                        env=dict(os.environ, QT_QPA_PLATFORM="offscreen", XDG_RUNTIME_DIR=station.runtime))
    return out


def wait(predicate, limit=LIMIT_S):
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(0.2)
    return False


def orthanc_case(args, checks, title, report_reaches_station, before=None, during=None,
                 commit_timeout=COMMIT_TIMEOUT_MS):
    """Runs one station against a private Orthanc; before(http) runs before the station starts,
    during(http, uid, station) while it sends. Returns (station, uid, Orthanc's http port) with the station
    stopped and Orthanc still running (the caller stops it)."""
    uid = "%s.%d" % (dicom.UID_ROOT, int(time.time() * 1000))
    dicom_port, http_port = st.free_port(), st.free_port()
    station = new_station(args.plavex, "ORTHANC", dicom_port, commit_timeout)
    # Orthanc reports to the station's listener, or, to play an archive that never reports, to a
    # port where nobody listens.
    target = station.port
    while not report_reaches_station and target == station.port:
        # The station's port is not bound before it starts: a free port may be the same one.
        target = st.free_port()
    orthanc = crash.start_orthanc(station.root, dicom_port, http_port, "PLAVEX", target,
                                  {"DicomScuTimeout": 8, "DicomModalities": {
                                      "station": ["PLAVEX", "127.0.0.1", target],
                                      "silent": ["SILENT", "127.0.0.1", before.port if before else target]}})
    entry = outbox_image(station, uid)
    if before:
        before(http_port)
    station.start()
    checks.expect(station.port == target or not report_reaches_station, title + ": the station listens where Orthanc reports")
    if during:
        during(http_port, uid, station)
    return station, uid, entry, orthanc, http_port


def main():
    args = st.arguments(__doc__)
    began = time.monotonic()
    checks = st.Checks()
    st.tool("Orthanc")

    # Success.
    station, uid, entry, orthanc, http = orthanc_case(args, checks, "commits", True)
    try:
        checks.expect(wait(lambda: retained(station, uid)), "commits: the outbox entry goes to retention")
        checks.expect(not os.path.exists(entry), "commits: nothing of it is left in the outbox")
        checks.expect(orthanc_instance(http, uid) is not None, "commits: Orthanc has the image")
        station.stop()
        text = queue_text(station)
        checks.expect("committed" in text and "Committed by ORTHANC" in text, "commits: plavex --queue says committed")
        logs = os.path.join(station.work, "Log")
        day = "".join(open(os.path.join(logs, n), errors="replace").read() for n in os.listdir(logs))
        checks.expect("[SendCommitted]" in day and entry in day.split("[SendCommitted]")[1],
                      "commits: the day's send log says committed")
    finally:
        station.stop()
        st.stop(orthanc)

    # Failure: Orthanc's jobs wait behind a store to a peer that never answers, meanwhile the
    # instance is deleted; its commitment job then finds nothing.
    silent = crash.SilentArchive()

    def block_jobs(http_port):
        other = "%s.%d" % (dicom.UID_ROOT, int(time.time() * 1000) + 1)
        data = dicom.part10(dicom.image_dataset(other, study_uid=other + ".1", series_uid=other + ".2"), other)
        first = rest(http_port, "POST", "/instances", data)["ID"]
        rest(http_port, "POST", "/modalities/silent/store",
             json.dumps({"Resources": [first], "Asynchronous": True}).encode())

    def delete_when_stored(http_port, uid, _station):
        checks.expect(wait(lambda: orthanc_instance(http_port, uid) is not None, 20), "fails: the image reaches Orthanc")
        rest(http_port, "DELETE", "/instances/" + (orthanc_instance(http_port, uid) or "none"))

    block_jobs.port = silent.port
    # Its report comes once the blocking store has timed out, well within the wait for it.
    station, uid, entry, orthanc, http = orthanc_case(args, checks, "fails", True, block_jobs, delete_when_stored,
                                                      commit_timeout=40000)
    try:
        checks.expect(wait(lambda: retained(station, uid)), "fails: sent again and committed, then retained")
        station.stop()
        text = queue_text(station)
        checks.expect("ORTHANC did not commit it: 0x0112 no such object instance" in text,
                      "fails: the reason is named (0x0112 no such object instance)")
        checks.expect("not-committed" in text and "committed" in text, "fails: plavex --queue shows both outcomes")
    finally:
        station.stop()
        st.stop(orthanc)
        silent.stop()

    # A restart between the request and the report: the commitment awaited is in the queue.
    silent = crash.SilentArchive()
    block_jobs.port = silent.port

    def restart_when_asked(_http_port, _uid, station):
        checks.expect(wait(lambda: "committing" in queue_text(station), 20), "restart: commitment asked")
        port = station.port
        station.stop()
        station.start()
        checks.expect(station.port == port, "restart: the station listens where it did")

    station, uid, entry, orthanc, http = orthanc_case(args, checks, "restart", True, block_jobs, restart_when_asked,
                                                      commit_timeout=40000)
    try:
        checks.expect(wait(lambda: retained(station, uid)), "restart: the report after it is matched, then retained")
        station.stop()
        checks.expect("not-committed" not in queue_text(station), "restart: committed without a second send")
    finally:
        station.stop()
        st.stop(orthanc)
        silent.stop()

    # Time-out: the report never comes.
    station, uid, entry, orthanc, http = orthanc_case(args, checks, "silent", False)
    try:
        checks.expect(wait(lambda: "within %d ms" % COMMIT_TIMEOUT_MS in queue_text(station), 30),
                      "silent: no report within CommitTimeout is a failed attempt")
        checks.expect(wait(lambda: queue_text(station).count("committing") >= 2, 30),
                      "silent: the image is sent and asked for again")
        checks.expect(os.path.isdir(entry) and not retained(station, uid), "silent: the outbox entry stays")
    finally:
        station.stop()
        st.stop(orthanc)

    # Refusal: storescp does not take the commitment context.
    root = st.tempfile.mkdtemp(prefix="plavex-commitment-scp-")
    scp, scp_port, scp_dir = crash.start_storescp(root)
    uid = "%s.%d" % (dicom.UID_ROOT, int(time.time() * 1000))
    station = new_station(args.plavex, "STORESCP", scp_port)
    entry = outbox_image(station, uid)
    try:
        station.start()
        checks.expect(wait(lambda: "STORESCP does not commit" in queue_text(station), 30),
                      "refuses: the archive is named: STORESCP does not commit")
        checks.expect(len(os.listdir(scp_dir)) == 1, "refuses: storescp has the image")
        checks.expect(os.path.isdir(entry) and not retained(station, uid), "refuses: the outbox entry stays")
    finally:
        station.stop()

    # A damaged queue: garbage in place of the database, an image waiting in the outbox.
    uid = "%s.%d" % (dicom.UID_ROOT, int(time.time() * 1000))
    station = new_station(args.plavex, "STORESCP", scp_port, commits=0)
    entry = outbox_image(station, uid)
    queue = os.path.join(station.save_path, "sendqueue.db")

    def set_aside():
        return [n for n in os.listdir(station.save_path) if n.startswith("sendqueue.db.damaged-")]

    try:
        with open(queue, "wb") as f:
            f.write(b"\x5a" * 8192)
        text = queue_text(station)
        checks.expect("is damaged (file is not a database)" in text and "at its next start" in text,
                      "damaged: plavex --queue names the reason and what the station will do")
        checks.expect(not set_aside() and os.path.getsize(queue) == 8192,
                      "damaged: plavex --queue moves nothing, the station may be running")
        station.start()
        checks.expect(wait(lambda: retained(station, uid), 30), "damaged: the waiting image reaches the archive")
        output = station.output()
        checks.expect("was damaged (file is not a database): kept as " in output,
                      "damaged: standard error names the reason and where the file is kept")
        checks.expect(len(set_aside()) == 1, "damaged: the damaged file is kept aside")
    finally:
        station.stop()
        st.stop(scp)
    return st.verdict("custody", checks.failures, began)


if __name__ == "__main__":
    raise SystemExit(main())
