"""veltrane.normalize() and veltrane.Normalized.

Behaviour tables (text in -> normalized text, segments with rules and
costs), argument errors, the result class, and property tests over texts
that mix everything the five passes act on.
"""

import pytest
from hypothesis import given, settings, strategies as st

import veltrane
from veltrane import Config, normalize

SWITCHES = ["nfc", "fold", "hangul", "lookalike", "separator"]


def config_with(**changes):
    config = Config()
    for name, value in changes.items():
        setattr(config, name, value)
    return config


def all_off():
    return config_with(**{name: False for name in SWITCHES})


def notes(exc_info):
    return getattr(exc_info.value, "__notes__", [])


def segment_rows(result):
    """(kind, rules, src bytes, dst bytes, cost) for each segment of the map."""
    rows = []
    for segment in result.map.segments:
        cost = segment.cost
        rows.append(
            (
                segment.kind,
                segment.rules,
                (segment.src.byte_start, segment.src.byte_end),
                (segment.dst.byte_start, segment.dst.byte_end),
                (
                    cost.absorbed_whitespace,
                    cost.absorbed_separators,
                    cost.expanded_syllables,
                    cost.replaced_chars,
                ),
            )
        )
    return rows


def py_quote(text):
    """The quoting that Normalized's repr uses, written independently."""
    escapes = {'"': '\\"', "\\": "\\\\", "\t": "\\t", "\r": "\\r", "\n": "\\n", "\0": "\\0"}
    out = []
    for ch in text:
        if ch in escapes:
            out.append(escapes[ch])
        elif ch.isprintable():
            out.append(ch)
        else:
            out.append("\\u{%x}" % ord(ch))
    return '"' + "".join(out) + '"'


# ---------------------------------------------------------------- text tables


@pytest.mark.parametrize(
    "source, expected",
    [
        ("", ""),
        ("평범한 문장입니다. 숫자 없음.", "평범한 문장입니다. 숫자 없음."),
        # Hangul numerals, digit and unit readings
        ("팔팔공일공일", "880101"),
        ("하나둘셋넷다섯여섯", "123456"),
        ("이천이십사년", "2024년"),
        ("삼천오백만", "35000000"),
        ("일억", "100000000"),
        ("오월", "오월"),
        ("십", "십"),
        ("백만", "백만"),
        ("이삼십", "이삼십"),
        ("전화 공일공", "전화 공일공"),
        ("공일공-일이삼사-오육칠팔", "01012345678"),
        # Number words in groups are read group by group
        ("공일공 일이삼사 오육칠팔", "01012345678"),
        ("영일영.일이삼사.오육칠팔이에요", "01012345678이에요"),
        ("010 일이삼사 오육칠팔", "01012345678"),
        ("공공 사사", "공공 사사"),  # too few digits to be an identifier
        # Look-alike letters at the edges of digit groups, never two in a row
        ("O1O-l234-5678", "01012345678"),
        ("CO2 lO1", "CO2 lO1"),
        # The Hangul letter EU typed as a dash, invisible characters between groups
        ("010ㅡ1234ㅡ5678", "01012345678"),
        ("010\u200b1234\u200c5678\u2060", "01012345678\u2060"),
        ("\ufeff010\ufeff1234", "\ufeff0101234"),
        # Decimal digits of other scripts
        ("\U0001d7ce\U0001d7cf\U0001d7ce-\u0661\u0662", "01012"),
        # Sentence endings after a number are trimmed and never re-read as numbers
        ("팔팔공일공일이구요", "880101이구요"),
        ("팔팔공일공일이에요", "880101이에요"),
        ("팔팔공일공일이래요", "880101이래요"),
        ("팔팔공일공일이고", "880101이고"),
        ("생일은 팔팔공일공일이요", "생일은 880101이요"),
        # Folding, then separator absorption
        ("010－1234－5678", "01012345678"),
        ("０１０", "010"),
        ("12\u221234", "1234"),
        ("1\u00a02", "12"),
        ("1\u30002", "12"),
        ("a\u2014b", "a-b"),
        ("\uff5f\u200b", "\uff5f\u200b"),
        # Look-alike letters
        ("1O2", "102"),
        ("1OO1", "1OO1"),
        ("1O0", "100"),
        ("O12", "012"),
        ("12O", "120"),
        ("12-O-34", "12034"),
        ("*O*", "*0*"),
        ("XlX", "X1X"),
        ("ABOUT Oslo 1Ol", "ABOUT Oslo 1Ol"),
        ("\uff11\uff2f\uff12", "102"),
        # Separators
        ("880101-1234567", "8801011234567"),
        ("880101 - 1234567", "8801011234567"),
        ("(02)123.4567", "(021234567"),
        ("1234·5678", "12345678"),
        ("1234・5678", "12345678"),
        ("1,234,567", "1234567"),
        ("880101-1******", "8801011******"),
        ("A-1 / 1-A / 1 - A", "A-1 / 1-A / 1 - A"),
        ("1234\n5678", "1234\n5678"),
        ("123-", "123-"),
        ("12 (34)", "1234)"),
        # Conjoining jamo
        ("\u1100\u1161", "가"),
        ("\u1112\u1161\u11ab", "한"),
        ("가\u11a8", "각"),
        ("각\u11a8", "각\u11a8"),
        ("\u3131\u314f", "\u3131\u314f"),
        # Decomposed number words are composed first, then read
        ("\u1111\u1161\u11af" * 2 + "공일공일", "880101"),
    ],
)
def test_normalized_text(source, expected):
    result = normalize(source)
    assert result.text == expected
    result.map.validate()


