#!/usr/bin/env python3
"""Times tamsel-grep's searches by words (MeCab) on a corpus file.

Rows: the analysis of the whole file (--word-list, no cache) on one thread
and on two (MB/s); the word list again from the cache; a plain search
against a lemma search (the stem searched first, only its lines analysed)
and against collocates (from the cached counts, only the hit lines
analysed), and the same again once a search has kept the lines it found.
Median wall time of RUNS runs after a warm-up; CPU s is user +
system time; the cache lives in a temporary folder.

Usage: words.py TAMSEL_GREP CORPUS [--runs 3]
"""
import argparse
import os
import resource
import statistics
import subprocess
import tempfile
import time


def timed(cmd, env, runs, warm=True):
    if warm:
        subprocess.run(cmd, env=env, stdout=subprocess.DEVNULL, check=False)
    times, cpus = [], []
    out = b""
    for _ in range(runs):
        before = resource.getrusage(resource.RUSAGE_CHILDREN)
        start = time.perf_counter()
        p = subprocess.run(cmd, env=env, stdout=subprocess.PIPE, check=False)
        times.append(time.perf_counter() - start)
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
        cpus.append(after.ru_utime - before.ru_utime + after.ru_stime - before.ru_stime)
        out = p.stdout
    return statistics.median(times), statistics.median(cpus), out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("exe")
    ap.add_argument("corpus")
    ap.add_argument("--runs", type=int, default=3)
    a = ap.parse_args()
    mb = os.path.getsize(a.corpus) / 1e6
    with tempfile.TemporaryDirectory() as cache:
        env = dict(os.environ, XDG_CACHE_HOME=cache)
        print(f"corpus {a.corpus}: {mb:.1f} MB")
        print("| row | median s | CPU s | MB/s | output lines |")
        print("|---|---:|---:|---:|---:|")

        def row(name, cmd, warm=True, runs=a.runs):
            t, cpu, out = timed([a.exe] + cmd, env, runs, warm)
            lines = out.count(b"\n")
            print(f"| {name} | {t:.3f} | {cpu:.3f} | {mb / t:.1f} | {lines} |", flush=True)

        row("analysis, 1 thread (`--word-list --no-cache -j 1`)",
            ["--word-list", "--no-cache", "-j", "1", a.corpus], warm=False, runs=1)
        row("analysis, 2 threads (`--word-list --no-cache -j 2`)",
            ["--word-list", "--no-cache", "-j", "2", a.corpus], warm=False, runs=1)
        row("word list from the cache", ["--word-list", a.corpus])
        row("plain search `-c 見`", ["-c", "見", a.corpus])
        row("lemma search `-c --lemma 見る`", ["-c", "--lemma", "見る", a.corpus])
        row("plain search `-c ファイル`", ["-c", "ファイル", a.corpus])
        row("lemma search `-c --lemma ファイル --no-cache`",
            ["-c", "--lemma", "ファイル", "--no-cache", a.corpus])
        row("lemma search `-c --lemma ファイル`, its lines kept by the run before",
            ["-c", "--lemma", "ファイル", a.corpus])
        row("collocates `--collocates ファイル` (counts cached)", ["--collocates", "ファイル", a.corpus])
        row("lemma search `-c --lemma た` (every line analysed)", ["-c", "--lemma", "た", a.corpus],
            warm=False, runs=1)


if __name__ == "__main__":
    main()
