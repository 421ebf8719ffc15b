"""The `veltrane` command, run as a separate process.

All identifiers below are synthetic.
"""

import hashlib
import hmac
import json
import os
import stat
import subprocess
import sys
from pathlib import Path

import pytest

import veltrane

REPO = Path(__file__).resolve().parent.parent
CLI_DIR = REPO / "cli"
SAMPLE = REPO / "samples" / "sample_ko.txt"

TEXT = "주민등록번호 880101-1234568, 연락처 010-1234-5678, 메일 user@example.com 입니다.\r\n끝"


def cli_env(**extra):
    env = dict(os.environ)
    paths = [str(CLI_DIR), str(Path(veltrane.__file__).resolve().parent)]
    if env.get("PYTHONPATH"):
        paths.append(env["PYTHONPATH"])
    env["PYTHONPATH"] = os.pathsep.join(paths)
    env.update(extra)
    return env


def run_cli(*args, stdin=b"", env=None, stdout=subprocess.PIPE):
    return subprocess.run(
        [sys.executable, "-c", "import sys, veltrane_cli; sys.exit(veltrane_cli.main())", *map(str, args)],
        input=stdin,
        stdout=stdout,
        stderr=subprocess.PIPE,
        env=env or cli_env(),
        timeout=60,
    )


def ok(result):
    assert result.returncode == 0, result.stderr.decode()
    assert result.stderr == b""
    return result.stdout.decode("utf-8")


@pytest.fixture
def source_file(tmp_path):
    path = tmp_path / "source.txt"
    path.write_bytes(TEXT.encode("utf-8"))
    return path


# ---------------------------------------------------------------- mask


def test_mask_file_and_stdin_with_default_labels(source_file):
    expected = veltrane.mask(TEXT).text
    assert expected != TEXT
    assert ok(run_cli("mask", source_file)) == expected
    assert ok(run_cli("mask", stdin=TEXT.encode())) == expected
    assert ok(run_cli("mask", "-", stdin=TEXT.encode())) == expected


@pytest.mark.parametrize(
    "options, policies",
    [
        (["--default", "redact_code"], veltrane.PolicySet(veltrane.Policy.redact_code())),
        (["--policy", "phone=partial"], veltrane.PolicySet().with_entity("phone", veltrane.Policy.partial(3, 4))),
        (["--policy", "phone=partial:1:2:#", "--policy", "email=redact_fill:●"],
         veltrane.PolicySet().with_entity("phone", veltrane.Policy.partial(1, 2, "#"))
         .with_entity("email", veltrane.Policy.redact_fill("●"))),
        (["--default", "redact_fill", "--policy", "resident=redact_fixed:(가림: 주민)"],
         veltrane.PolicySet(veltrane.Policy.redact_fill("*"))
         .with_entity("resident", veltrane.Policy.redact_fixed("(가림: 주민)"))),
        (["--policy", "email=redact_fixed", "--policy", "email=redact_code"],
         veltrane.PolicySet().with_entity("email", veltrane.Policy.redact_code())),
        (["--policy", "resident=partial:0:0::"],
         veltrane.PolicySet().with_entity("resident", veltrane.Policy.partial(0, 0, ":"))),
    ],
)
def test_mask_policies(source_file, options, policies):
    assert ok(run_cli("mask", source_file, *options)) == veltrane.mask(TEXT, policies).text


def test_mask_hash_key_from_environment_and_file(source_file, tmp_path):
    key = b"synthetic key \xff"
    digest = hmac.new(key, b"010-1234-5678", hashlib.sha256).hexdigest()
    env = cli_env(VELTRANE_TEST_KEY=os.fsdecode(key))  # the exact bytes reach the child
    out = ok(run_cli("mask", source_file, "--policy", "phone=hash", "--hash-key-env", "VELTRANE_TEST_KEY", env=env))
    assert f"[PHONE:{digest[:12]}]" in out
    key_file = tmp_path / "key.bin"
    key_file.write_bytes(key)
    out = ok(run_cli("mask", source_file, "--default", "hash:64", "--hash-key-file", key_file))
    assert f"[PHONE:{digest}]" in out
    assert "[RESIDENT:" in out and "[EMAIL:" in out


