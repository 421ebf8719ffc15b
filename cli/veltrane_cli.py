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
import csv
import errno
import io
import json
import math
import os
import re
import select
import signal
import stat
import sys
import tempfile
import threading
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


def write_stdout(text: str | bytes) -> None:
    """Writes all of `text` to descriptor 1, unbuffered, so that nothing is
    left to fail again at exit.  A pipe whose reader went away fails with
    a message instead of the output being cut short silently."""
    if STDOUT in _closed_streams:
        raise CliError("cannot write output: standard output is closed")
    data = memoryview(text.encode("utf-8") if isinstance(text, str) else text)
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


def check_restore_target(path: str, args: argparse.Namespace, run: "Run | None" = None) -> None:
    """Refuses a restore map path that would destroy something: a symbolic
    link, a file that is not a regular file, an existing map (unless
    --force), or a file that is also an input, an output or the key."""
    shown = excerpt(path)
    if run is not None and os.path.realpath(path) in run.output_paths():
        raise CliError(f"the restore map {shown} is also an output file; keep them apart", EXIT_USAGE)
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
    if run is None:
        clashes = [
            ("the input", stat_of_path(args.file)),
            ("the input", stat_of_fd(STDIN) if args.file in (None, "-") else None),
            ("where the masked text goes", stat_of_fd(STDOUT)),
        ]
    else:
        clashes = run.input_stats()
        if run.out_dir is None:
            clashes.append(("where the masked text goes", stat_of_fd(STDOUT)))
    clashes.append(("the hash key file", stat_of_path(args.hash_key_file)))
    for role, other in clashes:
        if same_file(target, other):
            raise CliError(f"the restore map {shown} is {role}; keep them apart", EXIT_USAGE)
    if not args.force:
        raise CliError(
            f"the restore map {shown} already exists and may be the only way back to "
            "an earlier masked text; give --force to replace it",
            EXIT_USAGE,
        )


def remove_quietly(path: str | None) -> None:
    """Removes a temporary file of ours, if any; a failure leaves nothing worse."""
    if path is not None:
        try:
            os.unlink(path)
        except OSError:
            pass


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
        remove_quietly(self.temporary)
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


# ---------------------------------------------------------------- corpora: inputs and outputs

FORMATS = ("text", "lines", "jsonl", "csv")
# A batch handed to mask_many/detect_many at once: large enough for the
# native threads to share out, small enough that memory stays bounded by
# the largest record plus a few megabytes.
CHUNK_CHARS = 1 << 21
CHUNK_RECORDS = 20_000
FINDINGS_SUFFIX = ".findings.jsonl"
# mask and unmask hand JSON Lines to the native record path in chunks of
# whole lines of about this size (a longer line makes its chunk longer).
JSONL_CHUNK_BYTES = 1 << 22
# The chunks read ahead for the worker threads hold at most about this many
# bytes of input together: with many cores the chunks get smaller, so that
# memory does not grow with the number of cores.
JSONL_IN_FLIGHT_BYTES = 1 << 25


class Source:
    """One input of a run: a file, or standard input (path None); `relative`
    is the name its output takes under --out-dir."""

    def __init__(self, path: str | None, relative: str | None) -> None:
        self.path = path
        self.relative = relative

    @property
    def name(self) -> str:
        return "-" if self.path is None else self.path

    def size(self) -> int | None:
        try:
            return os.stat(self.path).st_size if self.path is not None else None
        except OSError:
            return None


def collect_sources(args: argparse.Namespace) -> list[Source]:
    """The inputs named on the command line, directories walked (with -r) in
    name order; standard input when none is named."""
    if args.field and args.format not in ("jsonl", "csv"):
        raise CliError("--field applies to --format jsonl or csv", EXIT_USAGE)
    if not args.inputs:
        return [Source(None, None)]
    sources = []
    for given in args.inputs:
        if given == "-":
            sources.append(Source(None, None))
        elif os.path.isdir(given):
            if not args.recursive:
                raise CliError(
                    f"cannot read input {excerpt(given)}: it is a directory; give -r to read the files in it",
                    EXIT_USAGE,
                )
            for directory, subdirectories, files in os.walk(given):
                subdirectories.sort()
                for name in sorted(files):
                    path = os.path.join(directory, name)
                    if os.path.isfile(path):
                        sources.append(Source(path, os.path.relpath(path, given)))
        else:
            sources.append(Source(given, os.path.basename(given)))
    if sum(source.path is None for source in sources) > 1:
        raise CliError("standard input can be read only once", EXIT_USAGE)
    return sources


