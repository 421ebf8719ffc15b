"""veltrane.detect and its result classes: decisions, scores, ordering, JSON,
reprs, copies and argument errors."""

import json
import math

import pytest
from hypothesis import given, settings, strategies as st

import veltrane
from veltrane import Config, ContextHit, Evidence, Finding, Rejection, Report, detect


def approx(value):
    # Scores are 32-bit floats widened to double.
    return pytest.approx(value, rel=1e-6, abs=1e-7)


def decay(weight, distance):
    """A cue weight after distance decay."""
    return weight / (distance * 0.125 + 1)


def config(**changes):
    """A Config with the given settings; weight keys go through set_weights."""
    result = Config()
    weight_keys = {key for key, _ in result.weights}
    weights = {key: value for key, value in changes.items() if key in weight_keys}
    if weights:
        result.set_weights(**weights)
    for key, value in changes.items():
        if key not in weight_keys:
            setattr(result, key, value)
    return result


def outcome(report):
    findings = [(f.entity, f.certainty, f.score) for f in report.findings]
    rejections = [(r.entity, r.reason, r.score) for r in report.rejections]
    return findings, rejections


def assert_outcome(report, findings, rejections):
    got_findings, got_rejections = outcome(report)
    assert [(e, c) for e, c, _ in got_findings] == [(e, c) for e, c, _ in findings]
    assert [s for _, _, s in got_findings] == [approx(s) for _, _, s in findings]
    assert [(e, r) for e, r, _ in got_rejections] == [(e, r) for e, r, _ in rejections]
    assert [s for _, _, s in got_rejections] == [approx(s) for _, _, s in rejections]


# Synthetic numbers used below.
RESIDENT = "8801011234568"  # check digit passes, Luhn fails
RESIDENT_BAD = "8801011234569"  # check digit and Luhn fail
RESIDENT_AND_LUHN = "8801011000331"  # both the resident check and Luhn pass
FOREIGNER = "8801015234561"
MOBILE = "01012345678"
BUSINESS = "1234567891"
BUSINESS_BAD = "1234567890"
CARD = "4111111111111111"
CARD_BAD = "4111111111111112"


# ---------------------------------------------------------------- decisions