def test_mask_tokenize_writes_a_private_restore_map_and_unmask_restores(source_file, tmp_path):
    map_file = tmp_path / "map.json"
    map_file.write_text("old content")
    map_file.chmod(0o644)  # a replaced map file is private to its owner as well
    masked = ok(run_cli("mask", source_file, "--default", "tokenize", "--restore", map_file, "--force"))
    assert "[[PII:0]]" in masked and "[[PII:2]]" in masked
    assert "880101" not in masked and "PII\"" not in masked
    stored = json.loads(map_file.read_text(encoding="utf-8"))
    assert [e["original"] for e in stored["entries"]] == ["880101-1234568", "010-1234-5678", "user@example.com"]
    assert stat.S_IMODE(map_file.stat().st_mode) == 0o600
    assert sorted(p.name for p in tmp_path.iterdir()) == ["map.json", "source.txt"]  # no temporary left
    masked_file = tmp_path / "masked.txt"
    masked_file.write_bytes(masked.encode("utf-8"))
    restored = run_cli("unmask", masked_file, "--restore", map_file)
    assert restored.returncode == 0 and restored.stdout == TEXT.encode("utf-8")
    from_stdin = run_cli("unmask", "--restore", map_file, stdin=masked.encode("utf-8"))
    assert from_stdin.stdout == TEXT.encode("utf-8")


def test_sample_document_round_trips_through_the_command(tmp_path):
    map_file = tmp_path / "map.json"
    masked = run_cli("mask", SAMPLE, "--default", "tokenize", "--policy", "phone=tokenize", "--restore", map_file)
    assert masked.returncode == 0
    assert len(json.loads(map_file.read_text(encoding="utf-8"))["entries"]) >= 8
    masked_file = tmp_path / "masked.txt"
    masked_file.write_bytes(masked.stdout)
    restored = run_cli("unmask", masked_file, "--restore", map_file)
    assert restored.stdout == SAMPLE.read_bytes()


def test_detect_writes_one_json_line_per_finding_without_the_values(source_file):
    lines = ok(run_cli("detect", source_file)).splitlines()
    findings = [json.loads(line) for line in lines]
    report = veltrane.detect(TEXT)
    assert [f["entity"] for f in findings] == ["resident", "phone", "email"]
    for item, finding in zip(findings, report.findings):
        assert item == {
            "file": str(source_file), "record": 1, "line": 1, "field": None, "entity": finding.entity,
            "certainty": str(finding.certainty), "score": round(finding.score, 6),
            "start": finding.source.char_start, "end": finding.source.char_end, "rule": finding.evidence.rule,
        }
    assert "880101" not in "".join(lines) and "user@" not in "".join(lines)
    shown = [json.loads(line)["value"] for line in ok(run_cli("detect", "--show-values", source_file)).splitlines()]
    assert shown == [f.text(TEXT) for f in report.findings]
    assert ok(run_cli("detect", stdin=b"")) == ""


def test_help_is_english_and_lists_the_exit_statuses():
    for args in (["--help"], ["mask", "--help"], ["unmask", "--help"], ["detect", "--help"]):
        result = run_cli(*args)
        assert result.returncode == 0 and result.stderr == b""
        help_text = " ".join(result.stdout.decode("utf-8").split())
        assert help_text.isascii(), help_text
        assert "exit status: 0 done; 1 failed" in help_text and "2 usage error" in help_text
    assert b"--force" in run_cli("mask", "--help").stdout
    assert b"--allow-unused" in run_cli("unmask", "--help").stdout


def test_version_is_the_package_version():
    from importlib.metadata import version

    assert ok(run_cli("--version")) == f"veltrane {version('veltrane')}\n"


# ---------------------------------------------------------------- errors


def bad_map(tmp_path):
    path = tmp_path / "bad_map.json"
    path.write_text('{"prefix":"PII"}', encoding="utf-8")
    return path


def good_map(tmp_path):
    path = tmp_path / "map.json"
    path.write_text('["PII",[["[[PII:0]]","010-1234-5678","phone"]]]', encoding="utf-8")
    return path


def masked_file(tmp_path, text):
    path = tmp_path / "masked.txt"
    path.write_text(text, encoding="utf-8")
    return path


