"""Nothing is lost: the station is killed (SIGKILL) at random moments while it receives, saves
and sends, and started again each time. Its archives: a silent first one (accepts the connection,
never says a word), DCMTK storescp, and Orthanc, which is down for the first part of the run.
The images it is killed receiving are large enough (5.5 MB) that it writes each to disk and
starts flushing it while it arrives, so that a kill meets that early flush too.

At the end, bounded in time:
- every image a device was told is stored is on disk (SHA-256 of its data set) in the receive
  folder, the outbox or retention;
- every saved image is at storescp and at Orthanc, once by SOP Instance UID, and nothing else is;
- no partial file lies under a final name (every file below SavePath reads whole);
- a save reaches storescp while the silent first archive still keeps the station waiting.
Standard library only, plus the DCMTK tools and Orthanc; 127.0.0.1 only."""
import json
import os
import random
import signal
import socket
import struct
import threading
import time
import urllib.request

import dicom
import station as st

ITERATIONS = 40
RUN_LIMIT_S = 420         # the whole run, kills and restarts included
ORTHANC_UP_AT = 15        # Orthanc is down before this iteration
SETTLE_LIMIT_S = 120      # for the real archives to get every saved image at the end
PHASES = ("receive", "save", "send", "none")
BIG_SCALE = 3             # 1920 x 1440 x 16 bit: 5.5 MB of pixel data


class SilentArchive:
    """Accepts every connection and holds it open without reading or answering."""

    def __init__(self):
        self.sock = socket.socket()
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(16)
        self.port = self.sock.getsockname()[1]
        self.held = []
        self.running = True
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def _serve(self):
        self.sock.settimeout(0.2)
        while self.running:
            try:
                conn, _ = self.sock.accept()
                self.held.append(conn)
            except socket.timeout:
                continue
            except OSError:
                return

    def stop(self):
        self.running = False
        self.thread.join(5)
        for conn in self.held:
            conn.close()
        self.sock.close()


def wait_listening(proc, port, limit=30):
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline and proc.poll() is None:
        with socket.socket() as s:
            if s.connect_ex(("127.0.0.1", port)) == 0:
                return True
        time.sleep(0.1)
    return False


def start_storescp(root):
    out = os.path.join(root, "storescp")
    os.makedirs(out, exist_ok=True)
    port = st.free_port()
    proc = st.start([st.tool("storescp"), "-aet", "STORESCP", "-od", out, str(port)])
    if not wait_listening(proc, port):
        raise RuntimeError("storescp did not listen")
    return proc, port, out


def start_orthanc(root, dicom_port, http_port, station_ae, station_port=104, extra=None):
    """Orthanc that takes stores from the station; extra: further configuration keys."""
    folder = os.path.join(root, "orthanc")
    os.makedirs(os.path.join(folder, "db"), exist_ok=True)
    config = {
        "Name": "plavex-crash", "StorageDirectory": folder + "/db", "IndexDirectory": folder + "/db",
        "Plugins": [], "HttpServerEnabled": True, "HttpPort": http_port, "RemoteAccessAllowed": False,
        "AuthenticationEnabled": False, "DicomServerEnabled": True, "DicomAet": "ORTHANC",
        "DicomPort": dicom_port, "DicomCheckCalledAet": False, "DicomAlwaysAllowEcho": False,
        "DicomAlwaysAllowStore": False, "DicomCheckModalityHost": True,
        "DicomModalities": {"station": [station_ae, "127.0.0.1", station_port]}, "StableAge": 1, "ConcurrentJobs": 1,
    }
    config.update(extra or {})
    path = os.path.join(folder, "orthanc.json")
    with open(path, "w") as f:
        json.dump(config, f)
    proc = st.start([st.tool("Orthanc"), path])
    if not wait_listening(proc, dicom_port) or not wait_listening(proc, http_port):
        raise RuntimeError("Orthanc did not listen")
    return proc


def orthanc_uids(http_port):
    with urllib.request.urlopen("http://127.0.0.1:%d/instances?expand" % http_port, timeout=20) as r:
        return [i["MainDicomTags"]["SOPInstanceUID"] for i in json.loads(r.read())]


