#!/usr/bin/env bash
# Echo latency of a caller's character during a line chat, and the CPU an
# idle chat uses.
#
#   bench/chat_echo.sh [build-dir] [seconds]     (defaults: build, 20)
#
# The door runs on a generated demo board with the caller on TCP
# (TOLVAR_COM1=listen:127.0.0.1:<port>) and the sysop's console in a tmux
# pane. Once the closing prompt has reached the caller, the sysop presses F1.
# The caller then sends characters one at a time and times each until its
# echo (the caller's colour and the character) is back: 300 back to back
# (the next sent as soon as the last one's echo is in), then 300 with 10 ms
# between keys (median, 99th percentile and maximum of each). In turns with
# the door's, the same key goes to the baseline (bench/tcp_echo: a plain
# program waiting in poll that writes back what it reads) on the same kind
# of socket, so each row has the machine's own wake-up and hand-back beside
# it. Then a paste of 1,000 characters in one write, timed until its last
# character's echo.
# Then nobody types for the measuring period and the door's time on a
# processor is read from /proc. Prints one table row per figure: name,
# value, goal, verdict.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-${ZORVA_BUILD_DIR:-build}}
seconds=${2:-20}
door=$(realpath "$build/zorvatop")
generator=$build/zorva-demoboard
echo_baseline=$build/bench/tcp_echo
[[ -x $door && -x $generator && -x $echo_baseline ]] ||
    { echo "build $build with the benchmarks first (bench/build: zorvatop, zorva-demoboard, bench/tcp_echo)" >&2; exit 2; }
command -v tmux >/dev/null || { echo "tmux is needed" >&2; exit 2; }
command -v python3 >/dev/null || { echo "python3 is needed" >&2; exit 2; }

work=$(mktemp -d)
socket=zorva-chat-bench-$$
cleanup() {
    tmux -L "$socket" kill-server 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

"$generator" --dir "$work/bbs" --mode telnet --users 200 >/dev/null
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
tmux -L "$socket" -f /dev/null new-session -d -s door -x 80 -y 25 \
    "sh -c 'echo \$\$ >$work/pid; exec env TOLVAR=$work/bbs TOLVAR_CONSOLE=tty TOLVAR_COM1=listen:127.0.0.1:$port $door 1'; sleep 60"

python3 - "$port" "$seconds" "$work" "$socket" "$echo_baseline" <<'PY'
import os, socket, statistics, subprocess, sys, time
sys.path.insert(0, "bench")
from cat_pairs import p99

port, seconds, work, tmux_socket = int(sys.argv[1]), float(sys.argv[2]), sys.argv[3], sys.argv[4]
caller_colour = b"\x1b[1;36;40m"
baseline = subprocess.Popen([sys.argv[5]], stdout=subprocess.PIPE)
base_sock = socket.create_connection(("127.0.0.1", int(baseline.stdout.readline())))
base_sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)

sock = None
for _ in range(200):
    try:
        sock = socket.create_connection(("127.0.0.1", port))
        break
    except OSError:
        time.sleep(0.05)
if sock is None:
    sys.exit("the door never listened")
sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
stream = bytearray()

def read_until(needle, timeout):
    sock.settimeout(timeout)
    end = time.monotonic() + timeout
    while needle not in stream:
        if time.monotonic() > end:
            return False
        try:
            data = sock.recv(65536)
        except socket.timeout:
            return False
        if not data:
            return False
        stream.extend(data)
    return True

if not read_until(b"Press any key", 20):
    sys.exit("the door never reached its closing prompt")
subprocess.run(["tmux", "-L", tmux_socket, "send-keys", "-t", "door", "F1"], check=True)
if not read_until(b"chat with you", 10):
    sys.exit("the chat did not start")
time.sleep(0.3)
del stream[:]

def baseline_echo(c):
    start = time.perf_counter()
    base_sock.sendall(c)
    got = b""
    while c not in got:
        got += base_sock.recv(64)
    return start, (time.perf_counter() - start) * 1e6

