#!/usr/bin/env python3
"""A folder as big as a whole library of texts (17 000 files, 640 MB by
default), opened and searched as one corpus, against tamsel-grep -r -c.

The folder is made once from a seed (never committed): generated lines of
kanji, kana, katakana words and ASCII in code page 932, files of unequal
sizes (a log-normal spread, as an author's works are), half with CR LF line
ends, one in a hundred in UTF-8. Then, warm cache, one warm-up and RUNS
runs each, in turn:

  tamsel_corpus_timing FOLDER PATTERN   the corpus model: open (every file
                                        measured), search on every core with
                                        hits handed over in batches, measures
  tamsel-grep -r -c PATTERN FOLDER      the same search from the terminal

with the median of each figure: opening, the corpus search, the whole
process, and the peak memory (the process's own maximum resident size,
from /usr/bin/time). The hit counts of both are checked against each other.

Usage: corpus_scale.py BUILD_DIR [--folder DIR] [--files 17000] [--mb 640]
                       [--runs 5] [--seed 30]
"""
import argparse
import os
import random
import statistics
import subprocess
import sys
import tempfile
import time

PATTERNS = [
    # (name, UTF-8 pattern): a word of a few hits per file, and one on
    # almost every line (a million hits and more).
    ("literal `ユーザ`", "ユーザ"),
    ("literal `の` (hits on most lines)", "の"),
]

KANJI = "日本語文字読書時間世界人生生活社会会社問題自分今日明日東京大学先生学生言葉意味理由場合結果方法自然電話映画音楽"
HIRAGANA = "あいうえおかきくけこさしすせそたちつてとなにぬねのはひふへほまみむめもやゆよらりるれろわをん"
KATAKANA_WORDS = ["ユーザ", "データ", "ファイル", "ディレクトリ", "コンピュータ", "システム",
                  "プログラム", "メール", "ネットワーク", "テキスト"]
ASCII_WORDS = ["Linux", "Tamsel", "2026", "OK", "ID", "HTML", "A4"]


def make_line(rng):
    parts = []
    for _ in range(rng.randint(3, 12)):
        r = rng.random()
        if r < 0.45:
            parts.append("".join(rng.choice(KANJI) for _ in range(rng.randint(1, 3))))
            parts.append("".join(rng.choice(HIRAGANA) for _ in range(rng.randint(1, 4))))
        elif r < 0.75:
            parts.append("".join(rng.choice(HIRAGANA) for _ in range(rng.randint(2, 6))))
        elif r < 0.93:
            parts.append(rng.choice(KATAKANA_WORDS))
        else:
            parts.append(rng.choice(ASCII_WORDS))
        if rng.random() < 0.2:
            parts.append("、")
    return "".join(parts) + "。"


