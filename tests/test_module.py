"""The module frame: attributes, their order, the exception classes,
entity_names and the introspection data of the module functions."""

import importlib
import inspect
import sys

import pytest

import veltrane

# The attribute order the module body promises (after the interpreter's own
# __name__, __doc__, ... entries).
ATTRIBUTE_ORDER = [
    "__version__",
    "__status__",
    "__has_hash_policy__",
    "SpanMapError",
    "Span",
    "NormalizationCost",
    "Segment",
    "SourceSpan",
    "SpanMap",
    "SpanMapBuilder",
    "Config",
    "Normalized",
    "ContextHit",
    "Evidence",
    "Finding",
    "Rejection",
    "Report",
    "Policy",
    "PolicySet",
    "RestoreEntry",
    "RestoreMap",
    "MaskOutput",
    "normalize",
    "detect",
    "mask",
    "unmask",
    "entity_names",
]

ENTITY_CODES = [
    "resident",
    "foreigner_registration",
    "business_registration",
    "credit_card",
    "bank_account",
    "phone",
    "email",
    "driver_license",
    "birth_date",
    "passport",
]


def test_version_status_and_hash_policy_flag():
    assert veltrane.__version__ == "0.1.0"
    assert veltrane.__status__ == "span, normalize, detect, and mask layers are available"
    assert veltrane.__has_hash_policy__ is True


def test_attributes_are_created_in_order():
    names = list(vars(veltrane))
    present = [name for name in ATTRIBUTE_ORDER if name in names]
    # The frame and the span layer are always there.
    assert present[:10] == ATTRIBUTE_ORDER[:10]
    assert [name for name in names if name in ATTRIBUTE_ORDER] == present
    # The module's own attributes come after the interpreter's.
    assert names.index("__file__") < names.index("__version__")


def test_module_docstring_names_the_module():
    assert "veltrane" in veltrane.__doc__
    assert "모듈" in veltrane.__doc__


def test_span_map_error_class():
    error = veltrane.SpanMapError
    assert issubclass(error, Exception)
    assert not issubclass(error, ValueError)
    assert error.__bases__ == (Exception,)
    assert error.__module__ == "veltrane"
    assert error.__name__ == "SpanMapError"
    assert error.__doc__ == "구간 정렬 테이블의 불변식이 깨졌거나 좌표계가 맞지 않는다."


def test_span_map_error_carries_only_the_display_text():
    inner = veltrane.SpanMap.identity("abc")
    outer = veltrane.SpanMap.identity("abcd")
    with pytest.raises(veltrane.SpanMapError) as caught:
        veltrane.SpanMap.compose(inner, outer)
    assert type(caught.value) is veltrane.SpanMapError
    expected = "span map coordinate mismatch: inner output (3, 3) != outer input (4, 4)"
    assert caught.value.args == (expected,)
    assert str(caught.value) == expected


def test_core_panic_derives_directly_from_base_exception():
    panic = veltrane.CorePanic
    assert panic.__bases__ == (BaseException,)
    assert not issubclass(panic, Exception)
    assert panic.__module__ == "veltrane"


@pytest.fixture
def reimported():
    """The module imported a second time, as after removing it from
    sys.modules; the first module object is put back afterwards."""
    first = sys.modules.pop("veltrane")
    try:
        yield importlib.import_module("veltrane")
    finally:
        sys.modules["veltrane"] = first


def test_reimport_binds_the_same_class_objects(reimported):
    assert reimported is not veltrane
    for name in ["SpanMapError", "CorePanic", "Span", "SpanMap", "SpanMapBuilder"]:
        assert getattr(reimported, name) is getattr(veltrane, name), name


def test_instances_from_before_a_reimport_stay_usable(reimported):
    span = veltrane.Span(0, 1, 0, 1)
    source = reimported.SpanMap.identity("a").to_source(span)
    assert (source.byte_start, source.byte_end) == (0, 1)
    with pytest.raises(veltrane.SpanMapError):
        reimported.SpanMap.compose(veltrane.SpanMap.identity("a"), reimported.SpanMap.identity(""))


def test_reload_keeps_classes_and_error():
    span_class, error = veltrane.Span, veltrane.SpanMapError
    module = importlib.reload(veltrane)
    assert module.Span is span_class
    assert module.SpanMapError is error


def test_entity_names_order_and_fresh_list():
    names = veltrane.entity_names()
    assert names == ENTITY_CODES
    assert all(type(name) is str for name in names)
    names.append("mutated")
    names[0] = "changed"
    assert veltrane.entity_names() == ENTITY_CODES
    assert veltrane.entity_names() is not veltrane.entity_names()


def test_entity_names_takes_no_arguments():
    with pytest.raises(TypeError):
        veltrane.entity_names("resident")


def test_entity_names_introspection():
    assert str(inspect.signature(veltrane.entity_names)) == "()"
    assert veltrane.entity_names.__doc__ == "이 빌드가 다루는 엔티티 이름 전부."
    assert veltrane.entity_names.__module__ == "veltrane"


@pytest.mark.parametrize("name", ["normalize", "detect", "mask", "unmask", "entity_names"])
def test_module_functions_are_builtins_of_the_module(name):
    function = getattr(veltrane, name)
    assert callable(function)
    assert function.__module__ == "veltrane"
    assert function.__name__ == name