def rest_until(start, gap_s):
    rest = gap_s - (time.perf_counter() - start)
    if rest > 0:
        time.sleep(rest)

def echoes(count, gap_s):
    """Each character sent once the last one's echo is back (gap 0: back to
    back) or gap_s after the last one was sent; the time to its echo, the
    door's and the baseline's in turns."""
    taken, base = [], []
    for i in range(count):
        c = bytes([ord("a") + i % 26])
        start = time.perf_counter()
        sock.sendall(c)
        if not read_until(caller_colour + c, 5):
            sys.exit("no echo for a typed character")
        taken.append((time.perf_counter() - start) * 1e6)
        del stream[:]
        if i % 60 == 59:
            sock.sendall(b"\r")
            read_until(b"\r\n", 5)
            del stream[:]
        rest_until(start, gap_s)
        start, took = baseline_echo(c)
        base.append(took)
        rest_until(start, gap_s)
    return taken, base

def paste(length):
    """length characters in one write (words of seven letters and a space),
    the last a full stop: the time until its echo is back."""
    text = bytearray()
    while len(text) < length - 1:
        text += b"pasted "
    text = bytes(text[:length - 1]) + b"."
    sock.sendall(b"\r")
    read_until(b"\r\n", 5)
    del stream[:]
    start = time.perf_counter()
    sock.sendall(text)
    if not read_until(b".", 10):
        sys.exit("the paste was not echoed")
    took = (time.perf_counter() - start) * 1e3
    time.sleep(0.2)
    del stream[:]
    return took

rows, base_rows = {}, {}
for name, count, gap in (("back to back", 300, 0.0), ("10 ms apart", 300, 0.010)):
    taken, base = echoes(count, gap)
    rows[name] = (statistics.median(taken), p99(taken), max(taken))
    base_rows[name] = (statistics.median(base), p99(base), max(base))
base_sock.close()
baseline.wait()
pasted = paste(1000)

pid = int(open(os.path.join(work, "pid")).read())
# Time on a processor to the nanosecond (schedstat), summed over the
# door's threads: a clock tick (10 ms) would be 0.1 % of ten seconds by itself.
def cpu_ns():
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        total += int(open(f"/proc/{pid}/task/{task}/schedstat").read().split()[0])
    return total
time.sleep(0.5)
before = cpu_ns()
time.sleep(seconds)
after = cpu_ns()
idle_percent = 100.0 * (after - before) / 1e9 / seconds

subprocess.run(["tmux", "-L", tmux_socket, "send-keys", "-t", "door", "Escape"], check=True)
ended = read_until(b"Chat ended", 10)

def row(name, value, goal, met):
    print(f"{name:<44} {value:<14} {goal:<14} {met}")
row("figure", "value", "goal", "verdict")
for name, (median, p99, worst) in rows.items():
    row(f"chat echo, {name}: median (us)", f"{median:.0f}", "300", "met" if median <= 300 else "NOT met")
    row(f"chat echo, {name}: p99 (us)", f"{p99:.0f}", "1000", "met" if p99 <= 1000 else "NOT met")
    row(f"chat echo, {name}: max (us)", f"{worst:.0f}", "2000", "met" if worst <= 2000 else "NOT met")
    for stat, value in zip(("median", "p99", "max"), base_rows[name]):
        row(f"baseline echo, {name}: {stat} (us)", f"{value:.0f}", "-", "-")
row("chat echo, a paste of 1000 characters (ms)", f"{pasted:.2f}", "20", "met" if pasted <= 20 else "NOT met")
row(f"idle line chat: CPU over {seconds:.0f}s (% of a core)", f"{idle_percent:.3f}", "0.5", "met" if idle_percent <= 0.5 else "NOT met")
row("Escape ends the chat", "yes" if ended else "no", "yes", "met" if ended else "NOT met")
PY
