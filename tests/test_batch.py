"""Tokens that stay the same across calls (mask(restore=)), and the batch
functions detect_many and mask_many over Python sequences and Arrow
columns.  All identifiers below are synthetic."""

import array
import ctypes
import itertools
import json
import struct
import sys

import pyarrow as pa
import pytest

import veltrane
from veltrane import Policy, PolicySet, RestoreMap

TOKENIZE = PolicySet(Policy.tokenize())
MIXED = TOKENIZE.with_entity("email", Policy.hash(b"linkage key")).with_entity(
    "resident", Policy.partial(6, 0)
)

ROWS = [
    "고객 연락처 010-1234-5678, 메일 user@example.com 입니다.",
    "다시 010-1234-5678 로 전화, 주민등록번호 880101-1234568",
    None,
    "",
    "새 번호 010-2345-6789 와 옛 번호 010-1234-5678",
    "전각으로 쓴 ０１０－１２３４－５６７８ 은 다른 값이다",
    "개인정보가 없는 줄",
    "메일 user@example.com 다시, 카드 4111-1111-1111-1111",
] * 5


def empty_map(prefix="PII"):
    return RestoreMap.from_json(json.dumps({"prefix": prefix, "entries": []}))


def loop_mask(rows, policies, restore):
    """What mask_many must equal: mask() called row by row."""
    outputs = []
    for text in rows:
        if text is None:
            outputs.append(None)
            continue
        out = veltrane.mask(text, policies, restore=restore) if restore else veltrane.mask(text, policies)
        if restore is not None:
            restore = out.restore
        outputs.append(out)
    return outputs


def json_of(report):
    return None if report is None else report.to_json()


def describe(out):
    if out is None:
        return None
    restore = out.restore.to_json() if out.restore is not None else None
    return (out.text, [f.to_json() for f in out.applied], [f.to_json() for f in out.skipped], restore)


# ---------------------------------------------------------------- mask(restore=)


def test_a_value_keeps_its_token_across_calls():
    first = veltrane.mask(ROWS[0], TOKENIZE)
    second = veltrane.mask(ROWS[1], TOKENIZE, restore=first.restore)
    third = veltrane.mask(ROWS[4], TOKENIZE, restore=second.restore)
    assert first.text == "고객 연락처 [[PII:0]], 메일 [[PII:1]] 입니다."
    assert second.text == "다시 [[PII:0]] 로 전화, 주민등록번호 [[PII:2]]"
    assert third.text == "새 번호 [[PII:3]] 와 옛 번호 [[PII:0]]"
    assert [e.original for e in third.restore.entries] == [
        "010-1234-5678", "user@example.com", "880101-1234568", "010-2345-6789"]
    # The final map restores every text of the run.
    joined = "\n".join(out.text for out in (first, second, third))
    assert veltrane.unmask(joined, third.restore) == "\n".join([ROWS[0], ROWS[1], ROWS[4]])
    # The given map is a value: it did not change.
    assert len(first.restore) == 2


def test_tokens_distinguish_written_forms_and_keep_single_call_numbering():
    # Without restore nothing changes: each occurrence gets its own token.
    once = veltrane.mask("전화 010-1234-5678, 연락처 010-1234-5678", TOKENIZE)
    assert once.text == "전화 [[PII:0]], 연락처 [[PII:1]]"
    # Continuing, an equal value is reused and another spelling is a new value.
    again = veltrane.mask(ROWS[5] + " / 010-1234-5678", TOKENIZE, restore=once.restore)
    assert again.text == "전각으로 쓴 [[PII:2]] 은 다른 값이다 / [[PII:0]]"


def test_continuing_keeps_the_map_prefix_and_refuses_its_opening():
    start = empty_map("비밀")
    out = veltrane.mask("literal [[PII:0]] and 010-1234-5678", TOKENIZE, restore=start)
    assert out.text == "literal [[PII:0]] and [[비밀:0]]"
    assert out.restore.prefix == "비밀"
    fixed = TOKENIZE.with_entity("email", Policy.redact_fixed("[[비밀:"))
    for text, policies in (("값 [[비밀:7]] 010-1234-5678", TOKENIZE), ("메일 user@example.com", fixed)):
        with pytest.raises(ValueError, match=r'contains "\[\[비밀:"') as raised:
            veltrane.mask(text, policies, restore=out.restore)
        assert "while processing 'restore'" in raised.value.__notes__
    # Without a map the call picks a free prefix as before.
    assert veltrane.mask("값 [[PII:7]] 010-1234-5678", TOKENIZE).restore.prefix == "PII0"