@pytest.mark.parametrize(
    "make_args, stdin, expected",
    [
        (lambda d, s: ["mask", d / "missing.txt"], b"", "cannot read input"),
        (lambda d, s: ["detect", d / "missing.txt"], b"", "cannot read input"),
        (lambda d, s: ["detect", d], b"", "cannot read input"),
        (lambda d, s: ["mask"], b"\xff\xfe bad", "not valid UTF-8"),
        (lambda d, s: ["mask", s, "--policy", "PHONE=tokenize", "--restore", d / "m.json"], b"",
         'unknown entity "PHONE"'),
        (lambda d, s: ["mask", s, "--policy", "전화번호=redact_code"], b"", "unknown entity"),
        (lambda d, s: ["mask", s, "--policy", "phone"], b"", "expected ENTITY=KIND"),
        (lambda d, s: ["mask", s, "--policy", "phone="], b"", "expected ENTITY=KIND"),
        (lambda d, s: ["mask", s, "--policy", "phone=scramble"], b"", "unknown kind 'scramble'"),
        (lambda d, s: ["mask", s, "--default", "Tokenize"], b"", "unknown kind 'Tokenize'"),
        (lambda d, s: ["mask", s, "--policy", "phone=partial:x:4"], b"", "P must be a non-negative integer"),
        (lambda d, s: ["mask", s, "--policy", "phone=partial:-1:4"], b"", "P must be a non-negative integer"),
        (lambda d, s: ["mask", s, "--policy", "phone=partial:3"], b"", "expected partial:P:S"),
        (lambda d, s: ["mask", s, "--policy", "phone=partial:3:4:ab"], b"", "exactly one character"),
        (lambda d, s: ["mask", s, "--policy", "phone=redact_fill:"], b"", "exactly one character"),
        (lambda d, s: ["mask", s, "--policy", "phone=redact_code:x"], b"", "takes no parameters"),
        (lambda d, s: ["mask", s, "--policy", "phone=hash"], b"", "needs a key"),
        (lambda d, s: ["mask", s, "--policy", "phone=hash:x", "--hash-key-file", s], b"", "LENGTH must be"),
        (lambda d, s: ["mask", s, "--policy", "phone=hash", "--hash-key-env", "VELTRANE_UNSET_KEY_VAR"], b"",
         "is not set"),
        (lambda d, s: ["mask", s, "--policy", "phone=hash", "--hash-key-file", d / "nokey"], b"",
         "cannot read hash key file"),
        (lambda d, s: ["mask", s, "--hash-key-env", "A", "--hash-key-file", s], b"", "not allowed with"),
        (lambda d, s: ["mask", s, "--default", "tokenize"], b"", "needs --restore"),
        (lambda d, s: ["mask", s, "--policy", "email=tokenize"], b"", "needs --restore"),
        (lambda d, s: ["mask", s, "--restore", d / "m.json"], b"", "only written when a policy is tokenize"),
        (lambda d, s: ["mask", s, "--policy", "phone=tokenize", "--policy", "phone=redact_code",
                       "--restore", d / "m.json"], b"", "only written when a policy is tokenize"),
        (lambda d, s: ["mask", s, "--policy", "email=redact_code", "--policy", "email=tokenize"], b"",
         "needs --restore"),
        (lambda d, s: ["mask", s, "--default", "tokenize", "--restore", s], b"", "is the input; keep them apart"),
        (lambda d, s: ["mask", s, "--default", "tokenize", "--restore", d], b"", "cannot write restore map"),
        (lambda d, s: ["mask", s, "--default", "tokenize", "--restore", d / "no" / "m.json"], b"",
         "cannot write restore map"),
        (lambda d, s: ["mask", s, "--force"], b"", "--force only applies to --restore"),
        (lambda d, s: ["unmask", masked_file(d, "[[PII:0]]")], b"", "required: --restore"),
        (lambda d, s: ["unmask", masked_file(d, "[[PII:0]]"), "--restore", d / "none.json"], b"",
         "cannot read restore map"),
        (lambda d, s: ["unmask", masked_file(d, "[[PII:0]]"), "--restore", bad_map(d)], b"",
         "restore map JSON 을 읽지 못했다: missing field `entries`"),
        (lambda d, s: ["unmask", d / "missing.txt", "--restore", good_map(d)], b"", "cannot read input"),
        (lambda d, s: ["unmask", masked_file(d, "a [[PII:7]]"), "--restore", good_map(d)], b"",
         "restore token error: 표에 없는 토큰 번호 7"),
        (lambda d, s: ["unmask", masked_file(d, "a [[PII:0"), "--restore", good_map(d)], b"",
         "restore token error: [[PII:...  에 닫는 괄호가 없다"),
        (lambda d, s: ["unmask", masked_file(d, "[[PII:x]]"), "--restore", good_map(d)], b"",
         "토큰 번호가 숫자가 아니다: 'x'"),
        (lambda d, s: [], b"", "required"),
        (lambda d, s: ["shred"], b"", "invalid choice"),
        (lambda d, s: ["mask", s, "--frobnicate"], b"", "unrecognized arguments"),
    ],
)
def test_errors_are_one_line_without_traceback(tmp_path, source_file, make_args, stdin, expected):
    result = run_cli(*make_args(tmp_path, source_file), stdin=stdin)
    stderr = result.stderr.decode("utf-8")
    assert result.returncode != 0
    assert "Traceback" not in stderr
    assert stderr.startswith("veltrane: error: ")
    assert stderr.endswith("\n") and stderr.count("\n") == 1, stderr
    assert expected in stderr
    assert result.stdout == b""


