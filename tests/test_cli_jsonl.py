"""The command's JSON Lines path against the Python record reader and
mask_many: the same strings masked with the same tokens, spliced into the
records' own bytes.  Runs the command in this process with small chunks,
so that records span chunk boundaries.  All identifiers are synthetic."""

import json
import re
import sys

import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

import veltrane
from test_cli import CLI_DIR

sys.path.insert(0, str(CLI_DIR))
import veltrane_cli  # noqa: E402

TOKENIZE = veltrane.PolicySet(veltrane.Policy.tokenize())
STRING_TOKEN = re.compile(rb'"(?:[^"\\]|\\.)*"')
FIELDS = ["msg", "user.mail", "user", "a.b", "list", "absent"]

texts = st.lists(
    st.sampled_from([
        "전화 010-1234-5678", "010-2345-6789", "user@example.com", "메일 user@example.com 로",
        "없음", "", "따옴표 \" 역빗금 \\ 빗금 /", "줄\n바꿈\t탭\r", "\x01\x1f", "é ü", "😀 이모지",
    ]),
    min_size=1, max_size=3,
).map(" ".join)
scalars = st.one_of(texts, st.integers(-10**6, 10**6), st.booleans(), st.none(), st.just(1.5e300))
keys = st.sampled_from(["msg", "user", "mail", "a", "b", "a.b", "list", "x.y", "note"])
values = st.recursive(
    scalars,
    lambda inner: st.one_of(st.lists(inner, max_size=3), st.dictionaries(keys, inner, max_size=3)),
    max_leaves=8,
)
records = st.one_of(st.dictionaries(keys, values, max_size=5), st.lists(values, max_size=3), texts)


@st.composite
def jsonl_files(draw):
    lines = []
    for value in draw(st.lists(records, min_size=1, max_size=6)):
        if draw(st.booleans()):
            lines.append(draw(st.sampled_from(["\n", "  \n", "\t\r\n"])))
        text = json.dumps(value, ensure_ascii=draw(st.booleans()),
                          separators=draw(st.sampled_from([(",", ":"), (", ", ": "), (" ,", " :  ")])))
        if draw(st.booleans()):
            text = text.replace("/", "\\/")  # "/" occurs only inside strings
        if isinstance(value, dict) and draw(st.booleans()):
            text = text[:-1] + (", " if value else "") + '"raw": 1.50E+3}'  # numbers keep their spelling
        lines.append(text + draw(st.sampled_from(["\n", "\r\n"])))
    if draw(st.booleans()):
        lines[-1] = lines[-1].rstrip("\r\n")  # a last line without its end
    return "".join(lines).encode("utf-8")


def run_in_process(*args, chunk_bytes):
    saved = veltrane_cli.JSONL_CHUNK_BYTES
    veltrane_cli.JSONL_CHUNK_BYTES = chunk_bytes
    try:
        return veltrane_cli.main([str(a) for a in args])
    finally:
        veltrane_cli.JSONL_CHUNK_BYTES = saved


def python_reference(data, fields):
    """Each line's chosen texts as the Python record reader finds them, and
    mask_many's results for all of them in order."""
    source = veltrane_cli.Source(None, None)
    batch = list(veltrane_cli.jsonl_records(data.splitlines(keepends=True), source, fields))
    restore = veltrane.RestoreMap.from_json('{"prefix":"PII","entries":[]}')
    outputs = veltrane.mask_many(veltrane_cli.texts_of(batch), TOKENIZE, restore=restore)
    return batch, [o.text for o in outputs], (outputs[-1].restore if outputs else restore)


def skeleton(line):
    return STRING_TOKEN.sub(b'""', line)


@settings(max_examples=60, deadline=None, suppress_health_check=[HealthCheck.function_scoped_fixture])
@given(data=jsonl_files(), fields=st.lists(st.sampled_from(FIELDS), max_size=3, unique=True),
       chunk_bytes=st.sampled_from([1, 40, 1 << 22]), jobs=st.sampled_from(["1", "2"]))
