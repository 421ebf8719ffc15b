"""Masking throughput on Korean prose.

The corpus is real Korean prose from two Debian packages, the Debian FAQ
(debian-faq-ko) and the LibreOffice help (libreoffice-help-ko), with
synthetic identifiers inserted at about one per kilobyte, each after a cue
word, as they would stand in a customer record.

Measured, in MB of source text per second (best of --repeat timings), on
a new str per call and on a reused one, with the ratio to
re.finditer(r"\\d+") over the same text in the same run:
  detect                   detection alone, the floor under every mask call
  mask redact_label        the default policy set
  mask hash                HMAC-SHA-256 of every value
  mask tokenize            numbered tokens and a restore map
  unmask                   the tokenized text restored (MB of masked text/s)

Build the module in Release mode for meaningful figures, then run e.g.
  PYTHONPATH=build/release python3 bench/bench_mask.py --size-mb 4
"""

from __future__ import annotations

import argparse
import gzip
import html.parser
import random
import sys
from pathlib import Path

import timing
import veltrane

DEBIAN_FAQ = Path("/usr/share/doc/debian/FAQ/debian-faq.ko.txt.gz")
LIBREOFFICE_HELP = Path("/usr/share/libreoffice/help/ko/text")


class _HelpText(html.parser.HTMLParser):
    """The visible text of one help page, one block per line."""

    BLOCKS = {"p", "h1", "h2", "h3", "h4", "h5", "h6", "li", "td", "div", "br", "tr"}

    def __init__(self) -> None:
        super().__init__(convert_charrefs=True)
        self.parts: list[str] = []
        self._skip = 0

    def handle_starttag(self, tag, attrs):
        if tag in ("script", "style", "head"):
            self._skip += 1
        elif tag in self.BLOCKS:
            self.parts.append("\n")

    def handle_endtag(self, tag):
        if tag in ("script", "style", "head") and self._skip:
            self._skip -= 1

    def handle_data(self, data):
        if not self._skip:
            self.parts.append(data)

    def text(self) -> str:
        lines = (" ".join(line.split()) for line in "".join(self.parts).splitlines())
        return "\n".join(line for line in lines if line)


def load_prose(target_bytes: int) -> str:
    pieces: list[str] = []
    size = 0
    if DEBIAN_FAQ.is_file():
        text = gzip.decompress(DEBIAN_FAQ.read_bytes()).decode("utf-8", "replace")
        pieces.append(text)
        size += len(text.encode("utf-8"))
    if LIBREOFFICE_HELP.is_dir():
        for page in sorted(LIBREOFFICE_HELP.rglob("*.html")):
            if size >= target_bytes:
                break
            parser = _HelpText()
            parser.feed(page.read_text(encoding="utf-8", errors="replace"))
            text = parser.text()
            pieces.append(text)
            size += len(text.encode("utf-8")) + 1
    if not pieces:
        sys.exit("bench_mask: no Korean prose found; install it with "
                 "`apt-get install debian-faq-ko libreoffice-help-ko`")
    corpus = "\n".join(pieces)
    # Repeat when the installed text is smaller than the target.
    while len(corpus.encode("utf-8")) < target_bytes:
        corpus += "\n" + corpus
    return corpus.encode("utf-8")[:target_bytes].decode("utf-8", "ignore")


# ---------------------------------------------------------------- synthetic identifiers


def _resident(rng: random.Random, foreigner: bool) -> str:
    birth = f"{rng.randint(50, 99):02d}{rng.randint(1, 12):02d}{rng.randint(1, 28):02d}"
    first12 = birth + ("5" if foreigner else rng.choice("12")) + f"{rng.randint(0, 99999):05d}"
    weights = [2, 3, 4, 5, 6, 7, 8, 9, 2, 3, 4, 5]
    check = (11 - sum(int(d) * w for d, w in zip(first12, weights)) % 11) % 10
    return f"{first12[:6]}-{first12[6:]}{check}"


def _card(rng: random.Random) -> str:
    partial = "5409" + "".join(rng.choice("0123456789") for _ in range(11))
    total = 0
    for i, d in enumerate(reversed(partial)):
        n = int(d) * (2 if i % 2 == 0 else 1)
        total += n - 9 if n > 9 else n
    number = partial + str((10 - total % 10) % 10)
    return "-".join(number[i : i + 4] for i in range(0, 16, 4))