DECISIONS = [
    pytest.param(
        RESIDENT, {},
        [("resident", "certain", 1.2)],
        [("credit_card", "checksum_failed", 0.15), ("bank_account", "no_context", 0.1)],
        id="resident-passes-card-fails-account-needs-context",
    ),
    pytest.param(
        RESIDENT_BAD, {},
        [],
        [("resident", "checksum_failed", 0.35), ("credit_card", "checksum_failed", 0.15),
         ("bank_account", "no_context", 0.1)],
        id="resident-check-digit-fails",
    ),
    pytest.param(
        "8801011234567", {},
        [("credit_card", "certain", 1.0)],
        [("resident", "checksum_failed", 0.35), ("bank_account", "no_context", 0.1)],
        id="failing-resident-reading-beside-passing-luhn",
    ),
    pytest.param(
        FOREIGNER, {},
        [("foreigner_registration", "certain", 1.2)],
        [("credit_card", "checksum_failed", 0.15), ("bank_account", "no_context", 0.1)],
        id="foreigner-number",
    ),
    pytest.param(
        "8813011234567", {},
        [],
        [("credit_card", "checksum_failed", 0.15), ("bank_account", "no_context", 0.1)],
        id="impossible-date-gives-no-resident-reading",
    ),
    pytest.param(
        MOBILE, {},
        [("phone", "possible", 0.6)],
        [("bank_account", "no_context", 0.1)],
        id="mobile-without-context",
    ),
    pytest.param(
        "연락처 " + MOBILE, {},
        [("phone", "probable", 0.6 + 0.5 * decay(1.0, 4))],
        [("bank_account", "no_context", 0.1)],
        id="mobile-with-context-word",
    ),
    pytest.param(
        "주문번호" + MOBILE, {},
        [],
        [("phone", "business_context", 0.6), ("bank_account", "business_context", 0.1)],
        id="order-number-vetoes",
    ),
    pytest.param(
        "주문번호 " + RESIDENT, {},
        [("resident", "certain", 1.2)],
        [("credit_card", "business_context", 0.15), ("bank_account", "business_context", 0.1)],
        id="passing-check-digit-is-never-vetoed",
    ),
    pytest.param(
        "010-1234-5678", {},
        [("phone", "possible", 0.6 - 2 * 0.01)],
        [("bank_account", "no_context", 0.1 - 2 * 0.01)],
        id="hyphens-cost-a-little",
    ),
    pytest.param(
        "010 1234 5678", {},
        [],
        [("phone", "below_threshold", 0.6 - 2 * 0.08), ("bank_account", "no_context", 0.0)],
        id="spaces-cost-more-and-scores-clamp-at-zero",
    ),
    pytest.param(
        "8801011******", {},
        [("resident", "possible", 0.6)],
        [("credit_card", "below_threshold", 0.4), ("bank_account", "no_context", 0.1)],
        id="masked-serial-keeps-the-birth-date",
    ),
    pytest.param(
        "******1234567", {},
        [],
        [("resident", "no_context", 0.2), ("credit_card", "below_threshold", 0.4),
         ("bank_account", "no_context", 0.1)],
        id="masked-date-needs-context",
    ),
    pytest.param(
        "주민번호 ******1234567", {},
        [("resident", "probable", 0.2 + 0.5 * decay(1.0, 5))],
        [("credit_card", "below_threshold", 0.4), ("bank_account", "no_context", 0.1)],
        id="masked-date-with-context",
    ),
    pytest.param(
        BUSINESS, {},
        [("business_registration", "certain", 1.0)],
        [("bank_account", "no_context", 0.1)],
        id="business-check-passes",
    ),
    pytest.param(
        BUSINESS_BAD, {},
        [],
        [("business_registration", "checksum_failed", 0.15), ("bank_account", "no_context", 0.1)],
        id="business-check-fails",
    ),
    pytest.param(
        "0212345678", {},
        [("phone", "possible", 0.6)],
        [("business_registration", "checksum_failed", 0.15), ("bank_account", "no_context", 0.1)],
        id="seoul-number-beside-failing-business-reading",
    ),
    pytest.param(CARD, {}, [("credit_card", "certain", 1.0)], [], id="luhn-passes"),
    pytest.param(CARD_BAD, {}, [], [("credit_card", "checksum_failed", 0.15)], id="luhn-fails"),
    pytest.param(
        "4111 1111 1111 1111", {},
        [("credit_card", "certain", 1.0 - 3 * 0.08)],
        [],
        id="card-with-spaces",
    ),
    pytest.param(
        "15881234", {},
        [("phone", "possible", 0.6)],
        [],
        id="representative-number-is-not-a-date",
    ),
    pytest.param(
        "111234567890", {},
        [],
        [("driver_license", "no_context", 0.2), ("bank_account", "no_context", 0.1)],
        id="licence-needs-context",
    ),
    pytest.param(
        "생년월일19900101", {},
        [],
        [("birth_date", "below_threshold", 0.1 + 0.5 * decay(1.0, 4))],
        id="one-birth-date-word-is-not-enough",
    ),
    pytest.param(
        "M12345678", {},
        [],
        [("passport", "no_context", 0.1)],
        id="passport-without-context",
    ),
    pytest.param(
        "여권 M12345678", {},
        [],
        [("passport", "below_threshold", 0.1 + 0.5 * decay(0.8, 3))],
        id="passport-with-weak-context",
    ),
    pytest.param(
        "여권번호 M12345678", {},
        [("passport", "probable", 0.1 + 0.5 * (decay(1.0, 5) + decay(0.8, 5)))],
        [],
        id="passport-with-context",
    ),
    pytest.param(
        "계약번호 M12345678", {},
        [],
        [("passport", "business_context", 0.1)],
        id="passport-vetoed-by-business-word",
    ),
    pytest.param(
        "user@example.com", {"min_score": 1.0},
        [("email", "probable", 0.9)],
        [],
        id="email-ignores-min-score",
    ),
    pytest.param(
        "", {},
        [],
        [],
        id="empty-text",
    ),
]