def test_native_path_matches_python_reader_and_mask_many(tmp_path, data, fields, chunk_bytes, jobs):
    source = tmp_path / "in" / "x.jsonl"
    source.parent.mkdir(exist_ok=True)
    source.write_bytes(data)
    map_file = tmp_path / "map.json"
    field_args = [a for name in fields for a in ("--field", name)]
    status = run_in_process("mask", "--format", "jsonl", *field_args, "--default", "tokenize", "--restore",
                            map_file, "--force", "--jobs", jobs, "--out-dir", tmp_path / "out", source,
                            chunk_bytes=chunk_bytes)
    assert status == 0
    out = (tmp_path / "out" / "x.jsonl").read_bytes()

    batch, masked_texts, reference_map = python_reference(data, fields)
    out_lines = out.splitlines(keepends=True)
    assert len(out_lines) == len(batch)
    position = 0
    for record, out_line in zip(batch, out_lines):
        new = masked_texts[position:position + len(record.texts)]
        position += len(record.texts)
        if new == record.texts:
            assert out_line == record.raw  # nothing changed: byte for byte
            continue
        # The chosen strings hold mask_many's results, everything else is as it was.
        assert json.loads(out_line) == json.loads(veltrane_cli.rebuild_json(record, new))
        assert skeleton(out_line) == skeleton(record.raw)
    restore = veltrane.RestoreMap.from_json(map_file.read_text(encoding="utf-8"))
    entries = [(e.token, e.entity, e.original) for e in restore.entries]
    assert entries == [(e.token, e.entity, e.original) for e in reference_map.entries]

    status = run_in_process("unmask", "--format", "jsonl", *field_args, "--restore", map_file, "--allow-unused",
                            "--jobs", jobs, "--out-dir", tmp_path / "back", tmp_path / "out" / "x.jsonl",
                            chunk_bytes=chunk_bytes)
    assert status == 0
    back = (tmp_path / "back" / "x.jsonl").read_bytes().splitlines(keepends=True)
    for original, restored in zip(data.splitlines(keepends=True), back, strict=True):
        if original.isspace():
            assert restored == original
        else:
            assert json.loads(restored) == json.loads(original)
            assert skeleton(restored) == skeleton(original)


@pytest.mark.parametrize("chunk_bytes", [1, 30, 1 << 22])
@pytest.mark.parametrize("line, expected", [
    # What only Python's json reads is still read, and masked, as before.
    (b'{"msg": "010-1234-5678", "x": NaN}', {"msg": "[[PII:1]]", "x": float("nan")}),
    (b'{"msg": "010-1234-5678", "id": 123456789012345678901234567890}',
     {"msg": "[[PII:1]]", "id": 123456789012345678901234567890}),
])
def test_a_line_only_python_reads_is_masked_between_native_chunks(tmp_path, chunk_bytes, line, expected):
    before, after = b'{"msg": "user@example.com"}\n', b'{"msg": "010-1234-5678"}\r\n'
    source = tmp_path / "x.jsonl"
    source.write_bytes(before + line + b"\n" + after)
    assert run_in_process("mask", "--format", "jsonl", "--default", "tokenize", "--restore", tmp_path / "m.json",
                          "--out-dir", tmp_path / "out", source, chunk_bytes=chunk_bytes) == 0
    lines = (tmp_path / "out" / "x.jsonl").read_bytes().splitlines(keepends=True)
    assert lines[0] == b'{"msg": "[[PII:0]]"}\n'
    assert json.dumps(json.loads(lines[1]), sort_keys=True) == json.dumps(expected, sort_keys=True)
    assert lines[2] == b'{"msg": "[[PII:1]]"}\r\n'


@pytest.mark.parametrize("chunk_bytes", [1, 30, 1 << 22])
@pytest.mark.parametrize("bad, what", [
    (b'{"msg": "a"', "malformed JSON"),
    (b'{"msg": "\xff"}', "not valid UTF-8"),
    (b'{"msg": "\\ud800 010-1234-5678"}', "cannot mask"),  # a lone surrogate is no text
])
def test_a_bad_line_after_native_chunks_is_named_by_its_number(tmp_path, capfd, chunk_bytes, bad, what):
    source = tmp_path / "x.jsonl"
    source.write_bytes(b'{"msg": "010-1234-5678"}\n\n{"msg": "b"}\r\n' + bad + b'\n{"msg": "c"}\n')
    status = run_in_process("mask", "--format", "jsonl", "--out-dir", tmp_path / "out", source,
                            chunk_bytes=chunk_bytes)
    stderr = capfd.readouterr().err
    assert status == 1
    assert f"{source}:4: " in stderr and what in stderr and stderr.count("\n") == 1, stderr
    assert not (tmp_path / "out" / "x.jsonl").exists()


