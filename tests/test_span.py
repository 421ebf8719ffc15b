"""The span classes: Span, NormalizationCost, Segment, SourceSpan, SpanMap
and SpanMapBuilder, with their checks, messages, reprs and JSON."""

import gc
import inspect

import pytest

import veltrane
from veltrane import Span, SpanMap, SpanMapBuilder, SpanMapError

HANGUL_TEXT = "가나7"  # two 3-byte syllables and one ASCII digit: 7 bytes
FULLWIDTH_ONE = "１"  # U+FF11, 3 bytes
ZERO_COST = '{"absorbed_whitespace":0,"absorbed_separators":0,"expanded_syllables":0,"replaced_chars":0}'
CONSUMED = "this builder was already consumed by finish()"


def build(*operations, hint=None):
    """Runs builder operations given as tuples (method name, *args)."""
    builder = SpanMapBuilder(hint)
    for name, *args in operations:
        getattr(builder, name)(*args)
    return builder.finish()


def segment_summary(segment):
    """(kind, src bytes, src chars, dst bytes, dst chars, rules, cost fields)."""
    cost = segment.cost
    return (
        segment.kind,
        (segment.src.byte_start, segment.src.byte_end),
        (segment.src.char_start, segment.src.char_end),
        (segment.dst.byte_start, segment.dst.byte_end),
        (segment.dst.char_start, segment.dst.char_end),
        segment.rules,
        (cost.absorbed_whitespace, cost.absorbed_separators, cost.expanded_syllables, cost.replaced_chars),
    )


def notes(excinfo):
    return getattr(excinfo.value, "__notes__", [])


# ---------------------------------------------------------------- Span


def test_span_properties_and_repr():
    span = Span(0, 3, 0, 1)
    assert (span.byte_start, span.byte_end, span.char_start, span.char_end) == (0, 3, 0, 1)
    assert (span.byte_len, span.char_len) == (3, 1)
    assert span.is_empty() is False
    assert repr(span) == "Span(byte=0..3, char=0..1)"


def test_reversed_span_is_stored_unchanged():
    span = Span(5, 3, 0, 0)
    assert span.is_empty() is True
    assert span.byte_len == 0
    assert repr(span) == "Span(byte=5..3, char=0..0)"
    # Lengths saturate on each pair independently; emptiness looks at bytes only.
    span = Span(0, 4, 9, 2)
    assert (span.byte_len, span.char_len, span.is_empty()) == (4, 0, False)


def test_span_keyword_arguments_and_widest_offsets():
    top = 2**32 - 1
    span = Span(char_end=top, char_start=0, byte_end=top, byte_start=top)
    assert (span.byte_start, span.byte_end, span.char_end) == (top, top, top)
    assert span.is_empty()


def test_span_equality():
    assert Span(0, 3, 0, 1) == Span(0, 3, 0, 1)
    assert not (Span(0, 3, 0, 1) != Span(0, 3, 0, 1))
    assert Span(0, 3, 0, 1) != Span(0, 3, 0, 2)
    assert not (Span(0, 3, 0, 1) == Span(0, 3, 0, 2))
    assert (Span(0, 3, 0, 1) == None) is False  # noqa: E711
    assert (Span(0, 3, 0, 1) != None) is True  # noqa: E711
    assert Span(0, 0, 0, 0) != (0, 0, 0, 0)
    assert Span(1, 2, 1, 2) in [Span(0, 1, 0, 1), Span(1, 2, 1, 2)]


@pytest.mark.parametrize("compare", [
    lambda a, b: a < b,
    lambda a, b: a <= b,
    lambda a, b: a > b,
    lambda a, b: a >= b,
])
def test_span_has_no_ordering(compare):
    with pytest.raises(TypeError):
        compare(Span(0, 1, 0, 1), Span(0, 2, 0, 2))


def test_span_is_unhashable():
    with pytest.raises(TypeError):
        hash(Span(0, 3, 0, 1))
    with pytest.raises(TypeError):
        {Span(0, 3, 0, 1)}


@pytest.mark.parametrize("args, error, param", [
    ((-1, 0, 0, 0), OverflowError, "byte_start"),
    ((0, 2**32, 0, 0), OverflowError, "byte_end"),
    ((0, 0, 2**70, 0), OverflowError, "char_start"),
    ((0, 0, 0, -(2**70)), OverflowError, "char_end"),
    (("0", 0, 0, 0), TypeError, "byte_start"),
    ((0, 1.0, 0, 0), TypeError, "byte_end"),
    ((0, 0, None, 0), TypeError, "char_start"),
])
def test_span_constructor_rejects_bad_offsets(args, error, param):
    with pytest.raises(error) as caught:
        Span(*args)
    assert f"while processing '{param}'" in notes(caught)


def test_span_out_of_range_message():
    with pytest.raises(OverflowError, match="out of range integral type conversion attempted"):
        Span(0, 2**32, 0, 0)


@pytest.mark.parametrize("args, kwargs, word", [
    ((0, 1, 0), {}, "char_end"),
    ((0, 1, 0, 1, 2), {}, "5 given"),
    ((0, 1, 0, 1), {"width": 2}, "width"),
    ((0, 1, 0, 1), {"byte_start": 0}, "byte_start"),
])
def test_span_argument_errors_name_the_parameter(args, kwargs, word):
    with pytest.raises(TypeError, match=word):
        Span(*args, **kwargs)


