"""The command over a large JSON Lines file: peak memory and speed.

For each size in --sizes (MB) a JSON Lines file is written (Korean prose of
Debian's debian-faq-ko and libreoffice-help-ko cut into chat messages of
about --message-chars characters with synthetic identifiers, one block of
records repeated up to the size; each record is {"id", "user": {...}, "msg"}),
then

  veltrane mask --format jsonl --field msg --no-progress --out-dir OUT FILE

runs as a child process.  Reported: its wall time, its MB/s, its peak
resident memory (from wait4), and its speed as a share of mask_many over the
same messages in this process (best of --repeat, new str objects made before
the clock starts, the same policies and thread count), both as mask_many
returns (each result's text is made when first read) and with every .text
read, which is the work the command does.  The messages of the
block stand for the whole file: the file is that block repeated.
re.finditer(r"\\d+") over the same messages is printed as the usual floor.

Memory must stay flat as the size grows (records are streamed); the target
is a peak RSS within 200 MB for 1 GB, at >= 80 % of mask_many's speed.

  .venv/bin/python bench/bench_cli.py --sizes 50,200,1000 [--policy tokenize] [--jobs 2]
"""

from __future__ import annotations

import argparse
import json
import multiprocessing
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ProcessPoolExecutor
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from bench_mask import insert_identifiers, load_prose  # noqa: E402

import veltrane  # noqa: E402
from timing import best_of  # noqa: E402

DIGITS = re.compile(r"\d+")
POLICIES = {
    "labels": ([], veltrane.PolicySet()),
    "tokenize": (["--default", "tokenize"], veltrane.PolicySet(veltrane.Policy.tokenize())),
}


def message_block(message_chars: int, block_bytes: int) -> list[str]:
    rng = random.Random(20240315)
    corpus = insert_identifiers(load_prose(block_bytes), 400, rng)
    words = corpus.split()
    messages, current = [], []
    for word in words:
        current.append(word)
        if sum(map(len, current)) + len(current) >= message_chars:
            messages.append(" ".join(current))
            current = []
    return messages


def block_lines(messages: list[str]) -> bytes:
    lines = []
    for number, message in enumerate(messages):
        record = {"id": number, "user": {"name": f"user{number % 97}", "lang": "ko"}, "msg": message}
        lines.append(json.dumps(record, ensure_ascii=False, separators=(",", ":")))
    return ("\n".join(lines) + "\n").encode("utf-8")


def write_corpus(path: Path, block: bytes, size: int) -> int:
    written = 0
    with open(path, "wb") as handle:
        while written < size:
            handle.write(block)
            written += len(block)
    return written


def measured(command: list[str]) -> tuple[float, float, int, bytes]:
    """Runs `command`; its wall time, peak RSS in MiB (wait4), status and
    standard error.  Runs in a small launcher process: a child forked from
    this one would count this process's memory as its own peak (the peak
    survives exec)."""
    start = time.perf_counter()
    process = subprocess.Popen(command, stderr=subprocess.PIPE)
    stderr = process.stderr.read()
    _, status, usage = os.wait4(process.pid, 0)
    return time.perf_counter() - start, usage.ru_maxrss / 1024, os.waitstatus_to_exitcode(status), stderr


def run_command(launcher, input_path: Path, out_dir: Path, options: list[str], jobs: int | None, map_path: Path):
    command = [str(Path(sys.executable).parent / "veltrane"), "mask", "--format", "jsonl", "--field", "msg",
               "--no-progress", "--out-dir", str(out_dir), *options]
    if "tokenize" in options:
        command += ["--restore", str(map_path), "--force"]
    if jobs:
        command += ["--jobs", str(jobs)]
    seconds, rss, status, stderr = launcher.submit(measured, [*command, str(input_path)]).result()
    if status != 0:
        sys.exit(f"bench_cli: the command failed: {stderr.decode(errors='replace')}")
    return seconds, rss


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--sizes", default="50,200", help="comma-separated file sizes in MB")
    parser.add_argument("--policy", choices=POLICIES, default="labels")
    parser.add_argument("--jobs", type=int, default=None, help="threads for both (default: every core)")
    parser.add_argument("--message-chars", type=int, default=100)
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--dir", default=None, help="where to write the files (default: a temporary directory)")
    args = parser.parse_args()
    launcher = ProcessPoolExecutor(1, mp_context=multiprocessing.get_context("forkserver"))
    launcher.submit(int).result()  # started while this process is still small

    print("load average (1, 5, 15 min): {:.2f} {:.2f} {:.2f} on {} cores".format(
        *os.getloadavg(), os.cpu_count()))
    options, policies = POLICIES[args.policy]
    messages = message_block(args.message_chars, 8_000_000)
    block = block_lines(messages)
    message_mb = sum(len(m.encode()) for m in messages) / 1e6
    print(f"block: {len(messages)} records, {len(block) / 1e6:.1f} MB of JSON Lines, "
          f"{message_mb:.1f} MB of messages; policy {args.policy}, jobs {args.jobs or 'every core'}")

    fresh = lambda: [m.encode().decode() for m in messages]  # noqa: E731
    restore = veltrane.RestoreMap.from_json('{"prefix":"PII","entries":[]}') if args.policy == "tokenize" else None
    many = best_of(lambda ms: veltrane.mask_many(ms, policies, restore=restore, threads=args.jobs), fresh, args.repeat)
    many_text = best_of(lambda ms: [out.text for out in veltrane.mask_many(
        ms, policies, restore=restore, threads=args.jobs)], fresh, args.repeat)
    scan = best_of(lambda ms: [None for m in ms for _ in DIGITS.finditer(m)], fresh, args.repeat)
    many_records = len(messages) / many
    print(f"mask_many: {many_records:,.0f} records/s ({message_mb / many:.1f} MB/s of messages, "
          f"{len(block) / 1e6 / many:.1f} MB/s of the file); regex/mask_many {scan / many:.3f}")
    print(f"mask_many reading each .text (the masked texts the command writes): "
          f"{len(messages) / many_text:,.0f} records/s")

    work = Path(args.dir or tempfile.mkdtemp(prefix="bench_cli."))
    work.mkdir(parents=True, exist_ok=True)
    print(f"{'size MB':>8} {'seconds':>8} {'MB/s':>7} {'records/s':>10} {'vs mask_many':>12} "
          f"{'vs with .text':>13} {'peak RSS MiB':>12}")
    try:
        for size_mb in (float(s) for s in args.sizes.split(",")):
            input_path = work / "corpus.jsonl"
            written = write_corpus(input_path, block, int(size_mb * 1e6))
            records = written // len(block) * len(messages)
            out_dir = work / "out"
            seconds, rss = run_command(launcher, input_path, out_dir, options, args.jobs, work / "map.json")
            rate = records / seconds
            print(f"{written / 1e6:8.0f} {seconds:8.2f} {written / 1e6 / seconds:7.1f} {rate:10,.0f} "
                  f"{rate / many_records:11.0%} {rate * many_text / len(messages):12.0%} {rss:12.1f}", flush=True)
            shutil.rmtree(out_dir)
            input_path.unlink()
    finally:
        if args.dir is None:
            shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
