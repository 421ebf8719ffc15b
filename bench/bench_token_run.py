"""A tokenizing run of the command over records whose values are all
distinct: its cost must stay linear in the number of records, whatever the
size of the restore map it builds.

For each size in --records, a JSON Lines file is written where every record
is a piece of Korean prose (Debian's debian-faq-ko and libreoffice-help-ko,
as in bench_mask.py) with one synthetic phone number of its own
(python-phonenumbers' Korean mobile example number with its subscriber
digits replaced by the record's number), then

  veltrane mask --format jsonl --field msg --default tokenize --restore MAP

runs as a child process.  Reported per size: wall time, microseconds per
record (flat when the run is linear), peak resident memory (from wait4;
the map itself grows with the values) and, as the usual floor, the time of
re.finditer(r"\d+") over the same messages in this process, each a new str,
as a ratio to the command's time.
The same for --format csv when --csv is given.

  .venv/bin/python bench/bench_token_run.py --records 200000,800000
"""

from __future__ import annotations

import argparse
import csv
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import phonenumbers

sys.path.insert(0, str(Path(__file__).resolve().parent))
from bench_mask import load_prose  # noqa: E402

DIGITS = re.compile(r"\d+")


def phone(n: int) -> str:
    example = phonenumbers.example_number_for_type("KR", phonenumbers.PhoneNumberType.MOBILE)
    national = phonenumbers.format_number(example, phonenumbers.PhoneNumberFormat.NATIONAL)  # 010-2000-0000
    head = national.split("-")[0]
    return f"{head}-{n // 10000 % 10000:04d}-{n % 10000:04d}"


def messages(count: int, words: list[str]) -> list[str]:
    """Prose pieces of about 20 words, each with a phone number of its own."""
    out = []
    for n in range(count):
        start = n * 7 % (len(words) - 20)
        out.append(" ".join(words[start:start + 10]) + f" 연락처 {phone(n)} " + " ".join(words[start + 10:start + 20]))
    return out


def regex_seconds(texts: list[str]) -> float:
    fresh = [(t + ".")[:-1] for t in texts]  # new str objects, made before the clock starts
    start = time.perf_counter()
    for text in fresh:
        for _ in DIGITS.finditer(text):
            pass
    return time.perf_counter() - start


def write_records(path: Path, texts: list[str], fmt: str) -> None:
    with open(path, "w", encoding="utf-8", newline="") as handle:
        writer = csv.writer(handle) if fmt == "csv" else None
        if writer:
            writer.writerow(["id", "msg"])
        for n, message in enumerate(texts):
            if writer:
                writer.writerow([n, message])
            else:
                handle.write(json.dumps({"id": n, "msg": message}, ensure_ascii=False) + "\n")


def run(command: list[str]) -> tuple[float, float]:
    start = time.perf_counter()
    process = subprocess.Popen(command, stderr=subprocess.PIPE)
    stderr = process.stderr.read()
    _, status, usage = os.wait4(process.pid, 0)
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"bench_token_run: the command failed: {stderr.decode(errors='replace')}")
    return time.perf_counter() - start, usage.ru_maxrss / 1024


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--records", default="200000,800000", help="comma-separated record counts")
    parser.add_argument("--csv", action="store_true", help="also run --format csv")
    args = parser.parse_args()
    print("load average (1, 5, 15 min): {:.2f} {:.2f} {:.2f} on {} cores".format(*os.getloadavg(), os.cpu_count()))
    command = str(Path(sys.executable).parent / "veltrane")
    words = load_prose(2_000_000).split()
    work = Path(tempfile.mkdtemp(prefix="bench_token_run."))
    try:
        for fmt in ("jsonl", "csv") if args.csv else ("jsonl",):
            print(f"{fmt}: {'records':>10} {'seconds':>8} {'us/record':>10} {'peak RSS MiB':>13} {'regex/this':>11}")
            for count in (int(c) for c in args.records.split(",")):
                source = work / f"in.{fmt}"
                texts = messages(count, words)
                write_records(source, texts, fmt)
                regex = regex_seconds(texts)
                seconds, rss = run([command, "mask", "--format", fmt, "--field", "msg", "--default", "tokenize",
                                    "--restore", str(work / "map.json"), "--force", "--no-progress",
                                    "--out-dir", str(work / "out"), str(source)])
                print(f"{'':6} {count:>10,} {seconds:8.2f} {seconds / count * 1e6:10.2f} {rss:13.1f} "
                      f"{regex / seconds:11.3f}", flush=True)
                shutil.rmtree(work / "out")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
