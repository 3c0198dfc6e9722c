#!/usr/bin/env python3
"""lock_check.py BDF COMMAND...

Makes BDF a sparse 1 GiB file, takes an exclusive fcntl lock on the whole of it,
starts COMMAND (a tarnwick run that appends to BDF), and checks that the run
waits for the lock without touching the file, then appends one whole record
at the end once the lock is released, and that the file stays sparse.
"""
import fcntl
import os
import subprocess
import sys
import time

GIB = 1 << 30


def main():
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    path, command = sys.argv[1], sys.argv[2:]
    with open(path, "wb"):
        pass
    os.truncate(path, GIB)
    fd = os.open(path, os.O_RDWR)
    fcntl.lockf(fd, fcntl.LOCK_EX)  # F_SETLKW, F_WRLCK, whole file
    run = subprocess.Popen(command, stdout=subprocess.DEVNULL)
    time.sleep(0.5)
    waiting = run.poll() is None
    size_while_locked = os.stat(path).st_size
    fcntl.lockf(fd, fcntl.LOCK_UN)
    status = run.wait(timeout=60)
    os.close(fd)
    info = os.stat(path)
    with open(path, "rb") as f:
        f.seek(GIB)
        record = f.read()
    checks = [
        ("tarnwick waited for the lock", waiting),
        ("file untouched while locked", size_while_locked == GIB),
        ("exit status 0", status == 0),
        ("one record appended after the 1 GiB", info.st_size == GIB + len(record)
         and record.startswith(b"------- dodazuduzo") and record.count(b"------- dodazuduzo") == 1),
        ("file still sparse", info.st_blocks * 512 < 16 << 20),
    ]
    for name, ok in checks:
        print(f"{'ok  ' if ok else 'FAIL'} {name}")
    print(f"     size {info.st_size} bytes ({len(record)} appended), "
          f"allocated {info.st_blocks * 512} bytes")
    return 0 if all(ok for _, ok in checks) else 1


if __name__ == "__main__":
    sys.exit(main())