def meta_instance_uid(path):
    """(0002,0003) of a PS3.10 file, "" when there is none."""
    with open(path, "rb") as f:
        data = f.read(4096)
    if len(data) < 144 or data[128:132] != b"DICM":
        return ""
    at = 132
    while at + 8 <= len(data) and data[at:at + 2] == b"\x02\x00":
        elem = struct.unpack("<H", data[at + 2:at + 4])[0]
        vr = data[at + 4:at + 6]
        if vr in (b"OB", b"OW", b"UN", b"SQ", b"UT"):
            length, start = struct.unpack("<I", data[at + 8:at + 12])[0], at + 12
        else:
            length, start = struct.unpack("<H", data[at + 6:at + 8])[0], at + 8
        if elem == 0x0003:
            return data[start:start + length].rstrip(b"\0 ").decode()
        at = start + length
    return ""


def reads_whole(path):
    code, _ = st.run([st.tool("dcmdump"), "-q", path], timeout=60)
    return code == 0


def smooth_texture(rng, rows, columns, spacing):
    """Random values on a grid `spacing` pixels apart, linearly interpolated: -1 to 1, row by row."""
    grid_columns = columns // spacing + 2
    grid = [[rng.uniform(-1, 1) for _ in range(grid_columns)] for _ in range(rows // spacing + 2)]
    wide = []
    for g in grid:
        wide.append([g[c // spacing] + (g[c // spacing + 1] - g[c // spacing]) * (c % spacing) / spacing
                     for c in range(columns)])
    out = []
    for r in range(rows):
        a, b, t = wide[r // spacing], wide[r // spacing + 1], (r % spacing) / spacing
        out.append([x + (y - x) * t for x, y in zip(a, b)])
    return out


def enlarged(words, columns):
    """The plate (row by row, `columns` wide) with every pixel repeated BIG_SCALE times across
    and down: the seams stay where they were, only larger."""
    out = []
    for r in range(0, len(words), columns):
        row = [v for v in words[r:r + columns] for _ in range(BIG_SCALE)]
        for _ in range(BIG_SCALE):
            out += row
    return out


def plates_of_one_scene(rng, rows, columns, plates=3):
    """Plates cut from one textured scene, each overlapping the next by a quarter of its height
    with the same pixels there: the automatic alignment is sure of every seam, so that a posted
    Save is taken."""
    step = rows - rows // 4
    height = step * (plates - 1) + rows
    coarse = smooth_texture(rng, height, columns, 12)
    fine = smooth_texture(rng, height, columns, 3)
    scene = [[int(2048 + 1200 * c + 500 * f) for c, f in zip(cr, fr)] for cr, fr in zip(coarse, fine)]
    return [[v for row in scene[k * step:k * step + rows] for v in row] for k in range(plates)]


class Exam:
    serial = 0

    def __init__(self, folder, ledger, big=False):
        Exam.serial += 1
        n = Exam.serial
        self.patient = "CRASH%02d" % n
        study = "%s.%d.7.%d" % (dicom.UID_ROOT, os.getpid() % 100000, n)
        self.paths = []
        self.uids = []
        rows, columns = (640, 480) if big else (96, 64)
        plates = plates_of_one_scene(random.Random(n), rows, columns)
        if big:
            # Above the few megabytes from which the station writes and flushes an image while
            # it arrives: a kill then meets that early flush too.
            rows, columns = rows * BIG_SCALE, columns * BIG_SCALE
            plates = [enlarged(plate, columns // BIG_SCALE) for plate in plates]
        for part in range(3):
            uid = "%s.%d.8.%d.%d" % (dicom.UID_ROOT, os.getpid() % 100000, n, part + 1)
            path = os.path.join(folder, "%s-%d.dcm" % (self.patient, part + 1))
            ledger[uid] = {"checksum": dicom.write_image(path, uid, rows=rows, columns=columns, words=plates[part],
                                                         patient_id=self.patient, study_uid=study,
                                                         instance_number=part + 1),
                           "acked": False}
            self.paths.append(path)
            self.uids.append(uid)


def send_exam(station, exam, ledger, kill_after=None):
    """storescu sends the three images on one association; the station may be killed during it.
    Returns True when the station was killed."""
    args = [st.tool("storescu"), "-v", "-aet", "MODALITY", "-aec", station.ae, "-to", "20", "-ta", "20",
            "-td", "60", "--max-pdu", "4096", "127.0.0.1", str(station.port)] + exam.paths
    proc = st.start(args, stdout=st.subprocess.PIPE, stderr=st.subprocess.STDOUT)
    killed = False
    if kill_after is not None:
        time.sleep(kill_after)
        kill(station)
        killed = True
    try:
        out = proc.communicate(timeout=120)[0].decode(errors="replace")
    except st.subprocess.TimeoutExpired:
        proc.kill()
        out = proc.communicate()[0].decode(errors="replace")
    st.stop(proc)
    # storescu sends in order: the n success responses are those of the first n files.
    acked = out.count("Received Store Response (Success)")
    for uid in exam.uids[:acked]:
        ledger[uid]["acked"] = True
    return killed


def kill(station):
    if station.alive():
        os.kill(station.proc.pid, signal.SIGKILL)
        station.proc.wait(10)
    station.stop()


def outbox_entries(station):
    folder = os.path.join(station.save_path, "outbox")
    return set(os.listdir(folder)) if os.path.isdir(folder) else set()


def images_waiting(station):
    """Image files directly in the receive folder: an examination not yet saved."""
    try:
        return [n for n in os.listdir(station.receive_dir) if n.endswith(".dcm")]
    except OSError:
        return []


def post_save(station):
    code, _ = st.run([station.executable, "--post", "2041"], timeout=30, cwd=station.work,
                     env=dict(os.environ, QT_QPA_PLATFORM="offscreen", XDG_RUNTIME_DIR=station.runtime))
    return code == 0


def save_shown(station, limit=12):
    """Posts Save until a new outbox entry appears (a load may still wait for its set to settle).
    Returns the new entries (named by the saved images' SOP Instance UIDs), empty when nothing was
    there to save."""
    before = outbox_entries(station)
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline and station.alive():
        post_save(station)
        new = st_wait(lambda: outbox_entries(station) - before, 4)
        if new:
            return new
    return set()


def save_waiting(station, rng, phase):
    """Saves what waits in the receive folder, one examination at a time, until nothing that can
    be stitched is left; with phase "save" or "send" the station is killed on the way."""
    for _ in range(8):
        if len(images_waiting(station)) < 2 or not station.alive():
            return
        if phase == "save":
            post_save(station)
            time.sleep(rng.uniform(0.0, 0.3))
            kill(station)
            return
        if not save_shown(station):
            return  # what waits cannot be stitched (a lone image of a cut examination)
        if phase == "send":
            time.sleep(rng.uniform(0.0, 1.5))
            kill(station)
            return


def st_wait(predicate, limit):
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(0.1)
    return None


def saved_images(station):
    """SOP Instance UIDs of the stitched images in the outbox: each entry is named by its own."""
    outbox = os.path.join(station.save_path, "outbox")
    found = set()
    for entry in outbox_entries(station):
        for name in os.listdir(os.path.join(outbox, entry)):
            path = os.path.join(outbox, entry, name)
            if os.path.isfile(path) and not name.endswith(".part") and meta_instance_uid(path) == entry:
                found.add(entry)
    return found


def main():
    args = st.arguments(__doc__)
    began = time.monotonic()
    rng = random.Random(13)
    checks = st.Checks()
    silent = SilentArchive()
    station = None
    orthanc = None
    root_scp = None
    try:
        root_scp = st.tempfile.mkdtemp(prefix="plavex-crash-archives-")
        scp, scp_port, scp_dir = start_storescp(root_scp)
        orthanc_dicom, orthanc_http = st.free_port(), st.free_port()
        station = st.Station(args.plavex, keep=args.keep, sections={
            "DSEND": {"Cnt": 3, "ConnectTimeout": 2000, "AssociateTimeout": 60000, "StoreTimeout": 10000},
            "DSEND_1": {"ServerAE": "SILENT", "ServerIP": "127.0.0.1", "ServerPort": silent.port},
            "DSEND_2": {"ServerAE": "STORESCP", "ServerIP": "127.0.0.1", "ServerPort": scp_port},
            "DSEND_3": {"ServerAE": "ORTHANC", "ServerIP": "127.0.0.1", "ServerPort": orthanc_dicom},
        })
        station.sections["DSEND_1"]["LocalAE"] = station.sections["DSEND_2"]["LocalAE"] = "PLAVEX"
        station.sections["DSEND_3"]["LocalAE"] = "PLAVEX"
        station.write_settings()
        images = os.path.join(station.root, "device")
        os.makedirs(images)
        ledger = {}
        station.start()

        # One save in full view first: the second archive has it while the first keeps the
        # station waiting for an answer it will never give.
        exam = Exam(images, ledger)
        send_exam(station, exam, ledger)
        saved_at = time.monotonic()
        entry = save_shown(station, limit=20)
        arrived = st_wait(lambda: entry and any(meta_instance_uid(os.path.join(scp_dir, n)) in entry
                                                for n in os.listdir(scp_dir)), 30)
        delay = time.monotonic() - saved_at
        checks.expect(bool(arrived), "a save reaches storescp behind the silent first archive (%.1f s)" % delay)

        kills = {p: 0 for p in PHASES}
        for i in range(ITERATIONS):
            if time.monotonic() - began > RUN_LIMIT_S:
                checks.expect(False, "the run stayed within %d s (stopped at iteration %d)" % (RUN_LIMIT_S, i))
                break
            if i == ORTHANC_UP_AT:
                orthanc = start_orthanc(station.root, orthanc_dicom, orthanc_http, "PLAVEX")
            if not station.alive():
                station.start()
            phase = rng.choice(PHASES)
            exam = Exam(images, ledger, big=phase == "receive")
            if phase == "receive":
                send_exam(station, exam, ledger, kill_after=rng.uniform(0.0, 0.3))
            else:
                send_exam(station, exam, ledger)
                save_waiting(station, rng, phase)
            kills[phase] += 0 if station.alive() else 1
        print("kills by phase: %s" % kills, flush=True)

        # The end: running again, everything saved, the queue towards the real archives empty.
        if orthanc is None:
            orthanc = start_orthanc(station.root, orthanc_dicom, orthanc_http, "PLAVEX")
        if not station.alive():
            station.start()
        save_waiting(station, rng, "none")

        def at_archives():
            at_scp = [meta_instance_uid(os.path.join(scp_dir, n)) for n in os.listdir(scp_dir)]
            return at_scp, orthanc_uids(orthanc_http)

        # A Save asked for may still wait behind a slow one (requests queue up in the station):
        # what is saved is final only once the station has stopped. Started again, it must
        # send all of it.
        proc = station.proc
        station.stop()  # SIGTERM
        checks.expect(proc.returncode == 0, "SIGTERM stops the station cleanly (exit status %s)" % proc.returncode)
        saved = saved_images(station)
        station.start()
        settled = st_wait(lambda: all(set(uids) >= saved for uids in at_archives()), SETTLE_LIMIT_S)
        checks.expect(bool(settled), "storescp and Orthanc get every saved image after the last restart")
        code, out = st.run([station.executable, "--queue"], timeout=30, cwd=station.work)
        checks.expect(code == 0 and "Not yet sent: " in out and "SILENT@" in out,
                      "plavex --queue reads the queue while the station runs")
        proc = station.proc
        station.stop()
        checks.expect(proc.returncode == 0 and saved_images(station) == saved,
                      "stopped again cleanly (exit status %s), having saved nothing more" % proc.returncode)

        # Every file below SavePath reads whole; every acknowledged image is among them.
        on_disk = {}
        partial = []
        for folder, _dirs, names in os.walk(station.save_path):
            for name in names:
                path = os.path.join(folder, name)
                if name.startswith("sendqueue.db"):
                    continue
                if not reads_whole(path):
                    partial.append(os.path.relpath(path, station.save_path))
                    continue
                digest = dicom.file_checksum(path)
                on_disk[digest] = on_disk.get(digest, 0) + 1
        checks.expect(not partial, "no partial file under a final name %s" % partial[:3])
        acked = [u for u, v in ledger.items() if v["acked"]]
        lost = [u for u in acked if ledger[u]["checksum"] not in on_disk]
        checks.expect(not lost, "all %d acknowledged images are on disk (lost: %s)" % (len(acked), lost[:3]))

        at_scp, at_orthanc = at_archives()
        checks.expect(len(saved) > 0, "%d saved images" % len(saved))
        # An archive keeps one instance per SOP Instance UID: an image sent again after a kill
        # (its answer lost with the station) is the same instance, not a second one.
        for name, uids in (("storescp", at_scp), ("Orthanc", at_orthanc)):
            checks.expect(set(uids) == saved, "every saved image at %s once by SOP Instance UID (%d there, %d saved)"
                          % (name, len(set(uids)), len(saved)))
        return st.verdict("crash consistency", checks.failures, began)
    finally:
        if station:
            station.stop()
        if orthanc:
            st.stop(orthanc)
        silent.stop()
        if station and not args.keep and not checks.failures:
            st.shutil.rmtree(station.root, ignore_errors=True)
            st.shutil.rmtree(root_scp, ignore_errors=True)


if __name__ == "__main__":
    raise SystemExit(main())