def test_restore_without_tokenize_returns_the_map_unchanged_but_for_its_digest():
    start = veltrane.mask(ROWS[0], TOKENIZE).restore
    out = veltrane.mask(ROWS[1], PolicySet(), restore=start)
    assert out.text == "다시 [전화번호] 로 전화, 주민등록번호 [주민등록번호]"
    # A continued map belongs to the whole run, so it names no single text.
    assert start.masked_sha256 is not None and out.restore.masked_sha256 is None
    assert (out.restore.prefix, [e.token for e in out.restore.entries]) == (
        start.prefix, [e.token for e in start.entries])


@pytest.mark.parametrize("call, error", [
    (lambda: veltrane.mask("x", TOKENIZE, None, empty_map()), TypeError),  # keyword-only
    (lambda: veltrane.mask("x", TOKENIZE, restore="map"), TypeError),
])
def test_restore_argument_errors(call, error):
    with pytest.raises(error):
        call()


# ---------------------------------------------------------------- sequences


@pytest.mark.parametrize("threads", [1, 2, 3, None])
@pytest.mark.parametrize("policies", [None, TOKENIZE, MIXED], ids=["default", "tokenize", "mixed"])
@pytest.mark.parametrize("continued", [False, True], ids=["fresh", "continued"])
def test_mask_many_equals_a_loop_of_mask(threads, policies, continued):
    restore = veltrane.mask("처음 010-2345-6789", TOKENIZE).restore if continued else None
    expected = loop_mask(ROWS, policies, restore)
    got = veltrane.mask_many(ROWS, policies, restore=restore, threads=threads)
    assert [describe(out) for out in got] == [describe(out) for out in expected]
    assert [repr(out) for out in got] == [repr(out) for out in expected]


@pytest.mark.parametrize("threads", [1, 2, None])
def test_detect_many_equals_a_loop_of_detect(threads):
    config = veltrane.Config()
    config.min_score = 0.3
    got = veltrane.detect_many(iter(ROWS), config, threads=threads)  # any iterable
    expected = [None if t is None else veltrane.detect(t, config) for t in ROWS]
    assert [json_of(r) for r in got] == [json_of(r) for r in expected]


def test_a_long_text_of_a_call_and_the_same_batch_row_give_one_report():
    # A call's own long text is normalized over its UTF-8 copy, piece by
    # piece; a batch row is read where it lies.  Number words that lengthen
    # the text come first, so the output overtakes the reading early on.
    text = "일억원 삼억 오천만원 " * 3000 + "전화 010-1234-5678, 주민번호 880101-1234568 팔팔공일공일 " * 4000
    assert len(text.encode()) > 300_000
    alone = veltrane.detect(text)
    assert len(alone.findings) > 1000
    assert alone.to_json() == veltrane.detect_many([text], threads=1)[0].to_json()
    assert veltrane.normalize(text).text == alone.normalized_text


def test_empty_batches():
    assert veltrane.detect_many([]) == []
    assert veltrane.mask_many((), TOKENIZE, restore=empty_map()) == []
    masked = veltrane.mask_many(pa.array([], pa.string()), TOKENIZE)
    assert len(masked) == 0 and pa.array(masked).to_pylist() == []


def test_rows_of_a_continued_run_carry_the_map_as_it_stood():
    got = veltrane.mask_many(ROWS[:5], TOKENIZE, restore=empty_map())
    assert [len(out.restore) if out else None for out in got] == [2, 3, None, 3, 4]
    assert veltrane.unmask(got[4].text, got[4].restore) == ROWS[4]


@pytest.mark.parametrize("texts, error, note", [
    ("one text", TypeError, "texts"),
    (42, TypeError, "texts"),
    (["ok", 7], TypeError, "texts[1]"),
    (["ok", "\ud800"], UnicodeEncodeError, "texts[1]"),
])
def test_bad_sequences_name_the_row(texts, error, note):
    for call in (veltrane.detect_many, veltrane.mask_many):
        with pytest.raises(error) as raised:
            call(texts)
        assert f"while processing '{note}'" in raised.value.__notes__


