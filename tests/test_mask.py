"""The masking API: policies, policy sets, mask/unmask and the restore map.

All identifiers below are synthetic.
"""

import hashlib
import hmac
import os
import pickle
import re

import pytest

import veltrane
from veltrane import MaskOutput, Policy, PolicySet, RestoreMap

# (sentence, the identifier as written in it, its entity name)
RESIDENT = ("주민등록번호 880101-1234568 입니다.", "880101-1234568", "resident")
PHONE = ("연락처 010-1234-5678 로 전화 주세요.", "010-1234-5678", "phone")
EMAIL = ("메일 user@example.com 로 보내 주세요.", "user@example.com", "email")
# Values whose characters are several bytes long: full-width digits and
# Hangul number words.  Lengths are counted in characters.
PHONE_FULLWIDTH = ("휴대폰 ０１０－９８７６－５４３２ 입니다.", "０１０－９８７６－５４３２", "phone")
PHONE_HANGUL = ("전화번호 공일공일이삼사오육칠팔 입니다.", "공일공일이삼사오육칠팔", "phone")

# Three findings in text order: resident, phone, email.
THREE = "주민등록번호 880101-1234568, 연락처 010-1234-5678, 메일 user@example.com 입니다."
THREE_VALUES = ["880101-1234568", "010-1234-5678", "user@example.com"]


def masked_value(policy, case):
    """The replacement that `policy` gives the single identifier of `case`."""
    sentence, value, entity = case
    out = veltrane.mask(sentence, PolicySet(policy))
    assert [f.entity for f in out.applied] == [entity]
    assert out.applied[0].text(sentence) == value
    before, _, after = sentence.partition(value)
    assert out.text.startswith(before) and out.text.endswith(after)
    return out.text[len(before) : len(out.text) - len(after)]


def hmac_hex(key, value):
    return hmac.new(bytes(key), value.encode("utf-8"), hashlib.sha256).hexdigest()


# ---------------------------------------------------------------- replacement rules


@pytest.mark.parametrize(
    "policy, case, expected",
    [
        (Policy.redact_label(), RESIDENT, "[주민등록번호]"),
        (Policy.redact_label(), PHONE, "[전화번호]"),
        (Policy.redact_label(), EMAIL, "[이메일]"),
        (Policy.redact_code(), RESIDENT, "[RESIDENT]"),
        (Policy.redact_code(), PHONE_HANGUL, "[PHONE]"),
        (Policy.redact_fill("*"), RESIDENT, "*" * 14),
        (Policy.redact_fill("●"), PHONE_FULLWIDTH, "●" * 13),
        (Policy.redact_fill("x"), PHONE_HANGUL, "x" * 11),
        (Policy.redact_fixed("(삭제)"), PHONE, "(삭제)"),
        (Policy.redact_fixed(""), EMAIL, ""),
        (Policy.partial(3, 4), PHONE, "010******5678"),
        (Policy.partial(3, 4, "#"), PHONE_FULLWIDTH, "０１０######５４３２"),
        (Policy.partial(3, 4, fill="●"), PHONE_HANGUL, "공일공●●●●오육칠팔"),
        (Policy.partial(0, 0), PHONE, "*" * 13),
        (Policy.partial(0, 5), EMAIL, "*" * 11 + "e.com"),
        (Policy.partial(6, 0), EMAIL, "user@e" + "*" * 10),
        (Policy.partial(9, 4), PHONE, "*" * 13),  # p + s == n: nothing shown
        (Policy.partial(10, 10), PHONE, "*" * 13),
        (Policy.partial(2**64 - 1, 2**64 - 1), PHONE, "*" * 13),  # no overflow
        (Policy.partial(2**64 - 1, 0), PHONE, "*" * 13),
    ],
    ids=repr,
)
def test_replacement_rules(policy, case, expected):
    assert masked_value(policy, case) == expected


def test_default_set_replaces_with_korean_label_and_keeps_the_sentence():
    sentence = "고객의 주민등록번호는 880101-1234568 이며 확인을 마쳤다."
    out = veltrane.mask(sentence)
    assert out.text == "고객의 주민등록번호는 [주민등록번호] 이며 확인을 마쳤다."
    assert out.restore is None
    assert repr(out) == "MaskOutput(applied=1, skipped=0, restore=false)"
    assert veltrane.mask(sentence, None, None).text == out.text
    assert veltrane.mask(text=sentence, policies=PolicySet(), config=veltrane.Config()).text == out.text


# ---------------------------------------------------------------- hash


HASH_KEYS = [b"", b"k", b"short key", bytes(range(64)), bytes(range(65)), bytes(i % 256 for i in range(7, 207))]


@pytest.mark.parametrize("key", HASH_KEYS, ids=lambda k: f"key{len(k)}")
@pytest.mark.parametrize("length", [0, 5, 12, 63, 64, 100])
def test_hash_matches_hmac_sha256(key, length):
    digest = hmac_hex(key, PHONE[1])
    assert masked_value(Policy.hash(key, length), PHONE) == f"[PHONE:{digest[:length]}]"


