#!/usr/bin/env python3
"""Sysop attach figures, measured from outside: a headless node with its
caller on a socket pair, viewers on the node's attach socket.

  bench/attach_timing.py BUILD_DIR FIGURE...

Figures: join, callerbyte, viewerkey, idle, many. Each prints one line of
JSON like bench/door_timing.py.
"""
import os
import select
import shutil
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import door_timing  # noqa: E402  (the Door and out helpers; reads BUILD from argv)
from door_timing import BUILD, PROMPT, Door, out, spread  # noqa: E402
from cat_pairs import percentile  # noqa: E402

ATTACH = tempfile.mkdtemp(prefix="zorva-attach-bench-")
os.chmod(ATTACH, 0o700)
os.environ["TOLVAR_ATTACH"] = ATTACH
F1 = b"\x1bOP"


def frame(kind, payload):
    return kind + struct.pack("<I", len(payload)) + payload


class Viewer:
    def __init__(self, node=1, mode=b"control"):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.connect(os.path.join(ATTACH, "node%d.sock" % node))
        self.buf = b""
        self.frames = []
        self.sock.sendall(frame(b"h", b"zorva-attach 1 mode=" + mode + b" rows=27 cols=80"))

    def pump(self, timeout):
        ready, _, _ = select.select([self.sock], [], [], timeout)
        if not ready:
            return False
        data = self.sock.recv(1 << 20)
        if not data:
            raise RuntimeError("the node closed the viewer")
        self.buf += data
        while len(self.buf) >= 5:
            n = struct.unpack("<I", self.buf[1:5])[0]
            if len(self.buf) < 5 + n:
                break
            self.frames.append((self.buf[:1], self.buf[5:5 + n]))
            self.buf = self.buf[5 + n:]
        return True

    def wait_frame(self, kind, needle=b"", timeout=5.0):
        end = time.perf_counter() + timeout
        while True:
            for i, (k, p) in enumerate(self.frames):
                if k == kind and needle in p:
                    del self.frames[:i + 1]
                    return p
            if time.perf_counter() > end:
                raise RuntimeError("no %r frame with %r" % (kind, needle))
            self.pump(0.05)

    def keys(self, data):
        self.sock.sendall(frame(b"k", data))

    def close(self):
        self.sock.close()


def make_board(node):
    d = tempfile.mkdtemp(prefix="zorva-attach-board-")
    subprocess.run([os.path.join(BUILD, "zorva-demoboard"), "--dir", d, "--mode", "fossil", "--node", str(node),
                    "--users", "40", "--seed", "3"], check=True, stdout=subprocess.DEVNULL)
    return d


def node_at_prompt(board, node=1):
    d = Door(board, argv=[door_timing.DOOR, str(node)])
    d.wait_caller(PROMPT)
    sock = os.path.join(ATTACH, "node%d.sock" % node)
    end = time.perf_counter() + 5
    while not os.path.exists(sock) and time.perf_counter() < end:
        time.sleep(0.01)
    return d


def join(board, runs=200):
    """Connect and hello -> the whole screen (the S frame) is in."""
    d = node_at_prompt(board)
    samples = []
    for _ in range(runs):
        t0 = time.perf_counter()
        v = Viewer(mode=b"read-only")
        v.wait_frame(b"S")
        samples.append((time.perf_counter() - t0) * 1000)
        v.close()
        time.sleep(0.02)
    d.finish()
    out_spread("join", samples)


def out_spread(figure, samples):
    """One latency figure: the median as its value, with p99 and max."""
    out(figure, statistics.median(samples), None, "ms", "%d samples" % len(samples), spread=spread(samples))


def in_chat(board):
    d = node_at_prompt(board)
    v = Viewer()
    v.wait_frame(b"S")
    v.keys(F1)
    d.wait_caller(b"chat with you")
    time.sleep(0.2)
    while v.pump(0.05):
        pass
    v.frames.clear()
    while d.pump(0):
        pass
    return d, v


def callerbyte(board, runs=200):
    """In a line chat: a caller's character -> the viewer has the update
    showing it, against the same run's baseline, the same character's echo
    to the caller (both timed from the one send, polled without sleeping).
    Characters one by one with 10 ms between them, then back to back."""
    d, v = in_chat(board)
    for gap, name, label in ((0.01, "callerbyte", "10 ms apart"), (0, "callerbyte_burst", "no pause between")):
        viewer, echo = [], []
        for i in range(runs):
            ch = bytes([ord("a") + i % 26])
            time.sleep(gap)
            seen = len(d.caller_out)
            t0 = time.perf_counter()
            d.send(ch)
            echoed = shown = None
            while echoed is None or shown is None:
                if echoed is None:
                    d.pump(0)
                    if ch in d.caller_out[seen:]:
                        echoed = (time.perf_counter() - t0) * 1000
                if shown is None:
                    v.pump(0)
                    if any(k == b"U" and ch in p for k, p in v.frames):
                        shown = (time.perf_counter() - t0) * 1000
            viewer.append(shown)
            echo.append(echoed)
            v.frames.clear()
        out(name, statistics.median(viewer), statistics.median(echo), "ms",
            "%s, %d each; the baseline is the caller's echo" % (label, runs), spread=spread(viewer),
            baseline_spread=spread(echo))
    v.close()
    d.finish(b"")