@pytest.mark.parametrize("text, changes, findings, rejections", DECISIONS)
def test_decisions(text, changes, findings, rejections):
    assert_outcome(detect(text, config(**changes)), findings, rejections)


# ---------------------------------------------------------------- ties and ranking

RANKING = [
    pytest.param(
        RESIDENT_AND_LUHN, {},
        [("resident", "certain", 1.2)],
        [("credit_card", "outranked", 1.0), ("bank_account", "no_context", 0.1)],
        id="lower-scoring-card-is-outranked",
    ),
    pytest.param(
        "카드번호 " + RESIDENT_AND_LUHN, {},
        [("credit_card", "certain", 1.0 + 0.5 * (decay(1.0, 5) + decay(0.6, 5)))],
        [("resident", "outranked", 1.2), ("bank_account", "no_context", 0.1)],
        id="higher-scoring-later-candidate-replaces-the-best",
    ),
    pytest.param(
        RESIDENT_AND_LUHN, {"checksum_passed": 5.0},
        [("resident", "certain", 2.0)],
        [("credit_card", "outranked", 2.0), ("bank_account", "no_context", 0.1)],
        id="equal-clamped-scores-keep-the-earlier-candidate",
    ),
]


@pytest.mark.parametrize("text, changes, findings, rejections", RANKING)
def test_ranking(text, changes, findings, rejections):
    assert_outcome(detect(text, config(**changes)), findings, rejections)


def test_finding_inside_a_longer_finding_is_outranked():
    # The birth date gathers enough context from both sides to be accepted,
    # then lies strictly inside the e-mail address.
    text = "생년월일19900101@example.com 출생일"
    report = detect(text)
    (email,) = report.findings
    (birth,) = report.rejections
    assert (email.entity, email.certainty, email.score) == ("email", "probable", approx(0.9))
    assert (birth.entity, birth.reason) == ("birth_date", "outranked")
    assert 0.5 <= birth.score <= 2.0  # its own score, not the e-mail's
    assert email.text(text) == "19900101@example.com"
    assert text[birth.source.char_start:birth.source.char_end] == "19900101"
    assert email.source.byte_start == birth.source.byte_start


def test_findings_and_rejections_are_sorted_by_source_position():
    # Scanned as e-mails, then passports, then digit runs; reported by position.
    text = f"{MOBILE} 여권번호 M12345678 메일 user@example.com M7654321 주민 {RESIDENT}"
    report = detect(text)
    assert [f.entity for f in report.findings] == ["phone", "passport", "email", "resident"]
    assert [r.entity for r in report.rejections] == [
        "bank_account", "passport", "credit_card", "bank_account"]
    for items in (report.findings, report.rejections):
        keys = [(item.source.byte_start, item.source.byte_end) for item in items]
        assert keys == sorted(keys)


def test_rejections_of_one_run_keep_candidate_order():
    # Card and account share the source span; the card reading comes first.
    report = detect(RESIDENT)
    assert [r.entity for r in report.rejections] == ["credit_card", "bank_account"]
    assert len({(r.source.byte_start, r.source.byte_end) for r in report.rejections}) == 1


def test_scores_stay_within_bounds_for_extreme_weights():
    text = f"연락처 {MOBILE} 주민번호 {RESIDENT} 여권번호 M12345678 {CARD_BAD}"
    for weights in ({"checksum_passed": 100.0, "context": 100.0},
                    {"checksum_failed": 100.0, "absorbed_whitespace": 100.0},
                    {"context": -100.0}):
        report = detect(text, config(min_score=-1.0, min_context=-1.0, **weights))
        scores = [f.score for f in report.findings] + [r.score for r in report.rejections]
        assert scores and all(0.0 <= s <= 2.0 for s in scores)