def test_a_clash_with_the_token_prefix_on_standard_input_names_its_line(tmp_path):
    from test_cli import run_cli

    stdin = b'{"msg": "010-1234-5678"}\n{"msg": "[[PII:7]] 010-2345-6789"}\n'
    result = run_cli("mask", "--format", "jsonl", "--default", "tokenize", "--restore", tmp_path / "m.json",
                     stdin=stdin)
    stderr = result.stderr.decode()
    assert result.returncode == 1 and "-:2: cannot mask:" in stderr, stderr


@pytest.mark.parametrize("chunk_bytes", [1, 40, 1 << 22])
@pytest.mark.parametrize("policy", [["--default", "redact_fill"], ["--default", "hash", "--hash-key-env", "KEY"]])
def test_chunks_worked_on_at_once_come_out_in_input_order(tmp_path, capfd, monkeypatch, chunk_bytes, policy):
    monkeypatch.setenv("KEY", "synthetic key")
    lines = []
    for number in range(300):
        record = {"id": number, "msg": f"{number}번 연락처 010-{1000 + number:04d}-5678 메일 u{number}@example.com"}
        if number % 7 == 0:
            record = {"id": number, "other": "010-1234-5678"}  # no --field: passed through, counted
        lines.append(json.dumps(record, ensure_ascii=False) + ("\r\n" if number % 5 == 0 else "\n"))
    source = tmp_path / "x.jsonl"
    source.write_bytes("".join(lines).encode("utf-8"))
    results = []
    for jobs in ("1", "3"):
        status = run_in_process("mask", "--format", "jsonl", "--field", "msg", *policy, "--jobs", jobs,
                                "--out-dir", tmp_path / jobs, source, chunk_bytes=chunk_bytes)
        assert status == 0
        results.append(((tmp_path / jobs / "x.jsonl").read_bytes(), capfd.readouterr().err))
    (one, one_err), (three, three_err) = results
    assert three == one and three_err == one_err
    assert "msg 43" in one_err and "of 300 records" in one_err
    assert b"010-1000-5678" not in one and one.count(b"010-1234-5678") == 43


@pytest.mark.parametrize("chunk_bytes", [1, 60, 1 << 22])
@pytest.mark.parametrize("jobs", ["2", "3"])
def test_chunks_numbered_in_turns_stop_at_the_first_bad_line(tmp_path, capfd, chunk_bytes, jobs):
    # Chunks are planned at once and numbered in turns: a bad line stops the
    # run at that line, whatever chunk is planned first, and no chunk after
    # it waits for a turn that will not come.
    lines = [json.dumps({"msg": f"연락처 010-{1000 + n:04d}-5678"}, ensure_ascii=False) for n in range(60)]
    lines[36] = '{"msg": "010-2222-3333"'  # malformed
    source = tmp_path / "x.jsonl"
    source.write_text("\n".join(lines) + "\n", encoding="utf-8")
    status = run_in_process("mask", "--format", "jsonl", "--field", "msg", "--default", "tokenize",
                            "--restore", tmp_path / "m.json", "--jobs", jobs, "--out-dir", tmp_path / "out",
                            source, chunk_bytes=chunk_bytes)
    stderr = capfd.readouterr().err
    assert status == 1
    assert f"{source}:37: " in stderr and "malformed JSON" in stderr and stderr.count("\n") == 1, stderr
    assert not (tmp_path / "out" / "x.jsonl").exists()


@pytest.mark.parametrize("chunk_bytes", [1, 90])
def test_chunks_numbered_in_turns_give_the_tokens_of_one_sequential_run(tmp_path, chunk_bytes):
    # Lines only Python reads (NaN) take their turn like the others: values
    # that recur keep their first token, whatever the number of workers.
    lines = []
    for n in range(80):
        phone = f"010-{1000 + n % 7:04d}-5678"
        mail = f"u{n % 5}@example.com"
        extra = ', "x": NaN' if n % 5 == 3 else ""
        lines.append(f'{{"msg": "{phone} 와 {mail}"{extra}}}\n')
    source = tmp_path / "x.jsonl"
    source.write_text("".join(lines), encoding="utf-8")
    outputs = []
    for jobs in ("1", "3"):
        status = run_in_process("mask", "--format", "jsonl", "--field", "msg", "--default", "tokenize",
                                "--restore", tmp_path / f"m{jobs}.json", "--jobs", jobs,
                                "--out-dir", tmp_path / jobs, source, chunk_bytes=chunk_bytes)
        assert status == 0
        outputs.append(((tmp_path / jobs / "x.jsonl").read_bytes(), (tmp_path / f"m{jobs}.json").read_text()))
    assert outputs[1] == outputs[0]
    assert len(veltrane.RestoreMap.from_json(outputs[0][1])) == 12  # 7 phones, 5 mails


