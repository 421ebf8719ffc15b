"""examples/spark_mask.py run for real on a local Spark (one session for the
module).  All identifiers below are synthetic."""

import sys
from pathlib import Path

import pytest

pytest.importorskip("pyspark", reason="pyspark is installed by scripts/setup.sh")
sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "examples"))

import spark_mask  # noqa: E402

import veltrane  # noqa: E402

ROWS = [(i, None if i == 5 else f"고객 {i % 3} 연락처 010-1234-{5670 + i % 3}, 메일 user{i % 3}@example.com")
        for i in range(24)]


@pytest.fixture(scope="module")
def frame():
    spark = spark_mask.local_session()
    yield spark.createDataFrame(ROWS, "id long, text string").repartition(3)
    spark.stop()


def test_hash_links_a_value_across_partitions(frame):
    key = b"test key"
    masked = dict(spark_mask.mask_column_with_hash(frame, "text", key).select("id", "text").collect())
    policies = veltrane.PolicySet(veltrane.Policy.hash(key))
    assert masked == {i: None if text is None else veltrane.mask(text, policies).text for i, text in ROWS}
    assert masked[0] == masked[3] != masked[1]


def test_tokenize_one_map_per_partition_restores_every_row(frame):
    masked, maps = spark_mask.mask_column_with_tokens(frame)
    rows = masked.collect()
    assert sorted(row.id for row in rows) == [i for i, _ in ROWS]
    assert set(maps) == {row.partition for row in rows} and len(maps) == 3
    for row in rows:
        original = dict(ROWS)[row.id]
        if original is None:
            assert row.text is None
            continue
        assert "010-1234" not in row.text and "[[PII:" in row.text
        assert veltrane.unmask(row.text, maps[row.partition]) == original
