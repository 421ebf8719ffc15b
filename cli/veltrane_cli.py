"""The `veltrane` command: mask, unmask and detect personal identifiers in
Korean text from the shell.

    veltrane mask [FILE] [--default KIND] [--policy ENTITY=KIND ...]
                  [--hash-key-env VAR | --hash-key-file F] [--restore MAPFILE [--force]]
    veltrane unmask [FILE] --restore MAPFILE [--allow-unused] [--allow-other-text]
    veltrane detect [FILE]
    veltrane --version

FILE may be omitted (or given as "-") to read standard input.  Text is read
and written as UTF-8, byte for byte: the masked text keeps every byte of
the source outside the replaced identifiers, so `unmask` gives the source
back exactly.

Every failure ends with one line on standard error (none when standard
error is closed) and a non-zero exit status; a traceback is never shown.
Messages that come from the library are quoted as the library words them.
"""

from __future__ import annotations

import argparse
import errno
import os
import select
import signal
import stat
import sys
import tempfile
from typing import Callable, NoReturn

PROG = "veltrane"

EXIT_OK = 0
EXIT_FAILURE = 1  # the command could not do its work (bad input, bad file, ...)
EXIT_USAGE = 2  # the command line itself is wrong
EXIT_INTERRUPTED = 130  # Ctrl-C (128 + SIGINT); other signals give 128 + their number

EXIT_STATUS_HELP = (
    "exit status: 0 done; 1 failed (unreadable input, bad restore map, output "
    "not written, ...); 2 usage error (bad option, clashing files); "
    "130 interrupted (128 + the signal number for other signals)"
)

POLICY_KINDS_HELP = (
    "redact_label, redact_code, redact_fill[:C], redact_fixed[:TEXT], "
    "partial[:P:S[:C]], hash[:LENGTH], tokenize"
)

STDIN, STDOUT, STDERR = 0, 1, 2
_closed_streams: set[int] = set()


class CliError(Exception):
    """A failure reported to the user as one line, with an exit status."""

    def __init__(self, message: str, status: int = EXIT_FAILURE) -> None:
        super().__init__(message)
        self.status = status


class Terminated(Exception):
    """A termination signal (SIGTERM, SIGHUP) arrived; cleans up like Ctrl-C."""

    def __init__(self, signum: int) -> None:
        super().__init__(signal.Signals(signum).name)
        self.signum = signum


def one_line(text: str) -> str:
    """`text` on a single line, so that each error is exactly one line."""
    return " ".join(text.replace("\r", "\n").split("\n"))


def excerpt(text: str, limit: int = 80) -> str:
    """At most `limit` characters of `text` (a path, a policy), marked when cut."""
    return text if len(text) <= limit else text[:limit] + "..."


def report(message: str) -> None:
    """Writes one line to standard error, unless standard error is closed."""
    if STDERR in _closed_streams:
        return
    data = f"{PROG}: {one_line(message)}\n".encode("utf-8", "replace")
    try:
        while data:
            data = data[os.write(STDERR, data):]
    except OSError:
        pass  # nowhere left to tell


def occupy_closed_standard_streams() -> None:
    """Notes which of descriptors 0, 1 and 2 are closed and puts the null
    device there, so that no file opened later takes their place (with
    standard error closed, an error line would land in the next file)."""
    for fd in (STDIN, STDOUT, STDERR):
        try:
            os.fstat(fd)
        except OSError:
            _closed_streams.add(fd)
    for fd in sorted(_closed_streams):
        null = os.open(os.devnull, os.O_RDWR)
        if null != fd:
            os.dup2(null, fd)
            os.close(null)


class ArgumentParser(argparse.ArgumentParser):
    """argparse, but a usage error is one line instead of usage + message."""

    def error(self, message: str) -> NoReturn:
        raise CliError(f"{message} (see '{self.prog} --help')", EXIT_USAGE)

    def _print_message(self, message: str, file=None) -> None:
        # --help and --version write to standard output; a closed or full
        # output is a failure like any other.
        if message:
            write_stdout(message)


