#!/usr/bin/env python3
"""The same corpus in UTF-8, warm cache: tamsel-grep -c on the UTF-8 file
(converted to code page 932 as it is read) against rg -c (no encoding option)
and GNU grep -c -E in C.UTF-8, and tamsel-grep -c on the code page 932 file
it was made from, which shows what the conversion costs. Also the time of
iconv -f UTF-8 -t CP932 alone, and tamsel-grep's peak memory on the UTF-8
file.

The UTF-8 file is made once with iconv next to the code page 932 one.

Usage: compare_utf8.py TAMSEL_GREP CP932_CORPUS [--runs 5]
"""
import argparse
import os
import subprocess

from compare import PATTERNS, last_int, measure, peak_rss_kib, print_rows


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("tamsel")
    ap.add_argument("corpus")
    ap.add_argument("--runs", type=int, default=5)
    a = ap.parse_args()
    utf8 = os.path.splitext(a.corpus)[0] + "-utf8.txt"
    if not os.path.exists(utf8):
        with open(utf8, "wb") as out:
            subprocess.run(["iconv", "-f", "CP932", "-t", "UTF-8", a.corpus], stdout=out,
                           check=True)
    mb = os.path.getsize(utf8) / 1e6
    env_utf8 = dict(os.environ, LC_ALL="C.UTF-8")
    print(f"corpus {utf8}: {mb:.0f} MB (from {a.corpus}, "
          f"{os.path.getsize(a.corpus) / 1e6:.0f} MB)")
    floor, floor_cpu, _ = measure(["cat", utf8], a.runs, capture=False)
    print(f"read floor, cat > /dev/null: {floor:.3f} s wall, {floor_cpu:.3f} s CPU")
    conv, conv_cpu, _ = measure(["iconv", "-f", "UTF-8", "-t", "CP932", utf8], a.runs,
                                capture=False)
    print(f"iconv -f UTF-8 -t CP932 > /dev/null: {conv:.3f} s wall, {conv_cpu:.3f} s CPU")
    print()
    print("| pattern | tool | median s | CPU s | MB/s | time / tamsel | lines | note |")
    print("|---|---|---:|---:|---:|---:|---:|---|")
    rss_rows = []
    for name, pat, opts, peer_pat in PATTERNS:
        rows = []
        cmd = [a.tamsel, "-c", *opts, pat, utf8]
        t, cpu, out = measure(cmd, a.runs)
        rows.append(("tamsel-grep, UTF-8", t, cpu, last_int(out)))
        rss_rows.append((name, peak_rss_kib(cmd)))
        t, cpu, out = measure([a.tamsel, "-c", *opts, pat, a.corpus], a.runs)
        rows.append(("tamsel-grep, CP932 file", t, cpu, last_int(out)))
        peer = "" if peer_pat == pat else " (expanded)"
        t, cpu, out = measure(["rg", "-c", peer_pat, utf8], a.runs)
        rows.append(("rg" + peer, t, cpu, last_int(out)))
        try:
            t, cpu, out = measure(["grep", "-c", "-E", peer_pat, utf8], a.runs, env_utf8)
            rows.append(("grep C.UTF-8" + peer, t, cpu, last_int(out)))
        except SystemExit:
            rows.append(("grep C.UTF-8" + peer, None, None, None))
        print_rows(name, rows, rows[2][3], mb)
    print()
    for name, rss in rss_rows:
        print(f"peak RSS of tamsel-grep on the UTF-8 file, {name}: {rss / 1024:.1f} MiB")


if __name__ == "__main__":
    main()
