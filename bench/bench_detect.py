"""Throughput of veltrane.detect, normalize and mask beside a regex.

Every figure is timed on a new str per call (copied before the timed
region, as a caller's text arrives) and, beside it, on one reused str
(whose UTF-8 form CPython has cached); each is set beside
re.finditer(r"\\d+") over the same text in the same run, as a ratio of
speeds (above 1: faster than the regex).  The load average is printed
with each workload: the figures come from a shared machine.

1. prose: Korean prose (bench_texts: Debian's Korean FAQ and LibreOffice
   help) with about one synthetic identifier per kilobyte, in MB/s, and
   the peak memory a call adds per input byte.
2. dense: the prose with one synthetic identifier per about 100
   characters, likewise; lists: lines of four identifiers and nothing else
   (one per about 24 characters), the worst case, likewise; logs: ASCII
   service log lines with an identifier in about every fifth, likewise.
3. chat: 100-character pieces of the prose without digits, per call.
4. hostile: 10^5 and 10^6 digit groups separated by spaces (linear work).
5. linearity: detect on prose of 64 KB, 1 MB, 16 MB and 64 MB, per byte (one
   64 KB sample of the prose, repeated, so that only the length differs).

Run with the built module on the path, e.g.
    .venv/bin/python bench/bench_detect.py --workload prose
Options: --repeat N (best of N timings, default 5), --workload NAME (may be
repeated), --seconds S (least time per timing).
"""

import argparse
import random
import re

import bench_texts
import timing
import veltrane

DIGITS = re.compile(r"\d+")


def tokenize_text(text):
    return veltrane.mask(text, TOKENIZE).text


TOKENIZE = veltrane.PolicySet(veltrane.Policy.tokenize())
ROWS = [
    ("re.finditer(r'\\d+')", timing.regex_floor),
    ("veltrane.normalize", veltrane.normalize),
    ("veltrane.detect", veltrane.detect),
    ("mask tokenize .text", tokenize_text),
]


def print_rows(results, unit_bytes=None):
    detect_new = dict((label, new) for label, new, _, _ in results)["veltrane.detect"]
    for label, new, reused, ratio in results:
        if unit_bytes:
            figures = (f"{unit_bytes / new / 1e6:9.2f} MB/s new str, "
                       f"{unit_bytes / reused / 1e6:9.2f} MB/s reused")
        else:
            figures = f"{new * 1e6:8.2f} us per call new str, {reused * 1e6:8.2f} us reused"
        extra = f", {detect_new / new:4.2f} x detect" if label.startswith("mask") else ""
        print(f"  {label:22s} {figures}  ({ratio:5.2f} x the regex's speed{extra})")


def run_text(workload, size, repeat, min_seconds):
    text = bench_texts.build(workload, size)
    nbytes = len(text.encode())
    report = veltrane.detect(text)
    print(f"{workload}: {nbytes / 1e6:.2f} MB, {len(text)} characters, "
          f"{len(report.findings)} findings, {len(report.rejections)} rejections; {timing.load_note()}")
    print_rows(timing.compare(ROWS, [text], repeat, min_seconds), nbytes)
    peaks = []
    for function in ("detect", "mask"):
        peak = timing.peak_bytes_per_input_byte(workload, size, function)
        peaks.append(f"{function} {peak:.2f}" if peak is not None else f"{function} unmeasured")
    print(f"  peak memory per input byte (median of 5 processes): {', '.join(peaks)}")


def run_chat(messages, repeat, min_seconds):
    found = sum(len(veltrane.detect(m).findings) for m in messages)
    print(f"chat: {len(messages)} messages of 100 characters, {found} findings; {timing.load_note()}")
    print_rows(timing.compare(ROWS, messages, repeat, min_seconds))


def run_linearity(min_seconds):
    """detect's cost per byte on prose from 64 KB to 64 MB: a linear cost
    gives the same figure at every size."""
    print(f"linearity: detect on prose, new str per call; {timing.load_note()}")
    # Parts of the prose differ in cost per byte by a third (the FAQ's
    # numbered headings against the help pages' sentences), so texts cut
    # from it at different lengths would compare their documents, not their
    # lengths.  Every size is one 64 KB sample of the whole prose, in
    # stretches of a kilobyte, repeated: only the length differs.
    unit = bench_texts.sample(bench_texts.build("prose", 3 << 20), 64 << 10, slices=64)
    for size in (64 << 10, 1 << 20, 16 << 20, 64 << 20):
        text = " ".join([unit] * max(1, size // len(unit.encode())))
        nbytes = len(text.encode())
        seconds = timing.best_time(veltrane.detect, [text], 2, min_seconds)
        regex = timing.best_time(timing.regex_floor, [text], 2, min_seconds)
        print(f"  {nbytes / 1e6:8.2f} MB: {seconds / nbytes * 1e9:6.2f} ns per byte, "
              f"{nbytes / seconds / 1e6:8.2f} MB/s, {regex / seconds:5.2f} x the regex's speed")


def run_hostile(repeat, min_seconds):
    """Digit groups separated by spaces, 10^5 and 10^6 of them: detection
    time per group should not grow with the count."""
    rng = random.Random(11)
    print("hostile: digit groups of 3-4 digits separated by spaces")
    for count in (100_000, 1_000_000):
        text = " ".join(str(rng.randrange(100, 10000)) for _ in range(count))
        seconds = timing.best_time(veltrane.detect, [text], max(1, repeat // 3), min_seconds)
        regex = timing.best_time(timing.regex_floor, [text], 1, min_seconds)
        print(f"  {count:>9,} groups: {seconds:7.3f} s per call, {seconds / count * 1e9:7.1f} ns "
              f"per group, {seconds / regex:5.1f} x the regex")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--seconds", type=float, default=0.3)
    parser.add_argument("--workload", action="append",
                        choices=("prose", "dense", "lists", "logs", "chat", "hostile",
                                 "linearity"))
    args = parser.parse_args()
    workloads = args.workload or ["prose", "dense", "lists", "logs", "chat", "hostile", "linearity"]

    if "prose" in workloads:
        run_text("prose", 1_000_000, args.repeat, args.seconds)
    for workload in ("dense", "lists"):
        if workload in workloads:
            run_text(workload, 300_000, args.repeat, args.seconds)
    if "logs" in workloads:
        run_text("logs", 1_000_000, args.repeat, args.seconds)
    if "chat" in workloads:
        rng = random.Random(7)
        run_chat(bench_texts.chat_messages(bench_texts.load_prose(1_000_000), 1000, rng),
                 args.repeat, args.seconds)
    if "hostile" in workloads:
        run_hostile(args.repeat, args.seconds)
    if "linearity" in workloads:
        run_linearity(args.seconds)


if __name__ == "__main__":
    main()