class VersionAction(argparse.Action):
    def __init__(self, option_strings, dest=argparse.SUPPRESS, default=argparse.SUPPRESS, help=None):
        super().__init__(option_strings, dest=dest, default=default, nargs=0, help=help)

    def __call__(self, parser, namespace, values, option_string=None) -> NoReturn:
        from importlib.metadata import PackageNotFoundError, version

        try:
            number = version("veltrane")
        except PackageNotFoundError:
            raise CliError("cannot tell the version: the veltrane package is not installed") from None
        write_stdout(f"{PROG} {number}\n")
        raise SystemExit(EXIT_OK)


# ---------------------------------------------------------------- files


def describe_os_error(error: OSError) -> str:
    return error.strerror or str(error)


def read_all(fd: int) -> bytes:
    chunks = []
    while chunk := os.read(fd, 1 << 20):
        chunks.append(chunk)
    return b"".join(chunks)


def read_text(path: str | None, what: str = "input") -> str:
    """The UTF-8 text of `path`, or of standard input for None or "-"."""
    from_stdin = path is None or path == "-"
    name = "standard input" if from_stdin else path
    if from_stdin and STDIN in _closed_streams:
        raise CliError(f"cannot read {what}: standard input is closed")
    try:
        if from_stdin:
            data = read_all(STDIN)
        else:
            with open(path, "rb") as handle:
                data = handle.read()
    except OSError as error:
        raise CliError(f"cannot read {what} {excerpt(name)}: {describe_os_error(error)}") from None
    try:
        return data.decode("utf-8")
    except UnicodeDecodeError as error:
        raise CliError(
            f"{what} {excerpt(name)} is not valid UTF-8 (byte {error.start}: {error.reason})"
        ) from None


def write_stdout(text: str) -> None:
    """Writes all of `text` to descriptor 1, unbuffered, so that nothing is
    left to fail again at exit.  A pipe whose reader went away fails with
    a message instead of the output being cut short silently."""
    if STDOUT in _closed_streams:
        raise CliError("cannot write output: standard output is closed")
    data = memoryview(text.encode("utf-8"))
    try:
        while data:
            try:
                written = os.write(STDOUT, data)
            except BlockingIOError:  # a non-blocking descriptor that is full
                select.select([], [STDOUT], [])
                continue
            data = data[written:]
    except BrokenPipeError:
        raise CliError("cannot write output: the reader of standard output went away") from None
    except OSError as error:
        raise CliError(f"cannot write output: {describe_os_error(error)}") from None


def same_file(stat_a: os.stat_result, stat_b: os.stat_result | None) -> bool:
    return stat_b is not None and (stat_a.st_dev, stat_a.st_ino) == (stat_b.st_dev, stat_b.st_ino)


def stat_of_path(path: str | None) -> os.stat_result | None:
    if path is None or path == "-":
        return None
    try:
        return os.stat(path)
    except OSError:
        return None


def stat_of_fd(fd: int) -> os.stat_result | None:
    if fd in _closed_streams:
        return None
    try:
        return os.fstat(fd)
    except OSError:
        return None


def check_restore_target(path: str, args: argparse.Namespace) -> None:
    """Refuses a restore map path that would destroy something: a symbolic
    link, a file that is not a regular file, an existing map (unless
    --force), or a file that is also the input, the output or the key."""
    shown = excerpt(path)
    try:
        target = os.lstat(path)
    except FileNotFoundError:
        return  # a new file: nothing to destroy
    except OSError as error:
        raise CliError(f"cannot write restore map {shown}: {describe_os_error(error)}") from None
    if stat.S_ISLNK(target.st_mode):
        raise CliError(
            f"the restore map {shown} is a symbolic link; give the path of a regular file",
            EXIT_USAGE,
        )
    if not stat.S_ISREG(target.st_mode):
        raise CliError(f"cannot write restore map {shown}: not a regular file")
    clashes = [
        ("the input", stat_of_path(args.file)),
        ("the input", stat_of_fd(STDIN) if args.file in (None, "-") else None),
        ("where the masked text goes", stat_of_fd(STDOUT)),
        ("the hash key file", stat_of_path(args.hash_key_file)),
    ]
    for role, other in clashes:
        if same_file(target, other):
            raise CliError(f"the restore map {shown} is {role}; keep them apart", EXIT_USAGE)
    if not args.force:
        raise CliError(
            f"the restore map {shown} already exists and may be the only way back to "
            "an earlier masked text; give --force to replace it",
            EXIT_USAGE,
        )


