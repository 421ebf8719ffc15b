"""The vector paths of the byte kernels against the scalar path, end to end.

The library picks its kernels by the CPU's features; VELTRANE_SIMD caps the
level (scalar, sse2, avx2, avx512).  Each level runs in a process of its own
over one generated corpus (Korean prose with synthetic identifiers planted
in every written form, whole documents of them, and random Unicode), and
every report (JSON), normalized text with its map, and masked text must be
byte-identical to the scalar run's.  Levels the CPU lacks run at the best
level it has, which is compared all the same.

Run this file as a script (python tests/test_scalar_differential.py) to
print the digest lines of the current process's level.
"""

import hashlib
import json
import os
import pathlib
import random
import subprocess
import sys

import pytest

LEVELS = ("scalar", "sse2", "avx2", "avx512")
SEED = 99

PROSE = [
    "회사 이사회는 일요일 오후에 열립니다.",
    "오월 이십일에 이사를 갑니다.",
    "사과 한 상자를 구입했고 일곱 시에 도착합니다.",
    "문서를 편집할 때에는 서식과 스타일을 먼저 정해 두면 좋습니다.",
    "패키지 관리 도구로 프로그램을 설치하고 지울 수 있으며,",
    "이 일은 삼월까지 마쳐야 해요.",
    "하나 둘 셋 넷 하고 세어 보세요.",
    "팔팔 올림픽은 천구백팔십팔년에 열렸어요.",
    "아홉 번째 장을 여덟 번 읽었다.",
]

CUES = ["연락처", "전화", "휴대폰", "주민번호", "주민등록번호", "카드번호", "계좌번호",
        "여권번호", "사업자등록번호", "메일", ""]

HANGUL_DIGITS = ["공일이삼사오육칠팔구", "영일이삼사오육칠팔구", "빵하나둘셋넷다섯여섯일곱여덟아홉"]
SEPARATORS = ["-", " ", ".", "·", "–", "－", "\u200b", "\u2060", " - ", ""]


def hangul_digits(number, rng):
    words = rng.choice(HANGUL_DIGITS)
    if words.startswith("빵"):
        table = ["빵", "하나", "둘", "셋", "넷", "다섯", "여섯", "일곱", "여덟", "아홉"]
    else:
        table = list(words)
    return "".join(table[int(c)] if c.isdigit() else c for c in number)


def written_form(number, rng):
    """`number` (digits and hyphens) in one of the ways people write it."""
    groups = number.split("-")
    form = rng.randrange(9)
    if form == 0:
        return rng.choice(SEPARATORS).join(groups)
    if form == 1:  # full-width
        return "".join(chr(ord(c) + 0xFEE0) for c in number)
    if form == 2:  # number words, grouped or not
        return rng.choice([" ", "-", ".", ""]).join(hangul_digits(g, rng) for g in groups)
    if form == 3:  # look-alike letters
        return number.replace("0", rng.choice("Oo")).replace("1", rng.choice("lI"))
    if form == 4:  # digits of another script
        base = rng.choice([0x0660, 0x06F0, 0x0966, 0xFF10, 0x1D7CE])
        return "".join(chr(base + int(c)) if c.isdigit() else c for c in number)
    if form == 5:  # mixed forms per group
        return "-".join(written_form(g, rng) for g in groups)
    if form == 6:  # unit reading of a year or amount
        return rng.choice(["이천이십사년", "천구백팔십팔년", "삼천오백만 원", "십이월 이십오일"])
    if form == 7:  # spaced out, with parentheses
        return "(" + groups[0] + ") " + " ".join(groups[1:])
    return number


def identifier_numbers(fake, rng):
    d = lambda n: "".join(rng.choice("0123456789") for _ in range(n))  # noqa: E731
    return [
        fake.phone_number(),
        fake.ssn(),
        "-".join([fake.credit_card_number()[i:i + 4] for i in range(0, 16, 4)]),
        f"010-{d(4)}-{d(4)}",
        f"{d(3)}-{d(2)}-{d(5)}",
        f"{d(3)}-{d(2)}-{d(6)}",
        f"M{d(8)}",
        f"{d(6)}-{rng.choice('1234')}******",
    ]


