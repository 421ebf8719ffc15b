"""veltrane.Config: defaults, conversions, notes, set_weights and repr."""

import copy
import pickle
import struct

import pytest

import veltrane
from veltrane import Config


def f32(value):
    """`value` rounded to a 32-bit float and widened back, as Config stores it."""
    return struct.unpack("f", struct.pack("f", value))[0]


BOOL_FIELDS = ["nfc", "fold", "hangul", "lookalike", "separator"]
U64_FIELDS = ["numeral_min_digits_without_context", "numeral_min_digits_with_context"]
FLOAT_FIELDS = ["min_score", "min_context", "min_veto"]
WEIGHT_KEYS = [
    "checksum_passed",
    "checksum_failed",
    "context",
    "absorbed_whitespace",
    "absorbed_separator",
    "expanded_syllable",
    "replaced_char",
]
DEFAULT_WEIGHTS = [0.6, 0.25, 0.5, 0.08, 0.01, 0.01, 0.002]


def notes(exc_info):
    return getattr(exc_info.value, "__notes__", [])


# ---------------------------------------------------------------- defaults


def test_defaults():
    config = Config()
    for name in BOOL_FIELDS:
        assert getattr(config, name) is True
    assert config.context_window == 24
    assert config.numeral_min_digits_without_context == 6
    assert config.numeral_min_digits_with_context == 2
    assert config.min_score == 0.5
    assert config.min_context == 0.30000001192092896
    assert config.min_veto == 0.5
    assert not hasattr(config, "numeral_context_gap")


def test_weights_are_ordered_pairs_of_32_bit_values():
    weights = Config().weights
    assert isinstance(weights, list)
    assert [key for key, _ in weights] == WEIGHT_KEYS
    assert all(isinstance(pair, tuple) and len(pair) == 2 for pair in weights)
    assert [value for _, value in weights] == [f32(v) for v in DEFAULT_WEIGHTS]
    assert dict(weights)["checksum_passed"] == 0.6000000238418579


def test_weights_list_is_a_fresh_copy():
    config = Config()
    first = config.weights
    first.clear()
    assert len(config.weights) == 7
    assert config.weights is not config.weights


@pytest.mark.parametrize("args, kwargs", [((1,), {}), ((), {"nfc": False}), ((None,), {})])
def test_constructor_takes_no_arguments(args, kwargs):
    with pytest.raises(TypeError, match="takes no arguments"):
        Config(*args, **kwargs)


def test_each_config_is_independent():
    first, second = Config(), Config()
    first.nfc = False
    first.set_weights(context=0.9)
    assert second.nfc is True
    assert dict(second.weights)["context"] == 0.5


# ---------------------------------------------------------------- properties


@pytest.mark.parametrize("name", BOOL_FIELDS)
def test_bool_property_round_trip(name):
    config = Config()
    setattr(config, name, False)
    assert getattr(config, name) is False
    setattr(config, name, True)
    assert getattr(config, name) is True


@pytest.mark.parametrize("name", BOOL_FIELDS)
@pytest.mark.parametrize("value", [1, 0, None, "true", 1.0])
def test_bool_property_accepts_only_bool(name, value):
    config = Config()
    setattr(config, name, False)
    with pytest.raises(TypeError) as info:
        setattr(config, name, value)
    assert notes(info) == ["while processing 'value'"]
    assert getattr(config, name) is False


@pytest.mark.parametrize("name", BOOL_FIELDS)
def test_bool_property_accepts_numpy_bool(name):
    numpy = pytest.importorskip("numpy")
    config = Config()
    setattr(config, name, numpy.bool_(False))
    assert getattr(config, name) is False
    setattr(config, name, numpy.bool_(True))
    assert getattr(config, name) is True


class Indexable:
    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value


class Floatable:
    def __float__(self):
        return 0.75


@pytest.mark.parametrize(
    "name, value, expected",
    [
        ("context_window", 0, 0),
        ("context_window", 4294967295, 4294967295),
        ("context_window", True, 1),
        ("context_window", Indexable(7), 7),
        ("numeral_min_digits_with_context", 18446744073709551615, 18446744073709551615),
        ("numeral_min_digits_without_context", 0, 0),
        ("numeral_min_digits_without_context", Indexable(3), 3),
    ],
)
def test_int_property_accepts(name, value, expected):
    config = Config()
    setattr(config, name, value)
    assert getattr(config, name) == expected
    assert type(getattr(config, name)) is int


