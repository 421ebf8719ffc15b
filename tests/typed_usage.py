"""A user's script that touches every public class and function of veltrane.

tests/test_package.py type-checks it with `mypy --strict` against the
package's stubs (assert_type pins the precise types they promise) and runs
it, so the stubs and the runtime are held to the same code.  All
identifiers are synthetic.
"""

import importlib
from typing import Any, Literal, assert_type

import veltrane
from veltrane import (
    Config,
    ContextHit,
    CorePanic,
    Evidence,
    Finding,
    MaskedTexts,
    MaskOutput,
    NormalizationCost,
    Normalized,
    Policy,
    PolicySet,
    Rejection,
    Report,
    RestoreEntry,
    RestoreMap,
    Segment,
    SourceSpan,
    Span,
    SpanMap,
    SpanMapBuilder,
    SpanMapError,
)

TEXT = "주민등록번호 880101-1234568, 연락처 010-1234-5678, 메일 user@example.com 입니다."


def use_module_attributes() -> None:
    assert_type(veltrane.__version__, str)
    assert_type(veltrane.__status__, str)
    assert_type(veltrane.__has_hash_policy__, bool)
    names = veltrane.entity_names()
    assert "phone" in names
    first: Literal["resident", "foreigner_registration", "business_registration", "credit_card",
                   "bank_account", "phone", "email", "driver_license", "birth_date", "passport"]
    first = names[0]
    assert first == "resident"


def use_spans() -> None:
    span = Span(0, 3, 0, 1)
    assert_type(span.byte_len, int)
    assert span == Span.from_char_range("가나", 0, 1)
    assert span.slice("가나") == "가"
    assert not span.is_empty()
    assert (span.byte_start, span.byte_end, span.char_start, span.char_end, span.char_len) == (0, 3, 0, 1, 1)

    builder = SpanMapBuilder("가 1")
    builder.keep("가")
    builder.absorb(" ", "separator.space", class_="whitespace")
    builder.replace("1", "1", "fold.width")
    builder.numeral("", "", "hangul.numeral")
    text, built = builder.finish()
    assert_type(text, str)
    assert_type(built, SpanMap)
    built.validate()

    identity = SpanMap.identity("가나")
    composed = SpanMap.compose(identity, SpanMap.identity("가나"))
    assert composed.is_identity() and len(composed) == 1
    assert_type(composed.src_end, tuple[int, int])
    assert composed.dst_end == (6, 2)
    source: SourceSpan = built.to_source(Span(0, 3, 0, 1))
    again = built.to_source_from_chars(text, 0, 1)
    assert source.span == again.span
    assert (source.byte_start, source.byte_end, source.char_start, source.char_end) == (0, 3, 0, 1)
    assert_type(source.snapped, bool)
    assert_type(source.rules, list[str])
    assert source.to_json().startswith("{")
    assert built.to_json().startswith("{")

    segment: Segment = built.segments[1]
    assert_type(segment.kind, Literal["identity", "replace", "delete", "expand"])
    assert segment.kind == "delete" and segment.rules == ["separator.space"]
    assert segment.src.byte_len == 1 and segment.dst.is_empty()
    cost: NormalizationCost = segment.cost
    assert cost.absorbed_whitespace == 1 and not cost.is_zero()
    assert (cost.absorbed_separators, cost.expanded_syllables, cost.replaced_chars) == (0, 0, 0)

    try:
        SpanMap.compose(identity, SpanMap.identity("가"))
    except SpanMapError as error:
        assert "mismatch" in str(error)
    else:
        raise AssertionError("compose of mismatched maps must fail")


def use_settings() -> Config:
    config = Config()
    config.nfc = config.fold = config.hangul = config.lookalike = config.separator = True
    config.context_window = 24
    config.numeral_min_digits_without_context = 6
    config.numeral_min_digits_with_context = 2
    config.min_score = 0.5
    config.min_context = 0.3
    config.min_veto = 0.5
    config.set_weights(context=config.weights[2][1], replaced_char=None)
    assert_type(config.min_score, float)
    assert_type(config.weights[0][0], Literal["checksum_passed", "checksum_failed", "context",
                                              "absorbed_whitespace", "absorbed_separator",
                                              "expanded_syllable", "replaced_char"])
    normalized: Normalized = veltrane.normalize("팔팔공일공일", config)
    assert_type(normalized.text, str)
    assert isinstance(normalized.map, SpanMap)
    return config


