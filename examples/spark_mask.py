"""Masking a Spark DataFrame column with veltrane (PySpark, local mode).

Two ways, both with a PolicySet built once on the driver and shipped to the
executors by pickling:

* hash: an Arrow-based pandas UDF masks the column; the same value gets the
  same keyed hash in every partition, so rows stay linkable across the whole
  DataFrame without a shared map.
* tokenize: mapInPandas masks each partition with one restore map continued
  over all its Arrow batches; every row keeps its partition number and each
  partition emits its map as one extra row, which the driver collects.
  Tokens are numbered per partition: unmask a row with its partition's map.

All identifiers below are synthetic.

    .venv/bin/python examples/spark_mask.py
"""

from __future__ import annotations

import json
import os
import sys

import pandas as pd
import pyarrow as pa
from pyspark.sql import DataFrame, SparkSession
from pyspark.sql import functions as F
from pyspark.sql.types import LongType, StringType, StructField, StructType

import veltrane


def mask_column_with_hash(frame: DataFrame, column: str, key: bytes) -> DataFrame:
    """`frame` with `column` masked by a keyed hash (policies made here, on the driver)."""
    policies = veltrane.PolicySet(veltrane.Policy.hash(key))

    @F.pandas_udf(StringType())
    def mask(texts: pd.Series) -> pd.Series:
        # Arrow in, Arrow out: the column is read in place, no str per row.
        masked = veltrane.mask_many(pa.array(texts, type=pa.string(), from_pandas=True), policies)
        return pa.array(masked).to_pandas()

    return frame.withColumn(column, mask(F.col(column)))


TOKENIZED = StructType([
    StructField("id", LongType()),
    StructField("text", StringType()),
    StructField("partition", LongType()),
    StructField("restore", StringType()),  # set only on each partition's map row
])


def mask_column_with_tokens(frame: DataFrame, column: str = "text", key_column: str = "id"):
    """(masked DataFrame with columns id, text, partition; {partition: RestoreMap})."""
    policies = veltrane.PolicySet(veltrane.Policy.tokenize())

    def tokenize_partition(batches):
        from pyspark import TaskContext

        partition = TaskContext.get().partitionId()
        restore = veltrane.RestoreMap.from_json('{"prefix":"PII","entries":[]}')
        for batch in batches:
            masked = veltrane.mask_many(pa.array(batch[column], type=pa.string(), from_pandas=True),
                                        policies, restore=restore)
            restore = masked.restore
            yield pd.DataFrame({"id": batch[key_column], "text": pa.array(masked).to_pandas(),
                                "partition": partition, "restore": None})
        yield pd.DataFrame({"id": [None], "text": [None], "partition": [partition],
                            "restore": [restore.to_json()]})

    result = frame.select(key_column, column).mapInPandas(tokenize_partition, TOKENIZED).cache()
    maps = {row.partition: veltrane.RestoreMap.from_json(row.restore)
            for row in result.where(F.col("restore").isNotNull()).collect()}
    return result.where(F.col("restore").isNull()).drop("restore"), maps


def local_session() -> SparkSession:
    """A local Spark whose Python workers run this interpreter (which has veltrane)."""
    os.environ.setdefault("PYSPARK_PYTHON", sys.executable)
    return (SparkSession.builder.master("local[2]").appName("veltrane-example")
            .config("spark.ui.enabled", "false").config("spark.sql.shuffle.partitions", "4")
            .getOrCreate())


def main() -> None:
    spark = local_session()
    rows = [(i, f"고객 {i % 3} 연락처 010-1234-{5670 + i % 3}, 메일 user{i % 3}@example.com") for i in range(12)]
    frame = spark.createDataFrame(rows, "id long, text string").repartition(3)
    mask_column_with_hash(frame, "text", b"example key").orderBy("id").show(truncate=False)
    masked, maps = mask_column_with_tokens(frame)
    for row in masked.orderBy("id").collect():
        print(row.id, row.text, "->", veltrane.unmask(row.text, maps[row.partition]))
    print(json.dumps({p: len(m) for p, m in maps.items()}))
    spark.stop()


if __name__ == "__main__":
    main()