class PendingMap:
    """A restore map written in full to a private temporary file beside its
    destination, and renamed into place only once the masked text is out:
    an interrupted or failed run never leaves a cut-off or empty map, nor a
    map of a masked text that was lost."""

    def __init__(self, path: str, text: str) -> None:
        self.path = path
        directory = os.path.dirname(path) or "."
        base = os.path.basename(path)
        try:
            # mkstemp creates the file readable by its owner only: a restore
            # map holds every tokenized identifier in clear text.
            fd, self.temporary = tempfile.mkstemp(prefix=f".{base}.", suffix=".tmp", dir=directory)
        except OSError as error:
            raise CliError(f"cannot write restore map {excerpt(path)}: {describe_os_error(error)}") from None
        try:
            with os.fdopen(fd, "wb") as handle:
                handle.write(text.encode("utf-8"))
                handle.flush()
                os.fsync(handle.fileno())
        except BaseException as error:
            self.discard()
            if isinstance(error, OSError):
                raise CliError(
                    f"cannot write restore map {excerpt(path)}: {describe_os_error(error)}"
                ) from None
            raise

    def discard(self) -> None:
        if self.temporary is not None:
            try:
                os.unlink(self.temporary)
            except OSError:
                pass
            self.temporary = None

    def install(self, replace: bool) -> None:
        shown = excerpt(self.path)
        try:
            if replace:
                os.replace(self.temporary, self.path)
            else:
                try:
                    # A hard link never replaces a file that appeared meanwhile.
                    os.link(self.temporary, self.path)
                except OSError as error:
                    if error.errno not in (errno.EPERM, errno.ENOTSUP, errno.EOPNOTSUPP):
                        raise
                    if os.path.lexists(self.path):
                        raise FileExistsError(errno.EEXIST, "File exists") from None
                    os.replace(self.temporary, self.path)
            self.discard()
        except OSError as error:
            self.discard()
            raise CliError(
                f"the masked text was written but the restore map {shown} was not: "
                f"{describe_os_error(error)}; mask again"
            ) from None
        try:  # the rename itself survives a crash only once the directory is on disk
            directory = os.open(os.path.dirname(self.path) or ".", os.O_RDONLY)
            try:
                os.fsync(directory)
            finally:
                os.close(directory)
        except OSError:
            pass


# ---------------------------------------------------------------- policies


def parse_count(text: str, name: str, spec: str) -> int:
    if not text.isascii() or not text.isdigit():
        raise CliError(
            f"bad policy '{excerpt(spec)}': {name} must be a non-negative integer, got '{excerpt(text)}'",
            EXIT_USAGE,
        )
    return int(text)


def parse_fill(text: str, spec: str) -> str:
    if len(text) != 1:
        raise CliError(f"bad policy '{excerpt(spec)}': the fill must be exactly one character", EXIT_USAGE)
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
            raise CliError(f"bad policy '{excerpt(spec)}': {kind} takes no parameters", EXIT_USAGE)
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
                raise CliError(f"bad policy '{excerpt(spec)}': expected partial:P:S or partial:P:S:C", EXIT_USAGE)
            keep_prefix = parse_count(parts[0], "P", spec)
            keep_suffix = parse_count(parts[1], "S", spec)
            if len(parts) == 3:
                fill = parse_fill(parts[2], spec)
        return veltrane.Policy.partial(keep_prefix, keep_suffix, fill)
    if kind == "hash":
        length = parse_count(rest, "LENGTH", spec) if has_params else 12
        return veltrane.Policy.hash(hash_key(), length)
    raise CliError(
        f"bad policy '{excerpt(spec)}': unknown kind '{excerpt(kind)}'; expected one of {POLICY_KINDS_HELP}",
        EXIT_USAGE,
    )