@pytest.mark.parametrize("threads, error", [(0, ValueError), (-1, OverflowError), ("2", TypeError)])
def test_bad_thread_counts(threads, error):
    with pytest.raises(error):
        veltrane.detect_many(["x"], threads=threads)


@pytest.mark.parametrize("before, after", [(1, 1), (37, 70)])  # the larger run spreads over threads
@pytest.mark.parametrize("threads", [1, 2, 3])
def test_a_row_holding_the_map_opening_stops_the_batch_at_that_row(before, after, threads):
    rows = ["010-1234-5678"] * before + ["[[PII:0]] 보기"] + ["010-2345-6789", "[[PII:1]]"] * after
    with pytest.raises(ValueError, match="PII") as raised:
        veltrane.mask_many(rows, TOKENIZE, restore=empty_map(), threads=threads)
    assert f"while processing 'texts[{before}]'" in raised.value.__notes__


# ---------------------------------------------------------------- Arrow


def arrow_inputs():
    import polars as pl

    return {
        "string": pa.array(ROWS, pa.string()),
        "large_string": pa.array(ROWS, pa.large_string()),
        "string_view": pa.array(ROWS, pa.string_view()),
        "chunked": pa.chunked_array([ROWS[:7], ROWS[7:20], [], ROWS[20:]], pa.string()),
        "sliced": pa.array([None, "x"] + ROWS + ["y"], pa.string()).slice(2, len(ROWS)),
        "polars": pl.Series(ROWS),
    }


ARROW = arrow_inputs()


@pytest.mark.parametrize("kind", ARROW)
@pytest.mark.parametrize("threads", [1, 2])
def test_mask_many_over_arrow_equals_a_continued_loop(kind, threads):
    # An Arrow column keeps one map for the whole column: the loop that
    # equals it continues a map from the first row on.
    restore = veltrane.mask("처음 010-2345-6789", TOKENIZE).restore
    for policies, given in itertools.product((TOKENIZE, MIXED), (None, restore)):
        expected = loop_mask(ROWS, policies, given or empty_map())
        masked = veltrane.mask_many(ARROW[kind], policies, restore=given, threads=threads)
        column = pa.array(masked)
        assert column.type == (pa.string() if kind in ("string", "chunked", "sliced") else pa.large_string())
        assert column.to_pylist() == [out and out.text for out in expected]
        final = [out for out in expected if out is not None][-1].restore
        assert masked.restore.to_json() == final.to_json()
        if policies is TOKENIZE:
            unmasked = [None if t is None else veltrane.unmask(t, masked.restore) for t in column.to_pylist()]
            assert unmasked == ROWS


def test_arrow_output_without_tokenize_has_no_map_and_polars_wraps_it():
    import polars as pl

    masked = veltrane.mask_many(ARROW["polars"])
    assert masked.restore is None
    assert repr(masked) == f"MaskedTexts(length={len(ROWS)}, restore=false)"
    assert pl.Series(masked).to_list() == [None if t is None else veltrane.mask(t).text for t in ROWS]


def test_a_fresh_arrow_run_picks_a_prefix_absent_from_every_row():
    rows = ["a [[PII:1]]", "b [[PII0:", "c 010-1234-5678"]
    masked = veltrane.mask_many(pa.chunked_array([rows[:1], rows[1:]]), TOKENIZE)
    assert masked.restore.prefix == "PII1"
    assert pa.array(masked).to_pylist()[2] == "c [[PII1:0]]"


@pytest.mark.parametrize("kind", ARROW)
def test_detect_many_over_arrow_gives_reports(kind):
    got = veltrane.detect_many(ARROW[kind], threads=2)
    assert [json_of(r) for r in got] == [None if t is None else veltrane.detect(t).to_json() for t in ROWS]


class ArrowSchema(ctypes.Structure):
    _fields_ = [("format", ctypes.c_char_p), ("name", ctypes.c_char_p),
                ("metadata", ctypes.c_char_p), ("flags", ctypes.c_int64),
                ("n_children", ctypes.c_int64), ("children", ctypes.c_void_p),
                ("dictionary", ctypes.c_void_p), ("release", ctypes.c_void_p),
                ("private_data", ctypes.c_void_p)]