def use_detection(config: Config) -> None:
    report: Report = veltrane.detect(TEXT, config)
    assert len(report) == len(report.findings) == 3
    assert_type(report.normalized_text, str)
    assert report.to_json().startswith("{")
    finding: Finding = report.findings[1]
    assert_type(finding.entity, Literal["resident", "foreigner_registration", "business_registration",
                                        "credit_card", "bank_account", "phone", "email",
                                        "driver_license", "birth_date", "passport"])
    assert_type(finding.certainty, Literal["possible", "probable", "certain"])
    assert finding.text(TEXT) == "010-1234-5678"
    assert finding.entity_label == "전화번호"
    assert finding.source.char_len == 13 and finding.normalized.byte_len == 11
    assert finding.score > 0.0
    assert finding.to_json().startswith("{")
    evidence: Evidence = finding.evidence
    assert_type(evidence.checksum, Literal["passed", "failed", "not_applicable"])
    assert_type(evidence.checksum_reason, str | None)
    assert evidence.rule.startswith("phone")
    assert not evidence.snapped and evidence.cost.absorbed_separators == 2
    assert_type(evidence.normalizations, list[str])
    assert evidence.to_json().startswith("{")
    hits: list[ContextHit] = evidence.context_hits
    for hit in hits:
        assert_type(hit.cue, str)
        assert hit.distance >= 0 and hit.weight > 0.0

    rejected: list[Rejection] = veltrane.detect("카드 4111-1111-1111-1112").rejections
    assert rejected
    rejection = rejected[0]
    assert_type(rejection.reason, Literal["checksum_failed", "no_context", "below_threshold",
                                          "outranked", "business_context"])
    assert rejection.reason == "checksum_failed" and rejection.entity == "credit_card"
    assert rejection.entity_label and rejection.source.byte_len and rejection.score >= 0.0
    assert rejection.to_json().startswith("{")


def use_masking(config: Config) -> None:
    assert veltrane.mask(TEXT).text.startswith("주민등록번호 [주민등록번호]")
    policies = (
        PolicySet(Policy.redact_label())
        .with_entity("resident", Policy.partial(6, 0, fill="*"))
        .with_entity("phone", Policy.tokenize())
        .with_entity("email", Policy.hash(b"synthetic key", length=8))
        .with_entity("credit_card", Policy.redact_fill("#"))
        .with_entity("bank_account", Policy.redact_fixed("(삭제)"))
        .with_entity("passport", Policy.redact_code())
    )
    assert repr(policies.policy_for("phone")) == "Policy.tokenize()"
    output: MaskOutput = veltrane.mask(TEXT, policies, config)
    assert len(output.applied) == 3 and output.skipped == []
    restore = output.restore
    assert_type(restore, RestoreMap | None)
    assert restore is not None and not restore.is_empty() and len(restore) == 1
    entry: RestoreEntry = restore.entries[0]
    assert entry.token.startswith("[[" + restore.prefix + ":")
    assert (entry.original, entry.entity, entry.entity_label) == ("010-1234-5678", "phone", "전화번호")
    stored = RestoreMap.from_json(restore.to_json())
    stored.check()
    assert_type(stored.masked_sha256, str | None)
    assert_type(stored.matches(output.text), bool | None)
    assert stored.matches(output.text) is True and stored.masked_sha256 == restore.masked_sha256
    # Only the tokenized phone number comes back; the other values stay masked.
    assert veltrane.unmask(output.text, stored) == output.text.replace(entry.token, entry.original)
    assert output.text.startswith("주민등록번호 880101********, 연락처 [[")


class ArrowColumn:
    """A column of Arrow strings as user code holds one: a pyarrow array
    (pyarrow has no type information, so it is reached untyped)."""

    def __init__(self, values: list[str | None]) -> None:
        self.array: Any = importlib.import_module("pyarrow").array(values)

    def __arrow_c_array__(self, requested_schema: object | None = None) -> tuple[object, object]:
        capsules: tuple[object, object] = self.array.__arrow_c_array__(requested_schema)
        return capsules


def use_batches(config: Config) -> None:
    reports = veltrane.detect_many(["연락처 010-1234-5678", "없음"], config, threads=2)
    assert_type(reports, list[Report])
    assert [len(report) for report in reports] == [1, 0]
    with_gaps = veltrane.detect_many(["010-1234-5678", None])
    assert_type(with_gaps, list[Report | None])
    assert with_gaps[1] is None

    tokenize = PolicySet(Policy.tokenize())
    first = veltrane.mask("연락처 010-1234-5678", tokenize)
    assert first.restore is not None
    second = veltrane.mask("다시 010-1234-5678, 새 번호 010-9876-5432", tokenize, restore=first.restore)
    assert second.text == "다시 [[PII:0]], 새 번호 [[PII:1]]"
    outputs = veltrane.mask_many(["010-1234-5678"], tokenize, config, restore=None, threads=None)
    assert_type(outputs, list[MaskOutput])
    column = veltrane.mask_many(ArrowColumn(["010-1234-5678", None]), tokenize)
    assert_type(column, MaskedTexts)
    assert len(column) == 2 and column.restore is not None
    assert_type(column.__arrow_c_array__(), tuple[object, object])


def main() -> None:
    use_module_attributes()
    use_spans()
    config = use_settings()
    use_detection(config)
    use_masking(config)
    use_batches(config)
    assert issubclass(CorePanic, BaseException) and not issubclass(CorePanic, Exception)
    print("typed usage ok")


if __name__ == "__main__":
    main()
