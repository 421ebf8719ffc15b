"""The `veltrane` command over corpora: several files and directories,
--out-dir, record formats with --field, one restore map for the run,
detect as JSON Lines, and bad records.  All identifiers are synthetic."""

import csv
import io
import json

import pytest

import veltrane
from test_cli import ok, run_cli

PHONE, OTHER, MAIL = "010-1234-5678", "010-2345-6789", "user@example.com"
LABELS = veltrane.PolicySet()


def masked(text):
    return veltrane.mask(text).text


def write(path, text):
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(text.encode("utf-8"))
    return path


def one_error_line(result, status):
    stderr = result.stderr.decode("utf-8")
    assert result.returncode == status, stderr
    assert stderr.startswith("veltrane: error: ") and stderr.count("\n") == 1, stderr
    return stderr


@pytest.fixture
def tree(tmp_path):
    root = tmp_path / "in"
    write(root / "a.txt", f"전화 {PHONE}\n")
    write(root / "sub" / "b.txt", f"메일 {MAIL} 다시 {PHONE}")
    write(root / "sub" / "deeper" / "c.txt", "없음")
    return root


def test_directories_are_walked_with_r_and_written_under_the_same_names(tree, tmp_path):
    out = tmp_path / "out"
    ok(run_cli("mask", "-r", tree, "--out-dir", out))
    for name in ("a.txt", "sub/b.txt", "sub/deeper/c.txt"):
        assert (out / name).read_text(encoding="utf-8") == masked((tree / name).read_text(encoding="utf-8"))
    assert sorted(p.name for p in out.rglob("*") if p.is_file()) == ["a.txt", "b.txt", "c.txt"]  # no temporaries
    single = tmp_path / "single"
    ok(run_cli("mask", tree / "a.txt", tree / "sub" / "b.txt", "--out-dir", single))
    assert sorted(p.name for p in single.iterdir()) == ["a.txt", "b.txt"]


@pytest.mark.parametrize("make_args, expected", [
    (lambda t, d: ["mask", t], "give -r"),
    (lambda t, d: ["mask", t / "a.txt", t / "sub" / "b.txt"], "several inputs need --out-dir"),
    (lambda t, d: ["mask", "-r", t, "--out-dir", t], "is inside the input directory"),
    (lambda t, d: ["mask", "-r", t, "--out-dir", t / "sub"], "is inside the input directory"),
    (lambda t, d: ["mask", t / "a.txt", "--out-dir", t], "is an input; it is never written over"),
    (lambda t, d: ["unmask", t / "sub" / "b.txt", "--out-dir", d, "--restore",
                   write(d / "b.txt", '["PII",[["[[PII:0]]","010-1234-5678","phone"]]]')],
     "is the restore map; it is never written over"),
    (lambda t, d: ["mask", t / "sub" / "b.txt", "--out-dir", d, "--policy", "phone=hash", "--hash-key-file",
                   write(d / "b.txt", "key")], "is the hash key file; it is never written over"),
    (lambda t, d: ["mask", t / "a.txt", t / "a.txt", "--out-dir", d], "would both be written"),
    (lambda t, d: ["mask", "-", "--out-dir", d], "standard input has no name"),
    (lambda t, d: ["mask", t / "a.txt", "--field", "x"], "--field applies to --format jsonl or csv"),
    (lambda t, d: ["mask", t / "a.txt", "--jobs", "0"], "positive whole number"),
    (lambda t, d: ["mask", "-r", t, "--out-dir", d, "--default", "tokenize", "--restore", d / "a.txt"],
     "is also an output file"),
    (lambda t, d: ["mask", "-r", t, "--out-dir", d, "--default", "tokenize", "--restore", t / "a.txt"],
     "is an input"),
])
def test_layouts_that_would_lose_data_are_usage_errors(tree, tmp_path, make_args, expected):
    before = {p: p.read_bytes() for p in tree.rglob("*") if p.is_file()}
    result = run_cli(*make_args(tree, tmp_path / "out"))
    assert expected in one_error_line(result, 2)
    assert {p: p.read_bytes() for p in tree.rglob("*") if p.is_file()} == before
    assert not (tmp_path / "out").exists() or [p.name for p in (tmp_path / "out").iterdir()] == ["b.txt"]


