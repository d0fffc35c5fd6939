#!/usr/bin/env python3
"""Whole-process comparison on a folder: the corpus cut at line ends into
FILES files of about equal size in a folder beside it, searched with

  tamsel-grep -r            (its default: one thread per core)
  tamsel-grep -r -j 1       (one file after another, as before the pool)
  rg --encoding shift_jis   (its default threads)
  grep -r -E                (GNU grep in the ja_JP.CP932 locale)

for literal and regex patterns, counting (-c) and printing the lines (-n,
into a file: GNU grep skips the search when its output is /dev/null).
With --file-kb the corpus is cut into files of about that size instead
(20 000 files of 6.5 KB: the shape of most collections of texts); with
--utf8 the same folder converted to UTF-8 is searched too, against rg,
ugrep and GNU grep in C.UTF-8. The CPU column per file (µs) shows what a
search sets up for each file. Warm
cache; one warm-up run, then the median wall and CPU time (user + system) of
RUNS runs. Every tool's number of lines is checked against tamsel-grep -j 1:
the sum of the per-file counts, or the number of printed lines.

With --before BINARY, the tamsel-grep from before the pool and the grep
options (it takes the files one by one and prints LINENO:LINE without -n)
is measured too, and times are given against it.

Usage: folder.py TAMSEL_GREP CORPUS... [--files 40 | --file-kb 6.5] [--utf8] [--runs 5]
                 [--before BINARY]
"""
import argparse
import os
import statistics
import subprocess
import tempfile
import time

PATTERNS = [
    # (name, UTF-8 pattern)
    ("literal `ユーザ`", "ユーザ"),
    ("literal `日本語`", "日本語"),
    ("alternation `ファイル[をがの]\\|ディレクトリ`", "ファイル[をがの]|ディレクトリ"),
    ("range `[ァ-ヶ]ー[ァ-ヶ]`", "[ァ-ヶ]ー[ァ-ヶ]"),
]


