#!/usr/bin/env python3
"""Builds a benchmark text in Aozora Bunko's notation, code page 932 with
CR LF line ends (never committed): the title, the block that explains the
symbols, a seeded body of paragraphs with rubies (after runs of kanji and
after ｜), annotations (※［＃…］ among them) and repeat marks, and the
closing notes from 底本： on.

Usage: make_aozora_corpus.py OUT [--mb 100] [--seed 29] [--kanji N]

By default the kanji outside the phrases come from a list of 52, drawn
evenly, so that each stands in about a third of the lines (a hard case for
a search that looks for a needle's rarest character first). With --kanji N
they are drawn from N kanji of JIS level 1 (N up to 2965), the k-th about
1/k as often as the first, as the kanji of a real work are.
"""
import argparse
import random

HEADER = """羅生門
芥川龍之介

-------------------------------------------------------
【テキスト中に現れる記号について】

《》：ルビ
（例）下人《げにん》

｜：ルビの付く文字列の始まりを特定する記号
（例）羅生門｜前《まえ》

［＃］：入力者注　主に外字の説明や、傍点の位置の指定
（例）※［＃「てへん＋劣」、第3水準1-84-77］

／＼：二倍の踊り字（「く」を縦長にしたような形の繰り返し記号）
（例）いろ／＼
-------------------------------------------------------
"""
FOOTER = """

底本：「羅生門・鼻」新潮文庫、新潮社
　　　1968（昭和43）年7月20日発行
入力：合成テキスト
校正：合成テキスト
このファイルは、インターネットの図書館、青空文庫（http://www.aozora.gr.jp/）で作られました。
"""

KANJI = "下人雨門羅生老婆髪死骸太刀勇気夕暮都洛中荒廃仏像木片交通狐狸盗人丹塗柱蟋蟀楼上梯子外套飾気階立"
HIRA = "あいうえおかきくけこさしすせそたちつてとなにぬねのはひふへほまみむめもやゆよらりるれろわをんがぎぐげござじずぜぞだでどばびぶべぼ"
READINGS = ["げにん", "らしょうもん", "ろうば", "しがい", "たち", "ゆうき", "ゆうぐれ", "みやこ",
            "がいとう", "かざ", "はしご", "きりぎりす", "にぬり", "ぬすびと"]
PHRASES = ["外套《がいとう》を", "飾《かざ》り気《け》", "五階｜立《だて》", "いろ／＼", "さま／″＼",
           "※［＃「てへん＋劣」、第3水準1-84-77］", "［＃「下人」に傍点］", "洋燈《ランプ》"]


def zipf_kanji(n):
    """N kanji of JIS level 1 (rows 16 to 47) and a draw of one, the k-th
    about 1/k as often as the first."""
    chars = []
    for row in range(16, 48):
        for cell in range(1, 95):
            try:
                chars.append(bytes([0xA0 + row, 0xA0 + cell]).decode("euc_jp"))
            except UnicodeDecodeError:
                pass
    chars = chars[:n]
    weights = [1.0 / (k + 1) for k in range(len(chars))]
    return lambda rnd: rnd.choices(chars, weights)[0]


def body_line(rnd, kanji):
    parts = ["　"]
    n = rnd.randint(20, 160)
    while sum(len(p) for p in parts) < n:
        r = rnd.random()
        if r < 0.06:
            k = "".join(kanji(rnd) for _ in range(rnd.randint(1, 3)))
            parts.append(k + "《" + rnd.choice(READINGS) + "》")
        elif r < 0.075:
            parts.append(rnd.choice(PHRASES))
        elif r < 0.35:
            parts.append("".join(kanji(rnd) for _ in range(rnd.randint(1, 3))))
        else:
            parts.append("".join(rnd.choice(HIRA) for _ in range(rnd.randint(1, 6))))
        if rnd.random() < 0.08:
            parts.append("、")
    parts.append("。")
    return "".join(parts)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    ap.add_argument("--mb", type=int, default=100)
    ap.add_argument("--seed", type=int, default=29)
    ap.add_argument("--kanji", type=int, default=0)
    a = ap.parse_args()
    rnd = random.Random(a.seed)
    kanji = zipf_kanji(a.kanji) if a.kanji > 0 else (lambda r: r.choice(KANJI))
    size = a.mb * 1000 * 1000
    # A block of paragraphs repeated to the size: the generator is slow.
    block = "\r\n".join(body_line(rnd, kanji) if rnd.random() < 0.9 else "" for _ in range(20000))
    block = (block + "\r\n").encode("cp932")
    with open(a.out, "wb") as f:
        f.write(HEADER.replace("\n", "\r\n").encode("cp932"))
        written = 0
        while written < size:
            f.write(block)
            written += len(block)
        f.write(FOOTER.replace("\n", "\r\n").encode("cp932"))
    print(a.out, written, "bytes of body")


if __name__ == "__main__":
    main()