class Record:
    """One record of an input: its bytes as read (written back unchanged when
    nothing in it changes), the texts to process with the field each came
    from, and how to write the record again with new texts."""

    __slots__ = ("line", "raw", "texts", "fields", "rebuild", "missing")

    def __init__(self, line, raw, texts, fields, rebuild, missing=()):
        self.line = line
        self.raw = raw
        self.texts = texts
        self.fields = fields
        self.rebuild = rebuild
        self.missing = missing


def decode_line(raw: bytes, source: Source, number: int) -> str:
    try:
        return raw.decode("utf-8")
    except UnicodeDecodeError as error:
        raise CliError(
            f"{excerpt(source.name)}:{number}: not valid UTF-8 (byte {error.start}: {error.reason})"
        ) from None


def split_terminator(raw: bytes) -> tuple[bytes, bytes]:
    if raw.endswith(b"\r\n"):
        return raw[:-2], b"\r\n"
    if raw.endswith(b"\n"):
        return raw[:-1], b"\n"
    return raw, b""


def text_records(handle, source: Source, fields):
    data = handle.read()
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError as error:
        raise CliError(
            f"input {excerpt(source.name)} is not valid UTF-8 (byte {error.start}: {error.reason})"
        ) from None
    yield Record(1, data, [text], [None], lambda new: new[0].encode("utf-8"))


def line_records(handle, source: Source, fields):
    for number, raw in enumerate(handle, 1):
        body, end = split_terminator(raw)
        text = decode_line(body, source, number)
        yield Record(number, raw, [text], [None], lambda new, end=end: new[0].encode("utf-8") + end)


def string_slots(value, path: str, slots: list) -> None:
    """Appends (container, key, path) for every string inside `value`
    (object keys are names, not text, and are left alone)."""
    if isinstance(value, dict):
        items = value.items()
    elif isinstance(value, list):
        items = enumerate(value)
    else:
        return
    for key, item in items:
        where = f"{path}.{key}" if path else str(key)
        if isinstance(item, str):
            slots.append((value, key, where))
        elif isinstance(item, (dict, list)):
            string_slots(item, where, slots)


def field_slots(holder: list, name: str, slots: list) -> bool:
    """Adds the strings of field `name` (a key, or a dotted path through
    nested objects) of the JSON value in holder[0]; False when it is missing."""
    container, key = holder, 0
    if isinstance(holder[0], dict) and name in holder[0]:
        container, key = holder[0], name
    else:
        for part in name.split("."):
            value = container[key]
            if not isinstance(value, dict) or part not in value:
                return False
            container, key = value, part
    value = container[key]
    if isinstance(value, str):
        slots.append((container, key, name))
    else:
        string_slots(value, name, slots)
    return True


_compact_json = json.JSONEncoder(ensure_ascii=False, separators=(",", ":")).encode
_read_json = json.JSONDecoder().decode


def jsonl_records(handle, source: Source, fields, first_line: int = 1):
    overlapping = len(fields) > 1  # "a" and "a.b" name the same strings
    for number, raw in enumerate(handle, first_line):
        if raw.isspace():
            yield Record(number, raw, [], [], None)
            continue
        text = decode_line(raw, source, number)
        try:
            holder = [_read_json(text)]
        except ValueError as error:
            message = error.msg if isinstance(error, json.JSONDecodeError) else str(error)
            raise CliError(f"{excerpt(source.name)}:{number}: malformed JSON: {message}") from None
        slots: list = []
        missing = []
        if fields:
            for name in fields:
                if not field_slots(holder, name, slots):
                    missing.append(name)
            if overlapping:
                slots = list({(id(container), key): (container, key, where)
                              for container, key, where in slots}.values())
        elif isinstance(holder[0], str):
            slots.append((holder, 0, ""))
        else:
            string_slots(holder[0], "", slots)
        yield Record(number, raw, [c[k] for c, k, _ in slots], [w for _, _, w in slots],
                     (rebuild_json, holder, slots), missing)


def rebuild_json(record: "Record", new: list[str]) -> bytes:
    _, holder, slots = record.rebuild
    for (container, key, _), value in zip(slots, new):
        container[key] = value
    return _compact_json(holder[0]).encode("utf-8") + split_terminator(record.raw)[1]