JSONL = "\n".join([
    json.dumps({"id": 1, "msg": f"전화 {PHONE}", "user": {"mail": MAIL, "name": "가나"}}, ensure_ascii=False),
    json.dumps({"id": 2, "msg": "없음", "note": f"옛 번호 {OTHER}"}, ensure_ascii=False),
    "",
    json.dumps({"id": 3, "user": {"name": PHONE}}, ensure_ascii=False),
    json.dumps({"id": 4, "msg": [f"목록 {OTHER}", {"deep": PHONE}], "n": 1.5e300}, ensure_ascii=False),
]) + "\r\n"


@pytest.mark.parametrize("fields, expected_masked", [
    ([], {"msg", "user.mail", "user.name", "note"}),
    (["msg"], {"msg"}),
    (["msg", "user.mail"], {"msg", "user.mail"}),
])
def test_jsonl_masks_the_chosen_fields_and_passes_other_records_unchanged(tmp_path, fields, expected_masked):
    source = write(tmp_path / "in.jsonl", JSONL)
    args = [f for name in fields for f in ("--field", name)]
    result = run_cli("mask", "--format", "jsonl", source, *args)
    assert result.returncode == 0
    lines = result.stdout.decode("utf-8").split("\n")
    originals = JSONL.split("\n")
    assert len(lines) == len(originals) and lines[2] == "" and lines[-1] == ""
    assert lines[-2].endswith("\r") or lines[-2] == ""
    records = [json.loads(line) for line in lines if line.strip()]
    first, second, third, fourth = records
    assert (first["msg"] == masked(f"전화 {PHONE}")) == ("msg" in expected_masked)
    assert (first["user"]["mail"] == masked(MAIL)) == ("user.mail" in expected_masked)
    assert (second["note"] == masked(f"옛 번호 {OTHER}")) == ("note" in expected_masked)
    assert (third["user"]["name"] == masked(PHONE)) == ("user.name" in expected_masked)
    assert fourth["msg"] == [masked(f"목록 {OTHER}"), {"deep": masked(PHONE)}] and fourth["n"] == 1.5e300
    if fields:
        # A record without a chosen field passes through byte for byte and is counted.
        assert lines[3] == originals[3]
        stderr = result.stderr.decode("utf-8")
        assert stderr.startswith("veltrane: note: records without a --field, passed through unchanged:")
        assert "msg 1" in stderr and "of 5 records" in stderr
    else:
        assert result.stderr == b""


CSV_ROWS = [["id", "msg", "memo"], ["1", f"전화 {PHONE}", "여러\n줄, \"인용\""], ["2", "없음", MAIL]]


def csv_text(rows, terminator="\r\n"):
    out = io.StringIO()
    csv.writer(out, lineterminator=terminator).writerows(rows)
    return out.getvalue()


@pytest.mark.parametrize("fields, columns", [([], {1, 2}), (["msg"], {1})])
def test_csv_masks_columns_and_keeps_the_layout(tmp_path, fields, columns):
    source = write(tmp_path / "in.csv", csv_text(CSV_ROWS))
    args = [f for name in fields for f in ("--field", name)]
    out = ok(run_cli("mask", "--format", "csv", source, *args))
    rows = list(csv.reader(io.StringIO(out, newline="")))
    expected = [CSV_ROWS[0]] + [[masked(c) if i in columns else c for i, c in enumerate(r)] for r in CSV_ROWS[1:]]
    assert rows == expected
    assert out.endswith("\r\n")
    if columns == {1}:
        assert out.endswith(csv_text(CSV_ROWS[2:]))  # an unchanged row is written back as it was