@pytest.mark.parametrize("text, start, end, expected", [
    (HANGUL_TEXT, 1, 3, Span(3, 7, 1, 3)),
    (HANGUL_TEXT, 0, 3, Span(0, 7, 0, 3)),
    (HANGUL_TEXT, 3, 3, Span(7, 7, 3, 3)),
    (HANGUL_TEXT, 1, 1, Span(3, 3, 1, 1)),
    ("", 0, 0, Span(0, 0, 0, 0)),
    ("a😀b", 1, 2, Span(1, 5, 1, 2)),
])
def test_from_char_range(text, start, end, expected):
    span = Span.from_char_range(text, start, end)
    assert span == expected
    assert span.slice(text) == text[start:end]


def test_from_char_range_keywords():
    assert Span.from_char_range(char_end=2, text="ab", char_start=1) == Span(1, 2, 1, 2)


@pytest.mark.parametrize("call", [
    lambda text, start, end: Span.from_char_range(text, start, end),
    lambda text, start, end: SpanMap.identity(HANGUL_TEXT).to_source_from_chars(text, start, end),
], ids=["from_char_range", "to_source_from_chars"])
@pytest.mark.parametrize("start, end, error, message", [
    (0, 4, ValueError, "char_end 4 is out of range; text has 3 characters"),
    (4, 4, ValueError, "char_end 4 is out of range; text has 3 characters"),
    (2, 1, ValueError, "char_start 2 must not exceed char_end 1"),
    (5, 1, ValueError, "char_start 5 must not exceed char_end 1"),
    (-1, 1, OverflowError, None),
    (0, 2**32, OverflowError, "out of range integral type conversion attempted"),
])
def test_char_range_checks(call, start, end, error, message):
    with pytest.raises(error) as caught:
        call(HANGUL_TEXT, start, end)
    if message is not None:
        assert str(caught.value) == message


@pytest.mark.parametrize("call, param", [
    (lambda: Span.from_char_range(b"ab", 0, 1), "text"),
    (lambda: Span.from_char_range("ab", "0", 1), "char_start"),
    (lambda: Span.from_char_range("ab", 0, 1.5), "char_end"),
    (lambda: Span.from_char_range("\ud800", 0, 1), "text"),
    (lambda: SpanMap.identity("ab").to_source_from_chars(None, 0, 1), "text"),
])
def test_char_range_bad_types_name_the_parameter(call, param):
    with pytest.raises((TypeError, UnicodeEncodeError)) as caught:
        call()
    assert f"while processing '{param}'" in notes(caught)


@pytest.mark.parametrize("span, text, expected", [
    (Span(0, 3, 0, 1), HANGUL_TEXT, "가"),
    (Span(3, 7, 0, 0), HANGUL_TEXT, "나7"),  # character offsets are not consulted
    (Span(7, 7, 0, 0), HANGUL_TEXT, ""),
    (Span(0, 0, 0, 0), "", ""),
    (Span(0, 0, 5, 9), "abc", ""),
])
def test_slice(span, text, expected):
    assert span.slice(text) == expected
    assert span.slice(text=text) == expected


@pytest.mark.parametrize("span, text, message", [
    (Span(1, 3, 0, 1), HANGUL_TEXT, "span 1..3 does not fall on UTF-8 character boundaries"),
    (Span(0, 2, 0, 1), HANGUL_TEXT, "span 0..2 does not fall on UTF-8 character boundaries"),
    (Span(0, 4, 0, 0), "abc", "span 0..4 is out of range for text of 3 bytes"),
    (Span(1, 1, 0, 0), "", "span 1..1 is out of range for text of 0 bytes"),
    (Span(3, 2, 0, 0), "abc", "span 3..2 is out of range for text of 3 bytes"),
    (Span(2**32 - 1, 2**32 - 1, 0, 0), "a", "span 4294967295..4294967295 is out of range for text of 1 bytes"),
])
def test_slice_checks(span, text, message):
    with pytest.raises(ValueError) as caught:
        span.slice(text)
    assert str(caught.value) == message


def test_slice_rejects_non_str():
    with pytest.raises(TypeError) as caught:
        Span(0, 1, 0, 1).slice(b"a")
    assert "while processing 'text'" in notes(caught)


# ---------------------------------------------------------------- non-constructible classes


@pytest.mark.parametrize("name", ["NormalizationCost", "Segment", "SourceSpan", "SpanMap"])
def test_value_classes_cannot_be_created(name):
    with pytest.raises(TypeError) as caught:
        getattr(veltrane, name)()
    assert str(caught.value) == f"cannot create 'veltrane.{name}' instances"


@pytest.mark.parametrize("make", [
    lambda: Span(0, 1, 0, 1),
    lambda: SpanMap.identity("a"),
    lambda: SpanMapBuilder(),
    lambda: SpanMap.identity("a").segments[0],
])
def test_instances_are_read_only(make):
    instance = make()
    with pytest.raises(AttributeError):
        instance.byte_start = 3
    with pytest.raises(AttributeError):
        instance.anything = 1


