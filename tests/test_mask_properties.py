"""Properties of mask/unmask over generated texts.

The texts mix Korean prose, brackets, things that look like tokens
("[[PII:", "[[PII0:3]]", stray "]]") and synthetic identifiers of several
kinds with and without their cue words.
"""

import datetime

from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

import veltrane
from veltrane import Policy, PolicySet, RestoreMap

SETTINGS = settings(max_examples=300, deadline=None, suppress_health_check=[HealthCheck.too_slow])

digits = lambda n: st.text(alphabet="0123456789", min_size=n, max_size=n)  # noqa: E731


def resident_check_digit(first12):
    weights = [2, 3, 4, 5, 6, 7, 8, 9, 2, 3, 4, 5]
    total = sum(int(d) * w for d, w in zip(first12, weights))
    return str((11 - total % 11) % 10)


def luhn_complete(partial):
    total = 0
    for i, d in enumerate(reversed(partial)):
        n = int(d)
        if i % 2 == 0:
            n *= 2
            if n > 9:
                n -= 9
        total += n
    return partial + str((10 - total % 10) % 10)


def business_complete(first9):
    weights = [1, 3, 7, 1, 3, 7, 1, 3, 5]
    total = sum(int(d) * w for d, w in zip(first9, weights)) + int(first9[8]) * 5 // 10
    return first9 + str((10 - total % 10) % 10)


@st.composite
def resident_numbers(draw):
    day = draw(st.dates(datetime.date(1900, 1, 1), datetime.date(2019, 12, 31)))
    century_1900 = day.year < 2000
    gender = draw(st.sampled_from("12" if century_1900 else "34"))
    if draw(st.booleans()):  # foreigner registration
        gender = str(int(gender) + 4)
    first12 = day.strftime("%y%m%d") + gender + draw(digits(5))
    number = first12 + resident_check_digit(first12)
    separator = draw(st.sampled_from(["-", "", " - ", "–"]))
    return number[:6] + separator + number[6:]


@st.composite
def phones(draw):
    head = draw(st.sampled_from(["010", "011", "016", "02", "031", "051", "070"]))
    middle = draw(digits(4 if head in ("010", "070") else 3))
    separator = draw(st.sampled_from(["-", " ", ".", ""]))
    return separator.join([head, middle, draw(digits(4))])


emails = st.builds(
    lambda user, domain, tld: f"{user}@{domain}.{tld}",
    st.text(alphabet="abcdefghijklmnopqrstuvwxyz0123456789._", min_size=1, max_size=8).filter(
        lambda s: s.strip(".")
    ),
    st.text(alphabet="abcdefghijklmnopqrstuvwxyz", min_size=1, max_size=8),
    st.sampled_from(["com", "kr", "net", "co.kr"]),
)
cards = st.builds(
    lambda head, body: "-".join(luhn_complete((head + body)[:15])[i : i + 4] for i in range(0, 16, 4)),
    st.sampled_from(["4", "5409", "3"]),
    digits(14),
)
businesses = digits(9).map(business_complete).map(lambda n: f"{n[:3]}-{n[3:5]}-{n[5:]}")
passports = st.builds(lambda letters, number: letters + number, st.sampled_from(["M", "S", "MA"]), digits(7))
accounts = st.builds(lambda a, b, c: f"{a}-{b}-{c}", digits(3), digits(3), digits(6))
fullwidth_phones = phones().map(lambda p: p.translate(str.maketrans("0123456789-", "０１２３４５６７８９－")))

identifiers = st.one_of(resident_numbers(), phones(), emails, cards, businesses, passports, accounts, fullwidth_phones)
cues = st.sampled_from([
    "주민등록번호", "외국인등록번호", "사업자등록번호", "카드번호", "계좌번호", "전화번호", "연락처",
    "여권번호", "운전면허번호", "생년월일", "주문번호", "고객센터", "",
])
cued_identifiers = st.builds(lambda cue, sep, value: cue + sep + value, cues, st.sampled_from([" ", ": ", "는 ", ""]), identifiers)

token_like = st.sampled_from([
    "[[PII:", "[[PII0:", "[[PII1:", "[[PII:0]]", "[[PII0:3]]", "[[PII:", "]]", "[[", "[", "]", ":", "[[PII2:x]]",
])
prose = st.text(
    alphabet=st.one_of(
        st.sampled_from("가나다라마바사아자차카타파하 의는을를이가에서도로 .,:;-()[]\n\t*xX@_"),
        st.characters(blacklist_categories=("Cs",)),
        st.sampled_from("0123456789０１２３４５６７８９공일이삼사오육칠팔구"),
    ),
    max_size=20,
)

texts = st.lists(st.one_of(prose, token_like, cued_identifiers), max_size=12).map("".join)

TOKENIZE_ALL = PolicySet(Policy.tokenize())


def token_positions(masked, restore):
    return [masked.find(entry.token) for entry in restore.entries]


@SETTINGS
@given(texts)
def test_tokenize_then_unmask_gives_the_source_back(text):
    out = veltrane.mask(text, TOKENIZE_ALL)
    restore = out.restore
    assert restore is not None
    assert "[[" + restore.prefix + ":" not in text
    assert veltrane.unmask(out.text, restore) == text
    stored = RestoreMap.from_json(restore.to_json())
    assert veltrane.unmask(out.text, stored) == text
    assert stored.to_json() == restore.to_json()


@SETTINGS
@given(texts)
def test_each_token_stands_once_in_entry_order(text):
    out = veltrane.mask(text, TOKENIZE_ALL)
    entries = out.restore.entries
    assert len(entries) == len(out.applied)
    for number, (entry, finding) in enumerate(zip(entries, out.applied)):
        assert entry.token == f"[[{out.restore.prefix}:{number}]]"
        assert out.text.count(entry.token) == 1
        assert entry.original == finding.text(text)
        assert entry.entity == finding.entity
    positions = token_positions(out.text, out.restore)
    assert positions == sorted(positions)


@SETTINGS
@given(texts)
def test_text_between_findings_is_copied_byte_for_byte(text):
    out = veltrane.mask(text)
    source = text.encode("utf-8")
    expected = bytearray()
    cursor = 0
    for finding in out.applied:
        assert finding.source.byte_start >= cursor
        expected += source[cursor : finding.source.byte_start]
        expected += f"[{finding.entity_label}]".encode("utf-8")
        cursor = finding.source.byte_end
    expected += source[cursor:]
    assert out.text.encode("utf-8") == bytes(expected)
    assert out.restore is None