@pytest.mark.parametrize(
    "source, switch, expected_off",
    [
        ("\u1100\u1161", "nfc", "\u1100\u1161"),
        ("０１０", "fold", "０１０"),
        ("\uff11\uff2f\uff12", "fold", "\uff11\uff2f\uff12"),
        ("팔팔공일공일", "hangul", "팔팔공일공일"),
        ("1O2", "lookalike", "1O2"),
        ("880101-1234567", "separator", "880101-1234567"),
        ("010－1234－5678", "separator", "010-1234-5678"),
        ("010－1234－5678", "fold", "010－1234－5678"),
    ],
)
def test_each_switch_turns_its_pass_off(source, switch, expected_off):
    assert normalize(source, config_with(**{switch: False})).text == expected_off


def test_numeral_limits_come_from_config():
    assert normalize("이천이십사").text == "이천이십사"
    assert normalize("이천이십사", config_with(numeral_min_digits_without_context=4)).text == "2024"
    assert normalize("오월", config_with(numeral_min_digits_with_context=1)).text == "5월"
    # Context three blanks away is beyond the fixed gap of two.
    assert normalize("공일공   년").text == "공일공   년"
    assert normalize("공일공  년").text == "010  년"


@pytest.mark.parametrize(
    "source",
    ["팔팔공일공일이요", "팔팔공일공일이에요", "팔팔공일공일이구요", "사이이고"],
)
def test_trimmed_endings_are_not_read_even_with_low_limits(source):
    # The dropped 이 / 이구 sit right after the context character 일 (or a
    # digit); reading them again would glue them onto the number.
    config = config_with(numeral_min_digits_with_context=1)
    result = normalize(source, config)
    ending_start = len(source) - (3 if source.endswith("이구요") else 2)
    assert result.text.endswith(source[ending_start:])


# ---------------------------------------------------------------- segment tables

I, R, D, E = "identity", "replace", "delete", "expand"