def test_properties_have_no_setters():
    span = Span(0, 1, 0, 1)
    with pytest.raises(AttributeError):
        span.byte_start = 5
    segment = SpanMap.identity("a").segments[0]
    with pytest.raises(AttributeError):
        segment.kind = "delete"
    with pytest.raises(AttributeError):
        SpanMap.identity("a").to_source(span).snapped = True


# ---------------------------------------------------------------- builder and segments


def test_consecutive_keeps_fold_into_one_identity_segment():
    out, span_map = build(("keep", "ab"), ("keep", "c"))
    assert out == "abc"
    [segment] = span_map.segments
    assert segment_summary(segment) == ("identity", (0, 3), (0, 3), (0, 3), (0, 3), [], (0, 0, 0, 0))
    assert segment.cost.is_zero() is True
    assert repr(segment) == 'Segment(kind="identity", src=0..3, dst=0..3)'


def test_replace_between_keeps():
    out, span_map = build(("keep", "a"), ("replace", FULLWIDTH_ONE, "1", "fold.fullwidth"), ("keep", "b"))
    assert out == "a1b"
    assert [segment_summary(s) for s in span_map.segments] == [
        ("identity", (0, 1), (0, 1), (0, 1), (0, 1), [], (0, 0, 0, 0)),
        ("replace", (1, 4), (1, 2), (1, 2), (1, 2), ["fold.fullwidth"], (0, 0, 0, 1)),
        ("identity", (4, 5), (2, 3), (2, 3), (2, 3), [], (0, 0, 0, 0)),
    ]
    assert repr(span_map.segments[1]) == 'Segment(kind="replace", src=1..4, dst=1..2)'
    assert repr(span_map) == "SpanMap(segments=3, src_bytes=5, dst_bytes=3)"
    assert span_map.src_end == (5, 3)
    assert span_map.dst_end == (3, 3)
    assert len(span_map) == 3
    assert span_map.is_identity() is False
    assert span_map.validate() is None


@pytest.mark.parametrize("operation, kind, cost", [
    (("replace", "ab", "", "fold.x"), "delete", (0, 0, 0, 2)),
    (("numeral", "ab", "", "hangul.x"), "delete", (0, 0, 2, 0)),
    (("absorb", "   ", "space", "other"), "delete", (0, 0, 0, 0)),
    (("absorb", "   ", "space", "separator"), "delete", (0, 3, 0, 0)),
    (("absorb", "   ", "space", "whitespace"), "delete", (3, 0, 0, 0)),
    (("absorb", "-", "separator.hyphen"), "delete", (0, 1, 0, 0)),  # class_ defaults to separator
    (("absorb", " " * 70000, "space", "whitespace"), "delete", (65535, 0, 0, 0)),
    (("numeral", "팔팔공일공일", "880101", "hangul.digit_reading"), "replace", (0, 0, 6, 0)),
    (("numeral", "십", "10", "hangul.tens"), "expand", (0, 0, 1, 0)),
    (("replace", "ab", "xyz", "fold.x"), "expand", (0, 0, 0, 2)),
    (("replace", "ab", "a", "fold.x"), "replace", (0, 0, 0, 2)),
])
def test_rewrite_kinds_and_costs(operation, kind, cost):
    out, span_map = build(operation)
    [segment] = span_map.segments
    summary = segment_summary(segment)
    assert (summary[0], summary[6]) == (kind, cost)
    assert summary[5] == [operation[2] if operation[0] == "absorb" else operation[3]]
    assert span_map.validate() is None


def test_absorb_class_by_keyword():
    builder = SpanMapBuilder()
    builder.absorb(rule="separator.dot", src_text=".", class_="whitespace")
    _, span_map = builder.finish()
    assert span_map.segments[0].cost.absorbed_whitespace == 1


@pytest.mark.parametrize("operation", [
    ("absorb", "", "separator.hyphen"),
    ("replace", "", "x", "fold.x"),
    ("numeral", "", "12", "hangul.x"),
    ("keep", ""),
])
def test_empty_source_pieces_record_nothing(operation):
    out, span_map = build(("keep", "a"), operation, ("keep", "b"))
    assert out == "ab"
    assert len(span_map) == 1


def test_finish_of_fresh_and_keep_only_builders():
    assert SpanMapBuilder("abc").finish()[0] == ""
    out, span_map = SpanMapBuilder("abc").finish()
    assert (out, len(span_map), span_map.src_end, span_map.dst_end) == ("", 0, (0, 0), (0, 0))
    out, span_map = build(("keep", "가나"))
    assert out == "가나"
    assert span_map.to_json() == SpanMap.identity("가나").to_json()


def test_finish_returns_a_str_and_span_map_tuple():
    result = SpanMapBuilder().finish()
    assert type(result) is tuple and len(result) == 2
    assert type(result[0]) is str and type(result[1]) is SpanMap


