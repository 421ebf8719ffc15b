"""Identifiers side by side in rows, the written layout as evidence, the
international, 050x and new passport formats, and everyday chat forms."""

import json
import pathlib

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st
from stdnum import luhn

import veltrane
from single_forms import FIXTURE, summary


def found(text):
    return [(f.entity, f.text(text), f.certainty) for f in veltrane.detect(text).findings]


@pytest.mark.parametrize(
    "text, expected",
    [
        # Neighbours are read apart, whatever stands between them.
        ("홍길동,900101-1234568,010-1234-5678",
         [("resident", "900101-1234568", "certain"), ("phone", "010-1234-5678", "possible")]),
        ("홍길동\t900101-1234568\t010-1234-5678",
         [("resident", "900101-1234568", "certain"), ("phone", "010-1234-5678", "possible")]),
        ("이름,주민등록번호,전화번호\n홍길동,900101-1234568,010-1234-5678",
         [("resident", "900101-1234568", "certain"), ("phone", "010-1234-5678", "probable")]),
        ("비상연락망: 010-1234-5678, 010-9876-5432",
         [("phone", "010-1234-5678", "possible"), ("phone", "010-9876-5432", "possible")]),
        ("010-1234-5678 010-2222-3333 010-4444-5555",
         [("phone", "010-1234-5678", "possible"), ("phone", "010-2222-3333", "possible"),
          ("phone", "010-4444-5555", "possible")]),
        # A phone and the date after it; a card and its expiry.
        ("연락처: 010-1234-5678 2024-12-01 방문", [("phone", "010-1234-5678", "probable")]),
        ("카드 5555 5555 5555 4444 12/27", [("credit_card", "5555 5555 5555 4444", "certain")]),
        # The layout decides between readings of the same digits.
        ("연락처: 02-9991-2345", [("phone", "02-9991-2345", "probable")]),
        ("주민등록번호 760413-5212134",
         [("foreigner_registration", "760413-5212134", "probable")]),
        # Date and seventh digit vouch for a 6-7 number whose check digit
        # fails (numbers issued since October 2020 end in random digits).
        ("760413-1234567", [("resident", "760413-1234567", "probable")]),
        # Formats.
        ("+82-10-1234-5678", [("phone", "+82-10-1234-5678", "possible")]),
        ("+82 2 345 6789", [("phone", "+82 2 345 6789", "possible")]),
        ("전화 +821012345678", [("phone", "+821012345678", "probable")]),
        ("전화 82-10-1234-5678", [("phone", "82-10-1234-5678", "probable")]),
        ("0504-1234-5678", [("phone", "0504-1234-5678", "possible")]),
        ("여권번호 M123A4567", [("passport", "M123A4567", "probable")]),
        # Chat forms.
        ("연락처 010ㅡ1234ㅡ5678", [("phone", "010ㅡ1234ㅡ5678", "probable")]),
        ("연락처 O1O-l234-5678", [("phone", "O1O-l234-5678", "probable")]),
        ("연락처 공일공 일이삼사 오육칠팔", [("phone", "공일공 일이삼사 오육칠팔", "probable")]),
        ("연락처 영일영-일이삼사-오육칠팔이에요", [("phone", "영일영-일이삼사-오육칠팔", "probable")]),
        ("연락처 010 일이삼사 오육칠팔", [("phone", "010 일이삼사 오육칠팔", "probable")]),
        ("구공공일공일 일이삼사오육팔", [("resident", "구공공일공일 일이삼사오육팔", "certain")]),
        # Invisible characters and digits of other scripts.
        ("연락처 010\u200b1234\u200b5678", [("phone", "010\u200b1234\u200b5678", "probable")]),
        ("연락처 010\ufeff1234\u2060-5678", [("phone", "010\ufeff1234\u2060-5678", "probable")]),
        ("연락처 𝟎𝟏𝟎-𝟏𝟐𝟑𝟒-𝟓𝟔𝟕𝟖", [("phone", "𝟎𝟏𝟎-𝟏𝟐𝟑𝟒-𝟓𝟔𝟕𝟖", "probable")]),
        ("연락처 ٠١٠-١٢٣٤-٥٦٧٨", [("phone", "٠١٠-١٢٣٤-٥٦٧٨", "probable")]),
        # Plain digit strings keep their readings: no country code without a
        # "+" or a group of its own, no layout without separators.
        ("821012345678", []),
        ("0299912345", [("business_registration", "0299912345", "certain")]),
        # A run in the layout of one kind is not read apart when turned down:
        # a card whose check digit fails holds no representative number.
        ("4510.3853.1674.5440", []),
        ("24-51-813316-44", []),
    ],
)
def test_rows_and_forms(text, expected):
    assert found(text) == expected