@pytest.mark.parametrize(
    "source, rows",
    [
        (
            "팔팔공일공일",
            [(R, ["hangul.digit_reading"], (0, 18), (0, 6), (0, 0, 6, 0))],
        ),
        (
            "팔팔공일공일이구요",
            [
                (R, ["hangul.digit_reading"], (0, 18), (0, 6), (0, 0, 6, 0)),
                (I, [], (18, 27), (6, 15), (0, 0, 0, 0)),
            ],
        ),
        (
            "010－1234－5678",
            [
                (I, [], (0, 3), (0, 3), (0, 0, 0, 0)),
                (D, ["fold.fullwidth", "separator.hyphen"], (3, 6), (3, 3), (0, 1, 0, 1)),
                (I, [], (6, 10), (3, 7), (0, 0, 0, 0)),
                (D, ["fold.fullwidth", "separator.hyphen"], (10, 13), (7, 7), (0, 1, 0, 1)),
                (I, [], (13, 17), (7, 11), (0, 0, 0, 0)),
            ],
        ),
        (
            "880101 - 1234567",
            [
                (I, [], (0, 6), (0, 6), (0, 0, 0, 0)),
                (D, ["separator.whitespace"], (6, 7), (6, 6), (1, 0, 0, 0)),
                (D, ["separator.hyphen"], (7, 8), (6, 6), (0, 1, 0, 0)),
                (D, ["separator.whitespace"], (8, 9), (6, 6), (1, 0, 0, 0)),
                (I, [], (9, 16), (6, 13), (0, 0, 0, 0)),
            ],
        ),
        (
            "010--1234",
            [
                (I, [], (0, 3), (0, 3), (0, 0, 0, 0)),
                (D, ["separator.hyphen"], (3, 5), (3, 3), (0, 2, 0, 0)),
                (I, [], (5, 9), (3, 7), (0, 0, 0, 0)),
            ],
        ),
        (
            "1\u00a02",
            [
                (I, [], (0, 1), (0, 1), (0, 0, 0, 0)),
                (D, ["fold.space", "separator.whitespace"], (1, 3), (1, 1), (1, 0, 0, 1)),
                (I, [], (3, 4), (1, 2), (0, 0, 0, 0)),
            ],
        ),
        (
            "０１",
            [
                (R, ["fold.fullwidth"], (0, 3), (0, 1), (0, 0, 0, 1)),
                (R, ["fold.fullwidth"], (3, 6), (1, 2), (0, 0, 0, 1)),
            ],
        ),
        (
            "1O2",
            [
                (I, [], (0, 1), (0, 1), (0, 0, 0, 0)),
                (R, ["lookalike.digit"], (1, 2), (1, 2), (0, 0, 0, 1)),
                (I, [], (2, 3), (2, 3), (0, 0, 0, 0)),
            ],
        ),
        ("일억", [(E, ["hangul.unit_reading"], (0, 6), (0, 9), (0, 0, 2, 0))]),
        (
            "이천이십사년",
            [
                (R, ["hangul.unit_reading"], (0, 15), (0, 4), (0, 0, 5, 0)),
                (I, [], (15, 18), (4, 7), (0, 0, 0, 0)),
            ],
        ),
        (
            "\u1112\u1161\u11ab\u1100\u1161",
            [
                (R, ["nfc.hangul_jamo"], (0, 9), (0, 3), (0, 0, 0, 3)),
                (R, ["nfc.hangul_jamo"], (9, 15), (3, 6), (0, 0, 0, 2)),
            ],
        ),
        ("", []),
        ("nothing to do", [(I, [], (0, 13), (0, 13), (0, 0, 0, 0))]),
    ],
)
def test_segments(source, rows):
    assert segment_rows(normalize(source)) == rows


def test_whole_numeral_maps_back_to_whole_source():
    result = normalize("팔팔공일공일")
    back = result.map.to_source_from_chars(result.text, 0, 6)
    assert (back.byte_start, back.byte_end, back.char_start, back.char_end) == (0, 18, 0, 6)
    assert back.rules == ["hangul.digit_reading"]


def test_digit_inside_full_width_number_maps_to_its_source_character():
    source = "전화 ０１０－１２３４－５６７８"
    result = normalize(source)
    assert result.text == "전화 01012345678"
    back = result.map.to_source_from_chars(result.text, 6, 10)  # "1234"
    assert source[back.char_start:back.char_end] == "１２３４"
    assert back.rules == ["fold.fullwidth"]


# ---------------------------------------------------------------- configs


@pytest.mark.parametrize(
    "source",
    ["", "팔팔공일공일", "010－1234－5678", "\u1100\u1161 1O2", "a\u00a0b\t\n\u200b😀"],
)
def test_all_switches_off_is_identity(source):
    result = normalize(source, all_off())
    assert result.text == source
    assert result.map.is_identity()
    assert len(result.map) == (1 if source else 0)


