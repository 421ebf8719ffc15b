"""A table of single identifiers in many written forms, and the reports
detection gave for them before adjacent identifiers, written layouts and
the new formats were read.

`python tests/single_forms.py` writes tests/data/single_forms.json from the
veltrane that is importable; it was written once from the build before that
change, and test_detect_forms.py holds today's build to it.
"""

import json
import pathlib
import random

from stdnum import luhn
from stdnum.kr import brn, rrn

FIXTURE = pathlib.Path(__file__).parent / "data" / "single_forms.json"
SINO = "공일이삼사오육칠팔구"
LABELS = {"resident": "주민등록번호", "phone": "연락처", "card": "카드번호",
          "account": "계좌번호", "business": "사업자등록번호", "license": "운전면허번호",
          "birth": "생년월일"}
FORMS = ("plain", "hyphen", "space", "dot", "fullwidth", "hangul", "lookalike", "masked")


def _digits(rng, n):
    return "".join(rng.choice("0123456789") for _ in range(n))


def _resident(rng):
    while True:
        front = f"{rng.randrange(40, 99)}{rng.randrange(1, 13):02d}{rng.randrange(1, 29):02d}"
        back = rng.choice("1256") + _digits(rng, 6)
        if rng.random() < 0.7 and not rrn.is_valid(front + back):
            continue
        return [front, back]


def _business(rng):
    """Seven in ten with a right check digit (stdnum's kr.brn checks the
    format only)."""
    while True:
        first9 = _digits(rng, 9)
        weights = (1, 3, 7, 1, 3, 7, 1, 3, 5)
        total = sum(w * int(d) for w, d in zip(weights, first9)) + int(first9[8]) * 5 // 10
        check = (10 - total % 10) % 10
        if rng.random() < 0.3:
            check = (check + 1) % 10
        number = first9 + str(check)
        if brn.is_valid(number):
            return [number[:3], number[3:5], number[5:]]


def _card(rng):
    body = rng.choice("3456") + _digits(rng, 14)
    number = body + (luhn.calc_check_digit(body) if rng.random() < 0.8 else "0")
    return [number[k:k + 4] for k in range(0, 16, 4)]


def _phone(rng):
    prefix = rng.choice(["010", "010", "011", "02", "031", "051", "070"])
    middle = 4 if prefix == "010" or rng.random() < 0.5 else 3
    return [prefix, _digits(rng, middle), _digits(rng, 4)]


GENERATORS = {
    "resident": _resident,
    "phone": _phone,
    "card": _card,
    "account": lambda rng: [_digits(rng, 3), _digits(rng, 2), _digits(rng, 6)],
    "business": _business,
    "license": lambda rng: [rng.choice(["11", "13", "24", "28"]), _digits(rng, 2),
                            _digits(rng, 6), _digits(rng, 2)],
    "birth": lambda rng: [f"{rng.randrange(1950, 2010)}", f"{rng.randrange(1, 13):02d}",
                          f"{rng.randrange(1, 29):02d}"],
}


def _render(groups, form, rng):
    if form == "plain":
        return "".join(groups)
    if form in ("hyphen", "space", "dot"):
        return {"hyphen": "-", "space": " ", "dot": "."}[form].join(groups)
    if form == "fullwidth":
        return "".join(chr(ord(c) + 0xFEE0) for c in "-".join(groups))
    if form == "hangul":
        return "".join(SINO[int(c)] for c in "".join(groups))
    if form == "lookalike":
        # Inner positions only: edges were not read before.
        out = []
        for group in groups:
            chars = list(group)
            for k in range(1, len(chars) - 1):
                if chars[k] in "01" and chars[k - 1].isdigit() and chars[k + 1].isdigit():
                    chars[k] = "O" if chars[k] == "0" else "l"
            out.append("".join(chars))
        return "-".join(out)
    groups = list(groups)
    groups[-1] = groups[-1][:1] + "*" * (len(groups[-1]) - 1)
    return "-".join(groups)


def cases():
    """(text, kind, form) rows, the same on every call."""
    rng = random.Random(20241201)
    rows = []
    for kind, generate in GENERATORS.items():
        for form in FORMS:
            for labelled in (True, False):
                for _ in range(3):
                    written = _render(generate(rng), form, rng)
                    text = f"{LABELS[kind]} {written} 입니다" if labelled else written
                    rows.append((text, kind, form))
    return rows


def summary(report):
    """The parts of a report the comparison looks at."""
    return {
        "findings": [[f.entity, f.source.char_start, f.source.char_end, f.certainty,
                      f.evidence.rule, round(f.score, 5)] for f in report.findings],
        "rejections": [[r.entity, r.source.char_start, r.source.char_end, r.reason]
                       for r in report.rejections],
    }


def main():
    import veltrane

    table = [{"text": text, "kind": kind, "form": form,
              "report": summary(veltrane.detect(text))} for text, kind, form in cases()]
    FIXTURE.parent.mkdir(exist_ok=True)
    lines = ",\n".join(json.dumps(case, ensure_ascii=False) for case in table)
    FIXTURE.write_text("[\n" + lines + "\n]\n", "utf-8")
    print(f"wrote {len(table)} cases to {FIXTURE}")


if __name__ == "__main__":
    main()
