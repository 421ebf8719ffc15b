"""The interpreter lock is released while the core works, and calls from
several threads give the results one thread would.  All identifiers are
synthetic."""

import sys
import threading
from concurrent.futures import ThreadPoolExecutor

import pytest

import veltrane
from veltrane import Config, Policy, PolicySet, RestoreMap

LINE = "고객 홍길동 연락처 010-1234-5678, 주민등록번호 880101-1234568, 메일 user@example.com 이다.\n"
BIG = LINE * 20000  # about 2 MB: long enough that a call is still running when checked
TOKENIZE = PolicySet(Policy.tokenize())


def prepared_calls():
    report = veltrane.detect(BIG)
    out = veltrane.mask(BIG, TOKENIZE)
    stored = out.restore.to_json()
    return {
        "normalize": lambda: veltrane.normalize(BIG),
        "detect": lambda: veltrane.detect(BIG),
        "mask": lambda: veltrane.mask(BIG, TOKENIZE),
        "unmask": lambda: veltrane.unmask(out.text, out.restore),
        "Report.to_json": report.to_json,
        "RestoreMap.to_json": out.restore.to_json,
        "RestoreMap.from_json": lambda: RestoreMap.from_json(stored),
        "detect_many": lambda: veltrane.detect_many([BIG], threads=1),
    }


CALLS = prepared_calls()


@pytest.fixture
def no_preemption():
    # With a switch interval this long, another Python thread runs during a
    # call only if the call itself lets go of the lock.
    previous = sys.getswitchinterval()
    sys.setswitchinterval(1000)
    yield
    sys.setswitchinterval(previous)


def runs_during_call(call) -> bool:
    """Whether this thread got the lock back while another thread's call
    was still running."""
    started, finished = threading.Event(), threading.Event()

    def worker():
        started.set()
        call()
        finished.set()

    thread = threading.Thread(target=worker)
    thread.start()
    started.wait()
    ran_during_call = not finished.is_set()
    thread.join()
    return ran_during_call


@pytest.mark.parametrize("name", CALLS)
def test_other_threads_run_while_the_core_works(name, no_preemption):
    # A call that holds the lock never lets this thread run before it ends,
    # whatever the timing.  One that releases it may still finish before a
    # busy machine schedules this thread, so a few attempts are allowed.
    assert any(runs_during_call(CALLS[name]) for _ in range(5))


def test_threads_calling_at_once_get_what_one_thread_gets():
    texts = [LINE * k + f"추가 010-2345-{k:04d}" for k in range(1, 40)]
    expected = [(veltrane.detect(t).to_json(), veltrane.mask(t, TOKENIZE).text) for t in texts]
    with ThreadPoolExecutor(4) as pool:
        got = list(pool.map(lambda t: (veltrane.detect(t).to_json(), veltrane.mask(t, TOKENIZE).text), texts))
    assert got == expected


def test_a_config_changed_during_a_call_does_not_reach_it():
    # The call works on a copy taken at its start: it sees the settings of
    # one moment, never a change made while it runs.
    config = Config()
    strict = Config()
    strict.min_score = 2.0
    possible = {veltrane.detect(BIG, config).to_json(), veltrane.detect(BIG, strict).to_json()}
    results = []
    thread = threading.Thread(target=lambda: results.append(veltrane.detect(BIG, config).to_json()))
    thread.start()
    for _ in range(200):
        config.min_score = 2.0
        config.min_score = 0.5
    config.min_score = 2.0
    thread.join()
    assert len(results) == 1 and results[0] in possible