def test_builder_states():
    builder = SpanMapBuilder()
    assert repr(builder) == "SpanMapBuilder(active)"
    builder.keep("a")
    assert builder.finish()[0] == "a"
    assert repr(builder) == "SpanMapBuilder(consumed)"
    for call in [
        lambda: builder.keep("b"),
        lambda: builder.finish(),
        lambda: builder.replace("a", "b", "fold.x"),
        lambda: builder.numeral("일", "1", "hangul.x"),
        lambda: builder.absorb("-", "separator.hyphen"),
        lambda: builder.absorb("-", "separator.hyphen", "other"),
    ]:
        with pytest.raises(RuntimeError) as caught:
            call()
        assert str(caught.value) == CONSUMED
    assert repr(builder) == "SpanMapBuilder(consumed)"


def test_argument_errors_come_before_the_consumed_state():
    builder = SpanMapBuilder()
    builder.finish()
    with pytest.raises(ValueError) as caught:
        builder.absorb("-", "separator.hyphen", "Separator")
    assert str(caught.value) == (
        "unknown absorbed class \"Separator\"; expected 'whitespace', 'separator', or 'other'"
    )
    with pytest.raises(TypeError) as caught:
        builder.keep(1)
    assert "while processing 'text'" in notes(caught)
    with pytest.raises(TypeError) as caught:
        builder.replace("a", "b", None)
    assert "while processing 'rule'" in notes(caught)


@pytest.mark.parametrize("class_, shown", [
    ("Separator", '"Separator"'),
    ("separator ", '"separator "'),
    ("", '""'),
    ('sep"ar\\at\tor\n', '"sep\\"ar\\\\at\\tor\\n"'),
    ("구분자", '"구분자"'),
])
def test_unknown_absorbed_class(class_, shown):
    builder = SpanMapBuilder()
    with pytest.raises(ValueError) as caught:
        builder.absorb("-", "separator.hyphen", class_)
    assert str(caught.value) == (
        f"unknown absorbed class {shown}; expected 'whitespace', 'separator', or 'other'"
    )
    # A rejected call records nothing.
    assert len(builder.finish()[1]) == 0


@pytest.mark.parametrize("call, param", [
    (lambda b: b.keep(None), "text"),
    (lambda b: b.keep(b"a"), "text"),
    (lambda b: b.replace(1, "b", "r"), "src_text"),
    (lambda b: b.replace("a", ["b"], "r"), "dst_text"),
    (lambda b: b.numeral("일", "1", 3), "rule"),
    (lambda b: b.absorb(None, "r"), "src_text"),
    (lambda b: b.absorb("-", b"r"), "rule"),
    (lambda b: b.absorb("-", "r", 0), "class_"),
    (lambda b: b.keep("\udc80"), "text"),
])
def test_builder_argument_types(call, param):
    builder = SpanMapBuilder()
    with pytest.raises((TypeError, UnicodeEncodeError)) as caught:
        call(builder)
    assert f"while processing '{param}'" in notes(caught)
    assert repr(builder) == "SpanMapBuilder(active)"


@pytest.mark.parametrize("call, word", [
    (lambda b: b.keep(), "text"),
    (lambda b: b.absorb("-"), "rule"),
    (lambda b: b.replace("a", "b"), "rule"),
    (lambda b: b.keep("a", text="b"), "text"),
    (lambda b: b.absorb("-", "r", klass="other"), "klass"),
    (lambda b: b.finish(1), "finish"),
])
def test_builder_arity_errors(call, word):
    with pytest.raises(TypeError, match=word):
        call(SpanMapBuilder())


@pytest.mark.parametrize("hint", [None, "", "abc", "가" * 100])
def test_builder_text_is_only_a_size_hint(hint):
    out, span_map = SpanMapBuilder(hint).finish()
    assert (out, len(span_map)) == ("", 0)
    out, span_map = SpanMapBuilder(text=hint).finish()
    assert (out, len(span_map)) == ("", 0)


@pytest.mark.parametrize("hint", [1, b"abc", ["a"]])
def test_builder_hint_must_be_str_or_none(hint):
    with pytest.raises(TypeError) as caught:
        SpanMapBuilder(hint)
    assert "while processing 'text'" in notes(caught)


def test_rule_names_outlive_the_python_strings():
    builder = SpanMapBuilder()
    for i in range(3):
        rule = "".join(["fold", ".", "dynamic", str(i % 2)])
        builder.replace("x", "y", rule)
        del rule
    gc.collect()
    filler = ["".join(["z", str(i)]) * 20 for i in range(1000)]  # reuse freed memory
    _, span_map = builder.finish()
    del filler
    assert [s.rules for s in span_map.segments] == [["fold.dynamic0"], ["fold.dynamic1"], ["fold.dynamic0"]]
    assert span_map.to_source(Span(0, 3, 0, 3)).rules == ["fold.dynamic0", "fold.dynamic1"]


def test_same_rule_text_twice_gives_equal_rules():
    first = SpanMapBuilder()
    first.replace("a", "b", "fold.same")
    second = SpanMapBuilder()
    second.replace("a", "b", "".join(["fold.", "same"]))
    assert first.finish()[1].segments[0].rules == second.finish()[1].segments[0].rules == ["fold.same"]