def csv_records(handle, source: Source, fields):
    consumed: list[bytes] = []
    numbered = enumerate(handle, 1)

    def lines():
        for number, raw in numbered:
            consumed.append(raw)
            yield decode_line(raw, source, number)

    reader = csv.reader(lines(), strict=True)
    header = None
    columns: list[tuple[int, str]] = []
    missing: list[str] = []
    while True:
        first_line = reader.line_num + 1
        try:
            row = next(reader)
        except StopIteration:
            return
        except csv.Error as error:
            raise CliError(f"{excerpt(source.name)}:{reader.line_num}: malformed CSV row: {error}") from None
        raw = b"".join(consumed)
        consumed.clear()
        if header is None:
            header = row
            if fields:
                columns = [(header.index(name), name) for name in fields if name in header]
                missing = [name for name in fields if name not in header]
            else:
                columns = list(enumerate(header))
            yield Record(first_line, raw, [], [], None)
            continue
        if not row:  # a blank line
            yield Record(first_line, raw, [], [], None)
            continue
        if len(row) != len(header):
            raise CliError(
                f"{excerpt(source.name)}:{first_line}: malformed CSV row: {len(row)} fields where the "
                f"header has {len(header)}"
            )
        end = split_terminator(raw)[1] or b"\n"

        def rebuild(new, row=row, end=end):
            for (index, _), value in zip(columns, new):
                row[index] = value
            out = io.StringIO()
            csv.writer(out, lineterminator=end.decode()).writerow(row)
            return out.getvalue().encode("utf-8")

        yield Record(first_line, raw, [row[i] for i, _ in columns], [n for _, n in columns], rebuild, missing)


READERS = {"text": text_records, "lines": line_records, "jsonl": jsonl_records, "csv": csv_records}


def batches(records):
    """Records gathered into batches of bounded size, in order."""
    batch, size = [], 0
    for record in records:
        batch.append(record)
        size += len(record.raw)
        if size >= CHUNK_CHARS or len(batch) >= CHUNK_RECORDS:
            yield batch
            batch, size = [], 0
    if batch:
        yield batch


def number_in_note(error: BaseException, pattern: str) -> int | None:
    """The number a library error's note names: the batch row of "while
    processing 'texts[7]'", the chunk line of "while processing 'line 7'"."""
    for note in getattr(error, "__notes__", ()):
        found = re.search(pattern, note)
        if found:
            return int(found.group(1))
    return None


def jsonl_chunks(handle, chunk_bytes: int):
    """The bytes of `handle` in chunks of whole lines: about `chunk_bytes`
    each, a line longer than that in a chunk of its own (memory stays
    bounded by the largest line plus a chunk).  A block that stops inside a
    line is completed by reading the rest of that line, so a chunk is
    copied once after it is read, not cut and joined."""
    while block := handle.read(chunk_bytes):
        if not block.endswith(b"\n"):
            block += handle.readline()
        yield block


class TurnCancelled(Exception):
    """An earlier chunk failed: this one gives up its place in line."""


class ChunkTurns:
    """The chunks of a tokenizing run number their tokens one after another
    in input order (a value keeps the token it was first given), while the
    reading, planning and writing of several chunks go on at once."""

    def __init__(self) -> None:
        self.condition = threading.Condition()
        self.next = 0  # the chunk whose turn it is
        self.broken_from: int | None = None  # chunks from here on give up

    def turn(self, index: int) -> "ChunkTurn":
        return ChunkTurn(self, index)

    def break_from(self, index: int) -> None:
        with self.condition:
            if self.broken_from is None or index < self.broken_from:
                self.broken_from = index
            self.condition.notify_all()


class ChunkTurn:
    """One chunk's turn: held from its first numbering to its last (a line
    only Python reads is masked in between), passed on by release()."""

    def __init__(self, turns: ChunkTurns, index: int) -> None:
        self.turns = turns
        self.index = index
        self.held = False
        self.passed = False

    def acquire(self) -> None:
        if self.held:
            return
        turns = self.turns
        with turns.condition:
            while turns.next != self.index:
                if turns.broken_from is not None and self.index >= turns.broken_from:
                    raise TurnCancelled()
                turns.condition.wait()
        self.held = True

    def release(self) -> None:
        """Passes the turn on; a chunk with nothing to number still waits
        for its turn first, so that turns pass in order."""
        if self.passed:
            return
        self.acquire()
        with self.turns.condition:
            self.turns.next += 1
            self.turns.condition.notify_all()
        self.held, self.passed = False, True

    def abandon(self) -> None:
        """This chunk failed: the chunks after it give up instead of waiting."""
        if not self.passed:
            self.turns.break_from(self.index + 1)