@pytest.mark.parametrize("case", [PHONE_FULLWIDTH, PHONE_HANGUL, RESIDENT, EMAIL], ids=lambda c: c[2])
def test_hash_covers_the_exact_source_bytes(case):
    # The MAC is taken over the value as written, not over its normalized digits.
    upper = case[2].upper()
    assert masked_value(Policy.hash(b"key"), case) == f"[{upper}:{hmac_hex(b'key', case[1])[:12]}]"


def test_hash_default_length_and_key_forms():
    expected = f"[PHONE:{hmac_hex(b'secret', PHONE[1])[:12]}]"
    assert len(expected) == 20
    for key in (b"secret", bytearray(b"secret"), list(b"secret"), tuple(b"secret"), iter(b"secret")):
        assert masked_value(Policy.hash(key), PHONE) == expected
    assert masked_value(Policy.hash(key=b"secret", length=12), PHONE) == expected


def test_hash_long_key_equals_its_digest_and_keys_differ():
    long_key = bytes(range(65))
    assert masked_value(Policy.hash(long_key), PHONE) == masked_value(
        Policy.hash(hashlib.sha256(long_key).digest()), PHONE
    )
    assert masked_value(Policy.hash(b"a"), PHONE) != masked_value(Policy.hash(b"b"), PHONE)


def test_hash_is_independent_of_the_entity_kind():
    # The kind names the bracket; the digits alone enter the MAC.
    digits = "8801011234568"
    text = f"주민등록번호 {digits}"
    out = veltrane.mask(text, PolicySet(Policy.hash(b"k", 64)))
    assert out.text == f"주민등록번호 [RESIDENT:{hmac_hex(b'k', digits)}]"


# ---------------------------------------------------------------- Policy and PolicySet


@pytest.mark.parametrize(
    "policy, expected",
    [
        (Policy.redact_label(), "Policy.redact_label()"),
        (Policy.redact_code(), "Policy.redact_code()"),
        (Policy.redact_fill("#"), "Policy.redact_fill()"),
        (Policy.redact_fixed("secret text"), "Policy.redact_fixed()"),
        (Policy.partial(3, 4, "#"), "Policy.partial()"),
        (Policy.hash(b"very secret key", 20), "Policy.hash()"),
        (Policy.tokenize(), "Policy.tokenize()"),
    ],
)
def test_policy_repr_shows_only_the_kind(policy, expected):
    assert repr(policy) == expected


@pytest.mark.parametrize(
    "make, error, message, param",
    [
        (lambda: Policy.redact_fill(""), ValueError, "expected a string of length 1", "fill"),
        (lambda: Policy.redact_fill("ab"), ValueError, "expected a string of length 1", "fill"),
        (lambda: Policy.redact_fill(42), TypeError, None, "fill"),
        (lambda: Policy.partial(1, 1, ""), ValueError, "expected a string of length 1", "fill"),
        (lambda: Policy.partial(1, 1, "**"), ValueError, "expected a string of length 1", "fill"),
        (lambda: Policy.partial(-1, 1), OverflowError, None, "keep_prefix"),
        (lambda: Policy.partial(1, -1), OverflowError, None, "keep_suffix"),
        (lambda: Policy.partial(2**64, 1), OverflowError, None, "keep_prefix"),
        (lambda: Policy.partial(1.5, 1), TypeError, None, "keep_prefix"),
        (lambda: Policy.partial("3", 1), TypeError, None, "keep_prefix"),
        (lambda: Policy.redact_fixed(b"x"), TypeError, None, "text"),
        (lambda: Policy.hash("key"), TypeError, None, "key"),
        (lambda: Policy.hash(b"k", -1), OverflowError, None, "length"),
        (lambda: Policy.hash(b"k", 1.0), TypeError, None, "length"),
        (lambda: Policy.hash([1, 256]), ValueError, None, "key"),
        (lambda: Policy.hash([-1]), ValueError, None, "key"),
        (lambda: Policy.hash(["a"]), TypeError, None, "key"),
        (lambda: Policy.hash(5), TypeError, None, "key"),
        (lambda: PolicySet(Policy), TypeError, "not an instance of 'Policy'", "default"),
        (lambda: PolicySet(default="tokenize"), TypeError, "not an instance of 'Policy'", "default"),
        (lambda: PolicySet().with_entity("phone", None), TypeError, "not an instance of 'Policy'", "policy"),
        (lambda: PolicySet().with_entity(b"phone", Policy.tokenize()), TypeError, None, "entity"),
        (lambda: veltrane.mask(b"text"), TypeError, None, "text"),
        (lambda: veltrane.mask("text", 1), TypeError, "'int' object is not an instance of 'PolicySet'", "policies"),
        (lambda: veltrane.mask("text", Policy.tokenize()), TypeError, "not an instance of 'PolicySet'", "policies"),
        (lambda: veltrane.mask("text", None, 1), TypeError, "'int' object is not an instance of 'Config'", "config"),
        (lambda: veltrane.unmask(1, RestoreMap.from_json('["PII",[]]')), TypeError, None, "masked"),
        (lambda: veltrane.unmask("text", None), TypeError, "not an instance of 'RestoreMap'", "restore"),
        (lambda: RestoreMap.from_json(b"{}"), TypeError, None, "text"),
    ],
)
def test_argument_errors_name_the_parameter(make, error, message, param):
    with pytest.raises(error) as raised:
        make()
    if message is not None:
        assert message in str(raised.value)
    assert f"while processing '{param}'" in getattr(raised.value, "__notes__", [])


