"""Pickle, copy and deepcopy of every value class.

A round trip must give an equal value: the same repr, the same JSON where
the class has one, and the same value behind every property.  All
identifiers below are synthetic.
"""

import copy
import inspect
import math
import multiprocessing
import pickle

import pytest

import veltrane
from veltrane import Config, Policy, PolicySet, Span, SpanMapBuilder

TEXT = (
    "주민등록번호 880101-1234568, 연락처 ０１０－１２３４－５６７８, 메일 user@example.com, "
    "카드 4111-1111-1111-1111 입니다. 전화번호 공일공일이삼사오육칠팔"
)


def snapshot(value):
    """Everything observable of a value: type, repr, JSON and each property."""
    if isinstance(value, float):
        return ("float", repr(value))  # NaN == NaN here
    if value is None or isinstance(value, (str, int, bool, bytes)):
        return value
    if isinstance(value, (list, tuple)):
        return [snapshot(item) for item in value]
    out = {"type": type(value).__name__, "repr": repr(value)}
    if hasattr(value, "to_json"):
        out["json"] = value.to_json()
    for name, attribute in vars(type(value)).items():
        if inspect.isgetsetdescriptor(attribute):
            out[name] = snapshot(getattr(value, name))
    return out


def tuned_config():
    config = Config()
    config.hangul = False
    config.context_window = 40
    config.min_score = 0.55
    config.numeral_min_digits_with_context = 3
    config.set_weights(context=float("nan"), replaced_char=-0.0)
    return config


def values():
    """One instance of every value class, made the way users get them."""
    report = veltrane.detect(TEXT)
    finding = report.findings[0]
    normalized = veltrane.normalize(TEXT)
    hashed = Policy.hash(b"\x00secret key\xff", 16)
    policies = (
        PolicySet(Policy.tokenize())
        .with_entity("email", Policy.partial(2, 4, "#"))
        .with_entity("phone", hashed)
        .with_entity("credit_card", Policy.redact_fixed("(삭제)"))
    )
    output = veltrane.mask(TEXT, policies)
    builder = SpanMapBuilder()
    builder.keep("ab")
    builder.replace("Ｃ", "C", "pickle.test_rule")
    return {
        "Span": Span(3, 9, 1, 4),
        "NormalizationCost": normalized.map.to_source(Span(0, 40, 0, 30)).cost,
        "Segment": normalized.map.segments[1],
        "SourceSpan": normalized.map.to_source(Span(0, 40, 0, 30)),
        "SpanMap": builder.finish()[1],
        "Normalized": normalized,
        "Config": tuned_config(),
        "ContextHit": next(f for f in report.findings if f.evidence.context_hits).evidence.context_hits[0],
        "Evidence": finding.evidence,
        "Finding": finding,
        "Rejection": veltrane.detect("번호 880101-1234567 입니다").rejections[0],
        "Report": report,
        "Policy": hashed,
        "PolicySet": policies,
        "RestoreEntry": output.restore.entries[0],
        "RestoreMap": output.restore,
        "MaskOutput": output,
    }


VALUES = values()

ROUND_TRIPS = {
    "copy": copy.copy,
    "deepcopy": copy.deepcopy,
    **{f"pickle{p}": (lambda v, p=p: pickle.loads(pickle.dumps(v, protocol=p))) for p in (0, 2, 5)},
}


@pytest.mark.parametrize("how", ROUND_TRIPS)
@pytest.mark.parametrize("name", VALUES)
def test_round_trip_gives_an_equal_value(name, how):
    value = VALUES[name]
    again = ROUND_TRIPS[how](value)
    assert type(again) is type(value)
    assert again is not value
    assert snapshot(again) == snapshot(value)


def test_every_value_class_is_covered():
    exported = {
        name
        for name, cls in vars(veltrane).items()
        if isinstance(cls, type) and not issubclass(cls, BaseException)
    }
    # Left out on purpose: a builder is work in progress (refused below), and
    # MaskedTexts is an Arrow export handle whose column pickles as the
    # pyarrow or polars array it is wrapped in.
    assert exported - set(VALUES) == {"SpanMapBuilder", "MaskedTexts"}


