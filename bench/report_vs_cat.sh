#!/usr/bin/env bash
# The report against cat: generates a 100,000-user board, warms USERS.DAT,
# then times, side by side in alternating runs, `cat USERS.DAT > /dev/null`,
# the whole door run (start-up, reading and ranking, the bulletin to a caller
# on standard input and output, the key), the bulletin export (ans to
# standard output, and written whole to a file: flushed to the disk, then
# renamed) and the in-process read and rank (report_bench);
# prints the times, the ratios and the door's peak resident size. Usage: bench/report_vs_cat.sh [build-dir] (default build-bench).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-${ZORVA_BENCH_BUILD_DIR:-build-bench}}
users=${ZORVA_BENCH_USERS:-100000}
runs=${ZORVA_BENCH_RUNS:-15}

# RelWithDebInfo (-O2), the build the door ships in.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZORVA_BENCH=ON >/dev/null
log=$(mktemp)
cmake --build "$build" --target zorvatop zorva-demoboard report_bench >"$log" 2>&1 || { cat "$log"; exit 1; }
rm -f "$log"

board=$(mktemp -d)
trap 'rm -rf "$board"' EXIT
"$build/zorva-demoboard" --dir "$board" --node 1 --users "$users" --seed 1 --mode fossil
file="$board/DATA/USERS.DAT"
cat "$file" > /dev/null

export TOLVAR="$board" TOLVAR_CONSOLE=none TOLVAR_COM1=stdio
python3 - "$build" "$file" "$runs" <<'PY'
import subprocess, sys, time, json, os
build, path, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
door = [os.path.join(build, "zorvatop"), "1"]
text_dir = os.path.join(os.path.dirname(os.path.dirname(path)), "TEXT")
export = {"stdout": [door[0], "bulletin", "1"],
          "file": [door[0], "bulletin", "1", "--output", os.path.join(text_dir, "TOPUP.ANS")]}

def timed(cmd, stdin_bytes=None):
    start = time.perf_counter()
    subprocess.run(cmd, input=stdin_bytes, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
    return time.perf_counter() - start

cat_times, door_times = [], []
export_times = {f: [] for f in export}
for _ in range(runs):
    with open(path, "rb") as src:
        start = time.perf_counter()
        subprocess.run(["cat"], stdin=src, stdout=subprocess.DEVNULL, check=True)
        cat_times.append(time.perf_counter() - start)
    door_times.append(timed(door, b"x"))
    for f, cmd in export.items():
        export_times[f].append(timed(cmd))

bench = subprocess.run([os.path.join(build, "bench", "report_bench"), "--benchmark_filter=BM_ReadAndRankUsers",
                        "--benchmark_repetitions=%d" % runs, "--benchmark_format=json"],
                       env=dict(os.environ, ZORVA_BENCH_BOARD=os.path.dirname(os.path.dirname(path))),
                       capture_output=True, text=True, check=True)
rank_times = [b["real_time"] / 1000.0 for b in json.loads(bench.stdout)["benchmarks"]
              if b.get("run_type") == "iteration"]

rss = subprocess.run(["/usr/bin/time", "-v"] + door, input=b"x", capture_output=True)
peak_kb = next(int(l.split(":")[1]) for l in rss.stderr.decode().splitlines() if "Maximum resident set size" in l)

cat_s, door_s, rank_s = min(cat_times), min(door_times), min(rank_times)
size_mb = os.path.getsize(path) / 1e6
print("USERS.DAT: %.1f MB" % size_mb)
print("cat USERS.DAT > /dev/null : %8.2f ms (best of %d)" % (cat_s * 1000, runs))
print("door, whole run           : %8.2f ms  ratio to cat %.2f" % (door_s * 1000, door_s / cat_s))
print("read and rank, in process : %8.2f ms  ratio to cat %.2f" % (rank_s * 1000, rank_s / cat_s))
for f, times in export_times.items():
    print("bulletin export, to %-6s: %8.2f ms  ratio to cat %.2f" % (f, min(times) * 1000, min(times) / cat_s))
print("door peak resident size   : %8.2f MB (limit 8 MB)" % (peak_kb / 1024.0))
if rank_s > cat_s or peak_kb > 8 * 1024:
    print("OVER BUDGET")
    sys.exit(1)
PY