def test_restore_map_on_standard_output_is_refused(tmp_path, source_file):
    out_file = tmp_path / "out.txt"
    with open(out_file, "wb") as out:
        result = run_cli("mask", source_file, "--default", "tokenize", "--restore", out_file, stdout=out)
    assert result.returncode != 0
    assert "keep them apart" in result.stderr.decode("utf-8")
    assert out_file.read_bytes() == b""


def test_error_from_restore_map_with_line_breaks_stays_one_line(tmp_path):
    map_file = tmp_path / "map.json"
    map_file.write_text('{"prefix":"a\\nb","entries":[]}', encoding="utf-8")
    result = run_cli("unmask", masked_file(tmp_path, "[[a\nb:0"), "--restore", map_file)
    assert result.returncode != 0
    assert result.stderr.decode("utf-8").count("\n") == 1


def test_reader_going_away_is_a_failure_with_one_line(tmp_path):
    big = tmp_path / "big.txt"
    big.write_bytes(SAMPLE.read_bytes() * 500)  # far more than a pipe holds
    process = subprocess.Popen(
        [sys.executable, "-m", "veltrane_cli", "mask", str(big)],
        stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=cli_env(),
    )
    process.stdout.read(10)
    process.stdout.close()
    assert process.wait(timeout=60) == 1  # the output was cut short: never success
    assert process.stderr.read() == b"veltrane: error: cannot write output: the reader of standard output went away\n"
    process.stderr.close()


# ---------------------------------------------------------------- restore maps are never destroyed


def tokenize_args(source, map_file, *extra):
    return ["mask", source, "--default", "tokenize", "--restore", map_file, *extra]


def one_error_line(result, status=None):
    stderr = result.stderr.decode("utf-8")
    assert result.returncode != 0 if status is None else result.returncode == status, stderr
    assert stderr.startswith("veltrane: error: ") and stderr.count("\n") == 1, stderr
    return stderr


def test_existing_map_is_kept_unless_forced(tmp_path, source_file):
    map_file = tmp_path / "map.json"
    map_file.write_text("earlier map")
    result = run_cli(*tokenize_args(source_file, map_file))
    assert "already exists" in one_error_line(result, 2) and result.stdout == b""
    assert map_file.read_text() == "earlier map"
    ok(run_cli(*tokenize_args(source_file, map_file, "--force")))
    assert json.loads(map_file.read_text())["entries"]


@pytest.mark.parametrize("force", [[], ["--force"]])
@pytest.mark.parametrize("clash", ["symlink", "hash key", "input", "input on stdin"])
def test_map_that_would_overwrite_something_else_is_refused(tmp_path, source_file, clash, force):
    key = tmp_path / "key.bin"
    key.write_bytes(b"secret key")
    extra, stdin = [], b""
    if clash == "symlink":
        target = tmp_path / "precious.txt"
        target.write_text("precious")
        map_file = tmp_path / "link.json"
        map_file.symlink_to(target)
        expected = "symbolic link"
    elif clash == "hash key":
        map_file, extra, expected = key, ["--policy", "phone=hash", "--hash-key-file", key], "the hash key file"
    elif clash == "input":
        map_file, expected = source_file, "is the input"
    else:
        map_file, expected = source_file, "is the input"
    before = {p.name: p.read_bytes() for p in tmp_path.iterdir()}
    if clash == "input on stdin":
        with open(source_file, "rb") as handle:
            result = subprocess.run(
                [sys.executable, "-m", "veltrane_cli", "mask", "--default", "tokenize", "--restore", str(map_file), *force],
                stdin=handle, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=cli_env(), timeout=60)
    else:
        result = run_cli(*tokenize_args(source_file, map_file, *extra, *force), stdin=stdin)
    assert expected in one_error_line(result, 2)
    assert result.stdout == b""
    assert {p.name: p.read_bytes() for p in tmp_path.iterdir()} == before


def run_shell(command, tmp_path, stdin=b""):
    """Runs `veltrane` through sh, so that a test can close or redirect its
    standard streams; the command line refers to the CLI as $VELTRANE."""
    env = cli_env(VELTRANE=f"{sys.executable} -m veltrane_cli")
    return subprocess.run(["sh", "-c", command], input=stdin, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, env=env, cwd=tmp_path, timeout=60)