@pytest.mark.parametrize("fmt, content, where, what", [
    ("jsonl", '{"msg": "a"}\n{"msg": "b"\n{"msg": "c"}\n', ":2:", "malformed JSON"),
    ("jsonl", '{"msg": "a"}\n\xff\n', ":2:", "not valid UTF-8"),
    ("csv", 'id,msg\n1,"a"b\n', ":2:", "malformed CSV row"),
    ("csv", 'id,msg\n1,a\n2\n', ":3:", "1 fields where the header has 2"),
    ("csv", 'id,msg\n1,"never closed\n', ":", "malformed CSV row"),
    ("lines", 'ok\n\xfe\n', ":2:", "not valid UTF-8"),
])
def test_a_bad_record_names_file_and_line_and_leaves_only_complete_outputs(tmp_path, fmt, content, where, what):
    good = write(tmp_path / "in" / "0good", "" if fmt != "csv" else "id,msg\n")
    if fmt == "jsonl":
        good.write_text('{"msg": "010-1234-5678"}\n')
    bad = tmp_path / "in" / "1bad"
    bad.write_bytes(content.encode("utf-8").replace(b"\xc3\xbf", b"\xff").replace(b"\xc3\xbe", b"\xfe"))
    out = tmp_path / "out"
    result = run_cli("mask", "--format", fmt, "-r", tmp_path / "in", "--out-dir", out,
                     "--default", "tokenize", "--restore", tmp_path / "map.json")
    stderr = one_error_line(result, 1)
    assert f"{bad}{where}" in stderr and what in stderr
    assert sorted(p.name for p in out.iterdir()) == ["0good"]  # no part of 1bad, no temporary
    if fmt == "jsonl":  # the map covers the output that is complete
        restore = veltrane.RestoreMap.from_json((tmp_path / "map.json").read_text(encoding="utf-8"))
        assert json.loads(veltrane.unmask((out / "0good").read_text(), restore)) == json.loads(good.read_text())


def test_one_restore_map_for_the_run_and_unmask_over_the_corpus(tmp_path):
    source = tmp_path / "in"
    write(source / "a.jsonl", json.dumps({"msg": f"{PHONE} [[PII:3]]"}) + "\n" + json.dumps({"msg": MAIL}) + "\n")
    write(source / "b.jsonl", json.dumps({"msg": f"다시 {PHONE}, {OTHER}"}, ensure_ascii=False) + "\n")
    map_file = tmp_path / "map.json"
    ok(run_cli("mask", "--format", "jsonl", "-r", source, "--out-dir", tmp_path / "masked",
               "--default", "tokenize", "--restore", map_file, "--jobs", "2"))
    restore = veltrane.RestoreMap.from_json(map_file.read_text(encoding="utf-8"))
    assert restore.prefix == "PII0"  # "[[PII:" occurs in an input
    assert [e.original for e in restore.entries] == [PHONE, MAIL, OTHER]
    a = (tmp_path / "masked" / "a.jsonl").read_text()
    b = (tmp_path / "masked" / "b.jsonl").read_text()
    assert json.loads(a.split("\n")[0])["msg"] == "[[PII0:0]] [[PII:3]]"
    assert json.loads(b)["msg"] == "다시 [[PII0:0]], [[PII0:2]]"  # the same value, the same token
    again = run_cli("mask", "--format", "jsonl", "-r", source, "--out-dir", tmp_path / "masked",
                    "--default", "tokenize", "--restore", map_file)
    assert "already exists" in one_error_line(again, 2)
    ok(run_cli("unmask", "--format", "jsonl", "-r", tmp_path / "masked", "--out-dir", tmp_path / "restored",
               "--restore", map_file))
    for name in ("a.jsonl", "b.jsonl"):
        assert [json.loads(line) for line in (tmp_path / "restored" / name).read_text().splitlines()] == \
               [json.loads(line) for line in (source / name).read_text().splitlines()]