def test_rules_keep_non_ascii_text():
    _, span_map = build(("replace", "a", "b", "규칙.한글"), ("absorb", "-", 'sep"x'))
    assert [s.rules for s in span_map.segments] == [["규칙.한글"], ['sep"x']]
    assert '"rules":["규칙.한글"]' in span_map.to_json()
    assert '"rules":["sep\\"x"]' in span_map.to_json()


def test_returned_lists_are_fresh_copies():
    _, span_map = build(("keep", "a"), ("replace", "b", "c", "fold.x"))
    segments = span_map.segments
    segments.clear()
    assert len(span_map.segments) == 2
    rules = span_map.segments[1].rules
    rules.append("other")
    assert span_map.segments[1].rules == ["fold.x"]
    assert span_map.segments[0] is not span_map.segments[0]
    source = span_map.to_source(Span(0, 2, 0, 2))
    source.rules.append("other")
    assert source.rules == ["fold.x"]


# ---------------------------------------------------------------- SpanMap


def test_identity_of_empty_text():
    span_map = SpanMap.identity("")
    assert len(span_map) == 0
    assert span_map.src_end == (0, 0) and span_map.dst_end == (0, 0)
    assert span_map.is_identity() is True
    assert span_map.segments == []
    assert repr(span_map) == "SpanMap(segments=0, src_bytes=0, dst_bytes=0)"
    assert span_map.to_json() == '{"segments":[]}'
    assert span_map.validate() is None


def test_identity_map_json():
    span_map = SpanMap.identity("가a")
    assert span_map.is_identity() is True
    assert span_map.src_end == (4, 2) and span_map.dst_end == (4, 2)
    assert span_map.to_json() == (
        '{"segments":[{"src":{"byte":{"start":0,"end":4},"char":{"start":0,"end":2}},'
        '"dst":{"byte":{"start":0,"end":4},"char":{"start":0,"end":2}},'
        '"kind":"identity","rules":[],"cost":' + ZERO_COST + "}]}"
    )


def test_identity_keyword_and_type():
    assert len(SpanMap.identity(text="a")) == 1
    with pytest.raises(TypeError) as caught:
        SpanMap.identity(1)
    assert "while processing 'text'" in notes(caught)


def test_delete_segment_json():
    _, span_map = build(("keep", "1"), ("absorb", "-", "separator.hyphen"), ("keep", "2"))
    assert span_map.to_json() == (
        '{"segments":['
        '{"src":{"byte":{"start":0,"end":1},"char":{"start":0,"end":1}},'
        '"dst":{"byte":{"start":0,"end":1},"char":{"start":0,"end":1}},'
        '"kind":"identity","rules":[],"cost":' + ZERO_COST + "},"
        '{"src":{"byte":{"start":1,"end":2},"char":{"start":1,"end":2}},'
        '"dst":{"byte":{"start":1,"end":1},"char":{"start":1,"end":1}},'
        '"kind":"delete","rules":["separator.hyphen"],'
        '"cost":{"absorbed_whitespace":0,"absorbed_separators":1,"expanded_syllables":0,"replaced_chars":0}},'
        '{"src":{"byte":{"start":2,"end":3},"char":{"start":2,"end":3}},'
        '"dst":{"byte":{"start":1,"end":2},"char":{"start":1,"end":2}},'
        '"kind":"identity","rules":[],"cost":' + ZERO_COST + "}]}"
    )


@pytest.fixture
def folded():
    """'a１b-c' with the full-width one folded and the hyphen absorbed:
    output 'a1bc'."""
    out, span_map = build(
        ("keep", "a"),
        ("replace", FULLWIDTH_ONE, "1", "fold.fullwidth"),
        ("keep", "b"),
        ("absorb", "-", "separator.hyphen"),
        ("keep", "c"),
    )
    assert out == "a1bc"
    return span_map


@pytest.mark.parametrize("dst, expected_repr", [
    # Inside identity stretches: exact, linear.
    (Span(0, 1, 0, 1), 'SourceSpan(byte=0..1, char=0..1, snapped=false, rules=[])'),
    (Span(3, 4, 3, 4), 'SourceSpan(byte=6..7, char=4..5, snapped=false, rules=[])'),
    # Touching the replacement: its rule and cost.
    (Span(0, 2, 0, 2), 'SourceSpan(byte=0..4, char=0..2, snapped=false, rules=["fold.fullwidth"])'),
    # A deletion strictly inside the range counts.
    (Span(2, 4, 2, 4), 'SourceSpan(byte=4..7, char=2..5, snapped=false, rules=["separator.hyphen"])'),
    (Span(0, 4, 0, 4), 'SourceSpan(byte=0..7, char=0..5, snapped=false, rules=["fold.fullwidth", "separator.hyphen"])'),
    # A deletion at an edge does not.
    (Span(2, 3, 2, 3), 'SourceSpan(byte=4..5, char=2..3, snapped=false, rules=[])'),
    # Points.
    (Span(1, 1, 1, 1), 'SourceSpan(byte=1..1, char=1..1, snapped=false, rules=[])'),
    (Span(4, 4, 4, 4), 'SourceSpan(byte=7..7, char=5..5, snapped=false, rules=[])'),
    (Span(9, 9, 9, 9), 'SourceSpan(byte=7..7, char=5..5, snapped=false, rules=[])'),
    # A reversed range maps its start as a point.
    (Span(3, 1, 3, 1), 'SourceSpan(byte=6..6, char=4..4, snapped=false, rules=[])'),
])
def test_to_source(folded, dst, expected_repr):
    assert repr(folded.to_source(dst)) == expected_repr
    assert repr(folded.to_source(dst=dst)) == expected_repr