def test_pickled_config_keeps_every_setting_and_stays_independent():
    config = tuned_config()
    again = pickle.loads(pickle.dumps(config))
    assert snapshot(again) == snapshot(config)
    assert math.isnan(dict(again.weights)["context"])
    assert math.copysign(1.0, dict(again.weights)["replaced_char"]) == -1.0
    assert veltrane.detect(TEXT, again).to_json() == veltrane.detect(TEXT, config).to_json()
    again.min_score = 0.9
    assert config.min_score == pytest.approx(0.55)


@pytest.mark.parametrize(
    "policy",
    [
        Policy.redact_label(),
        Policy.redact_code(),
        Policy.redact_fill("●"),
        Policy.redact_fixed(""),
        Policy.partial(3, 4, "*"),
        Policy.hash(b"k" * 70, 64),
        Policy.tokenize(),
    ],
    ids=lambda p: repr(p),
)
def test_pickled_policies_mask_alike(policy):
    # A Policy shows nothing of its parameters, so equality is judged by
    # what it does.  The hash key travels inside the pickle.
    original = PolicySet(Policy.redact_code()).with_entity("phone", policy)
    again = pickle.loads(pickle.dumps(original))
    assert veltrane.mask(TEXT, again).text == veltrane.mask(TEXT, original).text
    assert repr(pickle.loads(pickle.dumps(policy))) == repr(policy)


def test_hash_key_travels_inside_the_pickle():
    key = b"\x13\x37 not for logs"
    assert key in pickle.dumps(Policy.hash(key))


def test_span_map_builder_refuses_with_a_clear_message():
    builder = SpanMapBuilder()
    builder.keep("abc")
    for action in (copy.copy, copy.deepcopy, pickle.dumps):
        with pytest.raises(TypeError, match="call finish"):
            action(builder)
    assert builder.finish()[0] == "abc"  # refusing left it usable


def _mask_in_worker(payload):
    text, policies, config = payload
    return veltrane.mask(text, policies, config)


def test_values_cross_process_boundaries():
    # A fresh interpreter (spawn) has different addresses for everything.
    policies = VALUES["PolicySet"]
    config = tuned_config()
    with multiprocessing.get_context("spawn").Pool(1) as pool:
        remote = pool.map(_mask_in_worker, [(TEXT, policies, config)])[0]
    local = veltrane.mask(TEXT, policies, config)
    assert snapshot(remote) == snapshot(local)


def state_of(value):
    reconstructor, (name, state) = value.__reduce__()
    assert reconstructor is veltrane._from_state
    return name, state


@pytest.mark.parametrize("name", VALUES)
def test_damaged_states_are_refused_cleanly(name):
    cls, state = state_of(VALUES[name])
    for damaged in (state[:-1], state + b"\x00", b"\x02" + state[1:], b""):
        with pytest.raises(ValueError, match=f"not a valid pickled state of veltrane.{cls}"):
            veltrane._from_state(cls, damaged)


@pytest.mark.parametrize(
    "name, state, error",
    [
        ("Nope", b"\x01", "no veltrane class \"Nope\""),
        ("SpanMapBuilder", b"\x01", "no veltrane class"),
        ("Span", "text", "state must be bytes"),
    ],
)
def test_from_state_argument_errors(name, state, error):
    with pytest.raises((ValueError, TypeError), match=error):
        veltrane._from_state(name, state)


def test_states_that_break_an_invariant_are_refused():
    # A span map whose segment does not start at 0, an entity out of range,
    # a text that is not UTF-8: each would mislead the core.
    _, span_map = state_of(VALUES["SpanMap"])
    broken_map = bytearray(span_map)
    broken_map[1 + 8] = 5  # first segment's src byte_start
    _, entry = state_of(VALUES["RestoreEntry"])
    broken_entry = entry[:-1] + b"\x0a"
    token_len = int.from_bytes(entry[1:9], "little")
    broken_text = entry[: 9] + b"\xff" + entry[10:]
    assert token_len > 0
    for cls, state in (("SpanMap", bytes(broken_map)), ("RestoreEntry", broken_entry), ("RestoreEntry", broken_text)):
        with pytest.raises(ValueError):
            veltrane._from_state(cls, state)