# ---------------------------------------------------------------- NaN weights


def test_nan_weight_makes_scores_nan_and_null_in_json():
    report = detect(MOBILE, config(context=math.nan))
    (phone,) = report.findings
    (account,) = report.rejections
    # NaN never compares below min_score, so the phone reading is kept; the
    # context test still rejects the account reading.
    assert math.isnan(phone.score)
    assert (account.entity, account.reason) == ("bank_account", "no_context")
    assert math.isnan(account.score)
    assert '"score":null' in phone.to_json()
    assert rejection_json_tail(account) == '"reason":"no_context","score":null}'
    assert "score=nan" in repr(phone)
    parsed = json.loads(report.to_json())
    assert parsed["findings"][0]["score"] is None


def rejection_json_tail(rejection):
    text = rejection.to_json()
    return text[text.index('"reason"'):]


# ---------------------------------------------------------------- properties


def test_finding_properties():
    text = "연락처: 010-1234-5678"
    (finding,) = detect(text).findings
    assert finding.entity == "phone"
    assert finding.entity_label == "전화번호"
    assert finding.certainty == "probable"
    assert isinstance(finding.score, float)
    assert repr(finding.source) == "Span(byte=11..24, char=5..18)"
    assert repr(finding.normalized) == "Span(byte=11..22, char=5..16)"
    evidence = finding.evidence
    assert evidence.rule == "phone.mobile_11"
    assert evidence.checksum == "not_applicable"
    assert evidence.checksum_reason == "전화번호에는 검증식이 없다"
    assert evidence.normalizations == ["separator.hyphen"]
    assert repr(evidence.cost) == (
        "NormalizationCost(absorbed_whitespace=0, absorbed_separators=2, "
        "expanded_syllables=0, replaced_chars=0)")
    assert evidence.snapped is False
    (hit,) = evidence.context_hits
    assert (hit.cue, hit.distance) == ("연락처", 5)
    assert isinstance(hit.distance, int)
    assert hit.weight == approx(decay(1.0, 5))


def test_normalizations_are_sorted_names():
    text = "０１０－１２３４－５６７８"  # full-width digits and hyphens
    (finding,) = detect(text).findings
    assert finding.evidence.normalizations == ["fold.fullwidth", "separator.hyphen"]
    assert finding.text(text) == text


@pytest.mark.parametrize("text, checksum, reason", [
    (RESIDENT, "passed", None),
    (CARD, "passed", None),
    ("8801011******", "not_applicable", "가려진 자리가 있어 검증식을 적용할 수 없다"),
    ("user@example.com", "not_applicable", "이메일에는 검증식이 없다"),
    ("여권번호 M12345678", "not_applicable", "여권번호에는 공개된 검증식이 없다"),
])
def test_checksum_reason_only_when_not_applicable(text, checksum, reason):
    (finding,) = detect(text).findings
    assert finding.evidence.checksum == checksum
    assert finding.evidence.checksum_reason == reason


def test_failed_checksum_has_no_reason():
    # A failed resident reading outranked by nothing: lower min_score so it is kept.
    (finding,) = detect(RESIDENT_BAD, config(min_score=0.3)).findings
    assert finding.evidence.checksum == "failed"
    assert finding.evidence.checksum_reason is None


def test_rejection_properties():
    (rejection,) = detect("M12345678").rejections
    assert rejection.entity == "passport"
    assert rejection.entity_label == "여권번호"
    assert rejection.reason == "no_context"
    assert rejection.score == 0.10000000149011612
    assert repr(rejection.source) == "Span(byte=0..9, char=0..9)"


def test_len_counts_findings_only():
    report = detect(f"{MOBILE} 그리고 {RESIDENT}")
    assert len(report) == len(report.findings) == 2
    assert len(report.rejections) == 3
    assert len(detect("")) == 0


