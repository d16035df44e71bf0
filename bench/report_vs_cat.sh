#!/usr/bin/env bash
# The report against cat: generates a 100,000-user board, brings USERS.DAT
# into memory the way a BBS's user file gets there (written, flushed, then
# read back once from disk), then measures in alternating runs, pair by
# pair: `cat USERS.DAT > /dev/null`, the whole door run (start-up, reading
# and ranking, the bulletin to a caller on standard input and output, the
# key), the read and rank alone in process (report_bench, one cold pass
# each, mapped as the door does and by plain reads), and the bulletin
# export (ans to standard output, and written whole to a file: flushed to
# the disk, then renamed), each after a cat run of its own. Prints the
# medians, the medians of the per-pair ratios to cat, and the door's peak
# resident size on that file and on a 1 GB one.
# Usage: bench/report_vs_cat.sh [build-dir] (default build-bench).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-${ZORVA_BENCH_BUILD_DIR:-build-bench}}
users=${ZORVA_BENCH_USERS:-100000}
pairs=${ZORVA_BENCH_PAIRS:-31}

# RelWithDebInfo (-O2), the build the door ships in.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZORVA_BENCH=ON >/dev/null
log=$(mktemp)
cmake --build "$build" --target zorvatop zorva-demoboard report_bench >"$log" 2>&1 || { cat "$log"; exit 1; }
rm -f "$log"

board=$(mktemp -d)
trap 'rm -rf "$board"' EXIT
"$build/zorva-demoboard" --dir "$board" --node 1 --users "$users" --seed 1 --mode fossil >/dev/null

export TOLVAR="$board" TOLVAR_CONSOLE=none TOLVAR_COM1=stdio
python3 - "$build" "$board" "$pairs" <<'PY'
import json, os, statistics, subprocess, sys
sys.path.insert(0, "bench")
from cat_pairs import read_back_from_disk, timed, cat_ms
build, board, pairs = sys.argv[1], sys.argv[2], int(sys.argv[3])
path = os.path.join(board, "DATA", "USERS.DAT")
door = [os.path.join(build, "zorvatop"), "1"]
bench = os.path.join(build, "bench", "report_bench")

read_back_from_disk(path)

def door_ms():
    r, w = os.pipe()
    os.write(w, b"x")
    os.close(w)
    try:
        return timed(door, r)
    finally:
        os.close(r)

def rank_ms(name):
    # One pass, cold as the door's own: the first iteration is long enough.
    out = subprocess.run([bench, "--benchmark_filter=%s/" % name, "--benchmark_min_time=0.0001",
                          "--benchmark_format=json"],
                         env=dict(os.environ, ZORVA_BENCH_BOARD=board), capture_output=True, text=True,
                         check=True).stdout
    b = json.loads(out)["benchmarks"][0]
    return b["real_time"] / b["iterations"]

text_dir = os.path.join(board, "TEXT")
def export_ms(*where):
    return timed([door[0], "bulletin", "1"] + list(where), subprocess.DEVNULL)

figures = (("door", door_ms),
           ("mapped", lambda: rank_ms("BM_ReadAndRankUsers")),
           ("read", lambda: rank_ms("BM_ReadAndRankUsersByReads")),
           ("export_stdout", export_ms),
           ("export_file", lambda: export_ms("--output", os.path.join(text_dir, "TOPUP.ANS"))))
cats, rows, ratios = [], {k: [] for k, _ in figures}, {k: [] for k, _ in figures}
for _ in range(pairs):
    for key, run in figures:
        cat = cat_ms(path)
        value = run()
        cats.append(cat)
        rows[key].append(value)
        ratios[key].append(value / cat)

def ratio(key):
    return statistics.median(ratios[key])

def peak_kb():
    r = subprocess.run(["/usr/bin/time", "-v"] + door, input=b"x", capture_output=True)
    return next(int(l.split(":")[1]) for l in r.stderr.decode().splitlines() if "Maximum resident set size" in l)

peak = peak_kb()
# Any size: the same door on a 1 GB file (sparse, so it costs no disk).
os.rename(path, path + ".kept")
with open(path, "wb") as f:
    f.truncate(1000 * 1000 * 1000)
peak_gb = peak_kb()
os.remove(path)
os.rename(path + ".kept", path)

med = {k: statistics.median(v) for k, v in rows.items()}
med["cat"] = statistics.median(cats)
print("USERS.DAT: %.1f MB, %d alternating pairs" % (os.path.getsize(path) / 1e6, pairs))
print("cat USERS.DAT > /dev/null : %8.2f ms (median)" % med["cat"])
print("door, whole run           : %8.2f ms  ratio to cat %.2f" % (med["door"], ratio("door")))
print("read and rank, in process : %8.2f ms  ratio to cat %.2f" % (med["mapped"], ratio("mapped")))
print("read and rank, by reads   : %8.2f ms  ratio to cat %.2f" % (med["read"], ratio("read")))
for where in ("stdout", "file"):
    key = "export_" + where
    print("bulletin export, to %-6s: %8.2f ms  ratio to cat %.2f" % (where, med[key], ratio(key)))
print("door peak resident size   : %8.2f MB (limit 8 MB)" % (peak / 1024.0))
print("door peak, 1 GB USERS.DAT : %8.2f MB (limit 8 MB)" % (peak_gb / 1024.0))
if ratio("mapped") > 0.7 or ratio("door") > 1.0 or max(peak, peak_gb) > 8 * 1024:
    print("OVER BUDGET")
    sys.exit(1)
PY
