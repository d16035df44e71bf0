#!/usr/bin/env bash
# Write system calls and key latency of the serial link, as a caller on a
# pipe (TOLVAR_COM1=stdio) sees them:
#   - the bulletin, through the FOSSIL and the UART driver: write calls on
#     the caller's descriptor until the pause prompt has arrived (strace);
#   - a megabyte of output through each driver (bench/serial_stream_bench,
#     when the build has the benchmarks);
#   - from a caller's key at the pause prompt to the door's reaction on the
#     line (median and worst of several runs), an upper bound for the time
#     the door takes to read the byte.
#
#   bench/serial_writes.sh [build-dir] [runs]     (defaults: build, 20)
#
# Prints one table row per figure: name, value, goal, verdict.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-${ZORVA_BUILD_DIR:-build}}
runs=${2:-20}
. bench/door_run.sh
command -v strace >/dev/null || { echo "strace is needed" >&2; exit 2; }

row() { printf '%-38s %12s %12s  %s\n' "$1" "$2" "$3" "$4"; }
verdict() { awk -v v="$1" -v g="$2" 'BEGIN { print (v <= g) ? "met" : "NOT met" }'; }

row figure value goal verdict

for mode in fossil uart; do
    "$generator" --dir "$work/$mode" --mode "$mode" --users 200 >/dev/null
    rm -f "$work/in" && mkfifo "$work/in"
    : >"$work/out"
    TOLVAR=$work/$mode TOLVAR_CONSOLE=none TOLVAR_COM1=stdio \
        strace -f -e trace=write -o "$work/trace" "$door" 1 <"$work/in" >"$work/out" 2>/dev/null &
    doorPid=$!
    exec 3>"$work/in"
    for _ in $(seq 1 200); do
        grep -q "Press any key" "$work/out" 2>/dev/null && break
        sleep 0.05
    done
    sleep 0.3   # the door now blocks in its key wait
    writes=$(grep -c 'write(1,' "$work/trace" || true)
    bytes=$(wc -c <"$work/out")
    printf 'x' >&3
    exec 3>&-
    wait "$doorPid" || true
    doorPid=
    row "bulletin write calls ($mode, ${bytes} B)" "$writes" 3 "$(verdict "$writes" 3)"
done

stream=$build/bench/serial_stream_bench
if [[ -x $stream ]]; then
    "$stream" --benchmark_format=csv 2>/dev/null | awk -F, '
        /Megabyte/ { name = $1; gsub(/"/, "", name)
                     for (i = 1; i <= NF; i++) if ($i ~ /^[0-9.]+$/) last = $i
                     print name, last }' | while read -r name writes; do
        writes=${writes%.*}
        case $name in *Fossil*) d=fossil ;; *) d=uart ;; esac
        row "1 MB write calls ($d)" "$writes" 300 "$(verdict "$writes" 300)"
    done
else
    row "1 MB write calls" "-" 300 "build with -DZORVA_BENCH=ON for bench/serial_stream_bench"
fi

for mode in fossil uart; do
python3 - "$door" "$work/$mode" "$runs" "$mode" <<'PY'
import os, select, statistics, subprocess, sys, time
door, board, runs, mode = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
env = dict(os.environ, TOLVAR=board, TOLVAR_CONSOLE="none", TOLVAR_COM1="stdio")
def read_until(fd, needle, seen, limit=10.0):
    end = time.monotonic() + limit
    while needle not in seen and time.monotonic() < end:
        r, _, _ = select.select([fd], [], [], 0.05)
        if r:
            chunk = os.read(fd, 65536)
            if not chunk:
                break
            seen += chunk
    return seen
def answer_ms(argv, prompt):
    to_r, to_w = os.pipe()
    from_r, from_w = os.pipe()
    p = subprocess.Popen(argv, stdin=to_r, stdout=from_w, stderr=subprocess.DEVNULL, env=env)
    os.close(to_r); os.close(from_w)
    if prompt:
        read_until(from_r, prompt, b"")
    time.sleep(0.2)                       # settled in the key wait
    while select.select([from_r], [], [], 0)[0]:
        if not os.read(from_r, 65536):
            break
    # The answer is awaited by polling without sleeping, so that the
    # harness's own wake-up (on a virtual machine, a sleeping processor takes
    # a few hundred microseconds to run again) is not counted as the door's.
    os.set_blocking(from_r, False)
    t0 = time.perf_counter()
    os.write(to_w, b"x")
    while time.perf_counter() - t0 < 5.0:
        try:
            if os.read(from_r, 65536):
                break
        except BlockingIOError:
            pass
    taken = (time.perf_counter() - t0) * 1000.0
    os.set_blocking(from_r, True)
    os.close(to_w)
    p.wait()
    os.close(from_r)
    return taken
# cat on the same pipes, in alternating runs, is the machine's own floor:
# waking a blocked reader and handing its answer back.
samples, floor = [], []
for _ in range(runs):
    samples.append(answer_ms([door, "1"], b"Press any key"))
    floor.append(answer_ms(["cat"], None))
median, worst = statistics.median(samples), max(samples)
p99 = sorted(samples)[max(0, (len(samples) * 99 + 99) // 100 - 1)]
def line(name, value, goal):
    print("%-38s %12s %12s  %s" % (name, "%.3f ms" % value, "%.1f ms" % goal,
                                   "met" if value <= goal else "NOT met"))
line("key to reaction, pipe, %s (median)" % mode, median, 0.3)
line("key to reaction, pipe, %s (p99 of %d)" % (mode, runs), p99, 1.0)
line("key to reaction, pipe, %s (worst of %d)" % (mode, runs), worst, 1.0)
line("key to reaction, pipe, cat beside %s (median)" % mode, statistics.median(floor), 0.3)
PY
done