@pytest.mark.parametrize(
    "call",
    [
        lambda: Policy.redact_label(1),
        lambda: Policy.redact_fill(),
        lambda: Policy.partial(1),
        lambda: Policy.hash(b"k", 1, 2),
        lambda: Policy.hash(b"k", size=1),
        lambda: PolicySet(Policy.tokenize(), Policy.tokenize()),
        lambda: veltrane.mask(),
        lambda: veltrane.unmask("text"),
        lambda: veltrane.mask("text", policy=None),
    ],
)
def test_wrong_argument_counts_raise_type_error(call):
    with pytest.raises(TypeError):
        call()


@pytest.mark.parametrize("args, kwargs, message", [
    (("x", None, None, None), {}, r"^mask\(\) takes at most 3 positional arguments \(4 given\)$"),
    (("x",), {"text": "y"}, r"^mask\(\) got multiple values for argument 'text'$"),
    (("x",), {"policy": None}, r"^mask\(\) got an unexpected keyword argument 'policy'$"),
    ((), {"policies": None}, r"^mask\(\) missing required argument 'text' \(pos 1\)$"),
])
def test_argument_errors_say_what_is_wrong(args, kwargs, message):
    with pytest.raises(TypeError, match=message):
        veltrane.mask(*args, **kwargs)


@pytest.mark.parametrize("args, kwargs, message", [
    (("x",), {}, r"^unmask\(\) missing required argument 'restore' \(pos 2\)$"),
    (("x", None, None), {}, r"^unmask\(\) takes at most 2 arguments \(3 given\)$"),
    (("x",), {"masked": "y"}, r"^unmask\(\) got multiple values for argument 'masked'$"),
])
def test_unmask_argument_errors_say_what_is_wrong(args, kwargs, message):
    with pytest.raises(TypeError, match=message):
        veltrane.unmask(*args, **kwargs)


def test_arguments_are_read_by_keyword_in_any_order():
    text = "연락처 010-1234-5678"
    tokenize = PolicySet(Policy.tokenize())
    expected = veltrane.mask(text, tokenize, None).text
    assert veltrane.mask(restore=None, config=None, policies=tokenize, text=text).text == expected
    assert veltrane.detect(config=None, text=text).to_json() == veltrane.detect(text).to_json()
    out = veltrane.mask(text, tokenize)
    assert veltrane.unmask(restore=out.restore, masked=out.text) == text


@pytest.mark.parametrize("cls", [Policy, MaskOutput, veltrane.RestoreEntry, RestoreMap])
def test_result_classes_are_not_constructible(cls):
    with pytest.raises(TypeError, match=rf"cannot create 'veltrane\.{cls.__name__}' instances"):
        cls()


def test_fill_accepts_any_single_character():
    for fill in ("●", "가", "😀", "\0", " "):
        assert masked_value(Policy.redact_fill(fill), PHONE) == fill * 13


def test_policy_set_with_entity_returns_a_new_set():
    base = PolicySet()
    changed = base.with_entity("phone", Policy.tokenize())
    assert changed is not base
    assert repr(base.policy_for("phone")) == "Policy.redact_label()"
    assert repr(changed.policy_for("phone")) == "Policy.tokenize()"
    assert repr(changed.policy_for("email")) == "Policy.redact_label()"
    # Replacing an override leaves one override for the kind.
    again = changed.with_entity("phone", Policy.redact_code()).with_entity(entity="email", policy=Policy.tokenize())
    assert repr(again.policy_for("phone")) == "Policy.redact_code()"
    assert repr(again.policy_for(entity="email")) == "Policy.tokenize()"
    assert repr(changed.policy_for("phone")) == "Policy.tokenize()"
    assert repr(again) == repr(base) == "PolicySet(...)"


def test_policy_set_default_and_copies():
    hashed = PolicySet(Policy.hash(b"k", 4))
    assert repr(hashed.policy_for("passport")) == "Policy.hash()"
    assert repr(PolicySet(default=None).policy_for("resident")) == "Policy.redact_label()"
    # A policy handed out by a set behaves like the one put in.
    assert masked_value(hashed.policy_for("phone"), PHONE) == f"[PHONE:{hmac_hex(b'k', PHONE[1])[:4]}]"
    assert hashed.policy_for("phone") is not hashed.policy_for("phone")