def make_hash_key_reader(args: argparse.Namespace) -> Callable[[], bytes]:
    cache: list[bytes] = []

    def read() -> bytes:
        if cache:
            return cache[0]
        if args.hash_key_env is not None:
            name = excerpt(args.hash_key_env)
            value = os.environb.get(os.fsencode(args.hash_key_env))
            if value is None:
                raise CliError(f"environment variable {name} (hash key) is not set")
            if not value:
                raise CliError(f"environment variable {name} (hash key) is empty")
            key = value
        elif args.hash_key_file is not None:
            name = excerpt(args.hash_key_file)
            try:
                with open(args.hash_key_file, "rb") as handle:
                    key = handle.read()
            except OSError as error:
                raise CliError(f"cannot read hash key file {name}: {describe_os_error(error)}") from None
            if not key:
                raise CliError(f"hash key file {name} is empty")
        else:
            raise CliError(
                "the hash policy needs a key: give --hash-key-env VAR or --hash-key-file FILE", EXIT_USAGE
            )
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
            raise CliError(f"bad policy '{excerpt(item)}': expected ENTITY=KIND", EXIT_USAGE)
        policy = parse_policy_kind(kind, hash_key)
        try:
            policies = policies.with_entity(entity, policy)
        except ValueError as error:
            raise CliError(f"bad policy '{excerpt(item)}': {error}", EXIT_USAGE) from None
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
    if args.force and args.restore is None:
        raise CliError("--force only applies to --restore MAPFILE", EXIT_USAGE)
    if STDOUT in _closed_streams:
        raise CliError("cannot write output: standard output is closed")
    if args.restore is not None:
        check_restore_target(args.restore, args)
    text = read_text(args.file)
    try:
        output = veltrane.mask(text, policies)
    except ValueError as error:
        raise CliError(f"cannot mask the input: {error}") from None
    restore = output.restore
    if restore is None or args.restore is None:
        write_stdout(output.text)
        return EXIT_OK
    # The map is complete on disk before the masked text goes out, and takes
    # its name only once the masked text is out in full.
    pending = PendingMap(args.restore, restore.to_json())
    try:
        write_stdout(output.text)
    except BaseException:
        pending.discard()
        raise
    pending.install(replace=args.force)
    return EXIT_OK


def run_unmask(args: argparse.Namespace) -> int:
    import veltrane

    shown = excerpt(args.restore)
    map_json = read_text(args.restore, "restore map")
    try:
        restore = veltrane.RestoreMap.from_json(map_json)
        restore.check()
    except ValueError as error:
        raise CliError(f"restore map {shown}: {error}") from None
    masked = read_text(args.file)
    if restore.matches(masked) is False and not args.allow_other_text:
        raise CliError(
            f"restore map {shown} belongs to another text (the masked text it was made with "
            "has a different SHA-256); give --allow-other-text to restore anyway"
        )
    if len(restore) > 0 and f"[[{restore.prefix}:" not in masked and not args.allow_unused:
        raise CliError(
            f"no token of restore map {shown} occurs in the text, so nothing would be "
            "restored; give --allow-unused to accept that"
        )
    try:
        text = veltrane.unmask(masked, restore)
    except veltrane.SpanMapError as error:
        raise CliError(f"cannot unmask the input: {error}") from None
    write_stdout(text)
    return EXIT_OK


def run_detect(args: argparse.Namespace) -> int:
    import veltrane

    text = read_text(args.file)
    try:
        report_json = veltrane.detect(text).to_json()
    except ValueError as error:
        raise CliError(f"cannot scan the input: {error}") from None
    write_stdout(report_json + "\n")
    return EXIT_OK


