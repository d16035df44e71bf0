"""What the benchmarks that hold a command against cat of USERS.DAT share:
the file brought into memory as a BBS's user file gets there, a command
timed as a whole process, cat's own run; and the percentile every latency
row of bench/run is given by."""
import math
import os
import shutil
import subprocess
import time

NULL = os.open(os.devnull, os.O_RDWR)
CAT = shutil.which("cat")


def read_back_from_disk(path):
    """Flushed and dropped from the page cache, then read back once: the
    state of a user file that the BBS wrote long ago and reads every day."""
    fd = os.open(path, os.O_RDONLY)
    os.fsync(fd)
    os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
    os.close(fd)
    subprocess.run(["cat", path], stdout=subprocess.DEVNULL, check=True)


def timed(argv, stdin=NULL, env=None):
    """Milliseconds from the spawn of argv (directly, no shell; argv[0] a
    path) to its reaped exit, standard output and error to /dev/null;
    stdin is a descriptor."""
    actions = [(os.POSIX_SPAWN_DUP2, stdin, 0), (os.POSIX_SPAWN_DUP2, NULL, 1), (os.POSIX_SPAWN_DUP2, NULL, 2)]
    start = time.perf_counter()
    pid = os.posix_spawn(argv[0], argv, env if env is not None else os.environ, file_actions=actions)
    os.waitpid(pid, 0)
    return (time.perf_counter() - start) * 1000


def cat_ms(path):
    with open(path, "rb") as src:
        return timed([CAT], src.fileno())


def percentile(values, fraction):
    """The nearest-rank percentile: the smallest value that at least
    fraction of the values do not exceed (0.99 for the 99th)."""
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, max(0, math.ceil(fraction * len(ordered)) - 1))]


def p99(values):
    return percentile(values, 0.99)