def random_unicode(rng, length):
    blocks = [(0x20, 0x7E), (0xA0, 0x24F), (0x1100, 0x11FF), (0x3130, 0x318F),
              (0xAC00, 0xD7A3), (0x2000, 0x206F), (0xFF00, 0xFFEF), (0x0660, 0x06FF),
              (0x1F300, 0x1F64F), (0x10000, 0x1FFFF)]
    out = []
    for _ in range(length):
        low, high = rng.choice(blocks)
        c = rng.randint(low, high)
        if 0xD800 <= c <= 0xDFFF:
            c = 0x20
        out.append(chr(c))
    return "".join(out)


def corpus():
    from faker import Faker

    fake = Faker("ko_KR")
    fake.seed_instance(SEED)
    rng = random.Random(SEED)
    texts = []
    for _ in range(600):
        parts = []
        for _ in range(rng.randrange(1, 12)):
            parts.append(rng.choice(PROSE))
            if rng.random() < 0.6:
                number = rng.choice(identifier_numbers(fake, rng))
                parts.append(f"{rng.choice(CUES)} {written_form(number, rng)}"
                             f"{rng.choice(['', '이에요', '입니다.', '요', ','])}")
            if rng.random() < 0.2:
                parts.append(fake.address() + " " + fake.email())
        texts.append(" ".join(parts))
    for _ in range(150):
        texts.append(random_unicode(rng, rng.randrange(0, 400)))
    # Documents of a few hundred kilobytes, where every block width runs
    # over long stretches, and a row per line.
    for _ in range(3):
        texts.append("\n".join(rng.sample(texts[:600], 300)))
    rows = [", ".join(written_form(rng.choice(identifier_numbers(fake, rng)), rng)
                      for _ in range(4)) for _ in range(400)]
    texts.append("\n".join(rows))
    return texts


def digest_lines():
    """One line per text: the SHA-256 of its report JSON, normalized text
    and map, and masked texts."""
    import veltrane

    tokenize = veltrane.PolicySet(veltrane.Policy.tokenize())
    for text in corpus():
        report = veltrane.detect(text)
        normalized = veltrane.normalize(text)
        masked = veltrane.mask(text)
        tokenized = veltrane.mask(text, tokenize)
        parts = [report.to_json(), normalized.text, normalized.map.to_json(), masked.text,
                 tokenized.text, tokenized.restore.to_json()]
        yield hashlib.sha256("\x00".join(parts).encode()).hexdigest()


def run_level(level):
    env = dict(os.environ, VELTRANE_SIMD=level)
    done = subprocess.run([sys.executable, str(pathlib.Path(__file__).resolve())], env=env,
                          capture_output=True, text=True, check=True)
    return done.stdout.splitlines()


@pytest.fixture(scope="module")
def scalar_digests():
    return run_level("scalar")


@pytest.mark.parametrize("level", LEVELS[1:])
def test_vector_path_matches_scalar(level, scalar_digests):
    digests = run_level(level)
    assert len(digests) == len(scalar_digests)
    differing = [k for k, (a, b) in enumerate(zip(digests, scalar_digests)) if a != b]
    if differing:
        first = corpus()[differing[0]]
        pytest.fail(f"{len(differing)} texts differ on {level}; the first: {first[:300]!r}")


def test_corpus_reaches_every_form(scalar_digests):
    # The corpus must exercise the passes the kernels serve: number words
    # read in runs and in groups, and findings.
    import veltrane

    texts = corpus()
    rules = set()
    findings = 0
    for text in texts[:600]:
        rules.update(rule for segment in json.loads(veltrane.normalize(text).map.to_json())
                     ["segments"] for rule in segment.get("rules", []))
        findings += len(veltrane.detect(text).findings)
    assert {"hangul.digit_reading", "hangul.unit_reading", "hangul.group_space",
            "lookalike.digit", "fold.digit", "fold.fullwidth",
            "separator.invisible"} <= rules
    assert findings > 300


if __name__ == "__main__":
    for line in digest_lines():
        print(line)