@pytest.mark.parametrize(
    "redirect, expected",
    [
        (">&-", "cannot write output: standard output is closed"),
        ("> /dev/full", "cannot write output: No space left on device"),
    ],
)
def test_output_that_cannot_be_written_leaves_no_map(tmp_path, source_file, redirect, expected):
    if redirect.startswith(">") and "full" in redirect and not os.path.exists("/dev/full"):
        pytest.skip("no /dev/full")
    result = run_shell(f"$VELTRANE mask source.txt --default tokenize --restore map.json {redirect}", tmp_path)
    assert one_error_line(result, 1) == f"veltrane: error: {expected}\n"
    assert sorted(p.name for p in tmp_path.iterdir()) == ["source.txt"]


def test_closed_standard_input_is_one_clear_line(tmp_path):
    result = run_shell("$VELTRANE mask <&-", tmp_path)
    assert one_error_line(result, 1) == "veltrane: error: cannot read input: standard input is closed\n"
    assert result.stdout == b""


def test_closed_standard_error_drops_the_message_and_keeps_the_output_clean(tmp_path):
    result = run_shell("$VELTRANE mask missing.txt > out.txt 2>&-; echo $? > status", tmp_path)
    assert (tmp_path / "out.txt").read_bytes() == b""
    assert (tmp_path / "status").read_text().strip() == "1"


def test_interrupted_mask_leaves_no_file(tmp_path):
    process = subprocess.Popen(
        [sys.executable, "-m", "veltrane_cli", "mask", "--default", "tokenize", "--restore", str(tmp_path / "map.json")],
        stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=cli_env(), cwd=tmp_path)
    process.stdin.write(TEXT.encode())
    process.stdin.flush()
    import time

    time.sleep(1.0)  # reading standard input, which never ends
    process.terminate()
    _, stderr = process.communicate(timeout=60)
    assert process.returncode == 128 + 15
    assert stderr == b"veltrane: terminated by SIGTERM\n"
    assert list(tmp_path.iterdir()) == []


# ---------------------------------------------------------------- unmask refuses wrong maps


def made_map(tmp_path, text=TEXT):
    source = tmp_path / "made_source.txt"
    source.write_text(text, encoding="utf-8")
    map_file = tmp_path / "made_map.json"
    masked = ok(run_cli(*tokenize_args(source, map_file)))
    return masked_file(tmp_path, masked), map_file


def test_map_with_swapped_tokens_is_refused(tmp_path):
    masked, map_file = made_map(tmp_path)
    stored = json.loads(map_file.read_text(encoding="utf-8"))
    entries = stored["entries"]
    entries[0]["token"], entries[1]["token"] = entries[1]["token"], entries[0]["token"]
    map_file.write_text(json.dumps(stored, ensure_ascii=False), encoding="utf-8")
    result = run_cli("unmask", masked, "--restore", map_file)
    assert "entry 0 has token '[[PII:1]]'" in one_error_line(result, 1)
    assert result.stdout == b""


def test_map_of_another_text_is_refused_unless_allowed(tmp_path):
    masked, map_file = made_map(tmp_path)
    other = tmp_path / "edited.txt"
    other.write_bytes(masked.read_bytes() + " 추가".encode())
    result = run_cli("unmask", other, "--restore", map_file)
    assert "belongs to another text" in one_error_line(result, 1) and result.stdout == b""
    restored = ok(run_cli("unmask", other, "--restore", map_file, "--allow-other-text"))
    assert restored == TEXT + " 추가"


def test_map_that_restores_nothing_fails_unless_allowed(tmp_path):
    plain = masked_file(tmp_path, "토큰이 없는 글")
    result = run_cli("unmask", plain, "--restore", good_map(tmp_path))
    assert "nothing would be restored" in one_error_line(result, 1) and result.stdout == b""
    assert ok(run_cli("unmask", plain, "--restore", good_map(tmp_path), "--allow-unused")) == "토큰이 없는 글"


@pytest.mark.parametrize("masked", ["[[PII:" + "x" * 200_000 + "]]", "[[PII:" + "가" * 200_000])
def test_errors_quote_only_a_short_excerpt_of_the_input(tmp_path, masked):
    result = run_cli("unmask", masked_file(tmp_path, masked), "--restore", good_map(tmp_path))
    assert len(one_error_line(result, 1)) < 300
