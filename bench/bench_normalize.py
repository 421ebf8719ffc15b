#!/usr/bin/env python3
"""Throughput of veltrane.normalize on three kinds of text.

  (a) Korean prose with few identifiers: the Korean Debian FAQ
      (package debian-faq-ko) and the Korean LibreOffice help
      (package libreoffice-help-ko), HTML tags stripped;
  (b) identifier-dense Korean text written in the awkward forms the
      normalizer exists for: full-width digits, odd dashes and spaces,
      Hangul number words, look-alike letters, separators (synthetic);
  (c) ASCII log lines (synthetic).

Each text is measured at three sizes to show that the time grows linearly,
beside Python's re.finditer(r"\\d+", text) over the same text in the same
run as a yardstick.  Throughput is in MB/s of UTF-8 input (1 MB = 10^6
bytes); each figure is the best of several runs, each run on a fresh copy
of the text so that normalize pays for encoding it to UTF-8, as a caller's
new string would.

Run with the extension on the path, ideally a Release build:

  PYTHONPATH=build/<dir> python3 bench/bench_normalize.py [--quick]
"""

import argparse
import gzip
import html.parser
import pathlib
import random
import re
import sys
import time

import veltrane

FAQ_DIR = pathlib.Path("/usr/share/doc/debian/FAQ")
LIBREOFFICE_HELP_DIRS = [
    pathlib.Path("/usr/share/libreoffice/help/ko"),
    pathlib.Path("/usr/lib/libreoffice/help/ko"),
]
SIZES = [64 * 1024, 512 * 1024, 4 * 1024 * 1024]
QUICK_SIZES = [16 * 1024, 128 * 1024]
DIGITS = re.compile(r"\d+")


# ---------------------------------------------------------------- corpora


