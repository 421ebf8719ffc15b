"""The `veltrane` command: mask, unmask and detect personal identifiers in
Korean text from the shell.

    veltrane mask [FILE] [--default KIND] [--policy ENTITY=KIND ...]
                  [--hash-key-env VAR | --hash-key-file F] [--restore MAPFILE]
    veltrane unmask [FILE] --restore MAPFILE
    veltrane detect [FILE]

FILE may be omitted (or given as "-") to read standard input.  Text is read
and written as UTF-8, byte for byte: the masked text keeps every byte of
the source outside the replaced identifiers, so `unmask` gives the source
back exactly.

Every failure ends with one line on standard error and a non-zero exit
status; a traceback is never shown.
"""

from __future__ import annotations

import argparse
import os
import stat
import sys
from typing import Callable, NoReturn

PROG = "veltrane"

EXIT_OK = 0
EXIT_FAILURE = 1  # the command could not do its work (bad input, bad file, ...)
EXIT_USAGE = 2  # the command line itself is wrong
EXIT_INTERRUPTED = 130

POLICY_KINDS_HELP = (
    "redact_label, redact_code, redact_fill[:C], redact_fixed[:TEXT], "
    "partial[:P:S[:C]], hash[:LENGTH], tokenize"
)


class CliError(Exception):
    """A failure reported to the user as one line, with an exit status."""

    def __init__(self, message: str, status: int = EXIT_FAILURE) -> None:
        super().__init__(message)
        self.status = status


def one_line(text: str) -> str:
    """`text` on a single line, so that each error is exactly one line."""
    return " ".join(text.split("\n")).replace("\r", " ")


class ArgumentParser(argparse.ArgumentParser):
    """argparse, but a usage error is one line instead of usage + message."""

    def error(self, message: str) -> NoReturn:
        raise CliError(f"{message} (see '{self.prog} --help')", EXIT_USAGE)


# ---------------------------------------------------------------- files


def read_text(path: str | None, what: str = "input") -> str:
    """The UTF-8 text of `path`, or of standard input for None or "-"."""
    try:
        if path is None or path == "-":
            data = sys.stdin.buffer.read()
            name = "standard input"
        else:
            with open(path, "rb") as handle:
                data = handle.read()
            name = path
    except OSError as error:
        raise CliError(f"cannot read {what} {path}: {error.strerror or error}") from None
    try:
        return data.decode("utf-8")
    except UnicodeDecodeError as error:
        raise CliError(
            f"{what} {name} is not valid UTF-8 (byte {error.start}: {error.reason})"
        ) from None


def write_private_file(path: str, text: str) -> None:
    """Writes `text` to `path`, readable by its owner only: a restore map
    holds every tokenized identifier in clear text."""
    try:
        descriptor = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
        # An existing file keeps its mode through O_CREAT; narrow it too,
        # unless it is not a regular file (a pipe, /dev/null).
        if stat.S_ISREG(os.fstat(descriptor).st_mode):
            os.fchmod(descriptor, 0o600)
        with os.fdopen(descriptor, "wb") as handle:
            handle.write(text.encode("utf-8"))
    except OSError as error:
        raise CliError(f"cannot write restore map {path}: {error.strerror or error}") from None


def same_file(first: str, second: str | None) -> bool:
    if second is None or second == "-":
        return False
    try:
        return os.path.samefile(first, second)
    except OSError:
        return False


def is_standard_output(path: str) -> bool:
    """True when `path` names the file that standard output writes to (as in
    `veltrane mask --restore out.txt > out.txt`)."""
    try:
        target = os.stat(path)
        output = os.fstat(sys.stdout.fileno())
    except (OSError, ValueError, AttributeError):
        return False
    return (target.st_dev, target.st_ino) == (output.st_dev, output.st_ino)


def write_stdout(text: str) -> None:
    """Writes all of `text`.  A pipe whose reader went away can take a
    large write only in part without an error; the next write then fails
    with BrokenPipeError instead of the output being cut short silently."""
    data = memoryview(text.encode("utf-8"))
    out = sys.stdout.buffer
    while data:
        written = out.write(data)
        if written is None:  # a non-blocking descriptor that is full
            raise BlockingIOError("standard output is not ready for writing")
        data = data[written:]
    out.flush()


# ---------------------------------------------------------------- policies


def parse_count(text: str, name: str, spec: str) -> int:
    if not text.isascii() or not text.isdigit():
        raise CliError(f"bad policy '{spec}': {name} must be a non-negative integer, got '{text}'")
    return int(text)


def parse_fill(text: str, spec: str) -> str:
    if len(text) != 1:
        raise CliError(f"bad policy '{spec}': the fill must be exactly one character")
    return text