def test_the_steps_of_a_planned_chunk_run_once_and_in_order():
    native = veltrane._native
    chunk = '{"msg": "전화 010-1234-5678"}\n'.encode("utf-8")
    run = native._token_run(veltrane.RestoreMap.from_json('{"prefix":"PII","entries":[]}'))
    planned, stop = native._plan_jsonl(chunk, 0, ["msg"], "PII", TOKENIZE)
    assert stop == len(chunk)
    with pytest.raises(RuntimeError, match="in order"):
        native._write_jsonl(planned)  # not numbered yet
    other = native._token_run(veltrane.RestoreMap.from_json('{"prefix":"PII1","entries":[]}'))
    with pytest.raises(ValueError, match="prefix"):
        native._number_jsonl(planned, other)
    native._number_jsonl(planned, run)
    with pytest.raises(RuntimeError, match="in order"):
        native._number_jsonl(planned, run)  # numbered once only
    assert native._write_jsonl(planned) == (b'{"msg": "\xec\xa0\x84\xed\x99\x94 [[PII:0]]"}\n', stop, 1, [0])
    assert len(run) == 1 and [e.original for e in native._token_run_map(run).entries] == ["010-1234-5678"]
    with pytest.raises(TypeError):
        type(planned)()


def test_a_token_run_carries_the_numbering_from_batch_to_batch():
    # The command's batches number into one run: the same as one mask_many
    # continuing a map over all the rows, and the map of any prefix of the
    # run is the map of the rows up to there.
    native = veltrane._native
    rows = [f"연락처 010-{1000 + n % 9:04d}-5678, 메일 u{n % 4}@example.com" for n in range(60)] + ["없음", None]
    empty = veltrane.RestoreMap.from_json('{"prefix":"PII","entries":[]}')
    run = native._token_run(empty)
    texts = []
    counts = []
    for start in range(0, len(rows), 7):
        texts += native._mask_many_run(rows[start:start + 7], TOKENIZE, run, None, 2)
        counts.append(len(run))
    expected = veltrane.mask_many(rows, TOKENIZE, restore=empty)
    assert texts == [None if out is None else out.text for out in expected]
    assert native._token_run_map(run).to_json() == expected[-2].restore.to_json()
    assert len(native._token_run_map(run, counts[0])) == counts[0] < len(run)
    with pytest.raises(ValueError, match="fewer entries"):
        native._token_run_map(run, len(run) + 1)

@pytest.mark.parametrize("file, field, score, value", [
    ("/data/로그 \"a\\b\".jsonl", "user.mail", 0.9133331, "010-1234-5678"),
    ("plain.txt", None, 1.0, "줄\n바꿈\t\"따옴표\" \\ \x01"),
    ("😀.csv", "메모", float("nan"), "x"),
    ("a", "b", 0.1234565, ""),
])
def test_finding_lines_are_what_json_dumps_writes(file, field, score, value):
    # Lines are put together from pieces: they must be exactly the bytes of
    # json.dumps(..., ensure_ascii=False) for the same object, as they were.
    from types import SimpleNamespace as Object

    text = "앞 " + value + " 뒤"
    start, end = 2, 2 + len(value)
    finding = Object(source=Object(char_start=start, char_end=end), entity="phone", certainty="probable",
                     score=score, evidence=Object(rule="phone.mobile_11"))
    record = Object(line=7)
    for show_values in (False, True):
        lines = veltrane_cli.finding_lines(veltrane_cli.Source(file, None), record, field, text,
                                           Object(findings=[finding]), show_values, False, 3,
                                           veltrane_cli.JsonPieces())
        item = {"file": file, "record": 3, "line": 7, "field": field, "entity": "phone", "certainty": "probable",
                "score": round(score, 6), "start": start, "end": end, "rule": "phone.mobile_11"}
        if show_values:
            item["value"] = value
        assert lines == [json.dumps(item, ensure_ascii=False)]
