"""Bulk throughput: threads, batches and report JSON.

The corpus is the Korean prose of bench_mask.py (Debian's debian-faq-ko
and libreoffice-help-ko) with synthetic identifiers, about one per KB.

Measured (best of --repeat runs; every run masks or detects new str objects
made before the clock starts, since CPython caches a str's UTF-8 form):
  threads      detect over --texts large texts: one thread, then two
               Python threads calling detect at once (the lock is released
               while the core works), as a ratio to one thread; beside it
               the same ratio for two processes, which share no lock and
               no heap: the ceiling the machine allows at that moment
  batch        --messages messages of about 100 characters: a Python loop
               of mask(), then mask_many with threads=1 and threads=2, over a
               list of str and over a pyarrow array, as ratios to the loop.
               An Arrow run hands back the masked texts themselves (and one
               map with consistent tokens), so it is also compared with a
               loop that reads each result's .text, which is when a loop's
               masked text is made
  to_json      Report.to_json of a large report, in MB of JSON per second
Each line also gives re.finditer(r"\\d+") over the same input in the same run,
the floor of any Python text scan, as a reference ratio.  The machine's load
average is printed first: with other work on the cores, two threads cannot
double anything.

  .venv/bin/python bench/bench_bulk.py
"""

from __future__ import annotations

import argparse
import multiprocessing
import os
import random
import re
import sys
import time
from concurrent.futures import ProcessPoolExecutor, ThreadPoolExecutor
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from bench_mask import insert_identifiers, load_prose, synthetic_identifier  # noqa: E402

import timing  # noqa: E402
import veltrane  # noqa: E402
from timing import best_of  # noqa: E402

DIGITS = re.compile(r"\d+")


def fresh(texts):
    """New str objects equal to `texts`, without a cached UTF-8 form."""
    return [timing.fresh(t) for t in texts]


def regex_scan(texts):
    for text in texts:
        for _ in DIGITS.finditer(text):
            pass


_worker_texts: list[str] = []


def _keep_texts(texts):
    _worker_texts[:] = texts


def _detect_share(part):
    """detect over new copies of every second text, from `part` on."""
    for text in fresh(_worker_texts[part::2]):
        veltrane.detect(text)


def _detect_all():
    for text in fresh(_worker_texts):
        veltrane.detect(text)


def bench_threads(prose_texts, repeat):
    # What the machine allows two of the same work at that moment: detect
    # in two processes, which share no lock and no heap, against one.  A
    # shortfall there is the machine's (other tenants, cores that share a
    # physical one), not the library's.  Rounds alternate the measures so
    # that they see the same load.  Each process copies its own texts,
    # inside the timing, as threads do not: a small handicap for the
    # ceiling.
    context = multiprocessing.get_context("spawn")
    best = dict.fromkeys(["one", "two", "process one", "process two"], float("inf"))

    def timed(key, run):
        start = time.perf_counter()
        run()
        best[key] = min(best[key], time.perf_counter() - start)

    with ThreadPoolExecutor(2) as threads, ProcessPoolExecutor(
            2, mp_context=context, initializer=_keep_texts, initargs=(prose_texts,)) as processes:
        list(processes.map(_detect_share, [0, 1]))  # both workers up and warm
        for _ in range(repeat):
            texts = fresh(prose_texts)
            timed("one", lambda: [veltrane.detect(t) for t in texts])
            texts = fresh(prose_texts)
            timed("two", lambda: list(threads.map(veltrane.detect, texts)))
            timed("process one", lambda: processes.submit(_detect_all).result())
            timed("process two", lambda: list(processes.map(_detect_share, [0, 1])))
    one, two = best["one"], best["two"]
    scan = best_of(regex_scan, lambda: fresh(prose_texts), repeat)
    size = sum(len(t.encode()) for t in prose_texts) / 1e6
    ceiling = best["process one"] / best["process two"]
    print(f"threads: {len(prose_texts)} texts, {size:.1f} MB")
    print(f"  detect, 1 thread      {one:8.3f} s  {size / one:7.1f} MB/s  regex/this {scan / one:6.3f}")
    print(f"  detect, 2 threads     {two:8.3f} s  {size / two:7.1f} MB/s  speed-up {one / two:5.2f}x")
    print(f"  detect, 2 processes   {best['process two']:8.3f} s  {size / best['process two']:7.1f} MB/s"
          f"  speed-up {ceiling:5.2f}x (the machine's ceiling; threads reach {one / two / ceiling:.0%} of it)")