@pytest.mark.parametrize("name", ["PHONE", "Phone", " phone", "phone ", "전화번호", "", "tel"])
def test_unknown_entity_names_are_rejected(name):
    message = (
        f"unknown entity \"{name}\"; expected one of resident, foreigner_registration, "
        "business_registration, credit_card, bank_account, phone, email, driver_license, "
        "birth_date, passport"
    )
    with pytest.raises(ValueError) as raised:
        PolicySet().with_entity(name, Policy.tokenize())
    assert str(raised.value) == message
    with pytest.raises(ValueError) as raised:
        PolicySet().policy_for(name)
    assert str(raised.value) == message


# ---------------------------------------------------------------- engine


def test_tokenize_numbers_tokens_in_text_order_and_unmasks():
    out = veltrane.mask(THREE, PolicySet(Policy.tokenize()))
    assert out.text == "주민등록번호 [[PII:0]], 연락처 [[PII:1]], 메일 [[PII:2]] 입니다."
    restore = out.restore
    assert repr(restore) == 'RestoreMap(prefix="PII", entries=3)'
    assert [(e.token, e.original, e.entity) for e in restore.entries] == [
        ("[[PII:0]]", "880101-1234568", "resident"),
        ("[[PII:1]]", "010-1234-5678", "phone"),
        ("[[PII:2]]", "user@example.com", "email"),
    ]
    assert [f.entity for f in out.applied] == ["resident", "phone", "email"]
    assert [f.text(THREE) for f in out.applied] == THREE_VALUES
    assert out.skipped == []
    assert repr(out) == "MaskOutput(applied=3, skipped=0, restore=true)"
    assert veltrane.unmask(out.text, restore) == THREE
    assert veltrane.unmask(masked=out.text, restore=restore) == THREE


def test_tokenize_override_numbers_only_its_kind():
    policies = PolicySet().with_entity("phone", Policy.tokenize())
    text = THREE + " 회사 전화 02-3456-7890 입니다."
    out = veltrane.mask(text, policies)
    assert out.text == (
        "주민등록번호 [주민등록번호], 연락처 [[PII:0]], 메일 [이메일] 입니다. 회사 전화 [[PII:1]] 입니다."
    )
    assert [e.entity for e in out.restore.entries] == ["phone", "phone"]
    # Only the tokens come back; the redacted values are gone for good.
    assert veltrane.unmask(out.text, out.restore) == (
        "주민등록번호 [주민등록번호], 연락처 010-1234-5678, 메일 [이메일] 입니다. 회사 전화 02-3456-7890 입니다."
    )


@pytest.mark.parametrize(
    "policies, restore_present",
    [
        (None, False),
        (PolicySet(Policy.redact_code()), False),
        (PolicySet(Policy.tokenize()), True),
        (PolicySet().with_entity("passport", Policy.tokenize()), True),
    ],
)
def test_text_without_findings_comes_back_unchanged(policies, restore_present):
    text = "오늘은 날씨가 맑다. [[PII0:1]] 은 토큰이 아니다."
    out = veltrane.mask(text, policies)
    assert out.text == text
    assert out.applied == [] and out.skipped == []
    if restore_present:
        assert out.restore.is_empty() and len(out.restore) == 0
        assert veltrane.unmask(out.text, out.restore) == text
    else:
        assert out.restore is None


# Long texts, where the masked text is rebuilt from slices of the caller's
# str: characters of one to four UTF-8 bytes (and astral ones, which are one
# code point each) before, between and after the identifiers.
LONG_FILLERS = ["a" * 300, "데이터 " * 80, "😀 " * 150, "x😀가é" * 90]


@pytest.mark.parametrize("filler", LONG_FILLERS, ids=["ascii", "hangul", "astral", "mixed"])
@pytest.mark.parametrize("policies", [None, PolicySet(Policy.tokenize()), PolicySet(Policy.hash(key=b"k"))],
                         ids=["label", "tokenize", "hash"])
def test_long_text_masks_to_the_text_its_utf8_output_decodes_to(filler, policies):
    text = filler + RESIDENT[0] + filler + PHONE[0] + filler + EMAIL[0] + filler
    out = veltrane.mask(text, policies)
    # A pickled output has no caller's str to slice: its text comes from the
    # masked UTF-8 bytes, the reference the slices must agree with.
    assert out.text == pickle.loads(pickle.dumps(out)).text
    assert len(out.applied) == 3
    for value in (RESIDENT[1], PHONE[1], EMAIL[1]):
        assert value not in out.text
    assert out.text.startswith(filler) and out.text.endswith(filler)
    if out.restore is not None:
        assert veltrane.unmask(out.text, out.restore) == text
        assert out.restore.matches(out.text)