@pytest.mark.parametrize("source", ["", "팔팔공일공일이구요", "010－1234－5678 1O2"])
def test_default_config_equals_none(source):
    expected = normalize(source)
    for result in (normalize(source, Config()), normalize(source, None),
                   normalize(text=source, config=None), normalize(source, config=Config())):
        assert result.text == expected.text
        assert result.map.to_json() == expected.map.to_json()


def test_config_changes_after_a_call_do_not_change_the_result():
    config = Config()
    result = normalize("팔팔공일공일-1O2", config)
    text, json = result.text, result.map.to_json()
    for name in SWITCHES:
        setattr(config, name, False)
    config.numeral_min_digits_without_context = 100
    assert result.text == text
    assert result.map.to_json() == json
    assert normalize("팔팔공일공일-1O2", config).text == "팔팔공일공일-1O2"


def test_config_is_only_read():
    config = config_with(hangul=False, min_score=0.25)
    normalize("팔팔공일공일", config)
    assert config.hangul is False
    assert config.min_score == 0.25
    assert repr(config) == "Config(min_score=0.25, min_context=0.3, context_window=24)"


# ---------------------------------------------------------------- arguments


class Text(str):
    pass


def test_str_subclass_is_accepted():
    assert normalize(Text("팔팔공일공일")).text == "880101"


@pytest.mark.parametrize("value", [123, b"880101", None, ["a"]])
def test_text_must_be_str(value):
    with pytest.raises(TypeError) as info:
        normalize(value)
    assert notes(info) == ["while processing 'text'"]


@pytest.mark.parametrize("value", ["\ud800", "abc\udfff", "팔팔\udc80공"])
def test_lone_surrogates_are_refused(value):
    with pytest.raises(UnicodeEncodeError) as info:
        normalize(value)
    assert notes(info) == ["while processing 'text'"]


class _Text(str):
    pass


# Texts of 1024 characters and more are encoded a piece at a time (read in
# place when ASCII): every kind of str.  Each is a short unit
# repeated (no rewrite crosses from one unit into the next), and its
# normalized text must be the unit's, read the short way, repeated.
LARGE_TEXTS = {
    "ascii": ("call 010-1234-5678 now ", 3000),
    "latin-1": ("café 010-1234-5678 ", 4000),
    "hangul": ("전화 010-1234-5678 주세요 ", 4000),
    "astral": ("😀 전화 ０１０-1234-5678 é ", 5000),
    "mostly astral": ("😀" * 40 + " 010-1234-5678 ", 200),  # more than 3 bytes a character
    "subclass": (_Text("전화 010-1234-5678 "), 300),
    "long runs": ("a" * 65535 + "가😀" + "b" * 65535 + "😀 전화 010-1234-5678 ", 3),
}


@pytest.mark.parametrize("name", LARGE_TEXTS)
def test_large_texts_of_every_kind_read_as_their_utf8(name):
    unit, count = LARGE_TEXTS[name]
    text = unit * count
    if len(unit) < 4096:
        assert normalize(text).text == normalize(unit).text * count
    else:
        assert normalize(text).text == text.replace("010-1234-5678", "01012345678")
    assert len(veltrane.detect(text).findings) == count
    masked = veltrane.mask(text, veltrane.PolicySet(veltrane.Policy.redact_fixed("X")))
    assert masked.text == text.replace("０１０-1234-5678", "X").replace("010-1234-5678", "X")
    assert veltrane.unmask(text, veltrane.RestoreMap.from_json('{"prefix":"PII","entries":[]}')) == text


# Every str is read as its UTF-8 (made by the library's own encoder below
# 4096 characters): with every pass off, the normalized text is the text.
@settings(max_examples=300, deadline=None)
@given(st.text(alphabet=st.characters(blacklist_categories=("Cs",)), max_size=300)
       | st.lists(st.sampled_from(["가", " ", "a", "é", "\uffff", "😀", "\u0800", "\u07ff"]),
                  max_size=200).map("".join))
def test_short_texts_read_as_their_utf8(text):
    config = Config()
    for field in ("nfc", "fold", "hangul", "lookalike", "separator"):
        setattr(config, field, False)
    assert normalize(text, config).text == text