def test_to_source_snaps_out_of_a_rewrite():
    _, span_map = build(("keep", "a"), ("numeral", "팔팔", "88", "hangul.digit_reading"), ("keep", "b"))
    source = span_map.to_source(Span(1, 2, 1, 2))  # the first of the two digits
    assert repr(source) == 'SourceSpan(byte=1..7, char=1..3, snapped=true, rules=["hangul.digit_reading"])'
    assert source.snapped is True
    assert source.span == Span(1, 7, 1, 3)
    assert (source.byte_start, source.byte_end, source.char_start, source.char_end) == (1, 7, 1, 3)
    assert source.cost.expanded_syllables == 2
    assert repr(source.cost) == (
        "NormalizationCost(absorbed_whitespace=0, absorbed_separators=0, expanded_syllables=2, replaced_chars=0)"
    )
    assert source.to_json() == (
        '{"span":{"byte":{"start":1,"end":7},"char":{"start":1,"end":3}},"snapped":true,'
        '"rules":["hangul.digit_reading"],'
        '"cost":{"absorbed_whitespace":0,"absorbed_separators":0,"expanded_syllables":2,"replaced_chars":0}}'
    )


def test_to_source_sums_costs_over_touched_segments():
    _, span_map = build(
        ("replace", "Ｏ", "0", "lookalike.o"),
        ("absorb", " ", "separator.space", "whitespace"),
        ("replace", "Ｏ", "0", "lookalike.o"),
    )
    source = span_map.to_source(Span(0, 2, 0, 2))
    assert source.rules == ["lookalike.o", "separator.space"]
    cost = source.cost
    assert (cost.absorbed_whitespace, cost.replaced_chars, cost.is_zero()) == (1, 2, False)


def test_to_source_of_empty_map():
    source = SpanMap.identity("").to_source(Span(3, 5, 3, 5))
    assert repr(source) == "SourceSpan(byte=0..0, char=0..0, snapped=false, rules=[])"
    assert source.cost.is_zero()
    assert source.to_json() == (
        '{"span":{"byte":{"start":0,"end":0},"char":{"start":0,"end":0}},"snapped":false,"rules":[],"cost":'
        + ZERO_COST + "}"
    )


def test_to_source_from_chars_is_the_shorthand(folded):
    for start, end in [(0, 1), (0, 2), (1, 4), (2, 3), (4, 4)]:
        by_chars = folded.to_source_from_chars("a1bc", start, end)
        by_span = folded.to_source(Span.from_char_range("a1bc", start, end))
        assert by_chars.to_json() == by_span.to_json()
    keywords = folded.to_source_from_chars(normalized="a1bc", char_start=1, char_end=2)
    assert keywords.span == Span(1, 4, 1, 2)


@pytest.mark.parametrize("dst", [None, (0, 1, 0, 1), "0..1", SpanMap.identity("a")])
def test_to_source_needs_a_span(dst):
    with pytest.raises(TypeError) as caught:
        SpanMap.identity("a").to_source(dst)
    assert "while processing 'dst'" in notes(caught)
    assert "is not an instance of 'Span'" in str(caught.value)


# ---------------------------------------------------------------- composition


def test_compose_mismatch_message():
    with pytest.raises(SpanMapError) as caught:
        SpanMap.compose(SpanMap.identity("abc"), SpanMap.identity("abcd"))
    assert str(caught.value) == "span map coordinate mismatch: inner output (3, 3) != outer input (4, 4)"


def test_compose_mismatch_in_characters_only():
    # Same byte length, different character counts.
    with pytest.raises(SpanMapError) as caught:
        SpanMap.compose(SpanMap.identity("가"), SpanMap.identity("abc"))
    assert str(caught.value) == "span map coordinate mismatch: inner output (3, 1) != outer input (3, 3)"


def test_compose_of_empty_maps():
    empty = SpanMap.identity("")
    composed = SpanMap.compose(empty, empty)
    assert len(composed) == 0


def test_compose_deleting_inner_with_empty_outer():
    _, inner = build(("absorb", "  ", "space", "whitespace"), ("replace", "-", "", "fold.x"))
    composed = SpanMap.compose(inner, SpanMap.identity(""))
    assert [segment_summary(s) for s in composed.segments] == [
        ("delete", (0, 2), (0, 2), (0, 0), (0, 0), ["space"], (2, 0, 0, 0)),
        ("delete", (2, 3), (2, 3), (0, 0), (0, 0), ["fold.x"], (0, 0, 0, 1)),
    ]


def test_compose_keeps_fine_segments():
    out, inner = build(("replace", "１", "1", "fold.one"), ("replace", "２", "2", "fold.two"))
    composed = SpanMap.compose(inner, SpanMap.identity(out))
    assert [segment_summary(s) for s in composed.segments] == [
        ("replace", (0, 3), (0, 1), (0, 1), (0, 1), ["fold.one"], (0, 0, 0, 1)),
        ("replace", (3, 6), (1, 2), (1, 2), (1, 2), ["fold.two"], (0, 0, 0, 1)),
    ]


