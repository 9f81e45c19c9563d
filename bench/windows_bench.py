#!/usr/bin/env python3
"""Times Windows builds of gaulight against wfloor W under Wine, in turns (scripts/bench-windows.sh).

  windows_bench.py --files DIR --floor WFLOOR.EXE [--rounds N] --program GAULIGHT.EXE... CASE...

Each CASE is a folder of DIR as bench_files writes them; a case whose gauges lie in subfolders
is run as `tint -q -r FOLDER`, any other as `tint -q FILE...`. wfloor W gets the same files and
the words that a dry run of the first program lists, one call for each size of file. Each
round runs wfloor and every program once, in an order that moves on by one each round, and a
program's runs take turns between the two colours, so that each one writes. Prints, for each
case and program, the median time and the median of the ratios of each pair, with the lowest
and highest ratio.
"""
import argparse
import collections
import json
import os
import statistics
import struct
import subprocess
import sys
import tempfile
import time


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def run(command):
    started = time.perf_counter()
    done = subprocess.run(command, capture_output=True)
    took = time.perf_counter() - started
    if done.returncode != 0:
        sys.exit(f"failed ({done.returncode}): {' '.join(command[:4])} ...\n"
                 f"{done.stdout.decode(errors='replace')[-400:]}{done.stderr.decode(errors='replace')[-400:]}")
    return took


def floor_calls(files, floor, program, lists):
    """wfloor W calls over `files`, one for each size, with the words a dry run lists."""
    by_size = collections.defaultdict(list)
    for f in files:
        by_size[os.path.getsize(f)].append(f)
    calls = []
    for size, same in sorted(by_size.items()):
        listing = subprocess.run(["wine", program, "tint", "-n", "--json", "--color", "pink",
                                  windows_path(same[0])], capture_output=True, text=True).stdout
        report = json.loads(listing.splitlines()[0])
        offsets = [w["position"] - 1 for w in report.get("writes", []) if w["changes"]]
        path = os.path.join(lists, f"{size}.list")
        with open(path, "wb") as out:
            out.write(struct.pack(f"<{len(offsets)}I", *offsets))
        calls.append(["wine", floor, "W", windows_path(path)] + [windows_path(f) for f in same])
    return calls


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--files", required=True)
    parser.add_argument("--floor", required=True)
    parser.add_argument("--rounds", type=int, default=9)
    parser.add_argument("--program", action="append", required=True)
    parser.add_argument("cases", nargs="+")
    args = parser.parse_args()
    cases, programs = args.cases, args.program
    for case in cases:
        folder = os.path.join(args.files, case)
        files = sorted(os.path.join(root, name) for root, _, names in os.walk(folder)
                       for name in names if name.endswith(".gau"))
        tree = any(os.path.dirname(f) != folder for f in files)
        with tempfile.TemporaryDirectory() as lists:
            calls = floor_calls(files, args.floor, programs[0], lists)
            floor_times, times, turn = [], [[] for _ in programs], 0
            for r in range(args.rounds):
                order = list(range(len(programs) + 1))
                order = order[r % len(order):] + order[:r % len(order)]
                for i in order:
                    if i == len(programs):
                        floor_times.append(sum(run(c) for c in calls))
                        continue
                    colour = ("pink", "white")[turn % 2]
                    turn += 1
                    named = ["-r", windows_path(folder)] if tree else [windows_path(f) for f in files]
                    times[i].append(run(["wine", programs[i], "tint", "-q", "--color", colour] + named))
        line = f"{case}: wfloor W {statistics.median(floor_times) * 1000:.1f} ms"
        for program, own in zip(programs, times):
            ratios = sorted(a / b for a, b in zip(own, floor_times))
            line += (f" | {program} {statistics.median(own) * 1000:.1f} ms, "
                     f"{statistics.median(ratios):.2f} [{ratios[0]:.2f}-{ratios[-1]:.2f}]")
        print(line, flush=True)


if __name__ == "__main__":
    main()