@pytest.mark.parametrize("at", [0, 5, 4095, 4096, 65535, 65536, 200000])
def test_a_lone_surrogate_is_refused_in_a_text_of_any_length(at):
    text = "가" * at + "\udc80" + "나" * 10
    for call in (normalize, veltrane.detect, veltrane.mask):
        with pytest.raises(UnicodeEncodeError) as info:
            call(text)
        assert notes(info) == ["while processing 'text'"]


@pytest.mark.parametrize("value", [1, "config", {}, object()])
def test_config_must_be_config_or_none(value):
    with pytest.raises(TypeError, match="is not an instance of 'Config'") as info:
        normalize("x", config=value)
    assert notes(info) == ["while processing 'config'"]


def test_non_config_message_names_the_type():
    with pytest.raises(TypeError) as info:
        normalize("x", 1)
    assert str(info.value) == "'int' object is not an instance of 'Config'"


@pytest.mark.parametrize(
    "args, kwargs, match",
    [
        ((), {}, "missing required argument 'text'"),
        (("x", None, None), {}, "at most 2 arguments"),
        (("x",), {"text": "y"}, "multiple values for argument 'text'"),
        (("x",), {"settings": None}, "unexpected keyword argument 'settings'"),
    ],
)
def test_argument_errors(args, kwargs, match):
    with pytest.raises(TypeError, match=match):
        normalize(*args, **kwargs)


# ---------------------------------------------------------------- Normalized


def test_normalized_is_not_constructible():
    with pytest.raises(TypeError, match=r"^cannot create 'veltrane\.Normalized' instances$"):
        veltrane.Normalized()
    with pytest.raises(TypeError):
        veltrane.Normalized("880101")


def test_normalized_is_immutable():
    result = normalize("팔팔공일공일")
    with pytest.raises(AttributeError):
        result.text = "x"
    with pytest.raises(AttributeError):
        result.map = None
    assert result.text == "880101"


def test_map_is_a_fresh_copy_each_time():
    result = normalize("010－1234－5678")
    first, second = result.map, result.map
    assert first is not second
    assert isinstance(first, veltrane.SpanMap)
    assert first.to_json() == second.to_json()
    assert len(first) == 5
    first.segments.clear()
    del first
    assert len(result.map) == 5


def test_result_owns_its_text_and_map():
    # The result owns its text and map; the source str may go away.
    source = "".join(["팔팔", "공일공일"])
    result = normalize(source)
    del source
    assert result.text == "880101"
    assert result.map.src_end == (18, 6)


@pytest.mark.parametrize(
    "source, expected",
    [
        ("", 'Normalized(text="", segments=0)'),
        ("팔팔공일공일", 'Normalized(text="880101", segments=1)'),
        ("010－1234－5678", 'Normalized(text="01012345678", segments=5)'),
        ("줄\n바꿈", 'Normalized(text="줄\\n바꿈", segments=1)'),
        ('a"b\\c\td\r\0', 'Normalized(text="a\\"b\\\\c\\td\\r\\0", segments=1)'),
        ("x\x01\x7f\u200b\u2028y", 'Normalized(text="x\\u{1}\\u{7f}\\u{200b}\\u{2028}y", segments=1)'),
        ("\U000e0001😀한", 'Normalized(text="\\u{e0001}😀한", segments=1)'),
    ],
)
def test_repr(source, expected):
    assert repr(normalize(source)) == expected


def test_docstrings():
    assert normalize.__doc__ == "텍스트를 정규화하고 원문을 잇는 매핑을 함께 낸다."
    assert normalize.__text_signature__ == "(text, config=None)"
    assert veltrane.Normalized.__doc__ == "정규화 결과. 정규화문과 원문을 잇는 매핑을 함께 낸다."
    assert veltrane.Normalized.text.__doc__ == "정규화된 텍스트."
    assert veltrane.Normalized.map.__doc__ == "원문과 정규화문을 잇는 구간 정렬 테이블."


# ---------------------------------------------------------------- properties