@pytest.mark.parametrize(
    "name, value, error",
    [
        ("context_window", -1, OverflowError),
        ("context_window", 4294967296, OverflowError),
        ("context_window", 2.0, TypeError),
        ("context_window", "24", TypeError),
        ("context_window", None, TypeError),
        ("numeral_min_digits_with_context", -1, OverflowError),
        ("numeral_min_digits_with_context", 18446744073709551616, OverflowError),
        ("numeral_min_digits_without_context", 6.0, TypeError),
        ("numeral_min_digits_without_context", -(2**70), OverflowError),
    ],
)
def test_int_property_rejects(name, value, error):
    config = Config()
    before = getattr(config, name)
    with pytest.raises(error) as info:
        setattr(config, name, value)
    assert notes(info) == ["while processing 'value'"]
    assert getattr(config, name) == before


@pytest.mark.parametrize("name", FLOAT_FIELDS)
@pytest.mark.parametrize(
    "value, expected",
    [
        (2, 2.0),
        (0.3, 0.30000001192092896),
        (-1.5, -1.5),
        (True, 1.0),
        (Floatable(), 0.75),
        (Indexable(3), 3.0),
        (1e39, float("inf")),
        (1e-50, 0.0),
    ],
)
def test_float_property_accepts_numbers(name, value, expected):
    config = Config()
    setattr(config, name, value)
    assert getattr(config, name) == expected
    assert type(getattr(config, name)) is float


@pytest.mark.parametrize("name", FLOAT_FIELDS)
def test_float_property_stores_nan(name):
    config = Config()
    setattr(config, name, float("nan"))
    value = getattr(config, name)
    assert value != value


@pytest.mark.parametrize("name", FLOAT_FIELDS)
@pytest.mark.parametrize("value", ["0.5", b"0.5", None, [0.5]])
def test_float_property_rejects_non_numbers(name, value):
    config = Config()
    with pytest.raises(TypeError) as info:
        setattr(config, name, value)
    assert notes(info) == ["while processing 'value'"]
    assert getattr(config, name) == Config().__getattribute__(name)


def test_float_property_overflowing_int_raises_overflow():
    config = Config()
    with pytest.raises(OverflowError) as info:
        config.min_score = 10**400
    assert notes(info) == ["while processing 'value'"]
    assert config.min_score == 0.5


@pytest.mark.parametrize("name", BOOL_FIELDS + U64_FIELDS + FLOAT_FIELDS + ["context_window"])
def test_properties_cannot_be_deleted(name):
    config = Config()
    before = getattr(config, name)
    with pytest.raises((TypeError, AttributeError)):
        delattr(config, name)
    assert getattr(config, name) == before


def test_weights_cannot_be_assigned_or_deleted():
    config = Config()
    with pytest.raises(AttributeError):
        config.weights = []
    with pytest.raises(AttributeError):
        del config.weights
    assert len(config.weights) == 7


def test_unknown_attributes_are_refused():
    with pytest.raises(AttributeError):
        Config().numeral_context_gap = 3


def test_no_cross_field_checks():
    config = Config()
    config.numeral_min_digits_with_context = 10
    config.numeral_min_digits_without_context = 1
    config.min_score = 2
    assert config.numeral_min_digits_with_context == 10
    assert config.numeral_min_digits_without_context == 1
    assert config.min_score == 2.0


# ---------------------------------------------------------------- set_weights


def test_set_weights_by_keyword_changes_only_that_weight():
    config = Config()
    assert config.set_weights(context=0.7) is None
    expected = [f32(v) for v in DEFAULT_WEIGHTS]
    expected[2] = f32(0.7)
    assert [value for _, value in config.weights] == expected


def test_set_weights_by_position():
    config = Config()
    config.set_weights(None, None, 1.0)
    assert dict(config.weights)["context"] == 1.0
    config.set_weights(1, 2, 3, 4, 5, 6, 7)
    assert [value for _, value in config.weights] == [1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0]


def test_set_weights_without_arguments_changes_nothing():
    config = Config()
    config.set_weights()
    config.set_weights(None, None, None, None, None, None, None)
    assert config.weights == Config().weights


@pytest.mark.parametrize("key", WEIGHT_KEYS)
def test_set_weights_each_keyword(key):
    config = Config()
    config.set_weights(**{key: -0.125})
    weights = dict(config.weights)
    assert weights[key] == -0.125
    assert all(weights[k] == v for k, v in Config().weights if k != key)


@pytest.mark.parametrize(
    "kwargs, bad_key",
    [
        ({"context": 0.7, "replaced_char": "x"}, "replaced_char"),
        ({"checksum_passed": "0.9", "context": 0.7}, "checksum_passed"),
        ({"absorbed_whitespace": [1], "expanded_syllable": 0.3}, "absorbed_whitespace"),
    ],
)
def test_set_weights_is_atomic(kwargs, bad_key):
    config = Config()
    config.set_weights(context=0.2)
    before = config.weights
    with pytest.raises(TypeError) as info:
        config.set_weights(**kwargs)
    assert notes(info) == [f"while processing '{bad_key}'"]
    assert config.weights == before