def test_compose_cuts_an_inner_identity_at_an_outer_rewrite():
    _, inner = build(("keep", "ab"))
    _, outer = build(("keep", "a"), ("replace", "b", "x", "fold.outer"))
    composed = SpanMap.compose(inner=inner, outer=outer)
    assert [segment_summary(s) for s in composed.segments] == [
        ("identity", (0, 1), (0, 1), (0, 1), (0, 1), [], (0, 0, 0, 0)),
        ("replace", (1, 2), (1, 2), (1, 2), (1, 2), ["fold.outer"], (0, 0, 0, 1)),
    ]


def test_compose_groups_an_uncuttable_inner_rewrite():
    out, inner = build(("numeral", "팔팔", "88", "hangul.digit_reading"))
    _, outer = build(("keep", "8"), ("absorb", "8", "dedupe", "other"))
    composed = SpanMap.compose(inner, outer)
    assert [segment_summary(s) for s in composed.segments] == [
        ("replace", (0, 6), (0, 2), (0, 1), (0, 1), ["dedupe", "hangul.digit_reading"], (0, 0, 2, 0)),
    ]
    assert composed.validate() is None


def test_compose_chains_maps_end_to_end():
    text = "ＡＢ-１２"
    first_out, first = build(
        ("replace", "Ａ", "A", "fold.fullwidth"),
        ("replace", "Ｂ", "B", "fold.fullwidth"),
        ("keep", "-"),
        ("replace", "１", "1", "fold.fullwidth"),
        ("replace", "２", "2", "fold.fullwidth"),
    )
    assert first_out == "AB-12"
    second_out, second = build(("keep", "AB"), ("absorb", "-", "separator.hyphen"), ("keep", "12"))
    composed = SpanMap.compose(first, second)
    assert second_out == "AB12"
    assert composed.src_end == (len(text.encode()), len(text))
    assert composed.dst_end == (4, 4)
    assert composed.validate() is None
    source = composed.to_source_from_chars(second_out, 1, 3)
    assert text[source.char_start:source.char_end] == "Ｂ-１"
    assert source.span.slice(text) == "Ｂ-１"
    assert source.rules == ["fold.fullwidth", "separator.hyphen"]
    assert (source.cost.replaced_chars, source.cost.absorbed_separators) == (2, 1)


@pytest.mark.parametrize("args, param", [
    ((None, SpanMap.identity("")), "inner"),
    ((SpanMap.identity(""), "map"), "outer"),
    ((Span(0, 0, 0, 0), SpanMap.identity("")), "inner"),
])
def test_compose_needs_span_maps(args, param):
    with pytest.raises(TypeError) as caught:
        SpanMap.compose(*args)
    assert f"while processing '{param}'" in notes(caught)
    assert "is not an instance of 'SpanMap'" in str(caught.value)


def test_compose_arity():
    with pytest.raises(TypeError, match="outer"):
        SpanMap.compose(SpanMap.identity(""))


# ---------------------------------------------------------------- introspection

SIGNATURES = [
    (Span, "(byte_start, byte_end, char_start, char_end)"),
    (Span.from_char_range, "(text, char_start, char_end)"),
    (Span.slice, "(self, /, text)"),
    (Span.is_empty, "(self, /)"),
    (veltrane.NormalizationCost.is_zero, "(self, /)"),
    (veltrane.SourceSpan.to_json, "(self, /)"),
    (SpanMap.identity, "(text)"),
    (SpanMap.compose, "(inner, outer)"),
    (SpanMap.to_source, "(self, /, dst)"),
    (SpanMap.to_source_from_chars, "(self, /, normalized, char_start, char_end)"),
    (SpanMap.is_identity, "(self, /)"),
    (SpanMap.validate, "(self, /)"),
    (SpanMap.to_json, "(self, /)"),
    (SpanMapBuilder, "(text=None)"),
    (SpanMapBuilder.keep, "(self, /, text)"),
    (SpanMapBuilder.replace, "(self, /, src_text, dst_text, rule)"),
    (SpanMapBuilder.numeral, "(self, /, src_text, dst_text, rule)"),
    (SpanMapBuilder.absorb, "(self, /, src_text, rule, class_='separator')"),
    (SpanMapBuilder.finish, "(self, /)"),
]


@pytest.mark.parametrize("member, signature", SIGNATURES, ids=[str(s) for _, s in SIGNATURES])
def test_text_signatures(member, signature):
    assert str(inspect.signature(member)) == signature