# Long texts the normalization shortens (separators, full-width forms) and
# lengthens (number words) before detection: the values taken into the map
# and the masked text are those of the text as the caller wrote it.  The
# last holds a replacement every few characters, and is written out whole.
@pytest.mark.parametrize(
    "text",
    [
        ("일억원 삼억 오천만원 " + PHONE_FULLWIDTH[0] + " " + RESIDENT[0] + " ") * 40,
        (PHONE_HANGUL[0] + " 일억원 " + EMAIL[0] + " ") * 40,
        (PHONE[1] + " 가 ") * 200,
        "".join(f"2026-12-14T02:{k % 60:02d} ip=10.0.{k % 250}.1 phone={PHONE[1]}\n" for k in range(60)),
    ],
    ids=["shortened-and-lengthened", "number-words", "dense", "ascii-log"],
)
def test_long_text_rewritten_by_normalization_masks_the_text_as_written(text):
    out = veltrane.mask(text, PolicySet(Policy.tokenize()))
    assert len(out.applied) >= 40
    assert veltrane.unmask(out.text, out.restore) == text
    assert out.restore.matches(out.text)
    (row,) = veltrane.mask_many([text], PolicySet(Policy.tokenize()))
    assert out.text == row.text == pickle.loads(pickle.dumps(out)).text
    entries = [[(e.token, e.original, e.entity) for e in m.entries] for m in (out.restore, row.restore)]
    assert entries[0] == entries[1]


def test_restore_present_but_empty_when_tokenized_kind_is_absent():
    out = veltrane.mask(THREE, PolicySet().with_entity("passport", Policy.tokenize()))
    assert out.text == "주민등록번호 [주민등록번호], 연락처 [전화번호], 메일 [이메일] 입니다."
    assert out.restore is not None and out.restore.is_empty()
    # Nothing to restore, so no digest: the map reads as it always did.
    assert out.restore.to_json() == '{"prefix":"PII","entries":[]}'
    assert out.restore.masked_sha256 is None


def test_finding_covering_the_whole_text_gives_exactly_the_replacement():
    assert veltrane.mask("user@example.com").text == "[이메일]"
    assert veltrane.mask("", PolicySet(Policy.tokenize())).text == ""


def test_partly_overlapping_findings_skip_the_later_one():
    # Two e-mail readings share "cd.ef": the first is applied, the second is
    # skipped, and its part beyond the first stays in the text.
    text = "주소 ab@cd.ef@gh.ij 끝"
    out = veltrane.mask(text, PolicySet(Policy.tokenize()))
    assert [f.text(text) for f in out.applied] == ["ab@cd.ef"]
    assert [f.text(text) for f in out.skipped] == ["cd.ef@gh.ij"]
    assert out.text == "주소 [[PII:0]]@gh.ij 끝"
    assert repr(out) == "MaskOutput(applied=1, skipped=1, restore=true)"
    assert veltrane.unmask(out.text, out.restore) == text


@pytest.mark.parametrize(
    "text, prefix",
    [
        ("연락처 010-1234-5678", "PII"),
        ("[[PII: 연락처 010-1234-5678", "PII0"),
        ("[[PII:0]] [[PII0:0]] 연락처 010-1234-5678", "PII1"),
        ("[[PII0: 연락처 010-1234-5678", "PII"),
        ("[[PII1:가 [[PII:가 [[PII0:가 연락처 010-1234-5678", "PII2"),
    ],
)
def test_token_prefix_avoids_the_source(text, prefix):
    out = veltrane.mask(text, PolicySet(Policy.tokenize()))
    assert out.restore.prefix == prefix
    assert out.text.endswith(f"[[{prefix}:0]]")
    assert veltrane.unmask(out.text, out.restore) == text


def test_results_are_fresh_objects():
    out = veltrane.mask(THREE, PolicySet(Policy.tokenize()))
    assert out.restore is not out.restore
    assert out.restore.to_json() == out.restore.to_json()
    first = out.applied
    assert first is not out.applied
    first.clear()
    assert len(out.applied) == 3
    entries = out.restore.entries
    assert entries[0] is not out.restore.entries[0]
    assert out.text is not None and out.text == out.text


def test_mask_output_findings_are_detection_findings():
    out = veltrane.mask(THREE)
    report = veltrane.detect(THREE)
    assert [f.to_json() for f in out.applied] == [f.to_json() for f in report.findings]


# ---------------------------------------------------------------- restore map


def test_restore_entry_properties_and_repr():
    restore = veltrane.mask(PHONE[0], PolicySet(Policy.tokenize())).restore
    (entry,) = restore.entries
    assert (entry.token, entry.original, entry.entity, entry.entity_label) == (
        "[[PII:0]]", "010-1234-5678", "phone", "전화번호"
    )
    assert repr(entry) == 'RestoreEntry(token="[[PII:0]]", entity="phone")'
    assert "010" not in repr(entry) and "010" not in repr(restore)


