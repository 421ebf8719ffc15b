"""The installed package: one top-level name, the extension re-exported
unchanged, `python -m veltrane`, the version, the licence, signatures for
introspection, and the type stubs (mypy --strict and stubtest)."""

import ast
import importlib.metadata
import inspect
import os
import subprocess
import sys
from pathlib import Path

import pytest

import veltrane
from veltrane import _native

TESTS = Path(__file__).resolve().parent
REPO = TESTS.parent
PACKAGE_DIR = Path(veltrane.__file__).resolve().parent
PUBLIC = [name for name in vars(_native) if not name.startswith("_")]
EXCEPTIONS = {"SpanMapError", "CorePanic"}


def run_python(*args, **kwargs):
    return subprocess.run(
        [sys.executable, *args], capture_output=True, text=True, timeout=300, **kwargs
    )


# ---------------------------------------------------------------- layout


def test_veltrane_is_a_package_around_a_private_extension():
    assert hasattr(veltrane, "__path__")
    assert Path(veltrane.__file__).name == "__init__.py"
    assert _native.__name__ == "veltrane._native"
    assert Path(_native.__file__).parent == PACKAGE_DIR
    assert Path(_native.__file__).name.endswith(".abi3.so")


def test_distribution_installs_one_top_level_name():
    files = importlib.metadata.files("veltrane")
    tops = set()
    for file in files:
        first = file.parts[0]
        if first == ".." or first.endswith(".dist-info"):
            continue  # the console script (bin/veltrane) and the metadata
        tops.add(first.removesuffix(".py"))
    assert tops == {"veltrane"}
    shipped = {file.name for file in files if file.parts[0] == "veltrane"}
    assert {"__init__.py", "__init__.pyi", "py.typed", "__main__.py", "_cli.py"} <= shipped


def test_every_public_name_is_the_extensions_own_object():
    assert veltrane.__all__ == PUBLIC
    for name in PUBLIC:
        assert getattr(veltrane, name) is getattr(_native, name), name
        assert getattr(veltrane, name).__module__ == "veltrane", name
    for name in ["__version__", "__status__", "__has_hash_policy__"]:
        assert getattr(veltrane, name) == getattr(_native, name)


@pytest.mark.parametrize("name", PUBLIC)
def test_reprs_and_pickle_paths_name_the_package(name):
    obj = getattr(veltrane, name)
    assert repr(obj).startswith(("<class 'veltrane.", "<built-in function "))
    # pickle finds classes and functions as <module>.<qualname>.
    assert getattr(sys.modules[obj.__module__], obj.__qualname__) is obj


def test_version_is_the_installed_metadata_version():
    assert veltrane.__version__ == importlib.metadata.version("veltrane")


def test_licence_is_shipped_with_the_metadata():
    metadata = importlib.metadata.metadata("veltrane")
    assert metadata["License-Expression"] == "MIT"
    licence = [f for f in importlib.metadata.files("veltrane") if f.name == "LICENSE"]
    assert len(licence) == 1
    assert "the veltrane developers" in licence[0].read_text()


# ---------------------------------------------------------------- the command


def test_python_dash_m_runs_the_command():
    result = run_python("-m", "veltrane", "mask", input="연락처 010-1234-5678 입니다")
    assert result.returncode == 0, result.stderr
    assert result.stdout == "연락처 [전화번호] 입니다"


def test_console_script_points_into_the_package():
    (script,) = [
        entry for entry in importlib.metadata.entry_points(group="console_scripts")
        if entry.name == "veltrane"
    ]
    assert script.value == "veltrane._cli:main"
    from veltrane import _cli

    assert script.load() is _cli.main


# ---------------------------------------------------------------- introspection


