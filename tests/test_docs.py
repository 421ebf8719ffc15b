"""The `>>>` examples of the guides under docs/ run as doctests, so the
guides show what the library does."""

import doctest
from pathlib import Path

import pytest

DOCS = Path(__file__).resolve().parent.parent / "docs"
GUIDES = sorted(DOCS.glob("*/*.md"))


def test_both_languages_have_the_same_pages():
    english = sorted(path.name for path in (DOCS / "en").glob("*.md"))
    korean = sorted(path.name for path in (DOCS / "ko").glob("*.md"))
    assert english == korean and "python-api.md" in english


@pytest.mark.parametrize("guide", GUIDES, ids=[str(p.relative_to(DOCS)) for p in GUIDES])
def test_guide_examples(guide):
    result = doctest.testfile(
        str(guide), module_relative=False, optionflags=doctest.ELLIPSIS, report=True
    )
    assert result.failed == 0, f"{result.failed} of {result.attempted} examples failed"