def test_reprs_quote_with_escapes():
    restore = RestoreMap.from_json('["a\\"b\\\\c\\n",[["t\\"\\t","secret","passport"]]]')
    assert repr(restore) == 'RestoreMap(prefix="a\\"b\\\\c\\n", entries=1)'
    assert repr(restore.entries[0]) == 'RestoreEntry(token="t\\"\\t", entity="passport")'
    assert "secret" not in repr(restore) + repr(restore.entries[0])


def test_restore_map_json_round_trip_keeps_korean_unescaped():
    text = "연락처 ０１０－９８７６－５４３２, 전화번호 공일공일이삼사오육칠팔, 메일 \"q\"\\x@example.com"
    out = veltrane.mask(text, PolicySet(Policy.tokenize()))
    json_text = out.restore.to_json()
    assert "공일공일이삼사오육칠팔" in json_text and "０１０" in json_text
    back = RestoreMap.from_json(json_text)
    assert back.prefix == out.restore.prefix and len(back) == len(out.restore) == len(back.entries)
    assert [(e.token, e.original, e.entity) for e in back.entries] == [
        (e.token, e.original, e.entity) for e in out.restore.entries
    ]
    assert back.to_json() == json_text
    assert veltrane.unmask(out.text, back) == text


def test_restore_map_json_exact_form():
    restore = RestoreMap.from_json(
        '{"entries":[{"entity":"phone","original":"a\\u0001\\b\\f\\n\\r\\t\\"\\\\/가","token":"[[PII:0]]"}],'
        '"version":2,"prefix":"PII"}'
    )
    assert restore.to_json() == (
        '{"prefix":"PII","entries":[{"token":"[[PII:0]]",'
        '"original":"a\\u0001\\b\\f\\n\\r\\t\\"\\\\/가","entity":"phone"}]}'
    )


@pytest.mark.parametrize(
    "json_text",
    [
        '["PII",[["[[PII:0]]","A","phone"],["[[PII:1]]","B","email"]]]',
        ' { "prefix" : "PII" , "entries" : [ ["[[PII:0]]","A","phone"] , {"original":"B","token":"[[PII:1]]","entity":"email","x":[1,{}]} ] } \n',
        '{"entries":[["x","A",{"phone":null}],["y","B","email"]],"prefix":"PII"}',
    ],
)
def test_from_json_accepts_object_and_array_forms(json_text):
    restore = RestoreMap.from_json(json_text)
    assert restore.prefix == "PII"
    assert [(e.original, e.entity) for e in restore.entries] == [("A", "phone"), ("B", "email")]
    assert veltrane.unmask("[[PII:1]][[PII:0]]", restore) == "BA"


FROM_JSON_PREFIX = "restore map JSON 을 읽지 못했다: "
ENTITY_LIST = (
    "`resident`, `foreigner_registration`, `business_registration`, `credit_card`, "
    "`bank_account`, `phone`, `email`, `driver_license`, `birth_date`, `passport`"
)


@pytest.mark.parametrize(
    "json_text, description",
    [
        ("{}", "missing field `prefix`"),
        ('{"prefix":"PII"}', "missing field `entries`"),
        ('{"entries":[]}', "missing field `prefix`"),
        ('{"prefix":"P","entries":[{"token":"t","original":"o"}]}', "missing field `entity`"),
        ('{"prefix":"P","entries":[{"token":"t","entity":"phone"}]}', "missing field `original`"),
        ('{"prefix":"P","prefix":"Q","entries":[]}', "duplicate field `prefix`"),
        ('{"prefix":"P","entries":[{"token":"t","token":"u","original":"o","entity":"phone"}]}',
         "duplicate field `token`"),
        ('["PII"]', "invalid length 1, expected struct RestoreMap with 2 elements"),
        ('["PII",[],1]', "invalid length 3, expected struct RestoreMap with 2 elements"),
        ('["PII",[["t","o"]]]', "invalid length 2, expected struct RestoreEntry with 3 elements"),
        ('["PII",[["t","o","phone","x"]]]', "invalid length 4, expected struct RestoreEntry with 3 elements"),
        ('["PII",[["t","o","mail"]]]', f"unknown variant `mail`, expected one of {ENTITY_LIST}"),
        ('["PII",[["t","o","PHONE"]]]', f"unknown variant `PHONE`, expected one of {ENTITY_LIST}"),
        ('["PII",[["t","o","전화번호"]]]', f"unknown variant `전화번호`, expected one of {ENTITY_LIST}"),
    ],
)
def test_from_json_structural_errors(json_text, description):
    with pytest.raises(ValueError) as raised:
        RestoreMap.from_json(json_text)
    message = str(raised.value)
    assert message.startswith(FROM_JSON_PREFIX + description + " at line ")
    assert re.fullmatch(r" at line \d+ column \d+", message[len(FROM_JSON_PREFIX + description):])