@pytest.mark.parametrize("name", [name for name in PUBLIC if name not in EXCEPTIONS])
def test_every_class_and_function_has_a_signature(name):
    obj = getattr(veltrane, name)
    signature = inspect.signature(obj)
    if isinstance(obj, type) and obj.__new__ is not object.__new__:
        # The signature line is not part of the docstring users read.
        assert not obj.__doc__.startswith(name + "(")
    assert "$" not in str(signature)


@pytest.mark.parametrize(
    "name, expected",
    [
        ("Finding", "(*args, **kwargs)"),
        ("Report", "(*args, **kwargs)"),
        ("Span", "(byte_start, byte_end, char_start, char_end)"),
        ("PolicySet", "(default=None)"),
        ("Config", "()"),
        ("SpanMapBuilder", "(text=None)"),
    ],
)
def test_class_signatures(name, expected):
    assert str(inspect.signature(getattr(veltrane, name))) == expected


def test_classes_made_by_the_library_cannot_be_called():
    with pytest.raises(TypeError, match="cannot create 'veltrane.Finding' instances"):
        veltrane.Finding()


# ---------------------------------------------------------------- type stubs

STUB = PACKAGE_DIR / "__init__.pyi"


def stub_value(name):
    """The expression assigned to `name` at the top of the installed stub."""
    for node in ast.parse(STUB.read_text()).body:
        if isinstance(node, ast.AnnAssign) and getattr(node.target, "id", None) == name:
            return node.value
        if isinstance(node, ast.Assign) and getattr(node.targets[0], "id", None) == name:
            return node.value
    raise AssertionError(f"{name} is not in the stub")


def stub_literal(alias):
    """The strings of the Literal type alias `alias` in the installed stub."""
    return [element.value for element in stub_value(alias).slice.elts]


def test_stub_vocabularies_follow_the_runtime():
    assert ast.literal_eval(stub_value("__all__")) == PUBLIC
    assert stub_literal("_EntityName") == veltrane.entity_names()
    assert stub_literal("_WeightKey") == [key for key, _ in veltrane.Config().weights]


def test_typed_usage_runs():
    result = run_python(str(TESTS / "typed_usage.py"))
    assert result.returncode == 0, result.stderr
    assert result.stdout == "typed usage ok\n"


@pytest.fixture(scope="module")
def mypy_env(tmp_path_factory):
    pytest.importorskip("mypy")
    env = dict(os.environ)
    env["MYPY_CACHE_DIR"] = str(tmp_path_factory.mktemp("mypy-cache"))
    env.pop("PYTHONDEVMODE", None)
    return env


def test_mypy_strict_accepts_the_typed_usage(mypy_env):
    result = run_python("-m", "mypy", "--strict", "--warn-unreachable", "typed_usage.py",
                        cwd=TESTS, env=mypy_env)
    assert result.returncode == 0, result.stdout + result.stderr


def test_mypy_rejects_what_the_runtime_rejects(mypy_env, tmp_path):
    script = tmp_path / "misuse.py"
    script.write_text(
        "import veltrane\n"
        "veltrane.Finding()\n"
        "veltrane.detect(b'bytes')\n"
        "veltrane.Policy.hash('str key')\n"
        "veltrane.Config().min_score = '0.5'\n"
        "veltrane.SpanMapBuilder().absorb(' ', 'rule', class_='space')\n"
    )
    result = run_python("-m", "mypy", "--strict", str(script), cwd=TESTS, env=mypy_env)
    errors = [line for line in result.stdout.splitlines() if ": error:" in line]
    assert [int(line.split(":")[1]) for line in errors] == [2, 3, 4, 5, 6], result.stdout


def test_stubtest_finds_the_stubs_consistent(mypy_env, tmp_path):
    # Run from an empty directory: stubtest keeps its cache in the working
    # directory, and the package must come from the installation.
    result = run_python("-m", "mypy.stubtest", "veltrane", "--mypy-config-file",
                        str(TESTS / "stubtest_mypy.ini"), cwd=tmp_path, env=mypy_env)
    assert result.returncode == 0, result.stdout + result.stderr