class ArrowArray(ctypes.Structure):
    _fields_ = [("length", ctypes.c_int64), ("null_count", ctypes.c_int64),
                ("offset", ctypes.c_int64), ("n_buffers", ctypes.c_int64),
                ("n_children", ctypes.c_int64), ("buffers", ctypes.POINTER(ctypes.c_void_p)),
                ("children", ctypes.c_void_p), ("dictionary", ctypes.c_void_p),
                ("release", ctypes.c_void_p), ("private_data", ctypes.c_void_p)]


@ctypes.CFUNCTYPE(None, ctypes.c_void_p)
def _release(struct):
    # Both structs keep the release callback at the same place from the end.
    ctypes.cast(struct, ctypes.POINTER(ctypes.c_void_p))[
        8 if ctypes.sizeof(ArrowArray) > ctypes.sizeof(ArrowSchema) else 7] = None


_capsule_new = ctypes.pythonapi.PyCapsule_New
_capsule_new.restype = ctypes.py_object
_capsule_new.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_void_p]
_NAMES = {"schema": b"arrow_schema", "array": b"arrow_array"}


class RawStringArray:
    """A producer of arbitrary (possibly inconsistent) string arrays: what
    pyarrow would refuse to build, a careless producer can still hand over."""

    def __init__(self, offsets, data, *, format=b"u", validity=None, null_count=0, length=None):
        width = "q" if format == b"U" else "i"
        self.keep = [array.array(width, offsets).tobytes(), data, validity]
        self.pointers = (ctypes.c_void_p * 3)(
            None if validity is None else ctypes.cast(ctypes.c_char_p(validity), ctypes.c_void_p),
            ctypes.cast(ctypes.c_char_p(self.keep[0]), ctypes.c_void_p),
            ctypes.cast(ctypes.c_char_p(data), ctypes.c_void_p))
        self.format, self.null_count = format, null_count
        self.length = len(offsets) - 1 if length is None else length

    def __arrow_c_array__(self, requested_schema=None):
        release = ctypes.cast(_release, ctypes.c_void_p).value
        self.schema = ArrowSchema(format=self.format, name=b"", release=release)
        self.array = ArrowArray(length=self.length, null_count=self.null_count, n_buffers=3,
                                buffers=self.pointers, release=release)
        return (_capsule_new(ctypes.addressof(self.schema), _NAMES["schema"], None),
                _capsule_new(ctypes.addressof(self.array), _NAMES["array"], None))


class CapsuleOnly:
    """A producer that offers nothing but the PyCapsule protocol."""

    def __init__(self, column, stream=False):
        self.column = column
        if stream:
            self.__arrow_c_stream__ = pa.chunked_array([column]).__arrow_c_stream__
        else:
            self.__arrow_c_array__ = column.__arrow_c_array__


@pytest.mark.parametrize("stream", [False, True])
def test_any_capsule_producer_is_read_and_nulls_stay_null(stream):
    column = pa.array(["010-1234-5678", None, "", None, "x"])
    masked = veltrane.mask_many(CapsuleOnly(column, stream), TOKENIZE)
    assert pa.array(masked).to_pylist() == ["[[PII:0]]", None, "", None, "x"]
    assert pa.array(masked).null_count == 2


def test_exported_column_outlives_the_result_object():
    masked = veltrane.mask_many(pa.array(["010-1234-5678"] * 3))
    first, second = pa.array(masked), pa.array(masked)
    del masked
    assert first.to_pylist() == second.to_pylist() == ["[전화번호]"] * 3


@pytest.mark.parametrize("call", [
    lambda t: veltrane.detect(t),
    lambda t: veltrane.mask(t, TOKENIZE).text,
    lambda t: veltrane.normalize(t),
    lambda t: veltrane.detect_many([t, None], threads=2),
    lambda t: [out.text for out in veltrane.mask_many([t], TOKENIZE)],
], ids=["detect", "mask", "normalize", "detect_many", "mask_many"])
@pytest.mark.parametrize("repeat", [1, 195, 400], ids=["message", "4095 characters", "large"])
def test_a_text_is_left_without_a_utf8_copy_attached(call, repeat):
    # CPython keeps the UTF-8 of a str once asked for it, for as long as the
    # str lives (sys.getsizeof counts it): reading a text for one call must
    # not grow the caller's data by half again, for a message as for a book.
    text = ("전화 010-1234-5678 주세요 " * repeat + ".")[:-1]  # a new str
    size = sys.getsizeof(text)
    call(text)
    assert sys.getsizeof(text) == size


