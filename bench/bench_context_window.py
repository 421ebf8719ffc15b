"""Cost of the context search with wide windows.

detect() over about 10^6 characters of phone numbers, each after a cue
word ("연락처 010-xxxx-xxxx, "), with context_window=100000 and with the
default window, beside re.finditer(r"\\d+") over the same text.  The
numbers are synthetic (python-phonenumbers-style 010 mobile numbers built
from a seeded generator).  The cost should stay linear in the text plus
the findings, whatever the window.

    .venv/bin/python bench/bench_context_window.py [--chars N] [--repeat R]
"""

import argparse
import random
import re
import time

import veltrane

DIGITS = re.compile(r"\d+")


def phone_text(chars: int) -> str:
    rng = random.Random(7)
    parts = []
    size = 0
    while size < chars:
        piece = f"연락처 010-{rng.randrange(10000):04d}-{rng.randrange(10000):04d}, "
        parts.append(piece)
        size += len(piece)
    return "".join(parts)[:chars]


def best_of(repeat, run, text):
    best = float("inf")
    for _ in range(repeat):
        fresh = "".join([text[:1], text[1:]])  # a new str: no cached UTF-8 form
        start = time.perf_counter()
        run(fresh)
        best = min(best, time.perf_counter() - start)
    return best


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--chars", type=int, default=1_000_000)
    parser.add_argument("--repeat", type=int, default=3)
    args = parser.parse_args()
    text = phone_text(args.chars)
    floor = best_of(args.repeat, lambda t: sum(1 for _ in DIGITS.finditer(t)), text)
    print(f"text: {len(text)} characters; re.finditer(r'\\d+'): {floor * 1000:.1f} ms", flush=True)
    for window in (veltrane.Config().context_window, 100_000):
        config = veltrane.Config()
        config.context_window = window
        found = len(veltrane.detect(text, config).findings)
        seconds = best_of(args.repeat, lambda t: veltrane.detect(t, config), text)
        print(f"context_window={window}: {seconds * 1000:.1f} ms, {seconds / floor:.1f}x re, "
              f"{found} findings", flush=True)


if __name__ == "__main__":
    main()