FRAGMENTS = [
    # Hangul syllables, number words, counters and sentence endings
    "가", "한", "각", "팔", "공", "일", "이", "삼", "사", "오", "육", "칠", "구", "영", "빵",
    "하나", "둘", "셋", "넷", "다섯", "여섯", "일곱", "여덟", "아홉", "하", "다", "여", "아",
    "십", "백", "천", "만", "억", "년", "월", "번", "호", "요", "에요", "이구요", "래요", "고",
    # conjoining jamo (leading, vowel, trailing, old jamo)
    "\u1100", "\u1112", "\u1161", "\u1175", "\u11a8", "\u11c2", "\u1113", "\u11c3",
    # full-width forms
    "\uff10", "\uff11", "\uff19", "\uff0d", "\uff0e", "\uff08", "\uff2f", "\uff4c", "\uff5e",
    # dashes and odd spaces
    "\u00ad", "\u2010", "\u2013", "\u2014", "\u2212", "\ufe63", "\u00a0", "\u2002", "\u202f",
    "\u3000", "\u200b",
    # digits, mask characters, look-alike letters
    "0", "1", "5", "9", "*", "X", "x", "O", "o", "I", "l",
    # separators and other punctuation
    " ", "\t", "-", ".", "(", ")", ",", "\u00b7", "\u30fb", "\n", "/", ":",
    # plain letters and astral characters
    "a", "Z", "😀", "\U00010000",
]

texts = st.lists(
    st.one_of(
        st.sampled_from(FRAGMENTS),
        st.characters(blacklist_categories=("Cs",)),
    ),
    max_size=40,
).map("".join)

configs = st.builds(
    lambda switches, without, with_context: config_with(
        **dict(zip(SWITCHES, switches)),
        numeral_min_digits_without_context=without,
        numeral_min_digits_with_context=with_context,
    ),
    st.tuples(*[st.booleans()] * 5),
    st.integers(0, 8),
    st.integers(0, 8),
)


def utf8_len(text):
    return len(text.encode("utf-8"))


def check_map(source, result):
    mapping = result.map
    mapping.validate()
    assert mapping.src_end == (utf8_len(source), len(source))
    assert mapping.dst_end == (utf8_len(result.text), len(result.text))
    # Every single output character maps back to a source range that lies
    # inside the source and on its character boundaries.
    for index in range(len(result.text)):
        back = mapping.to_source_from_chars(result.text, index, index + 1)
        assert 0 <= back.char_start <= back.char_end <= len(source)
        assert back.char_start < back.char_end
        assert back.byte_start == utf8_len(source[: back.char_start])
        assert back.byte_end == utf8_len(source[: back.char_end])


@settings(max_examples=400, deadline=None)
@given(texts)
def test_map_is_sound_for_mixed_texts(source):
    check_map(source, normalize(source))


@settings(max_examples=300, deadline=None)
@given(texts, configs)
def test_map_is_sound_for_any_switches(source, config):
    check_map(source, normalize(source, config))


@settings(max_examples=200, deadline=None)
@given(texts)
def test_all_switches_off_returns_text_and_identity_map(source):
    result = normalize(source, all_off())
    assert result.text == source
    assert result.map.is_identity()
    assert len(result.map) == (1 if source else 0)
    assert repr(result) == f"Normalized(text={py_quote(source)}, segments={len(result.map)})"


@settings(max_examples=200, deadline=None)
@given(texts)
def test_normalizing_is_deterministic(source):
    first = normalize(source)
    second = normalize(source)
    assert first.text == second.text
    assert first.map.to_json() == second.map.to_json()
    assert repr(first) == f"Normalized(text={py_quote(first.text)}, segments={len(first.map)})"


def test_every_decimal_digit_folds_to_its_value():
    """Each Unicode decimal digit (Nd) becomes its ASCII digit, the map
    pointing at what was written; the table behind it lists Unicode 14, so
    digits added later are only required from a Python that knows 14."""
    import unicodedata

    digits = [chr(c) for c in range(0x80, 0x110000)
              if unicodedata.category(chr(c)) == "Nd"]
    text = "".join(digits)
    result = normalize(text)
    if unicodedata.unidata_version.startswith("14."):
        assert result.text == "".join(str(unicodedata.decimal(c)) for c in digits)
    else:
        # A later Unicode adds digits the table does not know; the 650
        # non-ASCII decimal digits of Unicode 14 still fold.
        folded = [c for c in result.text if c.isascii()]
        assert len(folded) >= 650
    for segment in result.map.segments:
        if segment.kind != "identity":  # unknown later digits stay as written
            assert segment.src.char_len == segment.dst.char_len == 1
