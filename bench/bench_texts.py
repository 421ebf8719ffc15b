"""The texts the benchmarks run on.

Korean prose is real text from Debian's Korean FAQ (debian-faq-ko) and the
Korean LibreOffice help (libreoffice-help-ko); without them a built-in
paragraph is repeated and a note says how to install them
(apt-get install debian-faq-ko libreoffice-help-ko).  Identifiers are
synthetic and inserted between sentences.
"""

import functools
import gzip
import html.parser
import pathlib
import random
import re
import sys

FAQ_TEXT = pathlib.Path("/usr/share/doc/debian/FAQ/debian-faq.ko.txt.gz")
HELP_DIRS = [pathlib.Path("/usr/share/libreoffice/help/ko/text"),
             pathlib.Path("/usr/share/gimp/2.0/help/ko")]
INSTALL_HINT = ("apt-get install --no-install-recommends debian-faq-ko libreoffice-help-ko "
                "gimp-help-ko")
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


@functools.lru_cache(maxsize=None)
def korean_paragraphs():
    """Korean paragraphs (ten Hangul syllables or more) from the packages;
    empty when none is installed."""
    paragraphs = []
    if FAQ_TEXT.exists():
        text = gzip.decompress(FAQ_TEXT.read_bytes()).decode("utf-8", "replace")
        paragraphs += re.split(r"\n\s*\n", text)
    for directory in HELP_DIRS:
        if directory.exists():
            for path in sorted(directory.rglob("*.html"))[:1500]:
                parser = _TextOnly()
                parser.feed(path.read_text("utf-8", "replace"))
                paragraphs += "".join(parser.parts).split("\n")
    paragraphs = [" ".join(p.split()) for p in paragraphs]
    paragraphs = [p for p in paragraphs if len(HANGUL.findall(p)) >= 10]
    return tuple(paragraphs)


def load_prose(limit_bytes):
    """Korean paragraphs, repeated up to `limit_bytes`."""
    paragraphs = korean_paragraphs()
    if not paragraphs:
        print(f"note: no Korean prose installed ({INSTALL_HINT}); using a built-in paragraph",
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


def dense_text(prose, rng, target_bytes, every_chars=100):
    """One identifier (with its cue word) per about `every_chars`
    characters: each is followed by words of the prose, in order, up to that
    many characters."""
    words = prose.split()
    out, size, next_word = [], 0, 0
    while size < target_bytes:
        piece = [synthetic_identifier(rng)]
        chars = len(piece[0])
        while chars < every_chars:
            word = words[next_word % len(words)]
            next_word += 1
            piece.append(word)
            chars += len(word) + 1
        line = " ".join(piece)
        out.append(line)
        size += len(line.encode()) + 1
    return " ".join(out)


def identifier_lists(rng, target_bytes):
    """Lines of four identifiers each and nothing else (about one per 24
    characters): the worst case of dense text."""
    lines, size = [], 0
    while size < target_bytes:
        line = ", ".join(synthetic_identifier(rng) for _ in range(4)) + "."
        lines.append(line)
        size += len(line.encode()) + 1
    return "\n".join(lines)


# The log key of each label of synthetic_identifier() whose value is ASCII.
LOG_KEYS = {"연락처": "phone", "전화": "tel", "주민번호": "rrn", "주민등록번호": "rrn",
            "카드번호": "card", "계좌번호": "account", "메일": "email", "여권번호": "passport",
            "사업자등록번호": "brn"}


def ascii_identifier(rng):
    """One synthetic identifier as a log writes it: key=value, ASCII only."""
    while True:
        label, _, value = synthetic_identifier(rng).partition(" ")
        if value.isascii():
            return f"{LOG_KEYS[label]}={value.replace(' ', '-')}"


def service_logs(rng, target_bytes, every_lines=5):
    """ASCII service log lines (time stamps, addresses, paths, counters)
    with one identifier in about every fifth line: what a pipeline that
    cleans logs reads."""
    lines, size = [], 0
    while size < target_bytes:
        line = (f"2026-12-{rng.randrange(1, 29):02d}T{rng.randrange(24):02d}:{rng.randrange(60):02d}:"
                f"{rng.randrange(60):02d}.{rng.randrange(1000):03d}Z INFO api request_id={rng.randrange(16**8):08x} "
                f"client=10.{rng.randrange(256)}.{rng.randrange(256)}.{rng.randrange(256)} "
                f"path=/v1/orders/{rng.randrange(10**6)} status={rng.choice((200, 201, 404, 500))} "
                f"latency_ms={rng.randrange(1, 900)}")
        if rng.randrange(every_lines) == 0:
            line += " " + ascii_identifier(rng)
        lines.append(line)
        size += len(line) + 1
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


def sample(text, size, slices=32):
    """About `size` bytes of `text` in `slices` stretches spread evenly over
    it, each cut at spaces: a short text with the same mix as a long one
    (the start of the prose is the FAQ alone, which costs less per byte
    than the help pages after it)."""
    chars = max(1, size * len(text) // len(text.encode()) // slices)
    out = []
    for k in range(slices):
        start = text.find(" ", k * len(text) // slices) + 1
        end = text.find(" ", start + chars)
        out.append(text[start:end if end > 0 else len(text)])
    return " ".join(out)


def build(workload, size):
    """The text of a workload ("prose", "dense", "lists" or "logs") of about `size` bytes;
    the same for the same arguments."""
    rng = random.Random(7)
    if workload == "prose":
        return prose_with_identifiers(load_prose(size), rng)
    if workload == "dense":
        return dense_text(load_prose(size), rng, size)
    if workload == "lists":
        return identifier_lists(rng, size)
    if workload == "logs":
        return service_logs(rng, size)
    raise ValueError(workload)
