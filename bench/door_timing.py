#!/usr/bin/env python3
"""Whole-process figures of the door, measured from outside as a BBS sees it.

  bench/door_timing.py BUILD_DIR FIGURE...

Figures: startup, smallrun, rss, keylatency, hangup, sigterm, idle, telnet. Each prints one line
of JSON: {"figure": ..., "value": ..., "baseline": ..., "unit": ..., "note": ...}.
The door runs on a generated demo board (FOSSIL, COM1 on standard input and
output) with the caller on a socket pair, or on pipes where the figure says.
"""
import fcntl
import json
import os
import select
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import termios
import time
import struct

from cat_pairs import p99

BUILD = os.path.abspath(sys.argv[1])
DOOR = os.path.join(BUILD, "zorvatop")
PROMPT = b"Press any key"


def make_board(users=200):
    d = tempfile.mkdtemp(prefix="zorva-bench-")
    subprocess.run([os.path.join(BUILD, "zorva-demoboard"), "--dir", d, "--mode", "fossil",
                    "--users", str(users), "--seed", "3"], check=True, stdout=subprocess.DEVNULL)
    return d


class Door:
    """The door with the caller on a socket pair (or pipes), optionally the
    sysop on a pseudo-terminal."""

    def __init__(self, board, sysop_pty=False, pipes=False, argv=None, line="stdio"):
        self.caller_out = b""
        self.sysop_out = b""
        env = dict(os.environ, TOLVAR=board, TOLVAR_COM1=line,
                   TOLVAR_CONSOLE="tty" if sysop_pty else "none", TERM="xterm")
        self.master = None
        slave = None
        if sysop_pty:
            self.master, slave = os.openpty()
            fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        if pipes:
            cin_r, self.cw = os.pipe()
            self.cr, cout_w = os.pipe()
            child_in, child_out = cin_r, cout_w
        else:
            ours, theirs = socket.socketpair()
            self.cr = self.cw = ours.detach()
            child_in = child_out = theirs.fileno()

        def child_setup():
            os.setsid()
            if slave is not None:
                fcntl.ioctl(slave, termios.TIOCSCTTY, 0)

        self.t_spawn = time.perf_counter()
        self.proc = subprocess.Popen(argv or [DOOR, "1"], stdin=child_in, stdout=child_out,
                                     stderr=subprocess.DEVNULL, env=env, cwd=board,
                                     preexec_fn=child_setup,
                                     pass_fds=[slave] if slave is not None else [])
        if pipes:
            os.close(cin_r)
            os.close(cout_w)
        else:
            theirs.close()
        if slave is not None:
            os.close(slave)
        os.set_blocking(self.cr, False)
        if self.master is not None:
            os.set_blocking(self.master, False)

    def pump(self, timeout):
        fds = [self.cr] + ([self.master] if self.master is not None else [])
        ready, _, _ = select.select(fds, [], [], timeout)
        got = b""
        for fd in ready:
            try:
                data = os.read(fd, 65536)
            except (BlockingIOError, OSError):
                data = b""
            if fd == self.cr:
                self.caller_out += data
                got += data
            else:
                self.sysop_out += data
        return got

    def wait_caller(self, needle, timeout=10.0):
        end = time.perf_counter() + timeout
        while needle not in self.caller_out:
            if time.perf_counter() > end:
                raise RuntimeError("door never showed %r" % needle)
            self.pump(0.05)

    def send(self, data):
        os.write(self.cw, data)

    def finish(self, key=b"x"):
        try:
            self.send(key)
        except OSError:
            pass
        end = time.perf_counter() + 10
        while self.proc.poll() is None and time.perf_counter() < end:
            self.pump(0.02)
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()
        for fd in {self.cr, self.cw} - {-1}:
            try:
                os.close(fd)
            except OSError:
                pass
        if self.master is not None:
            os.close(self.master)
        return self.proc.returncode


def out(figure, value, baseline, unit, note="", **more):
    """One figure as a line of JSON; more: its other fields (a latency's
    spread, the baseline's)."""
    print(json.dumps(dict({"figure": figure, "value": value, "baseline": baseline, "unit": unit, "note": note},
                          **more)))
    sys.stdout.flush()


def startup(board, runs=40):
    """exec -> the first byte to the caller, against /bin/true started the
    same way (exec -> its end seen on the socket)."""
    door_ms, true_ms = [], []
    for _ in range(runs):
        d = Door(board)
        while not d.caller_out:
            d.pump(1.0)
        door_ms.append((time.perf_counter() - d.t_spawn) * 1000)
        d.wait_caller(PROMPT)
        d.finish()
        ours, theirs = socket.socketpair()
        t0 = time.perf_counter()
        p = subprocess.Popen(["/bin/true"], stdin=theirs.fileno(), stdout=theirs.fileno(),
                             stderr=subprocess.DEVNULL, preexec_fn=os.setsid)
        theirs.close()
        while ours.recv(1) != b"":
            pass
        true_ms.append((time.perf_counter() - t0) * 1000)
        p.wait()
        ours.close()
    out("startup", statistics.median(door_ms), statistics.median(true_ms), "ms", "%d runs" % runs,
        spread=spread(door_ms))