class _TextOnly(html.parser.HTMLParser):
    """Collects the text of an HTML page, without scripts and styles."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.parts = []
        self._skip = 0

    def handle_starttag(self, tag, attrs):
        if tag in ("script", "style", "noscript"):
            self._skip += 1

    def handle_endtag(self, tag):
        if tag in ("script", "style", "noscript") and self._skip:
            self._skip -= 1

    def handle_data(self, data):
        if not self._skip and data.strip():
            self.parts.append(data.strip())


def _strip_html(markup):
    parser = _TextOnly()
    parser.feed(markup)
    parser.close()
    return "\n".join(parser.parts)


def _faq_text():
    plain = FAQ_DIR / "debian-faq.ko.txt.gz"
    if plain.exists():
        return gzip.decompress(plain.read_bytes()).decode("utf-8", "replace")
    pages = sorted((FAQ_DIR / "ko").glob("*.ko.html"))
    return "\n".join(_strip_html(p.read_text("utf-8", "replace")) for p in pages)


def _libreoffice_text(limit_bytes):
    for root in LIBREOFFICE_HELP_DIRS:
        pages = sorted(root.rglob("*.html"))
        if not pages:
            continue
        parts, size = [], 0
        for page in pages:
            text = _strip_html(page.read_text("utf-8", "replace"))
            parts.append(text)
            size += len(text.encode("utf-8"))
            if size >= limit_bytes:
                break
        return "\n".join(parts)
    return ""


def korean_prose(limit_bytes):
    text = "\n".join(t for t in (_faq_text(), _libreoffice_text(limit_bytes)) if t)
    if not text:
        sys.exit(
            "No Korean prose found.  Install it with:\n"
            "  apt-get install debian-faq-ko libreoffice-help-ko"
        )
    return text


def _digits(rng, count):
    return "".join(rng.choice("0123456789") for _ in range(count))


_FULL_WIDTH = str.maketrans("0123456789-", "０１２３４５６７８９－")
_SINO = "공일이삼사오육칠팔구"


def _awkward_identifier(rng):
    """One synthetic identifier in one of the forms the passes rewrite."""
    form = rng.randrange(7)
    if form == 0:  # full-width digits and hyphen
        return f"{_digits(rng, 6)}-{_digits(rng, 7)}".translate(_FULL_WIDTH)
    if form == 1:  # Hangul digit reading
        return "".join(_SINO[int(d)] for d in _digits(rng, rng.choice((6, 8, 10))))
    if form == 2:  # telephone with odd dashes and spaces
        dash = rng.choice(["\u2010", "\u2013", "\u2212", " ", "\u00a0", "."])
        return f"010{dash}{_digits(rng, 4)}{dash}{_digits(rng, 4)}"
    if form == 3:  # look-alike letters inside a number
        number = list(_digits(rng, 12))
        for i in rng.sample(range(1, 11), 2):
            number[i] = rng.choice("OolI")
        return "".join(number)
    if form == 4:  # card number in groups of four
        sep = rng.choice([" ", "-", "\u3000", "·"])
        return sep.join(_digits(rng, 4) for _ in range(4))
    if form == 5:  # year with unit words
        return rng.choice(["이천이십사년", "천구백팔십팔년", "이천일년", "삼천오백만원"])
    return f"({_digits(rng, 2)}){_digits(rng, 3)}.{_digits(rng, 4)}"


_LEADS = ["주민번호는", "연락처", "카드번호", "계좌", "생년월일", "고객님 번호", "사업자번호",
          "전화는", "여권", "회원"]
_TAILS = ["입니다.", "이에요.", "로 보내 주세요.", "확인 부탁드립니다.", "이구요,", "예요.",
          "맞나요?", "으로 등록했습니다."]


def identifier_dense(limit_bytes, seed=20240501):
    rng = random.Random(seed)
    lines, size = [], 0
    while size < limit_bytes:
        line = f"{rng.choice(_LEADS)} {_awkward_identifier(rng)} {rng.choice(_TAILS)}"
        lines.append(line)
        size += len(line.encode("utf-8")) + 1
    return "\n".join(lines)


def log_lines(limit_bytes, seed=7):
    rng = random.Random(seed)
    levels = ["INFO", "INFO", "INFO", "WARN", "DEBUG", "ERROR"]
    paths = ["/api/v1/items", "/api/v1/users", "/health", "/static/app.js", "/login"]
    lines, size = [], 0
    second = 0
    while size < limit_bytes:
        second += rng.randrange(3)
        line = (
            f"2024-05-01T{second // 3600 % 24:02d}:{second // 60 % 60:02d}:{second % 60:02d}Z "
            f"{rng.choice(levels)} req={_digits(rng, 8)} user=u{rng.randrange(100000)} "
            f"ip=10.{rng.randrange(256)}.{rng.randrange(256)}.{rng.randrange(256)} "
            f"path={rng.choice(paths)}/{rng.randrange(1000000)} status={rng.choice((200, 201, 404, 500))} "
            f"latency={rng.randrange(2000)}ms"
        )
        lines.append(line)
        size += len(line) + 1
    return "\n".join(lines)


def fit(text, size):
    """`text` repeated or cut to about `size` UTF-8 bytes, cut at a character."""
    data = text.encode("utf-8")
    if len(data) < size:
        data = (data + b"\n") * (size // (len(data) + 1) + 1)
    return data[:size].decode("utf-8", "ignore")


# ---------------------------------------------------------------- timing


def fresh_copy(text):
    """An equal str that has never been encoded to UTF-8.

    CPython caches a str's UTF-8 form on first use, so timing the same
    object again would leave out the encoding a real caller pays for.
    """
    return ("." + text)[1:]


def best_time(function, text, min_total=0.4, max_runs=15):
    """Least time of one call, over enough runs to fill `min_total` seconds.

    Every run gets its own fresh copy of `text`, made outside the timing.
    """
    best, total, runs = float("inf"), 0.0, 0
    while runs < 3 or (total < min_total and runs < max_runs):
        argument = fresh_copy(text)
        start = time.perf_counter()
        function(argument)
        elapsed = time.perf_counter() - start
        del argument
        best = min(best, elapsed)
        total += elapsed
        runs += 1
    return best


def run_normalize(text):
    veltrane.normalize(text)


def run_regex(text):
    for _ in DIGITS.finditer(text):
        pass


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--quick", action="store_true", help="small sizes only")
    options = parser.parse_args()
    sizes = QUICK_SIZES if options.quick else SIZES

    corpora = {
        "korean prose": korean_prose(max(sizes)),
        "identifier-dense": identifier_dense(max(sizes)),
        "ascii logs": log_lines(max(sizes)),
    }

    print(f"veltrane {veltrane.__version__} from {veltrane.__file__}")
    print(f"python {sys.version.split()[0]}; MB = 10^6 bytes of UTF-8 input; best of >= 3 runs")
    print()
    regex_label = "re \\d+ MB/s"
    header = (f"{'text':<17} {'size':>8} {'segments':>9} {'normalize ms':>13} "
              f"{'normalize MB/s':>15} {regex_label:>12} {'ratio':>7}")
    print(header)
    print("-" * len(header))
    for name, source in corpora.items():
        for size in sizes:
            text = fit(source, size)
            nbytes = len(text.encode("utf-8"))
            segments = len(veltrane.normalize(text).map)
            t_norm = best_time(run_normalize, text)
            t_regex = best_time(run_regex, text)
            norm_mbps = nbytes / t_norm / 1e6
            regex_mbps = nbytes / t_regex / 1e6
            print(f"{name:<17} {nbytes // 1024:>6}Ki {segments:>9} {t_norm * 1e3:>13.2f} "
                  f"{norm_mbps:>15.1f} {regex_mbps:>12.1f} {norm_mbps / regex_mbps:>7.2f}")
        print()
    print("ratio = normalize MB/s / re.finditer MB/s (above 1: normalize is faster).")


if __name__ == "__main__":
    main()
