#!/usr/bin/env python3
"""Long patterns, whole process, warm cache: tamsel-grep against GNU grep -F
on the same words and text (the text in code page 932 for tamsel-grep, in
UTF-8 for grep), and the patterns tamsel-grep must refuse early.

  - 100 000 words of 2 to 6 kana and kanji, one per line of a -f file, on a
    seeded text of 200 000 lines of random kana and kanji (11 MB), and on an
    empty file (the cost of taking the words in);
  - a 20 000-character literal from a -f file;
  - z*q* with one synonym group of 10 000 random short words, which must be
    refused (the work bound of the automaton).

The two tools alternate run by run; medians of the wall and CPU time (user +
system) and the peak memory of RUNS runs after one warm-up. The counts of
both tools are checked to agree.

Usage: long_patterns.py TAMSEL_GREP WORKDIR [--runs 3]
"""
import argparse
import os
import random
import statistics
import subprocess
import sys
import time


def make_inputs(work):
    os.makedirs(work, exist_ok=True)
    rnd = random.Random(1)
    pool = [chr(c) for c in range(0x3041, 0x3094)]
    for lead in list(range(0x88, 0x9F)) + list(range(0xE0, 0xEA)):
        for trail in range(0x40, 0xFD):
            try:
                pool.append(bytes([lead, trail]).decode("cp932"))
            except UnicodeDecodeError:
                pass
    words = set()
    while len(words) < 100000:
        words.add("".join(rnd.choice(pool) for _ in range(rnd.randint(2, 6))))
    paths = {k: os.path.join(work, k) for k in
             ("words.txt", "text.txt", "text_u8.txt", "empty.txt", "literal.txt", "syn.txt")}
    with open(paths["words.txt"], "w", encoding="utf-8") as f:
        f.write("\n".join(sorted(words)) + "\n")
    lines = ["".join(rnd.choice(pool) for _ in range(40)) for _ in range(200000)]
    text = "\n".join(lines) + "\n"
    with open(paths["text.txt"], "w", encoding="cp932") as f:
        f.write(text)
    with open(paths["text_u8.txt"], "w", encoding="utf-8") as f:
        f.write(text)
    open(paths["empty.txt"], "w").close()
    with open(paths["literal.txt"], "w", encoding="utf-8") as f:
        f.write("".join(rnd.choice(pool[:83]) for _ in range(20000)) + "\n")
    group = {"z", "q"}
    while len(group) < 10000:
        group.add("".join(rnd.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(rnd.randint(1, 5))))
    with open(paths["syn.txt"], "w", encoding="utf-8") as f:
        f.write(",".join(sorted(group)) + "\n")
    return paths


def run(cmd):
    """Wall s, CPU s, peak MiB, exit status, standard output."""
    t0 = time.perf_counter()
    p = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    out = p.stdout.read()
    _, status, usage = os.wait4(p.pid, 0)
    wall = time.perf_counter() - t0
    return wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss / 1024, os.waitstatus_to_exitcode(status), out


def measure(commands, runs):
    results = {name: [] for name in commands}
    for name, cmd in commands.items():
        run(cmd)  # warm-up
    for _ in range(runs):
        for name, cmd in commands.items():
            results[name].append(run(cmd))
    rows = {}
    for name, rs in results.items():
        rows[name] = (statistics.median(r[0] for r in rs), statistics.median(r[1] for r in rs),
                      max(r[2] for r in rs), rs[-1][3], rs[-1][4].decode().strip())
    return rows


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("tamsel")
    ap.add_argument("work")
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--make-only", action="store_true", help=argparse.SUPPRESS)
    a = ap.parse_args()
    if a.make_only:
        make_inputs(a.work)
        return
    # Made by a process of its own: a child forked from this one counts this
    # one's memory in its peak until it runs the tool.
    subprocess.run([sys.executable, __file__, a.tamsel, a.work, "--make-only"], check=True)
    p = {k: os.path.join(a.work, k) for k in
         ("words.txt", "text.txt", "text_u8.txt", "empty.txt", "literal.txt", "syn.txt")}
    cases = [
        ("100 000 words, 11 MB", {
            "tamsel-grep": [a.tamsel, "-c", "-f", p["words.txt"], p["text.txt"]],
            "grep -F": ["grep", "-c", "-F", "-f", p["words.txt"], p["text_u8.txt"]]}),
        ("100 000 words, empty file", {
            "tamsel-grep": [a.tamsel, "-c", "-f", p["words.txt"], p["empty.txt"]],
            "grep -F": ["grep", "-c", "-F", "-f", p["words.txt"], p["empty.txt"]]}),
        ("20 000-character literal, 11 MB", {
            "tamsel-grep": [a.tamsel, "-c", "-f", p["literal.txt"], p["text.txt"]],
            "grep -F": ["grep", "-c", "-F", "-f", p["literal.txt"], p["text_u8.txt"]]}),
        ("z*q*, 10 000 synonyms (refused)", {
            "tamsel-grep": [a.tamsel, "-c", "--synonyms", p["syn.txt"], "z*q*", p["empty.txt"]]}),
    ]
    print("| case | tool | median wall s | median CPU s | peak MiB | exit | count |")
    print("|---|---|---:|---:|---:|---:|---:|")
    for title, commands in cases:
        rows = measure(commands, a.runs)
        counts = {r[4] for r in rows.values()}
        for name, (wall, cpu, peak, status, out) in rows.items():
            note = "" if len(counts) == 1 else " (counts differ)"
            print(f"| {title} | {name} | {wall:.3f} | {cpu:.3f} | {peak:.0f} | {status} | {out}{note} |")
            title = ""


if __name__ == "__main__":
    main()