def split_corpus(corpus, files, utf8=False):
    """The folder of FILES parts of CORPUS, cut after a line end (in UTF-8,
    converted from code page 932 with iconv); made once."""
    stem = os.path.splitext(os.path.basename(corpus))[0]
    folder = os.path.join(os.path.dirname(corpus),
                          f"{stem}-{files}-files" + ("-utf8" if utf8 else ""))
    if utf8:
        converted = os.path.join(os.path.dirname(corpus), f"{stem}-utf8.txt")
        if not os.path.exists(converted):
            with open(converted, "wb") as out:
                subprocess.run(["iconv", "-f", "CP932", "-t", "UTF-8", corpus], stdout=out,
                               check=True)
        corpus = converted
    size = os.path.getsize(corpus)
    if os.path.isdir(folder):
        names = sorted(os.listdir(folder))
        if len(names) == files and sum(
                os.path.getsize(os.path.join(folder, n)) for n in names) == size:
            return folder
        for n in names:
            os.unlink(os.path.join(folder, n))
    os.makedirs(folder, exist_ok=True)
    with open(corpus, "rb") as f:
        data = f.read()
    start = 0
    for i in range(files):
        end = size if i == files - 1 else data.find(b"\n", (i + 1) * size // files) + 1
        if end <= 0:
            end = size
        with open(os.path.join(folder, f"part-{i:0{len(str(files - 1))}d}.txt"), "wb") as out:
            out.write(data[start:end])
        start = end
    return folder


def run_once(cmd, env):
    """Wall seconds, CPU seconds, status and output of cmd (output into a file)."""
    with tempfile.TemporaryFile(dir=os.environ.get("TMPDIR")) as out:
        t0 = time.perf_counter()
        p = subprocess.Popen(cmd, stdout=out, stderr=subprocess.DEVNULL, env=env)
        _, status, usage = os.wait4(p.pid, 0)
        wall = time.perf_counter() - t0
        rc = os.waitstatus_to_exitcode(status)
        out.seek(0)
        text = out.read()
    return wall, usage.ru_utime + usage.ru_stime, rc, text


def measure(cmd, runs, env=None, run=run_once):
    """Median wall and CPU seconds of RUNS runs after a warm-up, and what the
    last run gave (run: a function like run_once)."""
    run(cmd, env)  # warm the cache
    walls, cpus, text = [], [], b""
    for _ in range(runs):
        wall, cpu, rc, text = run(cmd, env)
        if rc not in (0, 1):
            raise SystemExit(f"{cmd[0]!r} failed with status {rc}")
        walls.append(wall)
        cpus.append(cpu)
    return statistics.median(walls), statistics.median(cpus), text


def lines_of(text, counting):
    """Matching lines in an output: the sum of FILE:COUNT, or the lines printed."""
    if not counting:
        return text.count(b"\n")
    return sum(int(line.rsplit(b":", 1)[1]) for line in text.splitlines() if line)


def print_header(base="tamsel -j 1"):
    print(f"| pattern | output | tool | median s | CPU s | CPU µs / file | MB/s "
          f"| time / {base} | lines | note |")
    print("|---|---|---|---:|---:|---:|---:|---:|---:|---|")


def print_rows(name, counting, rows, mb, files, base=1):
    """Rows of (tool, wall s, CPU s, lines): times are measured against
    rows[base], counts checked against the second, tamsel-grep -j 1."""
    base_t, base_lines = rows[base][1], rows[1][3]
    for tool, t, cpu, n in rows:
        note = "" if n == base_lines else "differs from tamsel-grep -j 1"
        print(f"| {name} | {'-c' if counting else 'lines'} | {tool} | {t:.3f} "
              f"| {cpu:.3f} | {cpu / files * 1e6:.0f} | {mb / t:.0f} | {t / base_t:.2f} | {n} "
              f"| {note} |", flush=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("tamsel")
    ap.add_argument("corpora", nargs="+")
    ap.add_argument("--files", type=int, default=40)
    ap.add_argument("--file-kb", type=float)
    ap.add_argument("--utf8", action="store_true")
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--before")
    a = ap.parse_args()
    env_cp932 = dict(os.environ, LC_ALL="ja_JP.CP932")
    env_utf8 = dict(os.environ, LC_ALL="C.UTF-8")
    for corpus in a.corpora:
        mb = os.path.getsize(corpus) / 1e6
        count = a.files
        if a.file_kb:
            count = max(1, round(os.path.getsize(corpus) / (a.file_kb * 1000)))
        folder = split_corpus(corpus, count)
        files = [os.path.join(folder, n) for n in sorted(os.listdir(folder))]
        print(f"\n#### {os.path.basename(corpus)}: {count} files, {mb:.0f} MB in all\n")
        if a.utf8:
            print("In UTF-8:\n")
            print_header("rg")
            folder8 = split_corpus(corpus, count, utf8=True)
            for name, pat in PATTERNS:
                for counting in (True, False):
                    mode = ["-c"] if counting else ["-n"]
                    tools = [
                        ("tamsel-grep UTF-8", [a.tamsel, "-r", *mode, pat, folder8], None),
                        ("tamsel-grep UTF-8 -j 1",
                         [a.tamsel, "-r", "-j", "1", *mode, pat, folder8], None),
                        ("rg", ["rg", *mode, pat, folder8], None),
                        ("ugrep", ["ugrep", "-r", *mode, pat, folder8], None),
                        ("grep C.UTF-8", ["grep", "-r", "-E", *mode, pat, folder8], env_utf8),
                    ]
                    rows = []
                    for tool, cmd, env in tools:
                        try:
                            t, cpu, text = measure(cmd, a.runs, env)
                        except SystemExit:
                            continue  # GNU grep refuses [ァ-ヶ] in C.UTF-8
                        rows.append((tool, t, cpu, lines_of(text, counting)))
                    print_rows(name, counting, rows, mb, count, 2)
            print("\nIn code page 932:\n")
        print_header("tamsel before" if a.before else "tamsel -j 1")
        for name, pat in PATTERNS:
            for counting in (True, False):
                mode = ["-c"] if counting else ["-n"]
                tools = [
                    ("tamsel-grep", [a.tamsel, "-r", *mode, pat, folder], None),
                    ("tamsel-grep -j 1", [a.tamsel, "-r", "-j", "1", *mode, pat, folder], None),
                    ("rg", ["rg", "--encoding", "shift_jis", *mode, pat, folder], None),
                    ("grep-cp932", [b"grep", b"-r", b"-E", mode[0].encode(), pat.encode("cp932"),
                                    folder.encode()], env_cp932),
                ]
                if a.before:
                    tools.append(("tamsel-grep before", [a.before, *mode[:counting], pat, *files],
                                  None))
                rows = []
                for tool, cmd, env in tools:
                    t, cpu, text = measure(cmd, a.runs, env)
                    rows.append((tool, t, cpu, lines_of(text, counting)))
                print_rows(name, counting, rows, mb, count, len(rows) - 1 if a.before else 1)


if __name__ == "__main__":
    main()