def spread(values):
    """median, 99th percentile and maximum, for a latency row."""
    return {"median": statistics.median(values), "p99": p99(values), "max": max(values)}


def smallrun(board, pairs=201):
    """The whole door run on a 10-user board (exec to exit, the key already
    waiting on standard input, the bulletin to /dev/null) against /bin/true,
    each spawned directly (posix_spawn, no shell, the same descriptors and
    environment) in alternating pairs; the figures are those of the per-pair
    differences. Then the door's system calls in one such run (strace -f -c),
    and the same run with the attach socket off."""
    small = make_board(users=10)
    env = dict(os.environ, TOLVAR=small, TOLVAR_COM1="stdio", TOLVAR_CONSOLE="none")
    null = os.open(os.devnull, os.O_WRONLY)

    def once(argv, environment=env):
        r, w = os.pipe()
        os.write(w, b"x")
        os.close(w)
        actions = [(os.POSIX_SPAWN_DUP2, r, 0), (os.POSIX_SPAWN_DUP2, null, 1), (os.POSIX_SPAWN_DUP2, null, 2)]
        start = time.perf_counter()
        pid = os.posix_spawn(argv[0], argv, environment, file_actions=actions)
        os.waitpid(pid, 0)
        took = (time.perf_counter() - start) * 1000
        os.close(r)
        return took

    def calls(environment):
        trace = os.path.join(small, "strace.txt")
        r, w = os.pipe()
        os.write(w, b"x")
        os.close(w)
        subprocess.run(["strace", "-f", "-c", "-o", trace, DOOR, "1"], stdin=r, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, env=environment, cwd=small)
        os.close(r)
        with open(trace) as f:
            total = [line for line in f if line.strip().endswith("total")]
        # "100.00    0.000123           0       143         2 total"
        return int(total[-1].split()[3]) if total else None

    cwd = os.getcwd()
    try:
        os.chdir(small)
        for _ in range(10):   # the files in the page cache, the binaries loaded
            once([DOOR, "1"])
            once(["/bin/true"])
        door_ms, true_ms = [], []
        for _ in range(pairs):
            door_ms.append(once([DOOR, "1"]))
            true_ms.append(once(["/bin/true"]))
        extra = spread([d - t for d, t in zip(door_ms, true_ms)])
        count = calls(env)
        count_off = calls(dict(env, TOLVAR_ATTACH="off"))
    finally:
        os.chdir(cwd)
        os.close(null)
        shutil.rmtree(small, ignore_errors=True)
    note = "%d alternating pairs, direct spawns; above /bin/true: median %.3f, p99 %.3f, max %.3f ms" % (
        pairs, extra["median"], extra["p99"], extra["max"])
    out("smallrun", statistics.median(door_ms), statistics.median(true_ms), "ms", note, above=extra)
    out("smallrun_calls", count, None, "", "strace -f -c of one run; with TOLVAR_ATTACH=off: %s" % count_off)


def rss(board):
    """Peak resident size at the closing prompt (VmHWM while it waits)."""
    d = Door(board)
    d.wait_caller(PROMPT)
    time.sleep(0.2)
    with open("/proc/%d/status" % d.proc.pid) as f:
        fields = dict(line.split(":", 1) for line in f if ":" in line)
    hwm = int(fields["VmHWM"].split()[0])
    anon = int(fields.get("RssAnon", "0 kB").split()[0])
    files = int(fields.get("RssFile", "0 kB").split()[0])
    d.finish()
    out("rss", hwm / 1024.0, None, "MB", "anon %.2f MB, file-backed %.2f MB" % (anon / 1024.0, files / 1024.0))


def first_answer_ms(d):
    """Sends a key to a peer blocked in its wait and times its first byte back.
    Polled without sleeping (see serial_writes.sh): the harness's own wake-up
    is not the peer's latency."""
    time.sleep(0.05)
    while d.pump(0):
        pass
    t0 = time.perf_counter()
    d.send(b"x")
    while not d.pump(0) and time.perf_counter() - t0 < 5.0:
        if d.proc.poll() is not None:
            break
    return (time.perf_counter() - t0) * 1000