def build_parser() -> ArgumentParser:
    parser = ArgumentParser(
        prog=PROG,
        description="Find personal identifiers in Korean text and mask them, reversibly when asked.",
        epilog=EXIT_STATUS_HELP,
    )
    parser.add_argument("--version", action=VersionAction, help="print the version and exit")
    commands = parser.add_subparsers(dest="command", metavar="COMMAND", parser_class=ArgumentParser)
    commands.required = True

    mask = commands.add_parser(
        "mask",
        help="write the text with its identifiers masked",
        description="Write the text to standard output with every identifier masked by its policy.",
        epilog=(
            f"KIND: {POLICY_KINDS_HELP}. partial without parameters keeps 3 leading and "
            "4 trailing characters; hash keeps 12 hex digits unless LENGTH is given; "
            "redact_fixed without TEXT deletes the value. The hash key is the exact bytes "
            "of the variable or file (a trailing newline is part of the key). "
            "The restore map is written to a temporary file beside MAPFILE and takes its "
            "name only when the masked text has been written in full. " + EXIT_STATUS_HELP
        ),
    )
    mask.add_argument("file", metavar="FILE", nargs="?", help="input file (standard input when absent or -)")
    mask.add_argument("--default", metavar="KIND", help="policy of every kind without its own (default redact_label)")
    mask.add_argument(
        "--policy", metavar="ENTITY=KIND", action="append", default=[],
        help="policy of one entity kind; may be repeated (e.g. phone=tokenize)",
    )
    keys = mask.add_mutually_exclusive_group()
    keys.add_argument("--hash-key-env", metavar="VAR", help="environment variable holding the hash key")
    keys.add_argument("--hash-key-file", metavar="F", help="file holding the hash key")
    mask.add_argument(
        "--restore", metavar="MAPFILE",
        help="where to write the restore map JSON (required with tokenize; it holds the "
        "identifiers in clear text, so keep it apart from the masked text)",
    )
    mask.add_argument("--force", action="store_true", help="replace an existing MAPFILE")
    mask.set_defaults(run=run_mask)

    unmask = commands.add_parser(
        "unmask",
        help="put the original values back in place of the tokens",
        description="Write the text masked with tokenize to standard output with its tokens "
        "replaced by the values of the restore map.",
        epilog=EXIT_STATUS_HELP,
    )
    unmask.add_argument("file", metavar="FILE", nargs="?", help="masked text (standard input when absent or -)")
    unmask.add_argument("--restore", metavar="MAPFILE", required=True, help="the restore map JSON written by mask")
    unmask.add_argument(
        "--allow-unused", action="store_true",
        help="succeed even when no token of the map occurs in the text",
    )
    unmask.add_argument(
        "--allow-other-text", action="store_true",
        help="restore even when the map records a different masked text (an edited text)",
    )
    unmask.set_defaults(run=run_unmask)

    detect = commands.add_parser(
        "detect",
        help="write the detection report JSON",
        description="Write the detection report as one line of JSON to standard output.",
        epilog=EXIT_STATUS_HELP,
    )
    detect.add_argument("file", metavar="FILE", nargs="?", help="input file (standard input when absent or -)")
    detect.set_defaults(run=run_detect)
    return parser


def _terminate(signum: int, frame) -> NoReturn:
    raise Terminated(signum)


def main(argv: list[str] | None = None) -> int:
    occupy_closed_standard_streams()
    for signum in (signal.SIGTERM, signal.SIGHUP):
        try:
            signal.signal(signum, _terminate)
        except (ValueError, OSError):  # not the main thread
            pass
    try:
        args = build_parser().parse_args(argv)
        return args.run(args)
    except CliError as error:
        report(f"error: {error}")
        return error.status
    except KeyboardInterrupt:
        report("interrupted")
        return EXIT_INTERRUPTED
    except Terminated as error:
        report(f"terminated by {error}")
        return 128 + error.signum
    except ImportError as error:
        report(f"error: the veltrane module cannot be loaded: {excerpt(str(error), 200)}")
        return EXIT_FAILURE
    except MemoryError:
        report("error: out of memory")
        return EXIT_FAILURE
    except SystemExit:
        raise  # --help and --version
    except BaseException as error:  # a fault: still one line, no traceback
        report(f"internal error: {type(error).__name__}: {excerpt(str(error), 200)}")
        return EXIT_FAILURE


if __name__ == "__main__":
    sys.exit(main())