@pytest.mark.parametrize(
    "json_text",
    ["", "   ", "nul", "[", '{"prefix":"PII","entries":[]} x', '{"prefix":1,"entries":[]}',
     '{"prefix":"PII","entries":{}}', '["PII",[["t","o",5]]]', '"PII"', '{"prefix":"\\q","entries":[]}'],
)
def test_from_json_other_errors(json_text):
    with pytest.raises(ValueError) as raised:
        RestoreMap.from_json(json_text)
    assert str(raised.value).startswith(FROM_JSON_PREFIX)
    assert re.search(r" at line \d+ column \d+$", str(raised.value))


# ---------------------------------------------------------------- unmask


TWO_ENTRIES = '["PII",[["[[PII:0]]","가나","phone"],["[[PII:1]]","B]]","email"]]]'


@pytest.mark.parametrize(
    "masked, expected",
    [
        ("", ""),
        ("토큰이 없는 글", "토큰이 없는 글"),
        ("[[PII:0]]", "가나"),
        ("a[[PII:1]]b[[PII:0]]c[[PII:1]]", "aB]]b가나cB]]"),
        ("[[PII:+1]] [[PII:01]] [[PII:000]]", "B]] B]] 가나"),
        ("[[PII3:0]] [[PII0:1]] [[pii:0]] [PII:0] ]] [[ [[PII:0]]", "[[PII3:0]] [[PII0:1]] [[pii:0]] [PII:0] ]] [[ 가나"),
        ("[[[PII:0]]]", "[가나]"),
    ],
)
def test_unmask_restores_tokens(masked, expected):
    assert veltrane.unmask(masked, RestoreMap.from_json(TWO_ENTRIES)) == expected


@pytest.mark.parametrize(
    "masked, message",
    [
        ("앞 [[PII:0", "[[PII:...  에 닫는 괄호가 없다"),
        ("[[PII:0]] 뒤 [[PII:", "[[PII:...  에 닫는 괄호가 없다"),
        ("[[PII:1] ]", "[[PII:...  에 닫는 괄호가 없다"),
        ("[[PII:x]]", "토큰 번호가 숫자가 아니다: 'x'"),
        ("[[PII:]]", "토큰 번호가 숫자가 아니다: ''"),
        ("[[PII:+]]", "토큰 번호가 숫자가 아니다: '+'"),
        ("[[PII:-1]]", "토큰 번호가 숫자가 아니다: '-1'"),
        ("[[PII: 1]]", "토큰 번호가 숫자가 아니다: ' 1'"),
        ("[[PII:1 ]]", "토큰 번호가 숫자가 아니다: '1 '"),
        ("[[PII:０]]", "토큰 번호가 숫자가 아니다: '０'"),
        ("[[PII:0]x]]", "토큰 번호가 숫자가 아니다: '0]x'"),
        ("[[PII:18446744073709551616]]", "토큰 번호가 숫자가 아니다: '18446744073709551616'"),
        ("[[PII:2]]", "표에 없는 토큰 번호 2"),
        ("[[PII:007]]", "표에 없는 토큰 번호 7"),
        ("[[PII:0]] [[PII:99]]", "표에 없는 토큰 번호 99"),
        ("[[PII:18446744073709551615]]", "표에 없는 토큰 번호 18446744073709551615"),
    ],
)
def test_unmask_errors(masked, message):
    with pytest.raises(veltrane.SpanMapError) as raised:
        veltrane.unmask(masked, RestoreMap.from_json(TWO_ENTRIES))
    assert str(raised.value) == "restore token error: " + message
    assert raised.value.args == ("restore token error: " + message,)


def test_unmask_uses_the_map_prefix():
    restore = RestoreMap.from_json('{"prefix":"비밀","entries":[["?","원문","resident"]]}')
    assert veltrane.unmask("[[비밀:0]] [[PII:0]]", restore) == "원문 [[PII:0]]"
    with pytest.raises(veltrane.SpanMapError, match=r"^restore token error: \[\[비밀:\.\.\.  에 닫는 괄호가 없다$"):
        veltrane.unmask("[[비밀:0", restore)
    empty = RestoreMap.from_json('["PII",[]]')
    assert empty.is_empty() and len(empty) == 0
    with pytest.raises(veltrane.SpanMapError, match="표에 없는 토큰 번호 0$"):
        veltrane.unmask("[[PII:0]]", empty)


def test_unmask_of_a_truncated_last_token_fails():
    out = veltrane.mask(THREE, PolicySet(Policy.tokenize()))
    cut = out.text[: out.text.rindex("]]")]
    with pytest.raises(veltrane.SpanMapError, match=r"닫는 괄호가 없다$"):
        veltrane.unmask(cut, out.restore)


