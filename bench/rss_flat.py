"""Checks that resident memory stays flat over many calls, failing ones
included (a leak shows as RSS that keeps growing).

Runs 10^6 calls by default, cycling through detect, mask with each policy
(tokenize and its restore map JSON, unmask, check, matches), restore-map
reading of good and bad JSON, and calls that raise (bad arguments, bad
tokens, bad maps), and prints RSS after a warm-up and then at every tenth
of the run.  Not a test: run it by hand.

    .venv/bin/python bench/rss_flat.py [--calls N]
"""

import argparse
import resource

import veltrane
from veltrane import Policy, PolicySet, RestoreMap

TEXT = "연락처 010-1234-5678, 주민등록번호 880101-1234568, 메일 user@example.com, 전화 공일공 일이삼사 오육칠팔"
POLICIES = [
    PolicySet(),
    PolicySet(Policy.tokenize()),
    PolicySet(Policy.hash(b"synthetic key", 16)),
    PolicySet(Policy.partial(3, 4, "*")).with_entity("email", Policy.redact_fixed("[[PII:0]]")),
]
GOOD_MAP = PolicySet(Policy.tokenize())
BAD_JSON = ['{"prefix":"PII"}', '["PII",[["[[PII:1]]","A","phone"]]]', "{", '{"prefix":"P","entries":[],"masked_sha256":"x"}']


def rss_kib() -> int:
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss


def one_round(k: int) -> None:
    text = TEXT + str(k % 97)  # a new str each call
    step = k % 8
    if step == 0:
        veltrane.detect(text).to_json()
    elif step < 5:
        out = veltrane.mask(text, POLICIES[step - 1])
        if out.restore is not None:
            restore = RestoreMap.from_json(out.restore.to_json())
            restore.check()
            restore.matches(out.text)
            veltrane.unmask(out.text, restore)
    elif step == 5:
        try:
            RestoreMap.from_json(BAD_JSON[k % len(BAD_JSON)]).check()
        except ValueError:
            pass
    elif step == 6:
        restore = veltrane.mask(text, GOOD_MAP).restore
        try:
            veltrane.unmask("[[PII:99]] " + text, restore)
        except veltrane.SpanMapError:
            pass
    else:
        try:
            veltrane.mask(text, "not a policy set")
        except TypeError:
            pass


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--calls", type=int, default=1_000_000)
    args = parser.parse_args()
    warm = min(20_000, args.calls // 10)
    for k in range(warm):
        one_round(k)
    start = rss_kib()
    print(f"after {warm} warm-up calls: RSS {start} KiB", flush=True)
    tenth = max(1, args.calls // 10)
    for k in range(args.calls):
        one_round(k)
        if (k + 1) % tenth == 0:
            print(f"after {k + 1} calls: RSS {rss_kib()} KiB ({rss_kib() - start:+d} KiB)", flush=True)


if __name__ == "__main__":
    main()