@pytest.mark.parametrize("length", [3, 5000])
def test_a_lone_surrogate_in_a_row_is_refused_at_its_row(length):
    rows = ["전화 010-1234-5678", None, "가" * length + "\udc80", "끝"]
    for call in (veltrane.detect_many, veltrane.mask_many):
        with pytest.raises(UnicodeEncodeError) as info:
            call(rows)
        assert info.value.__notes__ == ["while processing 'texts[2]'"]


def test_rows_of_every_length_keep_their_own_text():
    # Short rows share one buffer of the batch; long ones have their own.
    rows = ["", "전화 010-1234-5678", None, "가" * 4095, "나" * 5000 + " 010-2345-6789", "a", ""]
    got = veltrane.mask_many(rows, TOKENIZE, threads=2)
    expected = loop_mask(rows, TOKENIZE, None)
    assert [describe(out) for out in got] == [describe(out) for out in expected]
    assert [None if r is None else veltrane.normalize(r).text for r in rows] == [
        None if r is None else r.replace("010-1234-5678", "01012345678").replace("010-2345-6789", "01023456789")
        for r in rows]


def arrow_strings_unchecked(rows, nulls=(), offset=0):
    """A string array holding `rows` (bytes) as they are, valid UTF-8 or not:
    built from its buffers, which pyarrow does not check.  The rows at the
    indices `nulls` are null but keep their bytes in the data; `offset`
    rows are left out at the start, as a slice of the array."""
    offsets = [0, *itertools.accumulate(len(row) for row in rows)]
    data = b"".join(rows)
    validity = None
    if nulls:
        bits = sum(1 << i for i in range(len(rows)) if i not in nulls)
        validity = pa.py_buffer(bits.to_bytes((len(rows) + 7) // 8, "little"))
    return pa.Array.from_buffers(pa.string(), len(rows) - offset, [
        validity, pa.py_buffer(struct.pack(f"<{len(offsets)}i", *offsets)), pa.py_buffer(data)],
        offset=offset)


@pytest.mark.parametrize("bad", [
    b"\xff",
    "가나다라마바사아자차카타파하 ".encode() * 3 + b"\xed\xa0\x80" + " 끝".encode(),  # a surrogate
    "전화 010-1234-5678 ".encode() * 4 + b"\xe0\x9f\xbf",  # an overlong form
    "가".encode() * 20 + b"\xf4\x90\x80\x80",  # past U+10FFFF
    "가".encode() * 20 + b"\xe2\x82",  # cut short
])
def test_an_arrow_row_that_is_not_utf8_is_refused_at_its_row(bad):
    column = arrow_strings_unchecked(["전화 010-1234-5678".encode(), bad, "끝".encode()])
    for call, threads in itertools.product((veltrane.detect_many, veltrane.mask_many), (1, 2)):
        with pytest.raises(ValueError, match="row 1 of the Arrow array is not valid UTF-8"):
            call(column, threads=threads)


GA_NA = "가나".encode()  # ea b0 80 eb 82 98


@pytest.mark.parametrize("rows, nulls, bad_row", [
    # The data is well formed as a whole, but a row starts or ends inside a
    # character.
    ([b"ok ", GA_NA[:4], GA_NA[4:]], (), 1),
    ([b"ok ", GA_NA[:1], GA_NA[1:]], (), 1),
    ([b"ok ", GA_NA[:3], GA_NA[3:]], (), None),
    ([b"ok ", GA_NA[:2], GA_NA[2:]], (1,), 2),  # the null row holds the cut
    ([b"ok ", GA_NA[:3], GA_NA[3:]], (1, 2), None),
    # Bytes under a null row need not be text.
    ([b"ok ", b"\xff\xfe", "끝 010-1234-5678".encode()], (1,), None),
    ([b"ok ", b"\xff", b"\xe2\x82"], (1,), 2),
])
def test_arrow_rows_are_checked_as_utf8_however_they_cut_the_data(rows, nulls, bad_row):
    column = arrow_strings_unchecked(rows, nulls)
    expected = [None if i in nulls else row.decode() for i, row in enumerate(rows)] if bad_row is None else None
    for threads in (1, 2):
        if bad_row is not None:
            for call in (veltrane.detect_many, veltrane.mask_many):
                with pytest.raises(ValueError, match=f"row {bad_row} of the Arrow array is not valid UTF-8"):
                    call(column, threads=threads)
            continue
        masked = pa.array(veltrane.mask_many(column, threads=threads)).to_pylist()
        assert masked == [None if text is None else veltrane.mask(text).text for text in expected]
        reports = veltrane.detect_many(column, threads=threads)
        assert [None if r is None else r.to_json() for r in reports] == [
            None if text is None else veltrane.detect(text).to_json() for text in expected]


@pytest.mark.parametrize("bad_row", [None, 21000])
def test_a_long_arrow_column_is_checked_in_parts_cut_between_characters(bad_row):
    # Over 2 MiB of three-byte syllables: the data is checked in parts of
    # about 1 MiB on two threads, and 2**20 falls inside a character.
    rows = ["가나다라마바사아자차카타파하".encode() * 3] * 25000
    if bad_row is not None:
        rows[bad_row] = rows[bad_row][:60] + b"\xed\xa0\x80" + rows[bad_row][60:]  # a surrogate
    column = arrow_strings_unchecked(rows)
    assert len(b"".join(rows)) > 3 * 2**20
    if bad_row is None:
        masked = pa.array(veltrane.mask_many(column, threads=2)).to_pylist()
        assert masked == [row.decode() for row in rows]
        assert len(veltrane.detect_many(column, threads=2)) == len(rows)
        return
    for call in (veltrane.detect_many, veltrane.mask_many):
        with pytest.raises(ValueError, match=f"row {bad_row} of the Arrow array is not valid UTF-8"):
            call(column, threads=2)


def test_a_sliced_arrow_array_is_checked_only_where_its_rows_lie():
    column = arrow_strings_unchecked([b"\xff\xfe", "전화 010-1234-5678".encode(), GA_NA], offset=1)
    assert pa.array(veltrane.mask_many(column)).to_pylist() == [
        veltrane.mask("전화 010-1234-5678").text, "가나"]
    cut = arrow_strings_unchecked([GA_NA[:1], GA_NA[1:], b"ok"], offset=1)
    with pytest.raises(ValueError, match="row 0 of the Arrow array is not valid UTF-8"):
        veltrane.mask_many(cut)


def test_a_long_arrow_run_numbers_across_its_steps_as_one_loop():
    # Rows are planned, numbered and written a few thousand at a time: the
    # values seen early keep their tokens in rows far later.
    rows = [ROWS[k % len(ROWS)] for k in range(9500)]
    for k in range(0, 9500, 1000):
        rows[k] = f"새 번호 010-9{k:03d}-0000, 옛 번호 010-1234-5678"
    expected = loop_mask(rows, TOKENIZE, empty_map())
    for threads in (1, 2):
        masked = veltrane.mask_many(pa.array(rows), TOKENIZE, threads=threads)
        assert pa.array(masked).to_pylist() == [out and out.text for out in expected]
        assert masked.restore.to_json() == expected[-1].restore.to_json()


@pytest.mark.parametrize("threads", [1, 2])  # one thread plans, numbers and writes row by row
def test_a_bad_row_far_into_a_long_arrow_run_is_reported_before_an_earlier_clash(threads):
    rows = ["전화 010-1234-5678".encode()] * 9500
    rows[100] = "이미 [[PII:3]] 토큰".encode()  # would clash with the run's tokens
    column_with_clash = arrow_strings_unchecked(rows)
    with pytest.raises(ValueError) as info:
        veltrane.mask_many(column_with_clash, TOKENIZE, restore=empty_map(), threads=threads)
    assert info.value.__notes__[-1] == "while processing 'texts[100]'"
    rows[9000] = b"\xff"
    with pytest.raises(ValueError, match="row 9000 of the Arrow array is not valid UTF-8"):
        veltrane.mask_many(arrow_strings_unchecked(rows), TOKENIZE, restore=empty_map(), threads=threads)