def test_empty_text():
    report = detect("")
    assert report.findings == [] and report.rejections == []
    assert report.normalized_text == ""


def test_normalized_text_is_the_text_the_decisions_were_made_on():
    text = "연락처 ０１０-１２３４-５６７８"
    report = detect(text)
    assert report.normalized_text == veltrane.normalize(text).text == "연락처 01012345678"
    (finding,) = report.findings
    normalized = finding.normalized
    assert report.normalized_text[normalized.char_start:normalized.char_end] == MOBILE
    assert finding.text(text) == "０１０-１２３４-５６７８"


# ---------------------------------------------------------------- copies


def test_getters_return_fresh_objects():
    report = detect("연락처 " + MOBILE)
    assert report.findings is not report.findings
    assert repr(report.findings) == repr(report.findings)
    report.findings.clear()
    report.rejections.append(None)
    assert len(report.findings) == 1 and len(report.rejections) == 1

    finding = report.findings[0]
    assert finding.source is not finding.source
    assert finding.evidence is not finding.evidence
    evidence = finding.evidence
    evidence.normalizations.append("x")
    evidence.context_hits.clear()
    assert evidence.normalizations == [] and len(evidence.context_hits) == 1
    assert evidence.cost is not evidence.cost


def test_result_objects_outlive_their_report():
    report = detect("연락처 " + MOBILE)
    finding = report.findings[0]
    evidence = finding.evidence
    hit = evidence.context_hits[0]
    del report
    assert finding.entity == "phone" and evidence.rule == "phone.mobile_11"
    assert hit.cue == "연락처"


@pytest.mark.parametrize("name", ["score", "entity", "source", "evidence"])
def test_finding_is_read_only(name):
    (finding,) = detect(MOBILE).findings
    with pytest.raises(AttributeError):
        setattr(finding, name, 1)


def test_config_is_copied_and_read_only_for_the_call():
    settings = Config()
    report = detect("연락처 " + MOBILE, settings)
    before = report.to_json()
    settings.min_score = 2.0
    assert report.to_json() == before
    assert settings.min_score == 2.0 and settings.context_window == 24


# ---------------------------------------------------------------- classes


@pytest.mark.parametrize("cls", [ContextHit, Evidence, Finding, Rejection, Report])
def test_classes_are_not_constructible(cls):
    with pytest.raises(TypeError, match=rf"^cannot create 'veltrane\.{cls.__name__}' instances$"):
        cls()


def test_classes_are_registered_in_order():
    names = list(vars(veltrane))
    order = [names.index(n) for n in ("ContextHit", "Evidence", "Finding", "Rejection", "Report")]
    assert order == sorted(order)
    assert names.index("Span") < order[0] < names.index("detect")


DOCSTRINGS = [
    (Report, "탐지 결과 전체."),
    (Finding, "탐지 결과 한 건."),
    (Evidence, "왜 이 후보가 걸렸는가."),
    (ContextHit, "문맥 단서 하나가 걸린 기록."),
    (Report.findings, "통과한 결과. 원문 위치 오름차순이다."),
    (Report.rejections, "떨어진 후보."),
    (Report.normalized_text, "정규화된 텍스트. 판정 근거를 눈으로 확인할 때 쓴다."),
    (Finding.source, "**원문** 기준 스팬. 마스킹은 이 구간에 적용된다."),
    (Finding.normalized, "정규화문 기준 스팬."),
    (Finding.score, "연속 점수."),
    (Finding.evidence, "판정 근거."),
    (Finding.text, "원문에서 이 결과가 가리키는 조각을 잘라 낸다."),
    (Evidence.rule, "걸린 패턴 규칙 이름."),
    (Evidence.context_hits, "잡힌 문맥 단서들."),
    (Evidence.normalizations, "이 스팬에 적용된 정규화 규칙들. 이름 오름차순이다."),
    (Evidence.cost, "정규화 비용. 감점 근거다."),
    (Evidence.snapped, "세그먼트 경계 바깥으로 넓혀졌는가."),
    (ContextHit.cue, "걸린 단서 낱말."),
    (ContextHit.distance, "스팬으로부터의 거리(문자)."),
    (ContextHit.weight, "거리 감쇠가 반영된 무게."),
    (detect, "텍스트에서 개인정보를 탐지한다."),
]


