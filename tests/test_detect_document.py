"""detect on a whole Korean document: every finding maps back to exactly the
characters that were written, whatever form the identifier was written in.

All identifiers below are synthetic.
"""

import re

import pytest

from veltrane import detect, mask

# (entity, the identifier exactly as it stands in DOCUMENT), in document order.
EXPECTED = [
    ("phone", "010-2345-6789"),                          # hyphens
    # The opening parenthesis has no digit before it, so it is not absorbed
    # and stays outside the number.
    ("phone", "02)3456-7890"),                           # parentheses
    ("phone", "０１０－９８７６－５４３２"),             # full-width digits and hyphens
    ("resident", "팔팔공일공일-일이삼사오육팔"),         # Hangul number words
    ("resident", "900215-2******"),                      # masked digits
    ("foreigner_registration", "880101 5234561"),        # a space
    ("business_registration", "123.45.67891"),           # dots
    ("credit_card", "5367 1234 5678 9011"),              # spaces
    ("bank_account", "123-45-678901"),
    ("phone", "010-l234-5678"),                          # look-alike letter l
    ("passport", "M12345678"),                           # 여권번호 nearby
    ("driver_license", "11-12-345678-90"),
    ("birth_date", "1990.01.01"),
    ("email", "hong.gildong@example.com"),
    ("phone", "０2·l23·4567"),                          # full-width digit, look-alike l, middle dots
]

DOCUMENT = """안녕하세요. 지난주 회의에서 말씀드린 신청서 내용을 정리해 보냅니다.

신청인 연락처는 010-2345-6789 이고, 사무실 전화번호는 (02)3456-7890 입니다. \
급하시면 휴대폰 ０１０－９８７６－５４３２ 로 문자 주세요.
주민번호는 팔팔공일공일-일이삼사오육팔 로 적어 두었습니다. \
가족 확인용 주민등록번호는 900215-2******처럼 뒷자리를 가렸습니다.

외국인 직원의 외국인등록번호 880101 5234561 도 함께 첨부합니다. 사업자등록번호는 123.45.67891 입니다.
결제 카드번호 5367 1234 5678 9011 와 환불 계좌번호 123-45-678901 을 확인해 주세요. \
숫자 한 자리를 잘못 적은 듯한 010-l234-5678 도 있습니다.

여권번호 M12345678 은 다음 달에 만료됩니다. 운전면허번호 11-12-345678-90 도 적었습니다. \
출생일 1990.01.01 입니다.
문의는 hong.gildong@example.com 으로 보내 주세요. 주문번호 20240517001 은 개인정보가 아닙니다.
지방 사무소 전화는 ０2·l23·4567 입니다.
"""


@pytest.fixture(scope="module")
def report():
    return detect(DOCUMENT)


def test_every_written_form_is_found(report):
    assert [(f.entity, f.text(DOCUMENT)) for f in report.findings] == EXPECTED


def test_spans_slice_back_by_bytes_and_by_characters(report):
    encoded = DOCUMENT.encode()
    for finding in report.findings:
        source = finding.source
        written = finding.text(DOCUMENT)
        assert DOCUMENT[source.char_start:source.char_end] == written
        assert encoded[source.byte_start:source.byte_end].decode() == written
        # Findings never start or end on a blank.
        assert written == written.strip()


def test_normalized_spans_hold_plain_digits(report):
    normalized_text = report.normalized_text
    for finding in report.findings:
        normalized = finding.normalized
        piece = normalized_text[normalized.char_start:normalized.char_end]
        if finding.entity == "email":
            assert piece == "hong.gildong@example.com"
        elif finding.entity == "passport":
            assert piece == "M12345678"
        else:
            assert re.fullmatch(r"[0-9*]+", piece), piece
            assert piece == re.sub(r"[^0-9*]", "", piece)


def test_rewrites_are_reported_per_finding(report):
    rules = {f.text(DOCUMENT): f.evidence.normalizations for f in report.findings}
    assert rules["０１０－９８７６－５４３２"] == ["fold.fullwidth", "separator.hyphen"]
    assert rules["팔팔공일공일-일이삼사오육팔"] == ["hangul.digit_reading", "separator.hyphen"]
    assert rules["010-l234-5678"] == ["lookalike.digit", "separator.hyphen"]
    assert rules["880101 5234561"] == ["separator.whitespace"]
    assert rules["123.45.67891"] == ["separator.dot"]
    assert rules["02)3456-7890"] == ["separator.hyphen", "separator.paren"]
    assert rules["M12345678"] == [] and rules["hong.gildong@example.com"] == []
    assert "separator.middot" in rules["０2·l23·4567"]


def test_findings_are_in_document_order_and_do_not_overlap(report):
    spans = [(f.source.byte_start, f.source.byte_end) for f in report.findings]
    assert spans == sorted(spans)
    assert all(end <= next_start for (_, end), (next_start, _) in zip(spans, spans[1:]))


def test_the_order_number_is_held_back_by_its_business_word(report):
    held = [r for r in report.rejections
            if DOCUMENT[r.source.char_start:r.source.char_end] == "20240517001"]
    assert held and all(r.reason == "business_context" for r in held)


def test_masking_replaces_exactly_the_written_forms():
    masked = mask(DOCUMENT).text
    for _, written in EXPECTED:
        assert written not in masked
    assert "주문번호 20240517001" in masked
    assert masked.startswith("안녕하세요. 지난주 회의에서")