def _business(rng: random.Random) -> str:
    first9 = "".join(rng.choice("0123456789") for _ in range(9))
    weights = [1, 3, 7, 1, 3, 7, 1, 3, 5]
    total = sum(int(d) * w for d, w in zip(first9, weights)) + int(first9[8]) * 5 // 10
    number = first9 + str((10 - total % 10) % 10)
    return f"{number[:3]}-{number[3:5]}-{number[5:]}"


def synthetic_identifier(rng: random.Random) -> str:
    kind = rng.randrange(8)
    digits = lambda n: "".join(rng.choice("0123456789") for _ in range(n))  # noqa: E731
    if kind == 0:
        return "주민등록번호 " + _resident(rng, foreigner=False)
    if kind == 1:
        return "외국인등록번호 " + _resident(rng, foreigner=True)
    if kind == 2:
        return f"연락처 010-{digits(4)}-{digits(4)}"
    if kind == 3:
        return f"이메일 user{digits(4)}@example.com"
    if kind == 4:
        return "카드번호 " + _card(rng)
    if kind == 5:
        return "사업자등록번호 " + _business(rng)
    if kind == 6:
        return f"계좌번호 {digits(3)}-{digits(3)}-{digits(6)}"
    return f"여권번호 M{digits(8)}"


def insert_identifiers(prose: str, every_bytes: int, rng: random.Random) -> str:
    """Adds an identifier line after the line that completes every `every_bytes` bytes."""
    out: list[str] = []
    since = 0
    for line in prose.splitlines(keepends=True):
        out.append(line)
        since += len(line.encode("utf-8"))
        while since >= every_bytes:
            out.append(synthetic_identifier(rng) + " 입니다.\n")
            since -= every_bytes
    return "".join(out)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--size-mb", type=float, default=2.0, help="corpus size in MB (default 2)")
    parser.add_argument("--repeat", type=int, default=5, help="runs per measurement; the best counts")
    parser.add_argument("--every", type=int, default=1024, help="bytes of prose per identifier")
    args = parser.parse_args()

    rng = random.Random(20240315)
    prose = load_prose(int(args.size_mb * 1_000_000))
    text = insert_identifiers(prose, args.every, rng)
    size = len(text.encode("utf-8"))

    report = veltrane.detect(text)
    tokenize = veltrane.PolicySet(veltrane.Policy.tokenize())
    tokenized = veltrane.mask(text, tokenize)
    masked = tokenized.text
    restore = tokenized.restore
    assert veltrane.unmask(masked, restore) == text, "unmask did not give the source back"

    print(f"corpus: {size / 1e6:.2f} MB, {len(report)} findings "
          f"({len(report) / (size / 1024):.2f} per KB), {len(report.rejections)} rejections")
    hash_policy = veltrane.PolicySet(veltrane.Policy.hash(b"benchmark key"))
    rows = [
        ("re.finditer(r'\\d+')", timing.regex_floor),
        ("detect", veltrane.detect),
        ("mask redact_label", lambda t: veltrane.mask(t).text),
        ("mask hash", lambda t: veltrane.mask(t, hash_policy).text),
        ("mask tokenize", lambda t: veltrane.mask(t, tokenize).text),
    ]
    print(f"new str per call and reused str; {timing.load_note()}")
    print(f"{'operation':<22} {'MB/s new':>9} {'MB/s reused':>12} {'x regex':>8}")
    for name, new, reused, ratio in timing.compare(rows, [text], args.repeat, 0.2):
        print(f"{name:<22} {size / 1e6 / new:>9.2f} {size / 1e6 / reused:>12.2f} {ratio:>8.2f}")
    # The masked text is restored, so it is the input whose size counts.
    restored = timing.compare([("unmask", lambda t: veltrane.unmask(t, restore))], [masked],
                              args.repeat, 0.2)
    for name, new, reused, _ in restored:
        nbytes = len(masked.encode("utf-8"))
        print(f"{name:<22} {nbytes / 1e6 / new:>9.2f} {nbytes / 1e6 / reused:>12.2f}")
    peak = timing.peak_bytes_per_input_byte("prose", int(args.size_mb * 1_000_000), "mask")
    if peak is not None:
        print(f"peak memory of mask tokenize per input byte (bench_texts prose): {peak:.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