@pytest.mark.parametrize("obj, doc", DOCSTRINGS)
def test_docstrings(obj, doc):
    assert obj.__doc__ == doc


def test_signatures():
    assert detect.__text_signature__ == "(text, config=None)"
    assert Finding.text.__text_signature__ == "($self, source_text)"
    for cls in (Report, Finding, Evidence, Rejection):
        assert cls.to_json.__text_signature__ == "($self)"
        assert not cls.to_json.__doc__
    assert not hasattr(ContextHit, "to_json")
    assert Rejection.__doc__ and "떨어진" in Rejection.__doc__
    assert "resident" in Finding.entity.__doc__ and "phone" in Finding.entity.__doc__
    assert "주민등록번호" in Finding.entity_label.__doc__


# ---------------------------------------------------------------- reprs


def test_reprs():
    report = detect(MOBILE + " 전화번호")
    (finding,) = report.findings
    assert repr(report) == "Report(findings=1, rejections=1)"
    assert repr(detect(MOBILE).findings[0]) == (
        'Finding(entity="phone", certainty="possible", score=0.60, byte=0..11)')
    assert repr(detect(RESIDENT).findings[0]) == (
        'Finding(entity="resident", certainty="certain", score=1.20, byte=0..13)')
    assert repr(finding.evidence) == (
        'Evidence(rule="phone.mobile_11", checksum="not_applicable", context_hits=2)')
    assert [repr(h) for h in finding.evidence.context_hits] == [
        'ContextHit(cue="전화번호", distance=1, weight=0.889)',
        'ContextHit(cue="전화", distance=1, weight=0.533)',
    ]
    assert repr(report.rejections[0]) == (
        'Rejection(entity="bank_account", reason="no_context", score=0.10)')
    assert repr(detect(RESIDENT).findings[0].evidence) == (
        'Evidence(rule="resident.korean_13", checksum="passed", context_hits=0)')


# ---------------------------------------------------------------- JSON

SPAN_0_11 = '{"byte":{"start":0,"end":11},"char":{"start":0,"end":11}}'
ZERO_COST = ('{"absorbed_whitespace":0,"absorbed_separators":0,'
             '"expanded_syllables":0,"replaced_chars":0}')
PHONE_EVIDENCE = ('{"rule":"phone.mobile_11","checksum":{"not_applicable":"전화번호에는 검증식이 없다"},'
                  '"context_hits":[],"normalizations":[],"cost":' + ZERO_COST + ',"snapped":false}')
PHONE_FINDING = ('{"entity":"phone","source":' + SPAN_0_11 + ',"normalized":' + SPAN_0_11 +
                 ',"certainty":"possible","score":0.6,"evidence":' + PHONE_EVIDENCE + '}')
ACCOUNT_REJECTION = ('{"entity":"bank_account","source":' + SPAN_0_11 +
                     ',"reason":"no_context","score":0.1}')


def test_json_of_an_empty_report():
    assert detect("").to_json() == '{"findings":[],"rejections":[],"normalized_text":""}'


def test_json_of_a_phone_report():
    report = detect(MOBILE)
    (finding,) = report.findings
    (rejection,) = report.rejections
    assert finding.evidence.to_json() == PHONE_EVIDENCE
    assert finding.to_json() == PHONE_FINDING
    assert rejection.to_json() == ACCOUNT_REJECTION
    assert report.to_json() == (
        '{"findings":[' + PHONE_FINDING + '],"rejections":[' + ACCOUNT_REJECTION +
        '],"normalized_text":"' + MOBILE + '"}')


