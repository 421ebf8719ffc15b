"""examples/dask_mask.py run for real on Dask's local scheduler.
All identifiers below are synthetic."""

import sys
from pathlib import Path

import pytest

dd = pytest.importorskip("dask.dataframe", reason="dask is installed by scripts/setup.sh")
pd = pytest.importorskip("pandas")
sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "examples"))

import dask_mask  # noqa: E402

import veltrane  # noqa: E402

TEXTS = [None if i == 5 else f"고객 {i % 3} 연락처 010-1234-{5670 + i % 3}, 메일 user{i % 3}@example.com"
         for i in range(24)]


@pytest.fixture
def frame():
    return dd.from_pandas(pd.DataFrame({"id": range(len(TEXTS)), "text": TEXTS}), npartitions=4)


def test_hash_links_a_value_across_partitions(frame):
    key = b"test key"
    masked = dask_mask.mask_column_with_hash(frame, "text", key).compute()
    policies = veltrane.PolicySet(veltrane.Policy.hash(key))
    got = [None if pd.isna(t) else t for t in masked.sort_values("id")["text"]]
    assert got == [None if t is None else veltrane.mask(t, policies).text for t in TEXTS]
    assert got[0] == got[21] != got[1]  # first and last partition


def test_tokenize_one_map_per_partition_restores_every_row(frame):
    masked, maps = dask_mask.mask_column_with_tokens(frame)
    assert sorted(masked["id"]) == list(range(len(TEXTS)))
    assert sorted(maps) == [0, 1, 2, 3]
    for row in masked.itertuples():
        original = TEXTS[row.id]
        if original is None:
            assert pd.isna(row.text)
            continue
        assert "010-1234" not in row.text
        assert veltrane.unmask(row.text, maps[row.partition]) == original
