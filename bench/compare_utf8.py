#!/usr/bin/env python3
"""The same corpus in UTF-8, warm cache, side by side in one run:
tamsel-grep -c on the UTF-8 file against rg -c, ugrep -c and GNU grep -c -E
in C.UTF-8, and tamsel-grep -c on the code page 932 file it was made from.
Every tool writes to a file, not /dev/null (GNU grep and ugrep stop at the
first match when their output is /dev/null). Each row: median wall and CPU
time of several runs, throughput, the time relative to rg, the line count
(flagged where it differs from rg's), and whether tamsel-grep meets its
target for the pattern: at most 1.5 times rg's time for the literals and the
alternation, 2 times for the range, 2.5 times for "."; ahead of ugrep on
every pattern and of GNU grep on the literals and the alternation.

Also: iconv -f UTF-8 -t CP932 alone, and tamsel-grep's peak memory.

The UTF-8 file is made once with iconv next to the code page 932 one.

Usage: compare_utf8.py TAMSEL_GREP CP932_CORPUS [--runs 5]
"""
import argparse
import os
import subprocess

from compare import last_int, measure, peak_rss_kib

FUZZY_PEER = "(ふ|フ|ﾌ)(あ|ア|ｱ|ぁ|ァ|ｧ)(い|イ|ｲ|ぃ|ィ|ｨ)(る|ル|ﾙ)"

# (name, pattern, tamsel-grep options, pattern for the peers, times rg at
# most, ahead of GNU grep)
PATTERNS = [
    ("katakana word", "ユーザ", [], "ユーザ", 1.5, True),
    ("kanji word", "日本語", [], "日本語", 1.5, True),
    ("alternation+bracket", "ファイル[をがの]|ディレクトリ", [], "ファイル[をがの]|ディレクトリ",
     1.5, True),
    ("katakana range", "[ァ-ヶ]ー[ァ-ヶ]", [], "[ァ-ヶ]ー[ァ-ヶ]", 2.0, False),
    ("any character", ".", [], ".", 2.5, False),
    ("fuzzy", "ふぁいる", ["--fuzzy"], FUZZY_PEER, 1.5, True),
]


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
    conv, conv_cpu, _ = measure(["iconv", "-f", "UTF-8", "-t", "CP932", utf8], a.runs,
                                capture=False)
    print(f"iconv -f UTF-8 -t CP932 > /dev/null: {conv:.3f} s wall, {conv_cpu:.3f} s CPU")
    print()
    print("| pattern | tool | median s | CPU s | MB/s | time / rg | lines | note |")
    print("|---|---|---:|---:|---:|---:|---:|---|")
    rss_rows = []
    verdicts = []
    for name, pat, opts, peer_pat, rg_factor, beat_grep in PATTERNS:
        rows = {}
        cmd = [a.tamsel, "-c", *opts, pat, utf8]
        rows["tamsel-grep, UTF-8"] = measure(cmd, a.runs)
        rss_rows.append((name, peak_rss_kib(cmd)))
        rows["tamsel-grep, CP932 file"] = measure([a.tamsel, "-c", *opts, pat, a.corpus], a.runs)
        expanded = "" if peer_pat == pat else " (expanded)"
        rows["rg" + expanded] = measure(["rg", "-c", peer_pat, utf8], a.runs)
        rows["ugrep" + expanded] = measure(["ugrep", "-c", peer_pat, utf8], a.runs)
        try:
            rows["grep C.UTF-8" + expanded] = measure(["grep", "-c", "-E", peer_pat, utf8],
                                                      a.runs, env_utf8)
        except SystemExit:
            rows["grep C.UTF-8" + expanded] = None
        rg_t, _, rg_out = rows["rg" + expanded]
        rg_count = last_int(rg_out)
        for tool, r in rows.items():
            if r is None:
                print(f"| {name} | {tool} | | | | | | refuses the pattern |")
                continue
            t, cpu, out = r
            note = "differs from rg" if last_int(out) != rg_count else ""
            print(f"| {name} | {tool} | {t:.3f} | {cpu:.3f} | {mb / t:.0f} | {t / rg_t:.2f} "
                  f"| {last_int(out)} | {note} |")
        t = rows["tamsel-grep, UTF-8"][0]
        misses = []
        if t > rg_factor * rg_t:
            misses.append(f"{t / rg_t:.2f} x rg, target {rg_factor}")
        if t >= rows["ugrep" + expanded][0]:
            misses.append("not ahead of ugrep")
        g = rows["grep C.UTF-8" + expanded]
        if beat_grep and g is not None and t >= g[0]:
            misses.append("not ahead of GNU grep")
        if last_int(rows["tamsel-grep, UTF-8"][2]) != rg_count:
            misses.append("count differs from rg")
        verdicts.append((name, "met" if not misses else "missed: " + "; ".join(misses)))
    print()
    for name, verdict in verdicts:
        print(f"target, {name}: {verdict}")
    print()
    for name, rss in rss_rows:
        print(f"peak RSS of tamsel-grep on the UTF-8 file, {name}: {rss / 1024:.1f} MiB")


if __name__ == "__main__":
    main()