def test_json_of_verdicts_and_hits():
    resident = detect("주민번호 " + RESIDENT).findings[0].to_json()
    assert '"certainty":"certain"' in resident
    assert '"checksum":"passed"' in resident
    assert '"context_hits":[{"cue":"주민번호","distance":5,"weight":0.61538464}]' in resident
    email = detect("user@example.com").findings[0].to_json()
    assert '"certainty":"probable","score":0.9,' in email
    assert '"checksum":{"not_applicable":"이메일에는 검증식이 없다"}' in email
    failed = detect(RESIDENT_BAD, config(min_score=0.3)).findings[0].evidence.to_json()
    assert '"checksum":"failed"' in failed


def test_json_of_clamped_scores_keeps_one_decimal():
    report = detect(RESIDENT_AND_LUHN, config(checksum_passed=5.0))
    assert '"score":2.0' in report.findings[0].to_json()
    assert rejection_json_tail(detect("010 1234 5678").rejections[1]) == (
        '"reason":"no_context","score":0.0}')


def test_json_escapes_control_characters_but_not_hangul():
    text = '전화 "quoted" back\\slash\nline\ttab'
    written = detect(text).to_json()
    assert written.endswith(
        '"normalized_text":"전화 \\"quoted\\" back\\\\slash\\nline\\ttab"}')
    assert json.loads(written)["normalized_text"] == text


def test_json_parses_to_the_same_values():
    text = f"연락처 {MOBILE}, 메일 user@example.com"
    report = detect(text)
    parsed = json.loads(report.to_json())
    assert list(parsed) == ["findings", "rejections", "normalized_text"]
    assert [f["entity"] for f in parsed["findings"]] == [f.entity for f in report.findings]
    assert list(parsed["findings"][0]) == [
        "entity", "source", "normalized", "certainty", "score", "evidence"]
    assert list(parsed["findings"][0]["evidence"]) == [
        "rule", "checksum", "context_hits", "normalizations", "cost", "snapped"]
    assert list(parsed["rejections"][0]) == ["entity", "source", "reason", "score"]
    assert [json.loads(f.to_json()) for f in report.findings] == parsed["findings"]


def test_default_config_three_ways_gives_the_same_report():
    text = f"연락처 {MOBILE} 주민번호 {RESIDENT}"
    expected = detect(text).to_json()
    assert detect(text, None).to_json() == expected
    assert detect(text, config=Config()).to_json() == expected
    assert detect(text=text).to_json() == expected


# ---------------------------------------------------------------- Finding.text


def test_text_returns_the_source_as_written():
    text = "전화 010-1234-5678 끝"
    (finding,) = detect(text).findings
    assert finding.text(text) == "010-1234-5678"
    assert finding.text(source_text=text) == "010-1234-5678"
    source = finding.source
    assert text[source.char_start:source.char_end] == "010-1234-5678"


@pytest.mark.parametrize("source_text, message", [
    ("", "span 7..20 is out of range for text of 0 bytes"),
    ("전화 010-1234", "span 7..20 is out of range for text of 15 bytes"),
    ("가가가가가가가가", "span 7..20 does not fall on UTF-8 character boundaries"),
    ("가가가" + "a" * 20, "span 7..20 does not fall on UTF-8 character boundaries"),
    ("a" * 19 + "가", "span 7..20 does not fall on UTF-8 character boundaries"),
])
def test_text_checks_the_range(source_text, message):
    (finding,) = detect("전화 010-1234-5678").findings
    with pytest.raises(ValueError) as excinfo:
        finding.text(source_text)
    assert str(excinfo.value) == message
    assert repr(finding) == 'Finding(entity="phone", certainty="probable", score=0.80, byte=7..20)'


def test_text_of_every_finding_rejects_the_empty_string():
    text = f"연락처 {MOBILE} user@example.com 여권번호 M12345678"
    report = detect(text)
    assert len(report) == 3
    for finding in report.findings:
        with pytest.raises(ValueError, match="out of range for text of 0 bytes"):
            finding.text("")