def test_rejections_of_the_joined_run_stay():
    text = "카드 5555 5555 5555 4444 12/27"
    report = veltrane.detect(text)
    joined = [(r.entity, r.reason) for r in report.rejections
              if (r.source.char_start, r.source.char_end) == (3, 25)]
    assert joined == [("credit_card", "checksum_failed")]
    assert [f.text(text) for f in report.findings] == ["5555 5555 5555 4444"]


def test_mask_keeps_the_separators_between_identifiers():
    out = veltrane.mask("홍길동,900101-1234568,010-1234-5678")
    assert out.text == "홍길동,[주민등록번호],[전화번호]"


def test_many_groups_are_read_in_one_pass():
    # 10^5 groups of digits: every phone among them is found, in order.
    groups = ["7", "010-1234-5678"] * 50_000
    text = " ".join(groups)
    report = veltrane.detect(text)
    assert len(report.findings) == 50_000
    assert all(f.text(text) == "010-1234-5678" for f in report.findings)


# ------------------------------------------------------------- properties

def _with_check(body, check):
    return body + check(body)


def _resident_check(body):
    weights = (2, 3, 4, 5, 6, 7, 8, 9, 2, 3, 4, 5)
    return str((11 - sum(w * int(d) for w, d in zip(weights, body)) % 11) % 10)


def _business_check(body):
    weights = (1, 3, 7, 1, 3, 7, 1, 3, 5)
    total = sum(w * int(d) for w, d in zip(weights, body)) + int(body[8]) * 5 // 10
    return str((10 - total % 10) % 10)


digits = lambda n: st.text("0123456789", min_size=n, max_size=n)  # noqa: E731

residents = st.builds(
    lambda yy, mm, dd, sex, rest: _with_check(f"{yy:02d}{mm:02d}{dd:02d}{sex}{rest}",
                                              _resident_check),
    st.integers(0, 99), st.integers(1, 12), st.integers(1, 28), st.sampled_from("12"),
    digits(5)).map(lambda n: f"{n[:6]}-{n[6:]}")
phones = st.builds(lambda a, b: f"010-{a}-{b}", digits(4), digits(4))
cards = st.builds(lambda body, sep: sep.join(_with_check(body, luhn.calc_check_digit)[k:k + 4]
                                             for k in range(0, 16, 4)),
                  st.sampled_from("3456").flatmap(lambda first: digits(14).map(
                      lambda rest: first + rest)),
                  st.sampled_from(["-", " "]))
businesses = st.builds(lambda body: _with_check(body, _business_check), digits(9)).map(
    lambda n: f"{n[:3]}-{n[3:5]}-{n[5:]}")
identifiers = st.one_of(residents, phones, cards, businesses)
joiners = st.sampled_from([",", ", ", "\t", " ", "; ", " ; ", "  "])


@settings(max_examples=300, deadline=None)
@given(st.lists(identifiers, min_size=1, max_size=4), st.lists(joiners, min_size=3, max_size=3),
       st.sampled_from(["", "고객: ", "홍길동,"]))
def test_every_identifier_in_a_row_is_found_and_masked(values, seps, lead):
    text = lead
    spans = []
    for k, value in enumerate(values):
        if k:
            text += seps[k - 1]
        spans.append((len(text), len(text) + len(value)))
        text += value
    report = veltrane.detect(text)
    found_spans = {(f.source.char_start, f.source.char_end) for f in report.findings}
    assert set(spans) <= found_spans, (text, found(text))
    masked = veltrane.mask(text).text
    assert not any(c.isdigit() for c in masked), (text, masked)


# ------------------------------------------- single identifiers as before

CASES = json.loads(pathlib.Path(FIXTURE).read_text("utf-8"))


def _findings(report_summary):
    return [tuple(f[:4]) for f in report_summary["findings"]]


@pytest.mark.parametrize("case", CASES, ids=lambda c: f"{c['kind']}-{c['form']}")
def test_single_identifiers_report_as_before(case):
    """Written without separators, an identifier gives the report it gave
    before.  Written in groups, it keeps every finding it had, except where
    its 6-7 layout now settles it as a resident or foreigner number (read
    before as a card, or not found for a failing check digit)."""
    now = summary(veltrane.detect(case["text"]))
    before = case["report"]
    if case["form"] in ("plain", "hangul"):
        assert now == before
        return
    kept = [f[:4] for f in now["findings"]]
    for finding in before["findings"]:
        if finding[:4] not in kept:
            assert case["kind"] == "resident" and finding[0] == "credit_card"
    if case["kind"] == "resident" and case["form"] != "masked":
        assert [f[0] for f in now["findings"]] in (["resident"], ["foreigner_registration"])
    else:
        assert _findings(before) == _findings(now)
