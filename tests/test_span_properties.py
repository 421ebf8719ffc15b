"""Properties of span maps made by SpanMapBuilder from random rewrites:
well-formedness, mapping back to the source, identity maps as neutral
elements of composition, and associativity of composition."""

from hypothesis import given, settings
from hypothesis import strategies as st

from veltrane import Span, SpanMap, SpanMapBuilder

# One-, two-, three- and four-byte characters, digits, separators, blanks,
# a combining mark and a line feed.
ALPHABET = ["a", "b", "1", "7", "-", " ", ".", "\n", "é", "\u0301", "가", "팔", "１", "Ｏ", "😀"]
RULES = ["fold.fullwidth", "separator.hyphen", "hangul.digit_reading", "lookalike.o"]
OPERATIONS = ["keep", "absorb", "replace", "numeral"]

texts = st.text(alphabet=ALPHABET, max_size=16)
small_texts = st.text(alphabet=ALPHABET, max_size=4)

# Local settings, so that other test modules keep their own profile.
span_settings = settings(deadline=None, max_examples=150)


def utf8_point(text, chars):
    """(byte, char) of the position after `chars` characters of `text`."""
    return (len(text[:chars].encode()), chars)


def end_of(text):
    return utf8_point(text, len(text))


def draw_rewrite(data, source):
    """Feeds `source` to a builder in random pieces with random operations.
    Returns (output, span map, operations)."""
    cuts = sorted(data.draw(st.lists(st.integers(0, len(source)), max_size=len(source) + 2)))
    bounds = [0, *cuts, len(source)]
    builder = SpanMapBuilder(source)
    expected = []
    operations = []
    for start, end in zip(bounds, bounds[1:]):
        piece = source[start:end]
        operation = data.draw(st.sampled_from(OPERATIONS))
        if operation == "keep":
            builder.keep(piece)
            expected.append(piece)
            operations.append(("keep", piece))
            continue
        rule = data.draw(st.sampled_from(RULES))
        if operation == "absorb":
            class_ = data.draw(st.sampled_from(["whitespace", "separator", "other"]))
            builder.absorb(piece, rule, class_)
            operations.append(("absorb", piece, rule, class_))
            continue
        output = data.draw(small_texts)
        getattr(builder, operation)(piece, output, rule)
        operations.append((operation, piece, output, rule))
        if piece:  # a rewrite of nothing records and appends nothing
            expected.append(output)
    out, span_map = builder.finish()
    assert out == "".join(expected), operations
    return out, span_map, operations


@span_settings
@given(st.data(), texts)
def test_builder_maps_are_well_formed(data, source):
    out, span_map, operations = draw_rewrite(data, source)
    assert span_map.validate() is None, operations
    assert span_map.src_end == end_of(source)
    assert span_map.dst_end == end_of(out)
    kept_only = all(op[0] == "keep" or not op[1] for op in operations)
    assert span_map.is_identity() is kept_only
    previous_kind = None
    for segment in span_map.segments:
        src_text = segment.src.slice(source)
        dst_text = segment.dst.slice(out)
        # Character offsets describe the same stretch as the byte offsets.
        assert utf8_point(source, segment.src.char_start)[0] == segment.src.byte_start
        assert utf8_point(out, segment.dst.char_end)[0] == segment.dst.byte_end
        if segment.kind == "identity":
            assert src_text == dst_text
            assert segment.rules == [] and segment.cost.is_zero()
            assert previous_kind != "identity"  # consecutive keeps fold
        else:
            assert len(segment.rules) == 1
            assert src_text
        previous_kind = segment.kind