def test_lines_keep_their_terminators_and_round_trip(tmp_path):
    text = f"전화 {PHONE}\r\n\n메일 {MAIL}\n마지막 {PHONE}"
    source = write(tmp_path / "in.txt", text)
    map_file = tmp_path / "map.json"
    out = ok(run_cli("mask", "--format", "lines", source, "--default", "tokenize", "--restore", map_file))
    assert out == "전화 [[PII:0]]\r\n\n메일 [[PII:1]]\n마지막 [[PII:0]]"
    back = ok(run_cli("unmask", "--format", "lines", "--restore", map_file, stdin=out.encode()))
    assert back == text


def test_detect_over_records_names_file_record_line_and_field(tmp_path):
    source = write(tmp_path / "in.jsonl", JSONL)
    result = run_cli("detect", "--format", "jsonl", "--field", "msg", "--field", "user.mail", source, "--exit-code")
    assert result.returncode == 1  # something was found
    findings = [json.loads(line) for line in result.stdout.decode().splitlines()]
    assert [(f["record"], f["line"], f["field"], f["entity"]) for f in findings] == [
        (1, 1, "msg", "phone"), (1, 1, "user.mail", "email"), (4, 5, "msg.0", "phone"), (4, 5, "msg.1.deep", "phone")]
    assert findings[0]["start"] == 3 and findings[0]["end"] == 3 + len(PHONE)
    assert PHONE not in result.stdout.decode() and MAIL not in result.stdout.decode()
    clean = write(tmp_path / "clean.jsonl", '{"msg": "없음"}\n')
    assert run_cli("detect", "--format", "jsonl", clean, "--exit-code").returncode == 0


def test_detect_over_text_files_gives_the_line_of_each_finding_and_writes_out_dir(tree, tmp_path):
    lines = ok(run_cli("detect", "-r", tree)).splitlines()
    findings = [json.loads(line) for line in lines]
    assert [(f["file"].removeprefix(str(tree) + "/"), f["line"], f["entity"]) for f in findings] == [
        ("a.txt", 1, "phone"), ("sub/b.txt", 1, "email"), ("sub/b.txt", 1, "phone")]
    write(tree / "d.txt", f"첫 줄\n둘째 줄\n셋째 {PHONE}")
    assert [json.loads(x)["line"] for x in ok(run_cli("detect", tree / "d.txt")).splitlines()] == [3]
    ok(run_cli("detect", "-r", tree, "--out-dir", tmp_path / "found"))
    assert (tmp_path / "found" / "sub" / "b.txt.findings.jsonl").read_text().count("\n") == 2
    assert (tmp_path / "found" / "sub" / "deeper" / "c.txt.findings.jsonl").read_text() == ""


@pytest.mark.parametrize("options, shown", [([], True), (["--no-progress"], False)])
def test_progress_bar_only_on_a_terminal(tmp_path, options, shown):
    import os
    import pty
    import subprocess
    import sys

    from test_cli import cli_env

    source = write(tmp_path / "in.jsonl", JSONL * 50)
    import threading

    import fcntl
    import struct
    import termios

    leader, follower = pty.openpty()
    fcntl.ioctl(follower, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 100, 0, 0))  # a terminal has a width
    drawn = []

    def read_terminal():  # while the command runs: a closed terminal drops what was unread
        while True:
            try:
                chunk = os.read(leader, 4096)
            except OSError:
                return
            if not chunk:
                return
            drawn.append(chunk)

    reader = threading.Thread(target=read_terminal)
    reader.start()
    try:
        result = subprocess.run(
            [sys.executable, "-m", "veltrane_cli", "mask", "--format", "jsonl", source, *options],
            stdout=subprocess.PIPE, stderr=follower, env=cli_env(), timeout=60)
    finally:
        os.close(follower)
        reader.join(timeout=10)
        os.close(leader)
    drawn = b"".join(drawn)
    assert result.returncode == 0
    assert (b"B/s" in drawn) == shown, drawn
    assert b"B/s" not in result.stdout
