#!/usr/bin/env python3
"""The receive folder on a small filesystem that fills up in the middle of a set, in the ordinary
mode and in capture mode: the device gets a failure status for what did not fit, no partial or
work file is left, the images that fitted are whole, the station says once that the disk is full
(however many images it refuses) and once that it has room again, and once space is freed the
same image is received. Needs root for a private tmpfs; otherwise it says so and is skipped (exit code 77).

Usage: disk_full.py --plavex build/plavex [--keep]
"""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import dicom  # noqa: E402
import station as st  # noqa: E402

IMAGE_SIDE = 256  # 128 KiB of pixels
FREE_KIB = 300    # room for two images, not for three


def mount_small(folder, size_kib):
    if os.geteuid() != 0:
        return "not running as root"
    result = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%dk,mode=0700" % size_kib, "tmpfs", folder],
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=30)
    return None if result.returncode == 0 else result.stdout.decode(errors="replace").strip()


def fill(folder, leave_kib):
    """A filler file that leaves about leave_kib free."""
    stat = os.statvfs(folder)
    free = stat.f_bavail * stat.f_frsize
    path = os.path.join(folder, "filler")
    with open(path, "wb") as f:
        f.write(b"\0" * max(0, free - leave_kib * 1024))
    return path


def store(s, uid, data):
    peer = dicom.RawPeer(s.port)
    try:
        if peer.associate([(1, dicom.CR_STORAGE, [dicom.EXPLICIT_LE])], called=s.ae) != 0x02:
            return None
        peer.send_message(1, dicom.store_rq(uid), data)
        status = peer.read_status(30)
        peer.release()
        return status
    finally:
        peer.close()


def run_mode(plavex, keep, mode, failures):
    root = tempfile.mkdtemp(prefix="plavex-diskfull-")
    small = os.path.join(root, "small")
    os.makedirs(small)
    problem = mount_small(small, 2048)
    if problem:
        os.rmdir(small)
        os.rmdir(root)
        return problem
    try:
        s = st.Station(plavex, sections={"CONTROL": {"Receive Type": mode}}, save_path=small, keep=keep)
        with s:
            os.makedirs(s.receive_dir, exist_ok=True)
            filler = fill(small, FREE_KIB)
            sent = {}
            statuses = []
            for k in range(3):
                uid = "%s.44.%d.%d" % (dicom.UID_ROOT, mode, k)
                data = dicom.image_dataset(uid, rows=IMAGE_SIDE, columns=IMAGE_SIDE, seed=k)
                sent[uid] = data
                statuses.append(store(s, uid, data))
            print("mode %d, full disk: statuses %s" % (mode, ["%#06x" % x if x is not None else None for x in statuses]))
            if statuses[0] != 0:
                failures.append("mode %d: the first image, which fits, answered %r" % (mode, statuses[0]))
            refused = [uid for uid, status in zip(sent, statuses) if status != 0]
            if not refused:
                failures.append("mode %d: the filesystem never filled up; the test proves nothing" % mode)
            for uid, status in zip(sent, statuses):
                if status is None or (status != 0 and (status & 0xF000) not in (0xA000, 0xC000)):
                    failures.append("mode %d: %s answered %r, not success or a failure status" % (mode, uid, status))
            check_folder(s, sent, [u for u, x in zip(sent, statuses) if x == 0], mode, failures)
            # Refused again while still full: still one word of it.
            store(s, refused[0], sent[refused[0]]) if refused else None
            full = s.output().count("is full: received images cannot be stored")
            if full != 1:
                failures.append("mode %d: the full disk was told %d times, not once" % (mode, full))

            os.unlink(filler)
            for uid in refused:
                status = store(s, uid, sent[uid])
                if status != 0:
                    failures.append("mode %d: %s after space was freed answered %r" % (mode, uid, status))
            check_folder(s, sent, list(sent), mode, failures)
            room = s.output().count("has room again: received images are stored")
            if room != 1:
                failures.append("mode %d: room again was told %d times, not once" % (mode, room))
            if not s.echo():
                failures.append("mode %d: no C-ECHO answer at the end" % mode)
            if failures:
                s.keep = True
                print(s.output())
    finally:
        subprocess.run(["umount", small], timeout=30)
        os.rmdir(small)
        if not keep and not failures:
            os.rmdir(root)
    return None


def check_folder(s, sent, expected, mode, failures):
    """Exactly the expected images are filed, each whole; nothing else lies in the folder."""
    by_checksum = {dicom.checksum(data): uid for uid, data in sent.items()}
    found = []
    for path in s.files():
        rel = os.path.relpath(path, s.receive_dir)
        uid = by_checksum.get(dicom.file_checksum(path))
        if uid is None:
            failures.append("mode %d: %s is no whole image (%d bytes)" % (mode, rel, os.path.getsize(path)))
        else:
            found.append(uid)
    if sorted(found) != sorted(expected):
        failures.append("mode %d: filed %s, expected %s" % (mode, sorted(found), sorted(expected)))


def main():
    args = st.arguments(__doc__)
    failures = []
    for mode in (0, 1):
        skipped = run_mode(args.plavex, args.keep, mode, failures)
        if skipped:
            print("SKIP: no small filesystem can be mounted here (%s)" % skipped)
            return 77
    for failure in failures:
        print("FAIL: " + failure)
    print("disk full: %d failures" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
