#!/usr/bin/env python3
"""The speed-up of tamsel-grep (its default threads) over an earlier build,
on one large file and on the same text cut into a folder of files, for the
patterns of folder.py, counting (-c) and printing (-n into a pipe read by
wc -l). The two builds run alternately, run after run, so that a machine
whose speed drifts from minute to minute (a shared one) slows both alike;
the median of RUNS runs of each, and their ratio. The line counts of both
are checked against each other.

The earlier build is the tamsel-grep from before the pool and the grep
options: it takes files one by one and prints LINENO:LINE without -n.

Usage: speedup.py TAMSEL_GREP BEFORE CORPUS [--files 40] [--runs 15]
"""
import argparse
import os
import statistics

from folder import PATTERNS, run_once, split_corpus
from single_file import run_piped


def counted(text):
    """The sum of the counts -c printed: N, or FILE:N per file."""
    return sum(int(line.rsplit(b":", 1)[-1]) for line in text.splitlines() if line)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("tamsel")
    ap.add_argument("before")
    ap.add_argument("corpus")
    ap.add_argument("--files", type=int, default=40)
    ap.add_argument("--runs", type=int, default=15)
    a = ap.parse_args()
    folder = split_corpus(a.corpus, a.files)
    files = [os.path.join(folder, n) for n in sorted(os.listdir(folder))]
    print("| input | pattern | output | tamsel-grep s | before s | speed-up | lines |")
    print("|---|---|---|---:|---:|---:|---:|")
    for where, now_args, before_args in (
            ("one file", [a.corpus], [a.corpus]),
            (f"{a.files} files", ["-r", folder], files)):
        for name, pat in PATTERNS:
            for counting in (True, False):
                now = [a.tamsel, "-c" if counting else "-n", pat, *now_args]
                before = [a.before, *(["-c"] if counting else []), pat, *before_args]
                run = run_once if counting else run_piped
                times = {0: [], 1: []}
                found = {}
                for k in range(a.runs + 1):
                    for i, cmd in enumerate((now, before)):
                        wall, _, rc, out = run(cmd, None)
                        if rc not in (0, 1):
                            raise SystemExit(f"{cmd[0]!r} failed with status {rc}")
                        found[i] = counted(out) if counting else out
                        if k > 0:  # the first round warms the cache
                            times[i].append(wall)
                t_now, t_before = statistics.median(times[0]), statistics.median(times[1])
                note = "" if found[0] == found[1] else " (counts differ)"
                print(f"| {where} | {name} | {'-c' if counting else 'lines'} | {t_now:.3f} "
                      f"| {t_before:.3f} | {t_before / t_now:.2f} | {found[0]}{note} |", flush=True)


if __name__ == "__main__":
    main()