def viewerkey(board, runs=400):
    """In a line chat: a key from the viewer -> the caller sees it, against
    the same run's baseline, the caller's own key -> its echo, taken in
    turns (each polled without sleeping, the node idle before it). Keys one
    by one with 10 ms between them, then back to back."""
    d, v = in_chat(board)

    def caller_sees(ch, send):
        seen = len(d.caller_out)
        t0 = time.perf_counter()
        send(ch)
        while ch not in d.caller_out[seen:]:
            d.pump(0)
        took = (time.perf_counter() - t0) * 1000
        while v.pump(0):
            pass
        v.frames.clear()
        return took

    for gap, label in ((0.01, "10 ms apart"), (0, "no pause between keys")):
        viewer, echo = [], []
        for i in range(runs):
            ch = bytes([ord("a") + i % 26])
            time.sleep(gap)
            viewer.append(caller_sees(ch, v.keys))
            time.sleep(gap)
            echo.append(caller_sees(ch, d.send))
        name = "viewerkey" if gap else "viewerkey_burst"
        note = "%s, %d each: viewer p99 %.3f max %.3f ms; echo median %.3f p99 %.3f max %.3f ms" % (
            label, runs, percentile(viewer, 0.99), max(viewer), statistics.median(echo), percentile(echo, 0.99),
            max(echo))
        out(name, statistics.median(viewer), statistics.median(echo), "ms", note)
    v.close()
    d.finish(b"")


def on_cpu_ns(pid):
    with open("/proc/%d/schedstat" % pid) as f:
        return int(f.read().split()[0])


def wakeups(pid, seconds):
    """Blocking calls of the process over some seconds, per second (strace)."""
    if shutil.which("strace") is None:
        return None
    trace = os.path.join(ATTACH, "trace")
    subprocess.run(["timeout", "-s", "INT", str(seconds), "strace", "-qq", "-o", trace, "-e",
                    "trace=poll,ppoll,select,pselect6,epoll_wait,nanosleep,clock_nanosleep", "-p", str(pid)],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(trace) as f:
        calls = [l for l in f if "(" in l and not l.rstrip().endswith("0) = 0") and ", 0)" not in l]
    os.remove(trace)
    return len(calls) / seconds


def idle(board, seconds=10):
    """The node at its prompt with one viewer attached: CPU and wake-ups."""
    d = node_at_prompt(board)
    v = Viewer(mode=b"read-only")
    v.wait_frame(b"S")
    time.sleep(0.5)
    before = on_cpu_ns(d.proc.pid)
    end = time.perf_counter() + seconds
    while time.perf_counter() < end:
        v.pump(0.2)
    used = on_cpu_ns(d.proc.pid) - before
    out("idle", 100.0 * used / 1e9 / seconds, None, "% core", "%.3f ms on a processor in %d s" % (used / 1e6, seconds))
    w = wakeups(d.proc.pid, min(seconds, 5))
    out("idle_wakeups", w, None, "/s", "strace of the blocking calls")
    v.close()
    d.finish()


def many(_board, nodes=225, seconds=10):
    """225 headless nodes at their prompt, each with a read-only viewer: the
    CPU of all the nodes together."""
    boards, doors, viewers = [], [], []
    try:
        for n in range(1, nodes + 1):
            boards.append(make_board(n))
            doors.append(node_at_prompt(boards[-1], n))
        for n in range(1, nodes + 1):
            viewers.append(Viewer(n, b"read-only"))
        for v in viewers:
            v.wait_frame(b"S")
        time.sleep(1.0)
        before = sum(on_cpu_ns(d.proc.pid) for d in doors)
        end = time.perf_counter() + seconds
        while time.perf_counter() < end:
            ready, _, _ = select.select([v.sock for v in viewers], [], [], 0.5)
            for s in ready:
                s.recv(1 << 20)
        used = sum(on_cpu_ns(d.proc.pid) for d in doors) - before
        out("many", 100.0 * used / 1e9 / seconds, None, "% core",
            "%d nodes, %.1f ms on a processor in %d s" % (nodes, used / 1e6, seconds))
    finally:
        for v in viewers:
            v.close()
        for d in doors:
            d.finish()
        for b in boards:
            shutil.rmtree(b, ignore_errors=True)


def main():
    board = make_board(1)
    try:
        for figure in sys.argv[2:]:
            globals()[figure](board)
    finally:
        shutil.rmtree(board, ignore_errors=True)
        shutil.rmtree(ATTACH, ignore_errors=True)


if __name__ == "__main__":
    main()