def keylatency(board, runs=30):
    """A key at the closing prompt -> the door's first byte back (the prompt
    erased), the door idle and blocked when the key comes. The baseline is
    cat on the same kind of line in alternating runs: the time this machine
    takes to wake a blocked process and hand its answer back, which no door
    can beat."""
    samples, floor = [], []
    for _ in range(runs):
        d = Door(board)
        d.wait_caller(PROMPT)
        samples.append(first_answer_ms(d))
        d.finish(b"")
        c = Door(board, argv=["cat"])
        floor.append(first_answer_ms(c))
        os.close(c.cw)   # end of input: cat ends
        c.proc.wait()
    out("keylatency", statistics.median(samples), statistics.median(floor), "ms", "%d runs each" % runs,
        spread=spread(samples), baseline_spread=spread(floor))


def end_at_prompt(board, action, runs):
    """The caller on pipes, at the closing prompt: action(door), then the
    time until the door has ended, and the exit codes seen."""
    samples, codes = [], set()
    for _ in range(runs):
        d = Door(board, pipes=True)
        d.wait_caller(PROMPT)
        time.sleep(0.05)
        t0 = time.perf_counter()
        action(d)
        d.proc.wait()
        samples.append((time.perf_counter() - t0) * 1000)
        codes.add(d.proc.returncode)
        d.finish(b"")
    return samples, sorted(codes)


def hangup(board, runs=10):
    """The caller closes the pipe at the closing prompt -> the door's exit."""
    def close_pipes(d):
        os.close(d.cw)
        os.close(d.cr)
        d.cw = d.cr = -1
    samples, codes = end_at_prompt(board, close_pipes, runs)
    out("hangup", statistics.median(samples), None, "ms", "%d runs, exit codes %s" % (runs, codes),
        spread=spread(samples))


def sigterm(board, runs=10):
    """SIGTERM at the closing prompt -> the door's exit, and its code."""
    samples, codes = end_at_prompt(board, lambda d: d.proc.send_signal(signal.SIGTERM), runs)
    out("sigterm", statistics.median(samples), None, "ms", "%d runs, exit codes %s" % (runs, codes),
        spread=spread(samples))
    out("sigterm_code", max(codes), None, "", "")


def idle(board, seconds=10):
    """CPU time of the door waiting at the closing prompt, to the nanosecond
    (/proc/<pid>/schedstat: time on a processor), over the given seconds."""
    d = Door(board, pipes=True)
    d.wait_caller(PROMPT)
    time.sleep(0.5)

    def on_cpu_ns():
        with open("/proc/%d/schedstat" % d.proc.pid) as f:
            return int(f.read().split()[0])
    before = on_cpu_ns()
    time.sleep(seconds)
    used = on_cpu_ns() - before
    d.finish()
    out("idle", 100.0 * used / 1e9 / seconds, None, "% core",
        "%.3f ms on a processor in %d s" % (used / 1e6, seconds))


def telnet(board):
    """On a telnet line, a 0xFF in the output (a user's name in the bulletin)
    goes out as IAC IAC, and a telnet command the caller sends before the key
    is taken out of the input (the key still ends the prompt)."""
    users = os.path.join(board, "DATA", "USERS.DAT")
    with open(users, "rb") as f:
        original = f.read()
    record = bytearray(original[:1000])
    name = b"FF\xffUSER"
    record[0] = len(name)
    record[1:1 + len(name)] = name
    record[235:243] = struct.pack("<d", 9.9e15)
    record[403] = 0
    with open(users, "wb") as f:
        f.write(bytes(record) + original[1000:])
    try:
        d = Door(board, line="stdio+telnet")
        d.wait_caller(PROMPT)
        text = d.caller_out
        doubled = b"FF\xff\xffUSER" in text
        d.send(b"\xff\xfd\x18")   # IAC DO TERMINAL-TYPE: refused, never a key
        end = time.perf_counter() + 2
        while b"\xff\xfc\x18" not in d.caller_out[len(text):] and time.perf_counter() < end:
            d.pump(0.05)
        refused = b"\xff\xfc\x18" in d.caller_out[len(text):]
        still_waiting = d.proc.poll() is None
        code = d.finish(b"x")
        ok = doubled and refused and still_waiting and code == 0
        out("telnet", 1 if ok else 0, None, "",
            "IAC doubled: %s; IAC DO refused with IAC WONT: %s; prompt still waiting: %s; "
            "exit %s after the key" % (doubled, refused, still_waiting, code))
    finally:
        with open(users, "wb") as f:
            f.write(original)


def main():
    board = make_board()
    try:
        for figure in sys.argv[2:]:
            globals()[figure](board)
    finally:
        shutil.rmtree(board, ignore_errors=True)


if __name__ == "__main__":
    main()