def parse_policy_kind(spec: str, hash_key: Callable[[], bytes]):
    """A Policy from a KIND text such as "partial:3:4:#" or "redact_fixed:(삭제)".

    `hash_key` is called only when the kind is hash, so that a key is asked
    for only when it is needed.
    """
    import veltrane

    kind, colon, rest = spec.partition(":")
    has_params = bool(colon)
    if kind in ("redact_label", "redact_code", "tokenize"):
        if has_params:
            raise CliError(f"bad policy '{spec}': {kind} takes no parameters")
        return getattr(veltrane.Policy, kind)()
    if kind == "redact_fill":
        return veltrane.Policy.redact_fill(parse_fill(rest, spec) if has_params else "*")
    if kind == "redact_fixed":
        # Everything after the first colon is the text, colons included.
        return veltrane.Policy.redact_fixed(rest)
    if kind == "partial":
        keep_prefix, keep_suffix, fill = 3, 4, "*"
        if has_params:
            # P:S or P:S:C; the fill may itself be a colon.
            parts = rest.split(":", 2)
            if len(parts) < 2:
                raise CliError(f"bad policy '{spec}': expected partial:P:S or partial:P:S:C")
            keep_prefix = parse_count(parts[0], "P", spec)
            keep_suffix = parse_count(parts[1], "S", spec)
            if len(parts) == 3:
                fill = parse_fill(parts[2], spec)
        return veltrane.Policy.partial(keep_prefix, keep_suffix, fill)
    if kind == "hash":
        length = parse_count(rest, "LENGTH", spec) if has_params else 12
        return veltrane.Policy.hash(hash_key(), length)
    raise CliError(f"bad policy '{spec}': unknown kind '{kind}'; expected one of {POLICY_KINDS_HELP}")


def make_hash_key_reader(args: argparse.Namespace) -> Callable[[], bytes]:
    cache: list[bytes] = []

    def read() -> bytes:
        if cache:
            return cache[0]
        if args.hash_key_env is not None:
            value = os.environb.get(os.fsencode(args.hash_key_env))
            if value is None:
                raise CliError(f"environment variable {args.hash_key_env} (hash key) is not set")
            if not value:
                raise CliError(f"environment variable {args.hash_key_env} (hash key) is empty")
            key = value
        elif args.hash_key_file is not None:
            try:
                with open(args.hash_key_file, "rb") as handle:
                    key = handle.read()
            except OSError as error:
                raise CliError(
                    f"cannot read hash key file {args.hash_key_file}: {error.strerror or error}"
                ) from None
            if not key:
                raise CliError(f"hash key file {args.hash_key_file} is empty")
        else:
            raise CliError("the hash policy needs a key: give --hash-key-env VAR or --hash-key-file FILE")
        cache.append(key)
        return key

    return read


def build_policy_set(args: argparse.Namespace):
    import veltrane

    hash_key = make_hash_key_reader(args)
    default = parse_policy_kind(args.default, hash_key) if args.default else None
    policies = veltrane.PolicySet(default)
    for item in args.policy:
        entity, equals, kind = item.partition("=")
        if not equals or not entity or not kind:
            raise CliError(f"bad policy '{item}': expected ENTITY=KIND")
        policy = parse_policy_kind(kind, hash_key)
        try:
            policies = policies.with_entity(entity, policy)
        except ValueError as error:
            raise CliError(f"bad policy '{item}': {error}") from None
    return policies


def tokenizes_some_kind(policies) -> bool:
    """True when some entity kind ends up under tokenize (a later --policy
    for the same kind replaces an earlier one)."""
    import veltrane

    return any(repr(policies.policy_for(name)) == "Policy.tokenize()" for name in veltrane.entity_names())


# ---------------------------------------------------------------- commands


def run_mask(args: argparse.Namespace) -> int:
    import veltrane

    policies = build_policy_set(args)
    tokenize = tokenizes_some_kind(policies)
    if tokenize and args.restore is None:
        raise CliError(
            "the tokenize policy needs --restore MAPFILE: the restore map holds the "
            "identifiers in clear text and is never printed with the masked text",
            EXIT_USAGE,
        )
    if not tokenize and args.restore is not None:
        raise CliError("--restore is only written when a policy is tokenize", EXIT_USAGE)
    if args.restore is not None and same_file(args.restore, args.file):
        raise CliError(f"the restore map {args.restore} would overwrite the input", EXIT_USAGE)
    if args.restore is not None and is_standard_output(args.restore):
        raise CliError(
            f"the restore map {args.restore} is where the masked text goes; keep them apart",
            EXIT_USAGE,
        )
    text = read_text(args.file)
    output = veltrane.mask(text, policies)
    restore = output.restore
    # A set whose tokenize default is overridden for every kind still makes
    # a map, but an empty one: nothing to keep.
    if restore is not None and args.restore is not None:
        # The map is written first: a masked text whose map was lost could
        # never be restored.
        write_private_file(args.restore, restore.to_json())
    write_stdout(output.text)
    return EXIT_OK


