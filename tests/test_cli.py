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
    map_file.chmod(0o644)  # an existing map file is narrowed to its owner as well
    masked = ok(run_cli("mask", source_file, "--default", "tokenize", "--restore", map_file))
    assert "[[PII:0]]" in masked and "[[PII:2]]" in masked
    assert "880101" not in masked and "PII\"" not in masked
    stored = json.loads(map_file.read_text(encoding="utf-8"))
    assert [e["original"] for e in stored["entries"]] == ["880101-1234568", "010-1234-5678", "user@example.com"]
    assert stat.S_IMODE(map_file.stat().st_mode) == 0o600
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


def test_detect_prints_the_report_json(source_file):
    out = ok(run_cli("detect", source_file))
    assert out == veltrane.detect(TEXT).to_json() + "\n"
    assert [f["entity"] for f in json.loads(out)["findings"]] == ["resident", "phone", "email"]
    assert ok(run_cli("detect", stdin=b"")) == veltrane.detect("").to_json() + "\n"


def test_help_exits_zero():
    result = run_cli("--help")
    assert result.returncode == 0 and b"mask" in result.stdout
    result = run_cli("mask", "--help")
    assert result.returncode == 0 and b"--restore" in result.stdout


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
        (lambda d, s: ["mask", s, "--default", "tokenize", "--restore", s], b"", "would overwrite the input"),
        (lambda d, s: ["mask", s, "--default", "tokenize", "--restore", d], b"", "cannot write restore map"),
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


def test_reader_going_away_ends_quietly_with_failure(tmp_path):
    big = tmp_path / "big.txt"
    big.write_bytes(SAMPLE.read_bytes() * 500)  # far more than a pipe holds
    process = subprocess.Popen(
        [sys.executable, "-m", "veltrane_cli", "mask", str(big)],
        stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=cli_env(),
    )
    process.stdout.read(10)
    process.stdout.close()
    assert process.wait(timeout=60) != 0  # the output was cut short: never success
    assert process.stderr.read() == b""
    process.stderr.close()
