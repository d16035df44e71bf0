#!/usr/bin/env bash
# The upload history against cat: generates a 100,000-user board, takes a
# year of nightly snapshots in which 1% of the users upload each day (the
# history's size after them), then measures in alternating pairs, each
# figure after a `cat USERS.DAT > /dev/null` of its own: a snapshot of the
# next day (1,000 users changed, written into USERS.DAT in place as a BBS
# does) and `zorvatop bulletin 1 --since 30d` to standard output. Each
# round takes both in the two states a BBS's files are found in:
#   read back  USERS.DAT and the history flushed, dropped from the page
#              cache and read back once, as files written long ago;
#   written    USERS.DAT written anew a moment ago by blocks of 1,024
#              records and never flushed, as a BBS that has just rewritten
#              its user file leaves it (the history as the last snapshot
#              left it).
# Prints, per state, the medians, 99th percentiles and maxima, and the
# medians of the per-pair ratios to cat.
# Usage: bench/history_vs_cat.sh [build-dir] (default build). The build is
# measured as it stands: configuring it here would turn bench/run's build of
# the package into another build type for every row after this one.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-${ZORVA_BUILD_DIR:-build}}
users=${ZORVA_BENCH_USERS:-100000}
days=${ZORVA_BENCH_DAYS:-365}
pairs=${ZORVA_BENCH_PAIRS:-31}
[[ -x $build/zorvatop && -x $build/zorva-demoboard ]] ||
    { echo "build $build first (bench/build, or scripts/build: zorvatop, zorva-demoboard)" >&2; exit 2; }

board=$(mktemp -d)
trap 'rm -rf "$board"' EXIT
"$build/zorva-demoboard" --dir "$board" --node 1 --users "$users" --seed 1 >/dev/null

export TOLVAR="$board" TOLVAR_CONSOLE=none
python3 - "$build" "$board" "$days" "$pairs" <<'PY'
import datetime, os, random, statistics, struct, subprocess, sys
sys.path.insert(0, "bench")
from cat_pairs import read_back_from_disk, timed, cat_ms, p99
build, board, days, pairs = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
users_path = os.path.join(board, "DATA", "USERS.DAT")
history = os.path.join(board, "DATA", "ZORVATOP.DB")
door = os.path.join(build, "zorvatop")
# A USERS.DAT record and the offset of its upload figure (a double), as the
# door's record table (door/records.cpp) has them.
RECORD, FIGURE = 1000, 235
count = os.path.getsize(users_path) // RECORD
rng = random.Random(1)

# Written, flushed and dropped from the page cache, then read back: the
# state of a user file that the BBS wrote long ago; the day's uploads are
# then written into it in place, as the BBS does.
read_back_from_disk(users_path)
STATES = ("read back", "written")
BLOCK = 1024 * RECORD

def rewrite(path):
    """The file written anew (its cached pages dropped with the old
    contents) by blocks of 1,024 records, never flushed."""
    with open(path, "rb") as f:
        data = f.read()
    with open(path, "wb") as f:
        for at in range(0, len(data), BLOCK):
            f.write(data[at:at + BLOCK])

def prepare(state):
    if state == "written":
        rewrite(users_path)
        return
    for path in (users_path, history, history + "-wal", history + "-shm"):
        if os.path.exists(path):
            read_back_from_disk(path)

def uploads(changed):
    with open(users_path, "r+b") as f:
        for r in rng.sample(range(count), changed):
            f.seek(r * RECORD + FIGURE)
            old = struct.unpack("<d", f.read(8))[0]
            f.seek(r * RECORD + FIGURE)
            f.write(struct.pack("<d", old + rng.randrange(1, 50_000_000)))

def snapshot(day):
    r = subprocess.run([door, "snapshot", "1", "--date", day.isoformat()], capture_output=True, text=True)
    if r.returncode != 0:
        sys.exit("snapshot %s failed: %s" % (day, r.stderr))

first = datetime.date.today() - datetime.timedelta(days=days + len(STATES) * pairs + 1)
for d in range(days):
    uploads(count // 100)
    snapshot(first + datetime.timedelta(days=d))
size = sum(os.path.getsize(history + s) for s in ("", "-wal", "-shm") if os.path.exists(history + s))

rows = {(state, key): [] for state in STATES for key in ("snapshot", "since")}
ratios = {name: [] for name in rows}
cats = {state: [] for state in STATES}
taken = days
for p in range(pairs):
    for state in STATES:
        uploads(count // 100)
        prepare(state)
        day = first + datetime.timedelta(days=taken)
        taken += 1
        for key, cmd in (("snapshot", [door, "snapshot", "1", "--date", day.isoformat()]),
                         ("since", [door, "bulletin", "1", "--since", "30d"])):
            cat = cat_ms(users_path)
            value = timed(cmd)
            cats[state].append(cat)
            rows[(state, key)].append(value)
            ratios[(state, key)].append(value / cat)

print("USERS.DAT: %.1f MB, %d users, %d days of %d uploads, %d alternating pairs in each state"
      % (os.path.getsize(users_path) / 1e6, count, days, count // 100, pairs))
print("history after %d days      : %8.2f MB" % (days, size / 1e6))
for state in STATES:
    c = cats[state]
    print("cat USERS.DAT > /dev/null, %s : %8.2f ms (median)  p99 %.2f  max %.2f"
          % (state, statistics.median(c), p99(c), max(c)))
    for key, label in (("snapshot", "snapshot, 1% changed"), ("since", "bulletin --since 30d")):
        v = rows[(state, key)]
        print("%s, %s : %8.2f ms (median)  p99 %.2f  max %.2f  ratio to cat %.2f"
              % (label, state, statistics.median(v), p99(v), max(v), statistics.median(ratios[(state, key)])))
PY