class NativeJsonl:
    """The JSON Lines path of mask and unmask: chunks of whole lines go to
    the native record functions, which write each record back with only its
    changed strings replaced.  A line they refuse is read by the Python
    record reader instead, which reports it as before (or, for what only
    Python's json accepts, such as NaN, processes it).

    Several chunks are worked on at once, one per worker thread (the native
    calls release the interpreter lock), while this thread reads ahead and
    writes the finished ones in input order.  Each chunk then runs from
    reading to rewriting on one thread, so no core waits for the others
    between the parallel and the sequential steps of a chunk.  When tokens
    are numbered (`numbered`), the chunks of an input take turns at the
    numbering, in input order; the native call then gets the chunk's turn."""

    def __init__(self, run: "Run", native_call, python_batch, what: str, numbered: bool = False) -> None:
        self.run = run
        # (chunk, start, threads, turn) -> (output, stop, lines, missing)
        self.native_call = native_call
        self.python_batch = python_batch  # (source, records) -> output
        self.what = what
        self.numbered = numbered

    def process(self, source: Source, chunk: bytes, first_line: int, threads: int | None,
                turn: ChunkTurn | None = None) -> tuple[bytes, int, "Tally"]:
        """The chunk's output, its number of lines and its counts."""
        import veltrane

        out, start, line = [], 0, first_line
        fields = self.run.args.field
        tally = Tally()
        try:
            while start < len(chunk):
                try:
                    data, stop, lines, missing = self.native_call(chunk, start, threads, turn)
                except (ValueError, veltrane.SpanMapError) as error:
                    number = number_in_note(error, r"^while processing 'line (\d+)'$")
                    where = excerpt(source.name) if number is None else f"{excerpt(source.name)}:{line + number - 1}"
                    raise CliError(f"{where}: cannot {self.what}: {error}") from None
                out.append(data)
                tally.count_lines(lines, dict(zip(fields, missing)))
                line += lines
                start = stop
                if start < len(chunk):
                    end = chunk.find(b"\n", start) + 1 or len(chunk)
                    batch = list(jsonl_records([chunk[start:end]], source, fields, line))
                    if turn is not None:
                        turn.acquire()  # its tokens come in line too
                    out.append(self.python_batch(source, batch))
                    tally.count(batch)
                    line += 1
                    start = end
            if turn is not None:
                turn.release()
        except BaseException:
            if turn is not None:
                turn.abandon()
            raise
        return b"".join(out), line - first_line, tally

    def copy(self, source: Source, handle, output: "Output", progress: "Progress") -> None:
        """Reads `handle` chunk by chunk and writes each chunk's output."""
        workers = self.run.args.jobs or os.cpu_count() or 1
        chunk_bytes = min(JSONL_CHUNK_BYTES, max(1 << 16, JSONL_IN_FLIGHT_BYTES // (workers + 1)))
        chunks = jsonl_chunks(handle, chunk_bytes)
        line = 1
        if workers == 1:
            for chunk in chunks:
                data, lines, tally = self.process(source, chunk, line, self.run.args.jobs)
                output.write(data)
                self.run.add(tally)
                line += lines
                progress.advance(len(chunk), lines)
            return
        from collections import deque
        from concurrent.futures import ThreadPoolExecutor

        pool = ThreadPoolExecutor(workers, thread_name_prefix="veltrane-chunk")
        pending: deque = deque()  # (chunk size, future), in input order
        turns = ChunkTurns() if self.numbered else None

        def write_oldest() -> None:
            size, future = pending.popleft()
            data, lines, tally = future.result()
            output.write(data)
            self.run.add(tally)
            progress.advance(size, lines)

        try:
            for index, chunk in enumerate(chunks):
                turn = None if turns is None else turns.turn(index)
                pending.append((len(chunk), pool.submit(self.process, source, chunk, line, 1, turn)))
                # A chunk holds whole lines; only the last one of an input
                # may lack its line end.
                line += chunk.count(b"\n") + (not chunk.endswith(b"\n"))
                if len(pending) > workers:  # at most one chunk read ahead per worker
                    write_oldest()
            while pending:
                write_oldest()
        except BaseException:
            if turns is not None:
                turns.break_from(0)  # no chunk waits for a turn that will not come
            raise
        finally:
            pool.shutdown(wait=True, cancel_futures=True)


class Tally:
    """Records read and records lacking each --field, counted apart from the
    run so that worker threads never share a counter."""

    def __init__(self) -> None:
        self.records = 0
        self.missing: dict[str, int] = {}

    def count(self, batch) -> None:
        self.records += len(batch)
        for record in batch:
            for name in record.missing:
                self.missing[name] = self.missing.get(name, 0) + 1

    def count_lines(self, lines: int, missing: dict[str, int]) -> None:
        self.records += lines
        for name, count in missing.items():
            if count:
                self.missing[name] = self.missing.get(name, 0) + count


class Output:
    """Where the output of one input goes: standard output, or a file under
    --out-dir written to a private temporary name beside it and renamed into
    place only when complete (a failed input leaves no output file)."""

    def __init__(self, path: str | None) -> None:
        self.path = path
        self.handle = None
        self.temporary = None
        if path is not None:
            directory = os.path.dirname(path) or "."
            try:
                os.makedirs(directory, exist_ok=True)
                fd, self.temporary = tempfile.mkstemp(
                    prefix=f".{os.path.basename(path)}.", suffix=".tmp", dir=directory)
                self.handle = os.fdopen(fd, "wb", buffering=1 << 20)
            except OSError as error:
                raise CliError(f"cannot write output {excerpt(path)}: {describe_os_error(error)}") from None

    def write(self, data: bytes) -> None:
        if self.handle is None:
            write_stdout(data)
            return
        try:
            self.handle.write(data)
        except OSError as error:
            raise CliError(f"cannot write output {excerpt(self.path)}: {describe_os_error(error)}") from None

    def finish(self) -> None:
        if self.handle is None:
            return
        try:
            self.handle.flush()
            os.fsync(self.handle.fileno())
            self.handle.close()
            self.handle = None
            os.replace(self.temporary, self.path)
            self.temporary = None
        except OSError as error:
            self.discard()
            raise CliError(f"cannot write output {excerpt(self.path)}: {describe_os_error(error)}") from None

    def discard(self) -> None:
        if self.handle is not None:
            try:
                self.handle.close()
            except OSError:
                pass
            self.handle = None
        remove_quietly(self.temporary)
        self.temporary = None


class Progress:
    """A progress bar on standard error (records, MB, MB/s, time left) when
    it is a terminal; nothing otherwise."""

    def __init__(self, args: argparse.Namespace, total: int | None) -> None:
        self.bar = None
        self.records = 0
        if args.no_progress or STDERR in _closed_streams or not os.isatty(STDERR):
            return
        from tqdm import tqdm

        self.bar = tqdm(total=total, unit="B", unit_scale=True, unit_divisor=1000,
                        dynamic_ncols=True, file=sys.stderr, leave=False)

    def advance(self, size: int, records: int) -> None:
        if self.bar is not None:
            self.records += records
            self.bar.set_postfix_str(f"{self.records} records", refresh=False)
            self.bar.update(size)

    def close(self) -> None:
        if self.bar is not None:
            self.bar.close()
            self.bar = None


class Run:
    """One run of mask, unmask or detect over the inputs of the command line."""

    def __init__(self, args: argparse.Namespace, sources: list[Source]) -> None:
        self.args = args
        self.sources = sources
        self.out_dir = args.out_dir
        self.missing: dict[str, int] = {}
        self.records = 0
        self.check_layout()

    def output_path(self, source: Source) -> str | None:
        if self.out_dir is None:
            return None
        suffix = FINDINGS_SUFFIX if self.args.command == "detect" else ""
        return os.path.realpath(os.path.join(self.out_dir, source.relative + suffix))

    def output_paths(self) -> set[str]:
        return {path for path in map(self.output_path, self.sources) if path is not None}

    def input_stats(self) -> list[tuple[str, os.stat_result | None]]:
        return [("an input", stat_of_fd(STDIN) if s.path is None else stat_of_path(s.path)) for s in self.sources]

    def check_layout(self) -> None:
        args = self.args
        if self.out_dir is None:
            if args.command != "detect" and len(self.sources) > 1:
                raise CliError("several inputs need --out-dir DIR", EXIT_USAGE)
            return
        if any(source.path is None for source in self.sources):
            raise CliError("standard input has no name to write under --out-dir; name the files", EXIT_USAGE)
        out_dir = os.path.realpath(self.out_dir)
        for given in args.inputs:
            if os.path.isdir(given) and (out_dir + os.sep).startswith(os.path.realpath(given) + os.sep):
                raise CliError(
                    f"the output directory {excerpt(self.out_dir)} is inside the input directory "
                    f"{excerpt(given)}; choose one outside it", EXIT_USAGE)
        # Nothing the run reads is ever written over: the inputs, the map
        # that unmask reads, the hash key.
        inputs = self.input_stats()
        if args.command == "unmask":
            inputs.append(("the restore map", stat_of_path(args.restore)))
        if getattr(args, "hash_key_file", None) is not None:
            inputs.append(("the hash key file", stat_of_path(args.hash_key_file)))
        seen: dict[str, str] = {}
        for source in self.sources:
            path = self.output_path(source)
            if path in seen:
                raise CliError(
                    f"inputs {excerpt(seen[path])} and {excerpt(source.name)} would both be written to "
                    f"{excerpt(path)}", EXIT_USAGE)
            seen[path] = source.name
            target = stat_of_path(path)
            for role, other in inputs:
                if target is not None and same_file(target, other):
                    raise CliError(f"the output {excerpt(path)} is {role}; it is never written over", EXIT_USAGE)

    def execute(self, process_batch, finish_input=lambda: None, native: NativeJsonl | None = None) -> None:
        """Reads every input record by record, hands `process_batch` bounded
        batches (it returns the bytes to write), and writes each output.
        JSON Lines go to `native` in chunks instead, when it is given."""
        sizes = [source.size() for source in self.sources]
        progress = Progress(self.args, None if None in sizes else sum(sizes))
        reader = READERS[self.args.format]
        try:
            for source in self.sources:
                output = Output(self.output_path(source))
                try:
                    with self.open(source) as handle:
                        if native is not None:
                            native.copy(source, handle, output, progress)
                        else:
                            for batch in batches(reader(handle, source, self.args.field)):
                                output.write(process_batch(source, batch))
                                self.count(batch)
                                progress.advance(sum(len(r.raw) for r in batch), len(batch))
                    output.finish()
                except BaseException:
                    output.discard()
                    raise
                finish_input()
        finally:
            progress.close()

    def open(self, source: Source):
        if source.path is None:
            if STDIN in _closed_streams:
                raise CliError("cannot read input: standard input is closed")
            return os.fdopen(os.dup(STDIN), "rb", buffering=1 << 20)
        try:
            return open(source.path, "rb", buffering=1 << 20)
        except OSError as error:
            raise CliError(f"cannot read input {excerpt(source.name)}: {describe_os_error(error)}") from None

    def count(self, batch) -> None:
        tally = Tally()
        tally.count(batch)
        self.add(tally)

    def add(self, tally: Tally) -> None:
        self.records += tally.records
        for name, count in tally.missing.items():
            self.missing[name] = self.missing.get(name, 0) + count

    def summarize(self) -> None:
        if self.missing:
            counts = ", ".join(f"{excerpt(name)} {count}" for name, count in sorted(self.missing.items()))
            report(f"note: records without a --field, passed through unchanged: {counts} "
                   f"(of {self.records} records)")


def record_error(error: BaseException, batch, source: Source, what: str) -> CliError:
    """A library error on batch row N, as an error naming the file and line."""
    row = number_in_note(error, r"texts\[(\d+)\]")
    line = None
    if row is not None:
        for record in batch:
            if row < len(record.texts):
                line = record.line
                break
            row -= len(record.texts)
    where = f"{excerpt(source.name)}:{line}" if line is not None else excerpt(source.name)
    return CliError(f"{where}: cannot {what}: {error}")


def texts_of(batch) -> list[str]:
    return [text for record in batch for text in record.texts]


def render(batch, new_texts) -> bytes:
    """The batch's records written again; a record whose texts did not
    change is written back byte for byte."""
    out = []
    position = 0
    for record in batch:
        count = len(record.texts)
        new = new_texts[position:position + count]
        position += count
        if new == record.texts:
            out.append(record.raw)
        elif isinstance(record.rebuild, tuple):  # (function, its data): no closure per record
            out.append(record.rebuild[0](record, new))
        else:
            out.append(record.rebuild(new))
    return b"".join(out)


def choose_token_prefix(sources: list[Source]) -> str:
    """A token prefix whose opening ("[[PII:", "[[PII0:", ...) occurs in no
    input file, so that one map serves the whole run.  Standard input cannot
    be read twice: a record there holding the opening stops the run."""
    taken: set[bytes] = set()
    pattern = re.compile(rb"\[\[PII(\d*):")
    for source in sources:
        if source.path is None:
            continue
        try:
            with open(source.path, "rb") as handle:
                tail = b""
                while block := handle.read(1 << 22):
                    taken.update(pattern.findall(tail + block))
                    tail = block[-32:]
        except OSError as error:
            raise CliError(f"cannot read input {excerpt(source.name)}: {describe_os_error(error)}") from None
    if b"" not in taken:
        return "PII"
    number = 0
    while str(number).encode() in taken:
        number += 1
    return f"PII{number}"


# ---------------------------------------------------------------- commands


def check_policies(args: argparse.Namespace):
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
    return policies, tokenize


def is_single_text(args: argparse.Namespace, sources: list[Source]) -> bool:
    """One text to standard output: the whole input is one text, as before
    corpora (the restore map then records the masked text's digest)."""
    return args.format == "text" and len(sources) == 1 and args.out_dir is None


def run_mask(args: argparse.Namespace) -> int:
    policies, tokenize = check_policies(args)
    if STDOUT in _closed_streams and args.out_dir is None:
        raise CliError("cannot write output: standard output is closed")
    sources = collect_sources(args)
    if is_single_text(args, sources):
        args.file = sources[0].path
        return mask_single_text(args, policies)
    run = Run(args, sources)
    if args.restore is not None:
        check_restore_target(args.restore, args, run)
    return mask_corpus(args, run, policies, tokenize)


def mask_single_text(args: argparse.Namespace, policies) -> int:
    import veltrane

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


def mask_corpus(args: argparse.Namespace, run: Run, policies, tokenize: bool) -> int:
    import veltrane

    # A tokenizing run numbers into one token run from the first record to
    # the last (a map copied into every batch would make the run quadratic
    # in the number of values).  `kept` is how many of its entries the
    # complete outputs need: the map written covers those.
    token_run = None
    state = {"kept": 0, "complete": False}
    if tokenize:
        prefix = choose_token_prefix(run.sources)
        token_run = veltrane._native._token_run(
            veltrane.RestoreMap.from_json(json.dumps({"prefix": prefix, "entries": []})))

    def numbered():
        if run.out_dir is None:  # what reaches standard output is out for good
            state["kept"] = len(token_run)
            state["complete"] = True

    def process(source, batch):
        try:
            if tokenize:
                new = veltrane._native._mask_many_run(texts_of(batch), policies, token_run, None, args.jobs)
            else:
                new = [output.text for output in veltrane.mask_many(texts_of(batch), policies, threads=args.jobs)]
        except ValueError as error:
            raise record_error(error, batch, source, "mask") from None
        if tokenize:
            numbered()
        return render(batch, new)

    def native_call(chunk, start, threads, turn):
        if not tokenize:
            return veltrane._native._mask_jsonl(chunk, start, args.field, policies, None, threads)
        planned, stop = veltrane._native._plan_jsonl(chunk, start, args.field, prefix, policies, None, threads)
        if turn is not None:
            turn.acquire()
        veltrane._native._number_jsonl(planned, token_run)
        numbered()
        if turn is not None and stop == len(chunk):
            turn.release()  # nothing more of this chunk to number
        return veltrane._native._write_jsonl(planned)

    def finish_input():
        if tokenize:
            state["kept"] = len(token_run)  # the output file is in place
        state["complete"] = True

    def write_map():
        if tokenize:
            restore = veltrane._native._token_run_map(token_run, state["kept"])
            PendingMap(args.restore, restore.to_json()).install(replace=args.force)

    # The chunks of a tokenizing run take turns at the numbering.
    native = NativeJsonl(run, native_call, process, "mask", numbered=tokenize) if args.format == "jsonl" else None
    try:
        run.execute(process, finish_input, native)
    except BaseException:
        # The map covers every output that is complete, also when a later
        # input failed: those outputs are useless without it.
        if state["complete"]:
            write_map()
        raise
    write_map()
    run.summarize()
    return EXIT_OK


def load_restore_map(args: argparse.Namespace):
    import veltrane

    shown = excerpt(args.restore)
    map_json = read_text(args.restore, "restore map")
    try:
        restore = veltrane.RestoreMap.from_json(map_json)
        restore.check()
    except ValueError as error:
        raise CliError(f"restore map {shown}: {error}") from None
    return restore


def run_unmask(args: argparse.Namespace) -> int:
    import veltrane

    sources = collect_sources(args)
    run = None if is_single_text(args, sources) else Run(args, sources)
    restore = load_restore_map(args)
    shown = excerpt(args.restore)
    unused = (
        f"no token of restore map {shown} occurs in the text, so nothing would be "
        "restored; give --allow-unused to accept that"
    )
    if run is None:
        masked = read_text(sources[0].path)
        if restore.matches(masked) is False and not args.allow_other_text:
            raise CliError(
                f"restore map {shown} belongs to another text (the masked text it was made with "
                "has a different SHA-256); give --allow-other-text to restore anyway"
            )
        if len(restore) > 0 and f"[[{restore.prefix}:" not in masked and not args.allow_unused:
            raise CliError(unused)
        try:
            text = veltrane.unmask(masked, restore)
        except veltrane.SpanMapError as error:
            raise CliError(f"cannot unmask the input: {error}") from None
        write_stdout(text)
        return EXIT_OK

    opening = f"[[{restore.prefix}:"
    used = [False]

    def process(source, batch):
        new = []
        for record in batch:
            for text in record.texts:
                if opening in text:
                    used[0] = True
                    try:
                        text = veltrane.unmask(text, restore)
                    except veltrane.SpanMapError as error:
                        raise CliError(f"{excerpt(source.name)}:{record.line}: cannot unmask: {error}") from None
                new.append(text)
        return render(batch, new)

    def native_call(chunk, start, threads, turn):
        data, stop, lines, any_used, missing = veltrane._native._unmask_jsonl(
            chunk, start, args.field, restore, threads)
        used[0] = used[0] or any_used
        return data, stop, lines, missing

    run.execute(process, native=NativeJsonl(run, native_call, process, "unmask") if args.format == "jsonl" else None)
    run.summarize()
    if len(restore) > 0 and not used[0] and not args.allow_unused:
        raise CliError(unused.replace("in the text", "in any input"))
    return EXIT_OK


class JsonPieces:
    """The JSON of the strings that recur from finding to finding (file
    names, fields, entities, rules), made once each."""

    def __init__(self) -> None:
        self.made: dict = {}

    def __call__(self, value) -> str:
        piece = self.made.get(value)
        if piece is None:
            piece = self.made[value] = json.dumps(value, ensure_ascii=False)
        return piece


def finding_lines(source: Source, record: Record, field, text: str, report, show_values: bool, single: bool,
                  record_number: int, pieces: JsonPieces) -> list[str]:
    """The JSON Lines of one text's findings: where each is, what it is and
    why, but never the value itself unless asked.  Each line is what
    json.dumps(..., ensure_ascii=False) writes for the finding's object,
    put together from pieces rather than encoded whole (the command writes
    a line per finding)."""
    lines = []
    line, counted = record.line, 0
    head = f'{{"file": {pieces(source.name)}, "record": {record_number}, "line": '
    field_json = pieces(field)
    for finding in report.findings:
        span = finding.source
        if single:  # one text for the whole file: the line each finding is on
            line += text.count("\n", counted, span.char_start)
            counted = span.char_start
        score = round(finding.score, 6)
        score_json = repr(score) if math.isfinite(score) else json.dumps(score)
        item = (f'{head}{line}, "field": {field_json}, "entity": {pieces(finding.entity)}, '
                f'"certainty": {pieces(str(finding.certainty))}, "score": {score_json}, '
                f'"start": {span.char_start}, "end": {span.char_end}, "rule": {pieces(finding.evidence.rule)}')
        if show_values:
            item += f', "value": {json.dumps(text[span.char_start:span.char_end], ensure_ascii=False)}'
        lines.append(item + "}")
    return lines


def run_detect(args: argparse.Namespace) -> int:
    import veltrane

    sources = collect_sources(args)
    run = Run(args, sources)
    single = args.format == "text"
    found = [0]
    numbers = {}

    pieces = JsonPieces()

    def process(source, batch):
        try:
            reports = veltrane.detect_many(texts_of(batch), threads=args.jobs)
        except ValueError as error:
            raise record_error(error, batch, source, "scan") from None
        out = []
        position = 0
        record_number = numbers.get(source.name, 0)
        for record in batch:
            if record.rebuild is not None:  # headers and blank lines are no records
                record_number += 1
            for field, text in zip(record.fields, record.texts):
                out += finding_lines(source, record, field, text, reports[position], args.show_values, single,
                                     record_number, pieces)
                position += 1
        numbers[source.name] = record_number
        found[0] += len(out)
        return "".join(line + "\n" for line in out).encode("utf-8")

    run.execute(process)
    run.summarize()
    return EXIT_FAILURE if args.exit_code and found[0] else EXIT_OK


def positive_count(text: str) -> int:
    if not text.isascii() or not text.isdigit() or int(text) < 1:
        raise argparse.ArgumentTypeError(f"expected a positive whole number, got '{excerpt(text)}'")
    return int(text)


def add_corpus_options(parser: ArgumentParser, what: str) -> None:
    parser.add_argument(
        "inputs", metavar="FILE", nargs="*",
        help=f"{what} files or (with -r) directories; standard input when absent or -",
    )
    parser.add_argument("-r", "--recursive", action="store_true", help="read every file under directories")
    parser.add_argument(
        "--out-dir", metavar="DIR",
        help="write each input's output under DIR with the input's relative name (never over an input); "
        "needed for several inputs",
    )
    parser.add_argument(
        "--format", choices=FORMATS, default="text",
        help="text: each file is one text (default); lines: each line is a text; jsonl: each line is "
        "a JSON value; csv: rows under a header line",
    )
    parser.add_argument(
        "--field", metavar="NAME", action="append", default=[],
        help="with jsonl or csv: process only this JSON key (dotted for nested objects) or CSV "
        "column; may be repeated (default: every string of the record)",
    )
    parser.add_argument(
        "--jobs", metavar="N", type=positive_count, default=None,
        help="native worker threads (default: every core); output stays in input order",
    )
    parser.add_argument("--no-progress", action="store_true", help="show no progress bar on standard error")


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
    add_corpus_options(mask, "input")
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
    add_corpus_options(unmask, "masked")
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
        help="write one JSON line per finding",
        description="Write one JSON line per finding (file, record, line, field, entity, certainty, "
        "score, character offsets start/end within the text, rule) to standard output, or with "
        f"--out-dir to DIR/NAME{FINDINGS_SUFFIX} for each input. The identifiers themselves are "
        "written only with --show-values.",
        epilog=EXIT_STATUS_HELP,
    )
    add_corpus_options(detect, "input")
    detect.add_argument(
        "--show-values", action="store_true",
        help="include each identifier itself (\"value\"); without it the findings hold no personal data",
    )
    detect.add_argument("--exit-code", action="store_true", help="exit with status 1 when anything was found")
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
