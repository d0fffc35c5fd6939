#!/usr/bin/env python3
"""Whole-process comparison on one large file (the single corpus file, not
cut into a folder), warm cache:

  tamsel-grep               (its default: one thread per core, the file
                             searched in parts side by side)
  tamsel-grep -j 1          (the file searched whole on one thread)
  rg --encoding shift_jis   (its default threads)
  grep -E                   (GNU grep in the ja_JP.CP932 locale)

for literal and regex patterns, counting (-c) and printing the lines (-n)
into a pipe read by `wc -l` (GNU grep skips the search when its output is
/dev/null, and a pipe is where printed lines usually go). One warm-up run,
then the median wall and CPU time (user + system, of the tool and wc) of RUNS
runs. Every tool's number of lines is checked against tamsel-grep -j 1.

With --before BINARY, the tamsel-grep from before the pool and the grep
options (it prints LINENO:LINE without -n) is measured too, and times are
given against it.

Usage: single_file.py TAMSEL_GREP CORPUS... [--runs 5] [--before BINARY]
"""
import argparse
import os
import subprocess
import time

from folder import PATTERNS, measure, print_header, print_rows


def run_piped(cmd, env):
    """Wall seconds, CPU seconds, status of cmd and the lines wc counted in
    its output, which goes through a pipe."""
    t0 = time.perf_counter()
    tool = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env)
    wc = subprocess.Popen(["wc", "-l"], stdin=tool.stdout, stdout=subprocess.PIPE)
    tool.stdout.close()  # wc holds the read end alone
    counted = wc.stdout.read()
    _, status, usage = os.wait4(tool.pid, 0)
    _, _, wc_usage = os.wait4(wc.pid, 0)
    wall = time.perf_counter() - t0
    cpu = usage.ru_utime + usage.ru_stime + wc_usage.ru_utime + wc_usage.ru_stime
    return wall, cpu, os.waitstatus_to_exitcode(status), int(counted.split()[0])


def count_of(text):
    """The count that -c prints for one file."""
    return int(text.strip() or 0)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("tamsel")
    ap.add_argument("corpora", nargs="+")
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--before")
    a = ap.parse_args()
    env_cp932 = dict(os.environ, LC_ALL="ja_JP.CP932")
    for corpus in a.corpora:
        mb = os.path.getsize(corpus) / 1e6
        print(f"\n#### {os.path.basename(corpus)}: one file, {mb:.0f} MB\n")
        print_header("tamsel before" if a.before else "tamsel -j 1")
        for name, pat in PATTERNS:
            for counting in (True, False):
                mode = "-c" if counting else "-n"
                tools = [
                    ("tamsel-grep", [a.tamsel, mode, pat, corpus], None),
                    ("tamsel-grep -j 1", [a.tamsel, "-j", "1", mode, pat, corpus], None),
                    ("rg", ["rg", "--encoding", "shift_jis", mode, pat, corpus], None),
                    ("grep-cp932", [b"grep", b"-E", mode.encode(), pat.encode("cp932"),
                                    corpus.encode()], env_cp932),
                ]
                if a.before:
                    tools.append(("tamsel-grep before",
                                  [a.before, *([mode] if counting else []), pat, corpus], None))
                rows = []
                for tool, cmd, env in tools:
                    if counting:
                        t, cpu, text = measure(cmd, a.runs, env)
                        rows.append((tool, t, cpu, count_of(text)))
                    else:
                        rows.append((tool, *measure(cmd, a.runs, env, run=run_piped)))
                print_rows(name, counting, rows, mb, len(rows) - 1 if a.before else 1)


if __name__ == "__main__":
    main()