def test_set_weights_first_bad_argument_in_order_wins():
    config = Config()
    with pytest.raises(TypeError) as info:
        config.set_weights(replaced_char="x", checksum_failed="y")
    assert notes(info) == ["while processing 'checksum_failed'"]


def test_set_weights_overflow_is_atomic():
    config = Config()
    with pytest.raises(OverflowError) as info:
        config.set_weights(1.0, 10**400)
    assert notes(info) == ["while processing 'checksum_failed'"]
    assert config.weights == Config().weights


@pytest.mark.parametrize(
    "args, kwargs, match",
    [
        ((), {"weight": 1.0}, "unexpected keyword argument"),
        ((1, 2, 3, 4, 5, 6, 7, 8), {}, "at most 7 arguments"),
        ((1.0,), {"checksum_passed": 2.0}, "multiple values"),
    ],
)
def test_set_weights_argument_errors(args, kwargs, match):
    config = Config()
    with pytest.raises(TypeError, match=match):
        config.set_weights(*args, **kwargs)
    assert config.weights == Config().weights


# ---------------------------------------------------------------- repr


@pytest.mark.parametrize(
    "changes, expected",
    [
        ({}, "Config(min_score=0.5, min_context=0.3, context_window=24)"),
        ({"min_score": 1}, "Config(min_score=1, min_context=0.3, context_window=24)"),
        ({"min_score": 2.5e-8}, "Config(min_score=0.000000025, min_context=0.3, context_window=24)"),
        # Large floats keep their shortest digits, not their exact value.
        ({"min_score": 1e20}, "Config(min_score=100000000000000000000, min_context=0.3, context_window=24)"),
        ({"min_context": 0.1, "context_window": 0}, "Config(min_score=0.5, min_context=0.1, context_window=0)"),
        ({"min_score": -3.75, "context_window": 4294967295},
         "Config(min_score=-3.75, min_context=0.3, context_window=4294967295)"),
    ],
)
def test_repr(changes, expected):
    config = Config()
    for name, value in changes.items():
        setattr(config, name, value)
    assert repr(config) == expected


# ---------------------------------------------------------------- docstrings


def test_docstrings():
    assert Config.__doc__ == (
        "정규화와 탐지 전체를 아우르는 설정.\n\n기본값이 곧 권장값이다. 아무것도 바꾸지 않아도 된다."
    )
    assert Config.__text_signature__ == "()"
    expected = {
        "context_window": "문맥 단서를 찾을 창 크기(문자). 기본 24.",
        "min_score": "이 점수 미만이면 결과로 내지 않는다. 기본 0.5.",
        "min_context": "문맥이 필수인 엔티티가 요구하는 최소 문맥 총점. 기본 0.3.",
        "min_veto": "부정 문맥이 후보를 버릴 수 있게 되는 최소 총점. 기본 0.5.",
        "nfc": "유니코드 조합 패스를 켠다.",
        "fold": "전각 폴딩 패스를 켠다.",
        "hangul": "한글 수사 역변환 패스를 켠다.",
        "lookalike": "유사문자 교정 패스를 켠다.",
        "separator": "구분자 흡수 패스를 켠다.",
        "numeral_min_digits_without_context": "문맥 단서 없이 한글 수사를 변환할 최소 결과 자릿수. 기본 6.",
        "numeral_min_digits_with_context": "문맥 단서가 있을 때의 최소 결과 자릿수. 기본 2.",
    }
    for name, doc in expected.items():
        assert getattr(Config, name).__doc__ == doc, name
    assert Config.set_weights.__doc__.startswith("점수 가중치를 바꾼다. 주지 않은 것은 그대로 둔다.")
    assert Config.set_weights.__text_signature__ == (
        "($self, checksum_passed=None, checksum_failed=None, context=None, "
        "absorbed_whitespace=None, absorbed_separator=None, expanded_syllable=None, "
        "replaced_char=None)"
    )


def test_module_attribute_order():
    names = list(vars(veltrane))
    assert names.index("Config") + 1 == names.index("Normalized")


@pytest.mark.parametrize(
    "how",
    [copy.copy, copy.deepcopy, lambda c: pickle.loads(pickle.dumps(c))],
    ids=["copy", "deepcopy", "pickle"],
)
def test_copies_keep_every_setting_and_are_independent(how):
    # Workers of multiprocessing, Spark and Dask receive a Config by pickle;
    # a copy must carry every setting, not come back as a default Config.
    config = Config()
    config.min_score = 0.9
    config.fold = False
    config.set_weights(context=0.125)
    again = how(config)
    assert (again.min_score, again.fold, dict(again.weights)["context"]) == (
        pytest.approx(0.9), False, 0.125)
    again.min_score = 0.1
    assert config.min_score == pytest.approx(0.9)