def test_signatures_and_docstrings():
    assert veltrane.mask.__text_signature__ == "(text, policies=None, config=None, *, restore=None)"
    assert veltrane.unmask.__text_signature__ == "(masked, restore)"
    assert PolicySet.__text_signature__ == "(default=None)"
    assert Policy.partial.__text_signature__ == "(keep_prefix, keep_suffix, fill='*')"
    assert Policy.hash.__text_signature__ == "(key, length=12)"
    assert RestoreMap.from_json.__text_signature__ == "(text)"
    for documented in (Policy, PolicySet, MaskOutput, veltrane.RestoreEntry, RestoreMap, veltrane.mask, veltrane.unmask):
        assert re.search(r"[가-힣]", documented.__doc__)
    assert "개인정보" in RestoreMap.__doc__


# ---------------------------------------------------------------- restore maps that hold together


def test_map_records_the_digest_of_the_masked_text_and_recognises_it():
    out = veltrane.mask(THREE, PolicySet(Policy.tokenize()))
    assert out.restore.masked_sha256 == hashlib.sha256(out.text.encode("utf-8")).hexdigest()
    assert out.restore.matches(out.text) is True
    assert out.restore.matches(out.text + " ") is False
    stored = RestoreMap.from_json(out.restore.to_json())
    assert stored.masked_sha256 == out.restore.masked_sha256 and stored.matches(out.text) is True
    out.restore.check()  # a map made by mask holds together


def test_maps_without_digest_read_and_write_as_before():
    legacy = '{"prefix":"PII","entries":[{"token":"[[PII:0]]","original":"010-1234-5678","entity":"phone"}]}'
    restore = RestoreMap.from_json(legacy)
    assert restore.masked_sha256 is None and restore.matches("[[PII:0]]") is None
    assert restore.to_json() == legacy


@pytest.mark.parametrize(
    "json_text, error",
    [
        ('{"prefix":"PII","entries":[],"masked_sha256":"ABC"}', "invalid masked_sha256"),
        ('{"prefix":"PII","entries":[],"masked_sha256":1}', "invalid type: integer `1`, expected a string"),
    ],
)
def test_malformed_digest_is_refused(json_text, error):
    with pytest.raises(ValueError, match=error):
        RestoreMap.from_json(json_text)


@pytest.mark.parametrize(
    "entries, problem",
    [
        ('["[[PII:1]]","A","phone"],["[[PII:0]]","B","email"]', "entry 0 has token '[[PII:1]]'"),
        ('["[[PII:0]]","A","phone"],["[[PII:0]]","B","email"]', "entry 1 has token '[[PII:0]]'"),
        ('["[[XYZ:0]]","A","phone"]', "entry 0 has token '[[XYZ:0]]' but its position and the prefix 'PII'"),
    ],
)
def test_check_names_the_entry_whose_token_is_out_of_place(entries, problem):
    restore = RestoreMap.from_json(f'["PII",[{entries}]]')
    with pytest.raises(ValueError, match=re.escape(problem)):
        restore.check()
    veltrane.unmask("[[PII:0]]", restore)  # still read by position, as stored maps always were


@pytest.mark.parametrize(
    "fixed",
    [
        "[[PII:0]]",  # a whole token
        "PII:1]]",  # joined to the "[[" the source writes before the value
        "[[PII:7]] and [[PII0:0]]",  # the next prefix too
    ],
)
def test_tokens_are_never_forged_by_other_policies(fixed):
    text = "연락처 [[010-1234-5678, 주민등록번호 880101-1234568 메일 user@example.com"
    policies = PolicySet(Policy.tokenize()).with_entity("phone", Policy.redact_fixed(fixed))
    out = veltrane.mask(text, policies)
    assert [f.entity for f in out.applied] == ["phone", "resident", "email"]
    assert out.text.count("[[" + out.restore.prefix + ":") == len(out.restore) == 2
    assert veltrane.unmask(out.text, out.restore) == text.replace("010-1234-5678", fixed)


def available_memory_bytes():
    try:
        with open("/proc/meminfo") as meminfo:
            for line in meminfo:
                if line.startswith("MemAvailable:"):
                    return int(line.split()[1]) * 1024
    except OSError:
        pass
    return 0


@pytest.mark.skipif(
    os.environ.get("VELTRANE_HUGE_TESTS") != "1" or available_memory_bytes() < 40 * 2**30,
    reason="needs VELTRANE_HUGE_TESTS=1 and 40 GiB of free memory (the core tests cover the limit at small sizes)",
)
def test_text_that_normalization_would_lengthen_past_4_gib_is_refused():
    # 4294967280 bytes of "일억 " (7 bytes each) plus a phone number: every
    # 일억 reads as 100000000, lengthening the text well past 2^32 - 1 bytes.
    unit = "일억 "
    text = unit * ((2**32 - 32) // 7) + "010-1234-5678"
    with pytest.raises(ValueError, match="at most 4294967295 bytes are supported"):
        veltrane.mask(text)
