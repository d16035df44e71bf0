"""What the benchmarks that hold a command against cat of USERS.DAT share:
the file brought into memory as a BBS's user file gets there, a command
timed as a whole process, cat's own run, and the 99th percentile."""
import os
import subprocess
import time


def read_back_from_disk(path):
    """Flushed and dropped from the page cache, then read back once: the
    state of a user file that the BBS wrote long ago and reads every day."""
    fd = os.open(path, os.O_RDONLY)
    os.fsync(fd)
    os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
    os.close(fd)
    subprocess.run(["cat", path], stdout=subprocess.DEVNULL, check=True)


def timed(cmd, stdin=subprocess.DEVNULL):
    """Milliseconds from the start of cmd to its end, its output dropped."""
    start = time.perf_counter()
    subprocess.run(cmd, stdin=stdin, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
    return (time.perf_counter() - start) * 1000


def cat_ms(path):
    with open(path, "rb") as src:
        return timed(["cat"], src)


def p99(values):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(0.99 * (len(ordered) - 1))))]
