"""Throughput of veltrane.detect.

Three workloads, each timed beside re.finditer(r"\\d+") over the same text
(a floor: one regular-expression pass that finds digit runs and nothing
else) and beside veltrane.normalize alone (the first stage of detect):

1. Korean prose with about one identifier per kilobyte, in MB/s.  The prose
   is real text from Debian's Korean FAQ (debian-faq-ko) and the Korean
   LibreOffice help (libreoffice-help-ko); the identifiers are synthetic and
   inserted between sentences.
2. Identifier-dense text (every line holds several identifiers), in MB/s.
3. Chat messages of 100 characters without any identifier, in calls per
   second.
4. Hostile input: 10^5 and 10^6 digit groups separated by spaces, in
   seconds per call and per group (the two should be alike: linear work).

Every call gets a new str, copied before the timing starts.

Run with the built module on the path, e.g.
    PYTHONPATH=build/release python3 bench/bench_detect.py
Options: --repeat N (best of N timings, default 5), --workload NAME to run
one workload only (prose, dense, chat, hostile), --seconds S (least time per timing).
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

FAQ_TEXT = pathlib.Path("/usr/share/doc/debian/FAQ/debian-faq.ko.txt.gz")
HELP_DIR = pathlib.Path("/usr/share/libreoffice/help/ko/text")
HANGUL = re.compile(r"[\uac00-\ud7a3]")
DIGITS = re.compile(r"\d+")

# Used when neither Debian package is installed, so the script still runs.
FALLBACK_PROSE = (
    "데비안은 자유 소프트웨어로 이루어진 운영 체제입니다. 사용자는 패키지 관리 "
    "도구로 프로그램을 설치하고 지울 수 있으며, 시스템은 안정 배포판과 테스트 "
    "배포판으로 나뉘어 관리됩니다. 문서를 편집할 때에는 서식과 스타일을 먼저 "
    "정해 두면 나중에 고치기가 훨씬 쉽습니다.\n"
)


class _TextOnly(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.parts = []
        self._skip = 0

    def handle_starttag(self, tag, attrs):
        if tag in ("script", "style", "header", "nav"):
            self._skip += 1

    def handle_endtag(self, tag):
        if tag in ("script", "style", "header", "nav") and self._skip:
            self._skip -= 1
        elif tag in ("p", "h1", "h2", "h3", "li", "td"):
            self.parts.append("\n")

    def handle_data(self, data):
        if not self._skip:
            self.parts.append(data)


def load_prose(limit_bytes):
    """Korean paragraphs from the two packages, up to `limit_bytes`."""
    paragraphs = []
    if FAQ_TEXT.exists():
        text = gzip.decompress(FAQ_TEXT.read_bytes()).decode("utf-8", "replace")
        paragraphs += re.split(r"\n\s*\n", text)
    if HELP_DIR.exists():
        for path in sorted(HELP_DIR.rglob("*.html"))[:1500]:
            parser = _TextOnly()
            parser.feed(path.read_text("utf-8", "replace"))
            paragraphs += "".join(parser.parts).split("\n")
    paragraphs = [" ".join(p.split()) for p in paragraphs]
    paragraphs = [p for p in paragraphs if len(HANGUL.findall(p)) >= 10]
    if not paragraphs:
        print("note: Korean prose packages not installed; using a built-in paragraph",
              file=sys.stderr)
        paragraphs = [FALLBACK_PROSE.strip()]
    out, size = [], 0
    while size < limit_bytes:
        for paragraph in paragraphs:
            out.append(paragraph)
            size += len(paragraph.encode()) + 1
            if size >= limit_bytes:
                break
    return "\n".join(out)


def synthetic_identifier(rng):
    """One synthetic identifier in one of the written forms, with its cue."""
    d = lambda n: "".join(rng.choice("0123456789") for _ in range(n))  # noqa: E731
    forms = [
        lambda: f"연락처 010-{d(4)}-{d(4)}",
        lambda: f"전화 (02){d(3)}-{d(4)}",
        lambda: f"주민번호 {rng.randrange(50, 99)}0{rng.randrange(1, 10)}1{rng.randrange(0, 3)}"
                f"{rng.randrange(1, 10)}-{rng.choice('12')}{d(6)}",
        lambda: f"주민등록번호 {rng.randrange(50, 99)}0101-1******",
        lambda: f"카드번호 {d(4)} {d(4)} {d(4)} {d(4)}",
        lambda: f"계좌번호 {d(3)}-{d(2)}-{d(6)}",
        lambda: f"메일 user{d(3)}@example.com",
        lambda: f"여권번호 M{d(8)}",
        lambda: f"사업자등록번호 {d(3)}-{d(2)}-{d(5)}",
        lambda: "휴대폰 공일공 " + "".join(rng.choice("공일이삼사오육칠팔구") for _ in range(8)),
        lambda: f"휴대폰 ０１０－{d(4)}－{d(4)}",
    ]
    return rng.choice(forms)()


def prose_with_identifiers(prose, rng, every_bytes=1000):
    """Inserts one identifier after the first sentence end past each
    `every_bytes` bytes of prose."""
    out, since = [], 0
    for sentence in re.split(r"(?<=[.?!다요])\s", prose):
        out.append(sentence)
        since += len(sentence.encode()) + 1
        if since >= every_bytes:
            out.append(synthetic_identifier(rng) + " 입니다.")
            since = 0
    return " ".join(out)


def dense_text(rng, target_bytes):
    lines, size = [], 0
    while size < target_bytes:
        line = ", ".join(synthetic_identifier(rng) for _ in range(4)) + "."
        lines.append(line)
        size += len(line.encode()) + 1
    return "\n".join(lines)


def chat_messages(prose, count, rng):
    """100-character pieces of prose with every digit and '@' taken out."""
    clean = re.sub(r"[0-9０-９@＠]", "", prose)
    clean = re.sub(r"\s+", " ", clean)
    messages = []
    while len(messages) < count:
        start = rng.randrange(0, max(1, len(clean) - 100))
        message = clean[start:start + 100]
        if len(message) == 100:
            messages.append(message)
    return messages


def fresh(text):
    """An equal str that is a new object, so that no cached UTF-8 form of
    an earlier call is reused."""
    return (text + ".")[:-1]


def best_time(function, texts, repeat, min_seconds):
    """Best seconds per call of function(copy) over `repeat` timings of at
    least `min_seconds`, each call on a new copy of one of `texts` made
    before the timing starts."""
    best = float("inf")
    for _ in range(repeat):
        calls = 0
        elapsed = 0.0
        while elapsed < min_seconds:
            batch = [fresh(t) for t in texts]
            start = time.perf_counter()
            for copy in batch:
                function(copy)
            elapsed += time.perf_counter() - start
            calls += len(batch)
        best = min(best, elapsed / calls)
    return best


def run_text(name, text, repeat, min_seconds):
    size = len(text.encode())
    report = veltrane.detect(text)
    print(f"{name}: {size / 1e6:.2f} MB, {len(text)} characters, "
          f"{len(report)} findings, {len(report.rejections)} rejections")
    rows = [
        ("re.finditer(r'\\d+')", lambda t: sum(1 for _ in DIGITS.finditer(t))),
        ("veltrane.normalize", veltrane.normalize),
        ("veltrane.detect", veltrane.detect),
    ]
    floor = None
    for label, function in rows:
        seconds = best_time(function, [text], repeat, min_seconds)
        floor = floor or seconds
        print(f"  {label:22s} {size / seconds / 1e6:9.2f} MB/s  ({seconds * 1e3:8.2f} ms per call,"
              f" {seconds / floor:5.2f} x the regex)")


def run_chat(messages, repeat, min_seconds):
    found = sum(len(veltrane.detect(m)) for m in messages)
    print(f"chat: {len(messages)} messages of 100 characters, {found} findings")
    rows = [
        ("re.finditer(r'\\d+')", lambda t: sum(1 for _ in DIGITS.finditer(t))),
        ("veltrane.normalize", veltrane.normalize),
        ("veltrane.detect", veltrane.detect),
    ]
    floor = None
    for label, function in rows:
        seconds = best_time(function, messages, repeat, min_seconds)
        floor = floor or seconds
        print(f"  {label:22s} {1 / seconds:12,.0f} calls/s  ({seconds * 1e6:7.2f} us per call,"
              f" {seconds / floor:5.2f} x the regex)")


def run_hostile(repeat, min_seconds):
    """Digit groups separated by spaces, 10^5 and 10^6 of them: detection
    time per group should not grow with the count."""
    rng = random.Random(11)
    print("hostile: digit groups of 3-4 digits separated by spaces")
    for count in (100_000, 1_000_000):
        text = " ".join(str(rng.randrange(100, 10000)) for _ in range(count))
        seconds = best_time(veltrane.detect, [text], max(1, repeat // 3), min_seconds)
        regex = best_time(lambda t: sum(1 for _ in DIGITS.finditer(t)), [text], 1, min_seconds)
        print(f"  {count:>9,} groups: {seconds:7.3f} s per call, {seconds / count * 1e9:7.1f} ns "
              f"per group, {seconds / regex:5.1f} x the regex")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--seconds", type=float, default=0.3)
    parser.add_argument("--workload", choices=("prose", "dense", "chat", "hostile"),
                        action="append")
    args = parser.parse_args()
    workloads = args.workload or ["prose", "dense", "chat", "hostile"]

    rng = random.Random(7)
    prose = load_prose(1_000_000)
    if "prose" in workloads:
        run_text("prose, ~1 identifier/KB", prose_with_identifiers(prose, rng),
                 args.repeat, args.seconds)
    if "dense" in workloads:
        run_text("identifier-dense", dense_text(rng, 300_000), args.repeat, args.seconds)
    if "chat" in workloads:
        run_chat(chat_messages(prose, 1000, rng), args.repeat, args.seconds)
    if "hostile" in workloads:
        run_hostile(args.repeat, args.seconds)


if __name__ == "__main__":
    main()
