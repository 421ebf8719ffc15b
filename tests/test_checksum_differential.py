"""Check-digit verdicts of veltrane against python-stdnum.

veltrane's verdict for a number is read from the report of `detect` on the
bare number (no separators, no context words, default Config), through the
public API only:

- a finding of the entity carries the verdict in `evidence.checksum`;
- a rejection of the entity with reason "checksum_failed" means "failed";
- a rejection of the entity with reason "outranked" means "passed": with the
  default weights an unmasked resident, business or card reading reaches
  min_score only when its check digits pass (0.6 - 0.25 and 0.4 - 0.25 are
  below 0.5), so a reading that was accepted and then beaten by another
  reading of the same run (a 13-digit card number that is also a valid
  resident number) had passed;
- no record of the entity at all means that veltrane proposed no such reading
  (for 13 digits: the first six digits are not a valid birth date).

Any other outcome for these entities (a business veto, a missing context, a
not_applicable verdict) cannot happen for a bare unmasked number and fails
the test.
"""

import datetime
import random

import pytest
import stdnum.exceptions
import stdnum.kr.brn
import stdnum.kr.rrn
import stdnum.luhn

from veltrane import detect

SEED = 20240517


def verdict(number, entity):
    report = detect(number)
    found = [f for f in report.findings if f.entity == entity]
    rejected = [r for r in report.rejections if r.entity == entity]
    assert len(found) + len(rejected) <= 1, (number, entity, report.to_json())
    if found:
        return found[0].evidence.checksum
    if not rejected:
        return None
    reason = rejected[0].reason
    if reason == "checksum_failed":
        return "failed"
    if reason == "outranked":
        assert rejected[0].score >= 1.0, (number, entity, report.to_json())
        return "passed"
    raise AssertionError(f"unexpected rejection {rejected[0]!r} for {number}")


def digits(rng, count):
    return "".join(rng.choice("0123456789") for _ in range(count))


# ---------------------------------------------------------------- resident and foreigner
#
# Where the two differ by design:
# - stdnum's rrn.validate also rejects a place-of-birth code (digits 8 and 9)
#   above 96; veltrane does not look at it.  The check digit is therefore
#   compared with rrn.calc_check_digit, and is_valid only where the code is
#   96 or lower.
# - stdnum applies the resident formula to every number, foreigner numbers
#   included (it does not tell them apart); veltrane adds 2 (mod 10) to the
#   check digit when the seventh digit is 5 to 8 and reports the entity
#   foreigner_registration.  For those numbers veltrane's verdict is compared
#   with stdnum's verdict on the number whose last digit is moved back by 2.
# - A number whose first six digits are not a date in the century given by
#   the seventh digit has no resident reading in veltrane (no verdict),
#   while stdnum raises InvalidComponent: both agree that the number is
#   not a resident number, which the test checks too.


def is_foreigner(number):
    return number[6] in "5678"


def stdnum_date_valid(number):
    try:
        stdnum.kr.rrn.get_birth_date(number)
    except stdnum.exceptions.InvalidComponent:
        return False
    return True


def stdnum_resident_verdict(number):
    if not stdnum_date_valid(number):
        return None
    last = int(number[-1])
    if is_foreigner(number):
        last = (last - 2) % 10
    as_resident = number[:-1] + str(last)
    passed = as_resident[-1] == stdnum.kr.rrn.calc_check_digit(as_resident[:-1])
    if int(number[7:9]) <= 96:
        assert stdnum.kr.rrn.is_valid(as_resident) == passed
    return "passed" if passed else "failed"


def random_date_prefix(rng):
    """Six digits forming a date that exists in 1800-2099, plus a 7th digit."""
    century_digit = rng.choice("0123456789")
    century = {"9": 1800, "0": 1800, "1": 1900, "2": 1900, "5": 1900, "6": 1900}.get(
        century_digit, 2000)
    day = datetime.date(century, 1, 1) + datetime.timedelta(days=rng.randrange(36524))
    return f"{day.year % 100:02d}{day.month:02d}{day.day:02d}" + century_digit


def resident_numbers():
    rng = random.Random(SEED)
    numbers = []
    # Valid dates with every century digit, each with all ten final digits so
    # that exactly one passes and nine fail.
    for _ in range(300):
        prefix = random_date_prefix(rng) + digits(rng, 5)
        numbers += [prefix + str(d) for d in range(10)]
    # Arbitrary 13-digit strings: mostly impossible dates.
    numbers += [digits(rng, 13) for _ in range(1500)]
    # Edge dates: 29 February in leap and non-leap centuries, month and day
    # limits, 1800s via 9 and 0.
    for date in ("000229", "040229", "010229", "990228", "991231", "000101",
                 "001301", "000001", "000100", "000431", "000430", "000132"):
        for seventh in "0123456789":
            tail = digits(rng, 5)
            numbers += [date + seventh + tail + str(d) for d in range(10)]
    # Weighted sums with remainder 0 and 1 (check digits 1 and 0).
    for _ in range(2000):
        prefix = random_date_prefix(rng) + digits(rng, 5)
        weighted = sum(w * int(c) for w, c in zip((2, 3, 4, 5, 6, 7, 8, 9, 2, 3, 4, 5), prefix))
        if weighted % 11 in (0, 1):
            numbers += [prefix + str(d) for d in range(10)]
    return numbers