def run_unmask(args: argparse.Namespace) -> int:
    import veltrane

    map_json = read_text(args.restore, "restore map")
    try:
        restore = veltrane.RestoreMap.from_json(map_json)
    except ValueError as error:
        raise CliError(f"{args.restore}: {error}") from None
    masked = read_text(args.file)
    try:
        text = veltrane.unmask(masked, restore)
    except veltrane.SpanMapError as error:
        raise CliError(str(error)) from None
    write_stdout(text)
    return EXIT_OK


def run_detect(args: argparse.Namespace) -> int:
    import veltrane

    report = veltrane.detect(read_text(args.file))
    write_stdout(report.to_json() + "\n")
    return EXIT_OK


def build_parser() -> ArgumentParser:
    parser = ArgumentParser(
        prog=PROG,
        description="한국어 텍스트의 개인정보를 찾아 가리고, 필요하면 되돌린다.",
    )
    commands = parser.add_subparsers(dest="command", metavar="COMMAND", parser_class=ArgumentParser)
    commands.required = True

    mask = commands.add_parser(
        "mask",
        help="가린 텍스트를 표준 출력에 쓴다",
        description="개인정보를 정책대로 가린 텍스트를 표준 출력에 쓴다.",
        epilog=(
            f"KIND: {POLICY_KINDS_HELP}. partial without parameters keeps 3 leading and "
            "4 trailing characters; hash keeps 12 hex digits unless LENGTH is given; "
            "redact_fixed without TEXT deletes the value. The hash key is the exact bytes "
            "of the variable or file (a trailing newline is part of the key)."
        ),
    )
    mask.add_argument("file", metavar="FILE", nargs="?", help="입력 파일 (없거나 - 이면 표준 입력)")
    mask.add_argument("--default", metavar="KIND", help="기본 정책 (없으면 redact_label)")
    mask.add_argument(
        "--policy", metavar="ENTITY=KIND", action="append", default=[],
        help="엔티티별 정책, 여러 번 줄 수 있다 (예: phone=tokenize)",
    )
    keys = mask.add_mutually_exclusive_group()
    keys.add_argument("--hash-key-env", metavar="VAR", help="hash 열쇠를 담은 환경 변수")
    keys.add_argument("--hash-key-file", metavar="F", help="hash 열쇠를 담은 파일")
    mask.add_argument(
        "--restore", metavar="MAPFILE",
        help="복원 표 JSON 을 쓸 파일 (tokenize 를 쓸 때 필수, 텍스트와 따로 보관할 것)",
    )
    mask.set_defaults(run=run_mask)

    unmask = commands.add_parser(
        "unmask",
        help="토큰을 원문으로 되돌린다",
        description="tokenize 로 가린 텍스트를 복원 표로 되돌려 표준 출력에 쓴다.",
    )
    unmask.add_argument("file", metavar="FILE", nargs="?", help="가린 텍스트 파일 (없거나 - 이면 표준 입력)")
    unmask.add_argument("--restore", metavar="MAPFILE", required=True, help="mask 가 쓴 복원 표 JSON")
    unmask.set_defaults(run=run_unmask)

    detect = commands.add_parser(
        "detect",
        help="탐지 보고서 JSON 을 쓴다",
        description="탐지 보고서를 JSON 한 줄로 표준 출력에 쓴다.",
    )
    detect.add_argument("file", metavar="FILE", nargs="?", help="입력 파일 (없거나 - 이면 표준 입력)")
    detect.set_defaults(run=run_detect)
    return parser


def main(argv: list[str] | None = None) -> int:
    try:
        args = build_parser().parse_args(argv)
        return args.run(args)
    except CliError as error:
        print(f"{PROG}: error: {one_line(str(error))}", file=sys.stderr)
        return error.status
    except KeyboardInterrupt:
        print(f"{PROG}: interrupted", file=sys.stderr)
        return EXIT_INTERRUPTED
    except BrokenPipeError:
        # The reader went away (e.g. `| head`).  Point standard output at
        # the null device so that the flush at exit does not fail again.
        devnull = os.open(os.devnull, os.O_WRONLY)
        os.dup2(devnull, sys.stdout.fileno())
        return EXIT_FAILURE
    except ImportError as error:
        print(f"{PROG}: error: the veltrane module cannot be loaded: {one_line(str(error))}",
              file=sys.stderr)
        return EXIT_FAILURE
    except SystemExit:
        raise  # --help and --version
    except BaseException as error:  # a fault: still one line, no traceback
        print(f"{PROG}: internal error: {type(error).__name__}: {one_line(str(error))}",
              file=sys.stderr)
        return EXIT_FAILURE


if __name__ == "__main__":
    sys.exit(main())
