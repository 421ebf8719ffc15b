"""Timing and memory helpers shared by the benchmarks.

Callers meet veltrane with a str they have just made: CPython keeps a str's
UTF-8 form once it has been encoded, so timing the same str again and again
hides the cost of reading it.  Every timing here is therefore made twice:
on a new str per call (copied before the timed region) and on one reused
str, and both are set beside re.finditer(r"\\d+") over the same text in the
same run.
"""

import os
import re
import statistics
import subprocess
import sys
import time

DIGITS = re.compile(r"\d+")


def regex_floor(text):
    """The reference: one pass of a regular expression over the text."""
    return sum(1 for _ in DIGITS.finditer(text))


def fresh(text):
    """An equal str that is a new object, without a cached UTF-8 form."""
    return (text + ".")[:-1]


def best_time(function, texts, repeat, min_seconds, reuse=False):
    """Best seconds per call of function(text) over `repeat` timings of at
    least `min_seconds` each, cycling through `texts`.  Unless `reuse`,
    each call gets a new copy, made before the timing starts."""
    best = float("inf")
    reused = list(texts)
    for _ in range(repeat):
        calls = 0
        elapsed = 0.0
        while elapsed < min_seconds:
            batch = reused if reuse else [fresh(t) for t in texts]
            start = time.perf_counter()
            for argument in batch:
                function(argument)
            elapsed += time.perf_counter() - start
            calls += len(batch)
        best = min(best, elapsed / calls)
    return best


def best_of(function, make_input, repeat):
    """Best seconds of one call function(data) over `repeat` calls, each on
    data = make_input() made before the clock starts (whole batches, where
    best_time times one text per call)."""
    times = []
    for _ in range(repeat):
        data = make_input()
        start = time.perf_counter()
        function(data)
        times.append(time.perf_counter() - start)
    return min(times)


def compare(rows, texts, repeat, min_seconds):
    """[(label, new-str seconds, reused-str seconds, regex ratio)] for each
    (label, function) of `rows`; the first row is the regex itself, and the
    ratio is its new-str time over the row's (above 1: faster than it)."""
    results = []
    floor = None
    for label, function in rows:
        new = best_time(function, texts, repeat, min_seconds)
        reused = best_time(function, texts, repeat, min_seconds, reuse=True)
        floor = floor or new
        results.append((label, new, reused, floor / new))
    return results


def load_note():
    """The load average, to be printed beside figures from a shared machine."""
    try:
        one, five, _ = os.getloadavg()
    except OSError:
        return "load unknown"
    return f"load average {one:.1f} (1 min), {five:.1f} (5 min) on {os.cpu_count()} cores"


_PEAK_SCRIPT = r"""
import sys
import veltrane
import bench_texts
text = bench_texts.build(sys.argv[1], int(sys.argv[2]))
call = {"detect": lambda t: veltrane.detect(t),
        "mask": lambda t: veltrane.mask(t, veltrane.PolicySet(veltrane.Policy.tokenize())).text,
        "normalize": lambda t: veltrane.normalize(t)}[sys.argv[3]]
call(text[:1000] + "")  # load everything the call touches once
text = (text + ".")[:-1]
def status(field):
    for line in open("/proc/self/status"):
        if line.startswith(field):
            return int(line.split()[1]) * 1024
with open("/proc/self/clear_refs", "w") as f:
    f.write("5")  # resets the peak to the current resident size
before = status("VmRSS:")
result = call(text)
print(status("VmHWM:") - before, len(text.encode()))
"""


def peak_bytes_per_input_byte(workload, size, function, runs=5):
    """Peak resident memory a call adds, per input byte: the median of
    `runs` processes of their own, each taking the kernel's high-water mark
    (reset just before the call).

    glibc's allocator is told to map every block of 64 KiB or more on its
    own and to unmap it when freed (a fixed threshold: by default it moves
    with the sizes freed so far).  Otherwise whether a large buffer reuses
    memory freed earlier in the process, and so whether it shows in the
    high-water mark at all, depends on the heap's layout, and the figure
    of one build moved between runs by a factor of four.  What still moves
    from one process to the next (up to half a byte per input byte on
    dense text) is the Python objects a call makes, which land in the
    allocator's arenas at different moments; hence the median."""
    here = os.path.dirname(os.path.abspath(__file__))
    tunables = [t for t in os.environ.get("GLIBC_TUNABLES", "").split(":") if t]
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(
        [here] + [p for p in os.environ.get("PYTHONPATH", "").split(os.pathsep) if p]),
        GLIBC_TUNABLES=":".join(tunables + ["glibc.malloc.mmap_threshold=65536"]))
    figures = []
    for _ in range(runs):
        done = subprocess.run([sys.executable, "-c", _PEAK_SCRIPT, workload, str(size), function],
                              env=env, capture_output=True, text=True)
        if done.returncode != 0:
            return None
        peak, size_bytes = (int(v) for v in done.stdout.split())
        figures.append(peak / size_bytes)
    return statistics.median(figures)
