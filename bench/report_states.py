#!/usr/bin/env python3
"""The report against cat and against the floor, in both states a BBS's
user file is found in.

  bench/report_states.py BUILD_DIR [--quick]

A board of 100,000 users (USERS.DAT of 100 MB) and one of 1,000,000 (1 GB)
are generated. Each is measured twice:

  written   as the generator leaves it: written by blocks of 1,024 records
            a moment ago and never flushed, as a BBS that has just rewritten
            its user file leaves it (the page cache holds it in the pieces
            the writes made);
  read back flushed, dropped from the page cache (posix_fadvise DONTNEED on
            the clean file, no root needed) and read back once by cat, as a
            file the BBS wrote long ago comes into memory (read-ahead makes
            large folios).

In each state, round by round (each program spawned directly, no shell):
cat USERS.DAT > /dev/null, the whole door run
(start-up, read and rank, the bulletin to a caller on standard input and
output, the key), the floor (bench/field_reader map: a fresh process maps
the file and reads the one field the ranking needs from every record), the
door's read and rank in process (report_bench, one cold pass), the other
ways of reading the field (field_reader: MAP_POPULATE, MADV_POPULATE_READ,
MADV_WILLNEED, readahead, 256 KB reads) and the bulletin export (to standard
output, and to a file, flushed and renamed). Ratios are medians of the
per-round ratios: the door and the export to the same round's cat, the
readers to the same round's floor. Each state's line says what the page
cache held (fincore, and the share mapped by 2 MB entries).

Prints one JSON object a line: {"figure", "state", "value", "baseline",
"ratio", "unit", "note"}. Also the door's peak resident size on both files.
"""
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

from cat_pairs import cat_ms, read_back_from_disk, timed

BUILD = os.path.abspath(sys.argv[1])
QUICK = "--quick" in sys.argv
DOOR = os.path.join(BUILD, "zorvatop")
READER = os.path.join(BUILD, "bench", "field_reader")
RANK = os.path.join(BUILD, "bench", "report_bench")
WAYS = ("populate", "populate-read", "willneed", "readahead", "reads")
STATES = ("written", "read back")


def out(figure, state, mb, value, baseline=None, ratio=None, unit="ms", note=""):
    print(json.dumps({"figure": figure, "state": state, "mb": mb, "value": value, "baseline": baseline,
                      "ratio": ratio, "unit": unit, "note": note}), flush=True)


def make_board(users):
    d = tempfile.mkdtemp(prefix="zorva-report-")
    subprocess.run([os.path.join(BUILD, "zorva-demoboard"), "--dir", d, "--node", "1", "--users", str(users),
                    "--seed", "1", "--mode", "fossil"], check=True, stdout=subprocess.DEVNULL)
    return d


class Board:
    def __init__(self, users):
        self.dir = make_board(users)
        self.users = os.path.join(self.dir, "DATA", "USERS.DAT")
        self.env = dict(os.environ, TOLVAR=self.dir, TOLVAR_CONSOLE="none", TOLVAR_COM1="stdio")

    def cat(self):
        return cat_ms(self.users)

    def door(self):
        r, w = os.pipe()
        os.write(w, b"x")
        os.close(w)
        try:
            return timed([DOOR, "1"], stdin=r, env=self.env)
        finally:
            os.close(r)

    def reader(self, way):
        text = subprocess.run([READER, way, self.users], capture_output=True, text=True, check=True).stdout
        return float(text.split()[1])

    def rank(self):
        # One pass, cold as the door's own: the first iteration is long enough.
        text = subprocess.run([RANK, "--benchmark_filter=BM_ReadAndRankUsers/", "--benchmark_min_time=0.0001",
                               "--benchmark_format=json"], env=dict(os.environ, ZORVA_BENCH_BOARD=self.dir),
                              capture_output=True, text=True, check=True).stdout
        b = json.loads(text)["benchmarks"][0]
        return b["real_time"] / b["iterations"]

    def export(self, *where):
        return timed([DOOR, "bulletin", "1"] + list(where), env=self.env)

    def read_back(self):
        read_back_from_disk(self.users)

    def cache_note(self):
        res = subprocess.run(["fincore", "--bytes", "--noheadings", "--output", "RES", self.users],
                             capture_output=True, text=True).stdout.strip()
        large = subprocess.run([READER, "large", self.users], capture_output=True, text=True).stdout.split()
        cached = 100.0 * int(res or 0) / os.path.getsize(self.users)
        share = large[1] if len(large) > 1 else "?"
        return "%.0f%% in the page cache, %s%% mapped by 2 MB entries" % (cached, share)

    def peak_mb(self):
        r = subprocess.run(["/usr/bin/time", "-v", DOOR, "1"], input=b"x", capture_output=True, env=self.env)
        kb = next(int(l.split(":")[1]) for l in r.stderr.decode().splitlines() if "Maximum resident set size" in l)
        return kb / 1024.0

    def remove(self):
        shutil.rmtree(self.dir, ignore_errors=True)


def measure(board, label, rounds, with_ways):
    """One state: rounds of (cat, door, export...) and (floor, rank, ways)."""
    note = board.cache_note()
    cats, runs, floors = [], {}, []
    against_cat = {"door": board.door}
    if with_ways:
        against_cat["export_stdout"] = board.export
        against_cat["export_file"] = lambda: board.export("--output", os.path.join(board.dir, "TEXT", "TOPUP.ANS"))
    against_floor = {"rank": board.rank}
    if with_ways:
        against_floor.update({way: (lambda w=way: board.reader(w)) for way in WAYS})
    ratios = {k: [] for k in list(against_cat) + list(against_floor)}
    for key in ratios:
        runs[key] = []
    for _ in range(rounds):
        for key, run in against_cat.items():
            cat = board.cat()
            value = run()
            cats.append(cat)
            runs[key].append(value)
            ratios[key].append(value / cat)
        for key, run in against_floor.items():
            floor = board.reader("map")
            value = run()
            floors.append(floor)
            runs[key].append(value)
            ratios[key].append(value / floor)
    cat = statistics.median(cats)
    floor = statistics.median(floors)
    mb = round(os.path.getsize(board.users) / 1e6)
    note = "%s; %d rounds" % (note, rounds)
    out("cat", label, mb, cat, note=note)
    out("floor", label, mb, floor, note=note)
    for key in against_cat:
        out(key, label, mb, statistics.median(runs[key]), cat, statistics.median(ratios[key]), note=note)
    for key in against_floor:
        out(key, label, mb, statistics.median(runs[key]), floor, statistics.median(ratios[key]), note=note)


def main():
    for users, mb, rounds, with_ways in ((100000, 100, 11 if QUICK else 31, True),
                                         (1000000, 1000, 3 if QUICK else 7, False)):
        board = Board(users)
        try:
            measure(board, "written", rounds, with_ways)
            board.read_back()
            measure(board, "read back", rounds, with_ways)
            out("peak", "read back", mb, board.peak_mb(), unit="MB")
        finally:
            board.remove()

if __name__ == "__main__":
    main()