def test_text_argument_errors():
    (finding,) = detect(MOBILE).findings
    with pytest.raises(TypeError) as excinfo:
        finding.text(MOBILE.encode())
    assert "while processing 'source_text'" in excinfo.value.__notes__
    with pytest.raises(TypeError):
        finding.text()
    with pytest.raises(TypeError):
        finding.text(MOBILE, MOBILE)
    with pytest.raises(TypeError):
        finding.text(text=MOBILE)


# ---------------------------------------------------------------- detect arguments


def test_detect_rejects_bytes_text():
    with pytest.raises(TypeError) as excinfo:
        detect(MOBILE.encode())
    assert excinfo.value.__notes__ == ["while processing 'text'"]


@pytest.mark.parametrize("value, type_name", [(1, "int"), ("config", "str"), ({}, "dict")])
def test_detect_rejects_wrong_config(value, type_name):
    with pytest.raises(TypeError) as excinfo:
        detect(MOBILE, value)
    assert str(excinfo.value) == f"'{type_name}' object is not an instance of 'Config'"
    assert excinfo.value.__notes__ == ["while processing 'config'"]


def test_detect_rejects_another_veltrane_object_as_config():
    span = veltrane.Span(0, 1, 0, 1)
    with pytest.raises(TypeError) as excinfo:
        detect(MOBILE, config=span)
    assert str(excinfo.value) == "'Span' object is not an instance of 'Config'"


@pytest.mark.parametrize("args, kwargs", [
    ((), {}),
    ((MOBILE, None, None), {}),
    ((MOBILE,), {"text": MOBILE}),
    ((MOBILE,), {"settings": None}),
])
def test_detect_argument_count_and_names(args, kwargs):
    with pytest.raises(TypeError):
        detect(*args, **kwargs)


def test_detect_rejects_lone_surrogates():
    with pytest.raises(UnicodeEncodeError) as excinfo:
        detect("010\ud80012345678")
    assert excinfo.value.__notes__ == ["while processing 'text'"]


def test_detect_accepts_str_subclasses():
    class Text(str):
        pass

    assert detect(Text(MOBILE)).to_json() == detect(MOBILE).to_json()


# ---------------------------------------------------------------- properties over mixed text

PIECES = [
    "0", "1", "5", "8", "9", "010", "8801011", "234568", "１", "０", "-", "－", " ", ".", "(", ")",
    "·", ",", "*", "X", "x", "O", "l", "M", "@", "user", "example.com", "공", "일", "팔", "이",
    "연락처", "주민번호", "주문번호", "여권번호", "카드", "\n", "ᄀ", "ᅡ", "가", "\t", "é",
]


@settings(max_examples=300, deadline=None)
@given(st.lists(st.sampled_from(PIECES), max_size=40).map("".join))
def test_report_invariants_on_mixed_text(text):
    report = detect(text)
    encoded = text.encode()
    normalized = report.normalized_text
    assert normalized == veltrane.normalize(text).text
    for finding in report.findings:
        source = finding.source
        written = finding.text(text)
        assert written == text[source.char_start:source.char_end]
        assert written.encode() == encoded[source.byte_start:source.byte_end]
        assert written  # a finding covers at least one character
        span = finding.normalized
        assert (normalized[span.char_start:span.char_end].encode()
                == normalized.encode()[span.byte_start:span.byte_end])
    for items in (report.findings, report.rejections):
        keys = [(item.source.byte_start, item.source.byte_end) for item in items]
        assert keys == sorted(keys)
        for item in items:
            assert 0.0 <= item.score <= 2.0
    spans = [(f.source.byte_start, f.source.byte_end) for f in report.findings]
    for a_start, a_end in spans:
        for b_start, b_end in spans:
            strictly_inside = (b_start <= a_start and a_end <= b_end
                               and b_end - b_start > a_end - a_start)
            assert not strictly_inside
    parsed = json.loads(report.to_json())
    assert len(parsed["findings"]) == len(report) and parsed["normalized_text"] == normalized