def bench_batch(messages, repeat):
    import pyarrow as pa

    policies = veltrane.PolicySet(veltrane.Policy.tokenize()).with_entity(
        "email", veltrane.Policy.hash(b"benchmark key"))
    loop = best_of(lambda ms: [veltrane.mask(m, policies) for m in ms], lambda: fresh(messages), repeat)
    loop_text = best_of(lambda ms: [veltrane.mask(m, policies).text for m in ms], lambda: fresh(messages), repeat)
    scan = best_of(regex_scan, lambda: fresh(messages), repeat)
    size = sum(len(m.encode()) for m in messages) / 1e6
    print(f"batch: {len(messages)} messages, {size:.1f} MB")
    print(f"  loop of mask()        {loop:8.3f} s  {size / loop:7.1f} MB/s  regex/this {scan / loop:6.3f}")
    print(f"  loop of mask().text   {loop_text:8.3f} s  {size / loop_text:7.1f} MB/s  regex/this {scan / loop_text:6.3f}")
    for threads in (1, 2):
        many = best_of(lambda ms: veltrane.mask_many(ms, policies, threads=threads),
                    lambda: fresh(messages), repeat)
        print(f"  mask_many list t={threads}   {many:8.3f} s  {size / many:7.1f} MB/s  vs loop {loop / many:5.2f}x")
    restore = veltrane.mask("시작 010-0000-0000", policies).restore
    for threads in (1, 2):
        many = best_of(lambda ms: veltrane.mask_many(ms, policies, restore=restore, threads=threads),
                    lambda: fresh(messages), repeat)
        print(f"  ... restore= t={threads}     {many:8.3f} s  {size / many:7.1f} MB/s  vs loop {loop / many:5.2f}x")
    for threads in (1, 2):
        many = best_of(lambda column: pa.array(veltrane.mask_many(column, policies, threads=threads)),
                    lambda: pa.array(messages), repeat)
        print(f"  mask_many arrow t={threads}  {many:8.3f} s  {size / many:7.1f} MB/s  vs loop {loop / many:5.2f}x"
              f"  vs loop of .text {loop_text / many:5.2f}x")


def bench_to_json(text, repeat):
    report = veltrane.detect(text)
    seconds = best_of(lambda r: r.to_json(), lambda: report, repeat)
    size = len(report.to_json().encode()) / 1e6
    print(f"to_json: report of {len(text.encode()) / 1e6:.1f} MB text, {len(report)} findings, "
          f"{size:.1f} MB of JSON")
    print(f"  Report.to_json        {seconds:8.3f} s  {size / seconds:7.1f} MB/s")


def texts_of_size(corpus, count, size):
    """`count` consecutive pieces of `corpus` of about `size` bytes of UTF-8
    each (Korean prose mixes 3-byte syllables with ASCII)."""
    bytes_per_char = len(corpus.encode()) / len(corpus)
    step = int(size / bytes_per_char)
    return [corpus[i * step:(i + 1) * step] for i in range(count)]


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--texts", type=int, default=8, help="large texts for the thread run")
    parser.add_argument("--text-mb", type=float, default=1.0, help="size of each large text")
    parser.add_argument("--messages", type=int, default=100_000, help="messages for the batch run")
    parser.add_argument("--json-mb", type=float, default=20.0, help="text size behind the JSON report")
    parser.add_argument("--repeat", type=int, default=3)
    args = parser.parse_args()

    print("load average (1, 5, 15 min): {:.2f} {:.2f} {:.2f} on {} cores".format(
        *os.getloadavg(), os.cpu_count()))
    rng = random.Random(20240315)
    corpus = insert_identifiers(load_prose(int(max(args.text_mb * args.texts, args.json_mb) * 1e6)), 1024, rng)

    bench_threads(texts_of_size(corpus, args.texts, int(args.text_mb * 1e6)), args.repeat)

    words = corpus.split()
    messages = []
    for _ in range(args.messages):
        start = rng.randrange(len(words) - 40)
        message = " ".join(words[start:start + 30])[:100]
        if rng.random() < 0.3:
            message = message[:70] + " " + synthetic_identifier(rng)
        messages.append(message)
    bench_batch(messages, args.repeat)

    bench_to_json(corpus[: int(args.json_mb * 1e6 / 3)], args.repeat)
    return 0


if __name__ == "__main__":
    raise SystemExit(main())