def make_folder(folder, files, mb, seed):
    stamp = os.path.join(folder, ".made")
    want = f"{files} {mb} {seed}\n"
    if os.path.exists(stamp) and open(stamp).read() == want:
        return
    rng = random.Random(seed)
    pool = [make_line(rng) for _ in range(20000)]
    pools = {
        ("cp932", "\n"): [(l + "\n").encode("cp932") for l in pool],
        ("cp932", "\r\n"): [(l + "\r\n").encode("cp932") for l in pool],
        ("utf-8", "\n"): [(l + "\n").encode("utf-8") for l in pool],
    }
    sizes = [rng.lognormvariate(0, 1.2) for _ in range(files)]
    scale = mb * 1e6 / sum(sizes)
    os.makedirs(folder, exist_ok=True)
    for i, size in enumerate(sizes):
        # Folders of a few hundred files, as a library's are.
        sub = os.path.join(folder, f"{i // 500:03d}")
        os.makedirs(sub, exist_ok=True)
        utf8 = i % 100 == 37
        lines = pools[("utf-8", "\n") if utf8 else ("cp932", "\r\n" if i % 2 else "\n")]
        target = max(1, int(size * scale))
        out, n = [], 0
        while n < target:
            chunk = rng.choices(lines, k=max(1, (target - n) // 90 + 1))
            out.extend(chunk)
            n += sum(map(len, chunk))
        with open(os.path.join(sub, f"{i:05d}.txt"), "wb") as f:
            f.write(b"".join(out))
    with open(stamp, "w") as f:
        f.write(want)


def run(cmd):
    """Wall seconds, CPU seconds, peak KiB and standard output of one run.

    Through /usr/bin/time: a child forked from Python would count Python's
    own memory, which it holds until the exec, in its peak."""
    with tempfile.NamedTemporaryFile("r") as usage:
        start = time.perf_counter()
        p = subprocess.run(["/usr/bin/time", "-f", "%M %U %S", "-o", usage.name] + cmd,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        wall = time.perf_counter() - start
        if p.returncode not in (0, 1):
            sys.exit(f"{cmd[0]} failed ({p.returncode}): {p.stderr.decode(errors='replace')}")
        kib, user, system = usage.read().split()[-3:]
    return wall, float(user) + float(system), int(kib), p.stdout.decode("utf-8", errors="replace")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("--folder", default=os.path.join(os.path.dirname(__file__), "corpus", "library"))
    ap.add_argument("--files", type=int, default=17000)
    ap.add_argument("--mb", type=int, default=640)
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--seed", type=int, default=30)
    args = ap.parse_args()
    timing = os.path.join(args.build, "bench", "tamsel_corpus_timing")
    grep = os.path.join(args.build, "cli", "tamsel-grep")

    t = time.perf_counter()
    make_folder(args.folder, args.files, args.mb, args.seed)
    print(f"folder {args.folder} ready in {time.perf_counter() - t:.1f} s")

    for name, pattern in PATTERNS:
        corpus_cmd = [timing, args.folder, pattern]
        grep_cmd = [grep, "-r", "-c", pattern, args.folder]
        rows = {"open": [], "open_cpu": [], "search": [], "search_cpu": [], "corpus_wall": [],
                "corpus_kib": [], "open_kib": [], "grep_wall": [], "grep_cpu": [], "grep_kib": []}
        info = {}
        for i in range(args.runs + 1):
            wall, _, kib, out = run(corpus_cmd)
            info = dict(l.split("=", 1) for l in out.splitlines() if "=" in l)
            gwall, gcpu, gkib, gout = run(grep_cmd)
            if i == 0:  # warm-up; the counts are checked once
                grep_hits = sum(int(l.rsplit(":", 1)[1]) for l in gout.splitlines())
                if grep_hits != int(info["hits"]):
                    sys.exit(f"{name}: corpus {info['hits']} hits, tamsel-grep {grep_hits}")
                continue
            rows["open"].append(float(info["open_s"]))
            rows["open_cpu"].append(float(info["open_cpu_s"]))
            rows["search"].append(float(info["search_s"]))
            rows["search_cpu"].append(float(info["search_cpu_s"]))
            rows["grep_cpu"].append(gcpu)
            rows["corpus_wall"].append(wall)
            rows["corpus_kib"].append(kib)
            rows["open_kib"].append(int(info["open_peak_kib"]))
            rows["grep_wall"].append(gwall)
            rows["grep_kib"].append(gkib)
        med = {k: statistics.median(v) for k, v in rows.items()}
        print(f"\n{name}: {info['files']} files, {int(info['bytes']) / 1e6:.0f} MB, "
              f"{info['lines']} lines, {info['hits']} hits in {info['batches']} batches, "
              f"skipped {info['skipped']}, "
              + ", ".join(f"{k[9:]} {v}" for k, v in info.items() if k.startswith("encoding_")))
        print("| figure | median | min | max |")
        print("|---|---:|---:|---:|")
        for key, label, unit in [
            ("open", "corpus: open (walk + measure every file), wall", "s"),
            ("open_cpu", "corpus: open, CPU", "s"),
            ("search", "corpus: search (every core, hits in batches), wall", "s"),
            ("search_cpu", "corpus: search, CPU", "s"),
            ("corpus_wall", "corpus: whole process (open + search + measures), wall", "s"),
            ("grep_wall", "`tamsel-grep -r -c`: whole process, wall", "s"),
            ("grep_cpu", "`tamsel-grep -r -c`: whole process, CPU", "s"),
            ("open_kib", "corpus: peak memory after opening", "MiB"),
            ("corpus_kib", "corpus: peak memory", "MiB"),
            ("grep_kib", "`tamsel-grep -r -c`: peak memory", "MiB"),
        ]:
            v = rows[key]
            f = (lambda x: f"{x / 1024:.1f}") if unit == "MiB" else (lambda x: f"{x:.3f}")
            print(f"| {label} ({unit}) | {f(med[key])} | {f(min(v))} | {f(max(v))} |")
        print(f"| search / tamsel-grep, wall | {med['search'] / med['grep_wall']:.2f} | | |")
        print(f"| search / tamsel-grep, CPU | {med['search_cpu'] / med['grep_cpu']:.2f} | | |")
        print(f"| open + search / tamsel-grep, wall | "
              f"{(med['open'] + med['search']) / med['grep_wall']:.2f} | | |")


if __name__ == "__main__":
    main()