DOCSTRINGS = [
    (Span, "텍스트 한 구간. 바이트 오프셋과 문자 오프셋을 둘 다 담는다.\n\n"),
    (Span.from_char_range, "문자 구간만 알 때 텍스트를 훑어 바이트 구간까지 채운 스팬을 만든다.\n\n"
                           "Python 소비자가 문자 인덱스만 들고 있는 흔한 상황을 위한 편의 생성자다."),
    (Span.slice, "이 스팬이 가리키는 조각을 잘라 낸다. 범위를 벗어나면 예외를 낸다.\n\n"),
    (veltrane.NormalizationCost,
     "이 스팬이 원문에서 얼마나 멀어졌는지의 정량 지표. 탐지 층이 신뢰도를 깎는 데 쓴다."),
    (veltrane.Segment, "정규화 한 조각. 연속한 항등 구간은 하나로 접혀 있다."),
    (veltrane.Segment.src, "입력(원문) 쪽 구간."),
    (veltrane.Segment.dst, "출력(정규화문) 쪽 구간."),
    (veltrane.Segment.rules, "이 구간을 만든 규칙들. 이름 오름차순이고 항등 구간은 비어 있다."),
    (veltrane.SourceSpan.span, "원문 기준 스팬."),
    (veltrane.SourceSpan.snapped, "세그먼트 경계 바깥으로 넓혀졌는가."),
    (veltrane.SourceSpan.rules, "이 구간에 적용된 정규화 규칙 목록. 중복이 제거되고 이름 오름차순으로 정렬돼 있다."),
    (veltrane.SourceSpan.to_json, "판정 근거를 JSON 문자열로 낸다."),
    (SpanMap, "원문과 정규화문을 잇는 단조 구간 정렬 테이블."),
    (SpanMap.identity, "변환이 전혀 없는 항등 매핑."),
    (SpanMap.compose, "두 매핑을 하나로 합친다. `inner` 가 A→B, `outer` 가 B→C 면 결과는 A→C 다.\n\n"
                      "`inner` 의 출력 좌표계와 `outer` 의 입력 좌표계가 다르면 `SpanMapError` 를 낸다."),
    (SpanMap.to_source, "정규화문 구간을 원문 구간으로 되돌린다."),
    (SpanMap.to_source_from_chars, "문자 좌표만으로 되돌린다. 정규화문을 함께 넘겨 바이트 좌표를 채운다.\n\n"
                                   "`to_source(Span.from_char_range(normalized, start, end))` 의 축약이다."),
    (SpanMap.segments, "세그먼트 목록."),
    (SpanMap.is_identity, "변환이 하나도 없는가."),
    (SpanMap.src_end, "원문 끝 좌표 `(byte, char)`."),
    (SpanMap.dst_end, "정규화문 끝 좌표 `(byte, char)`."),
    (SpanMap.validate, "불변식 검사. 깨졌으면 `SpanMapError` 를 낸다."),
    (SpanMap.to_json, "테이블 전체를 JSON 문자열로 낸다."),
    (SpanMapBuilder, "정규화 패스가 출력 문자열과 구간 매핑을 한꺼번에 만드는 빌더.\n\n"
                     "원문 조각을 앞에서부터 빠짐없이 한 번씩 넘겨야 피복 불변식이 성립한다.\n\n"),
    (SpanMapBuilder.keep, "원문 조각을 그대로 통과시킨다. 연속 호출은 하나의 항등 세그먼트로 접힌다."),
    (SpanMapBuilder.replace, "문자 폴딩. 전각을 반각으로 바꾸거나 유사문자를 교정할 때 쓴다."),
    (SpanMapBuilder.numeral, "한글 수사 역변환. `팔팔공일공일` 을 `880101` 로 옮길 때 쓴다."),
    (SpanMapBuilder.absorb, "원문 조각을 흡수(삭제)한다.\n\n"),
    (SpanMapBuilder.finish, "정규화 결과 문자열과 매핑을 `(str, SpanMap)` 으로 낸다. 빌더는 여기서 소비된다."),
]


@pytest.mark.parametrize("member, doc", DOCSTRINGS, ids=[d[:12] for _, d in DOCSTRINGS])
def test_docstrings(member, doc):
    # Given texts are matched exactly; a trailing blank line marks a
    # docstring that continues with a further paragraph.
    if doc.endswith("\n\n"):
        assert member.__doc__.startswith(doc)
        assert len(member.__doc__) > len(doc)
    else:
        assert member.__doc__ == doc


def test_descriptive_docstrings_cover_their_content():
    assert "`identity`" in veltrane.Segment.kind.__doc__
    assert "`expand`" in veltrane.Segment.kind.__doc__
    assert "to_source" in veltrane.SourceSpan.__doc__
    assert veltrane.SourceSpan.__doc__.endswith("원문 스팬과 그 판정 근거.")
    assert "삽입" in SpanMapBuilder.__doc__
    assert "whitespace" in SpanMapBuilder.absorb.__doc__
    assert "가중치" in SpanMapBuilder.absorb.__doc__


@pytest.mark.parametrize("member", [
    Span.byte_start, Span.byte_len, veltrane.Segment.cost, veltrane.SourceSpan.cost,
    veltrane.NormalizationCost.replaced_chars,
])
def test_plain_properties_have_no_docstring(member):
    assert member.__doc__ is None


@pytest.mark.parametrize("name", ["Span", "NormalizationCost", "Segment", "SourceSpan", "SpanMap", "SpanMapBuilder"])
def test_classes_belong_to_the_module(name):
    cls = getattr(veltrane, name)
    assert cls.__module__ == "veltrane"
    assert cls.__qualname__ == name