@span_settings
@given(st.data(), texts)
def test_to_source_stays_inside_the_source(data, source):
    out, span_map, _ = draw_rewrite(data, source)
    start = data.draw(st.integers(0, len(out)))
    end = data.draw(st.integers(start, len(out)))
    result = span_map.to_source_from_chars(out, start, end)
    span = result.span
    assert 0 <= span.byte_start <= span.byte_end <= len(source.encode())
    assert utf8_point(source, span.char_start) == (span.byte_start, span.char_start)
    assert utf8_point(source, span.char_end) == (span.byte_end, span.char_end)
    covered = span.slice(source)
    # Every identity stretch the range overlaps maps linearly into the result.
    for segment in span_map.segments:
        if segment.kind != "identity":
            continue
        low = max(start, segment.dst.char_start)
        high = min(end, segment.dst.char_end)
        if low >= high:
            continue
        shift = segment.src.char_start - segment.dst.char_start
        assert span.char_start <= low + shift and high + shift <= span.char_end
        if segment.dst.char_start <= start and end <= segment.dst.char_end:
            # Wholly inside one identity stretch: exact.
            assert covered == out[start:end]
            assert not result.snapped and result.rules == [] and result.cost.is_zero()


@span_settings
@given(st.data(), texts)
def test_to_source_accepts_any_span(data, source):
    _, span_map, _ = draw_rewrite(data, source)
    offsets = st.integers(0, 2**32 - 1) | st.integers(0, len(source.encode()) + 2)
    dst = Span(*(data.draw(offsets) for _ in range(4)))
    result = span_map.to_source(dst)
    assert result.rules == sorted(set(result.rules))
    result.to_json()
    repr(result)


@span_settings
@given(texts, st.integers(0, 2**32 - 1) | st.integers(0, 40), st.integers(0, 2**32 - 1) | st.integers(0, 40))
def test_slice_and_char_ranges_raise_or_agree(text, a, b):
    encoded = text.encode()
    try:
        piece = Span(a, b, 0, 0).slice(text)
    except ValueError:
        assert a > b or b > len(encoded) or not _on_boundaries(encoded, a, b)
    else:
        assert piece.encode() == encoded[a:b]
    try:
        span = Span.from_char_range(text, a, b)
    except ValueError:
        assert a > b or b > len(text)
    else:
        assert span.slice(text) == text[a:b]
        assert (span.char_start, span.char_end) == (a, b)


def _on_boundaries(encoded, *offsets):
    return all(o == len(encoded) or (encoded[o] & 0xC0) != 0x80 for o in offsets)


@span_settings
@given(st.data(), texts)
def test_identity_maps_are_neutral_in_composition(data, source):
    out, span_map, _ = draw_rewrite(data, source)
    expected = span_map.to_json()
    assert SpanMap.compose(SpanMap.identity(source), span_map).to_json() == expected
    assert SpanMap.compose(span_map, SpanMap.identity(out)).to_json() == expected


@span_settings
@given(st.data(), texts)
def test_composition_is_associative(data, source):
    first_out, first, _ = draw_rewrite(data, source)
    second_out, second, _ = draw_rewrite(data, first_out)
    third_out, third, _ = draw_rewrite(data, second_out)
    left = SpanMap.compose(SpanMap.compose(first, second), third)
    right = SpanMap.compose(first, SpanMap.compose(second, third))
    assert left.to_json() == right.to_json()
    assert left.validate() is None
    assert left.src_end == end_of(source)
    assert left.dst_end == end_of(third_out)
    # Rules of composed segments are sorted and free of duplicates.
    for segment in left.segments:
        assert segment.rules == sorted(set(segment.rules))


@span_settings
@given(st.data(), texts)
def test_composition_keeps_unchanged_stretches_exact(data, source):
    first_out, first, _ = draw_rewrite(data, source)
    second_out, second, _ = draw_rewrite(data, first_out)
    composed = SpanMap.compose(first, second)
    for segment in composed.segments:
        # Both sides fall on character boundaries of their texts.
        src_text = segment.src.slice(source)
        dst_text = segment.dst.slice(second_out)
        if segment.kind == "identity":
            assert src_text == dst_text