def test_resident_and_foreigner_verdicts_agree_with_stdnum():
    numbers = resident_numbers()
    assert len(numbers) > 4000
    compared = {"resident": 0, "foreigner_registration": 0, "none": 0}
    for number in numbers:
        entity = "foreigner_registration" if is_foreigner(number) else "resident"
        other = "resident" if entity == "foreigner_registration" else "foreigner_registration"
        expected = stdnum_resident_verdict(number)
        assert verdict(number, entity) == expected, number
        assert verdict(number, other) is None, number
        compared[entity if expected else "none"] += 1
    # Every branch was exercised many times.
    assert min(compared.values()) > 300, compared


def test_exactly_one_final_digit_passes_for_every_valid_prefix():
    rng = random.Random(SEED + 1)
    for _ in range(200):
        prefix = random_date_prefix(rng) + digits(rng, 5)
        entity = "foreigner_registration" if is_foreigner(prefix) else "resident"
        verdicts = [verdict(prefix + str(d), entity) for d in range(10)]
        assert verdicts.count("passed") == 1 and verdicts.count("failed") == 9, prefix


# ---------------------------------------------------------------- business
#
# stdnum's kr.brn checks only the length, the digits and the component ranges
# (tax office code of at least 101, business type other than 00, serial other
# than 0000); it has no check digit.  The only verdict both define is whether
# a 10-digit number is a candidate at all: every number stdnum accepts must
# get a business verdict from veltrane.  The check digit itself is compared
# with the published weights 1 3 7 1 3 7 1 3 5 and the carry of 5 x d9.


def published_business_check(number):
    d = [int(c) for c in number]
    total = sum(w * x for w, x in zip((1, 3, 7, 1, 3, 7, 1, 3, 5), d)) + (5 * d[8]) // 10
    return "passed" if (10 - total % 10) % 10 == d[9] else "failed"


def business_numbers():
    rng = random.Random(SEED + 2)
    numbers = [digits(rng, 10) for _ in range(2000)]
    # Every value of d9 (the carry term) with all final digits.
    for d9 in range(10):
        for _ in range(20):
            prefix = digits(rng, 8) + str(d9)
            numbers += [prefix + str(d) for d in range(10)]
    numbers += ["0000000000", "9999999999", "1010100001", "1010000000"]
    return numbers


def test_business_verdicts_agree_with_stdnum_and_the_published_formula():
    stdnum_valid = 0
    for number in business_numbers():
        got = verdict(number, "business_registration")
        assert got in ("passed", "failed"), number
        if stdnum.kr.brn.is_valid(number):
            stdnum_valid += 1
        assert got == published_business_check(number), number
    assert stdnum_valid > 1000


# ---------------------------------------------------------------- Luhn
#
# stdnum.luhn defines a verdict for any length; veltrane proposes a card
# reading only for 13 to 19 digits, so only those lengths are compared.  A
# 13-digit number that is also a valid resident number keeps the resident
# finding and reports the passing card reading as outranked (see verdict()).


def luhn_numbers():
    rng = random.Random(SEED + 3)
    numbers = []
    for length in range(13, 20):
        for _ in range(300):
            number = digits(rng, length)
            numbers.append(number)
            # The passing variant of the same prefix.
            numbers.append(number[:-1] + stdnum.luhn.calc_check_digit(number[:-1]))
    # 13-digit numbers that are valid resident numbers too.
    for _ in range(300):
        prefix = random_date_prefix(rng) + digits(rng, 5)
        numbers += [prefix + str(d) for d in range(10)]
    numbers += ["0" * 13, "9" * 19, "4111111111111111", "4111111111111112"]
    return numbers


def test_luhn_verdicts_agree_with_stdnum():
    outcomes = {"passed": 0, "failed": 0}
    for number in luhn_numbers():
        got = verdict(number, "credit_card")
        expected = "passed" if stdnum.luhn.is_valid(number) else "failed"
        assert got == expected, number
        outcomes[got] += 1
    assert min(outcomes.values()) > 1000, outcomes


@pytest.mark.parametrize("length", [12, 20])
def test_no_card_reading_outside_13_to_19_digits(length):
    rng = random.Random(SEED + length)
    for _ in range(50):
        number = digits(rng, length - 1)
        number += stdnum.luhn.calc_check_digit(number)
        assert verdict(number, "credit_card") is None
