"""Masking a Dask DataFrame column with veltrane (map_partitions).

Two ways, both with a PolicySet built once on the client and shipped to the
workers by pickling:

* hash: the same value gets the same keyed hash in every partition, so rows
  stay linkable across partitions without a shared map.
* tokenize: each partition is masked with one restore map; every row keeps
  its partition number and the last row of each partition carries the
  partition's map, which the client collects.  Tokens are numbered per partition: unmask a
  row with its partition's map.

All identifiers below are synthetic.

    .venv/bin/python examples/dask_mask.py
"""

from __future__ import annotations

import dask.dataframe as dd
import pandas as pd
import pyarrow as pa

import veltrane


def mask_texts(texts: pd.Series, policies, restore=None):
    """The masked texts of a pandas Series (nulls stay null) and the map."""
    masked = veltrane.mask_many(pa.array(texts, type=pa.string(), from_pandas=True), policies, restore=restore)
    result = pa.array(masked).to_pandas()
    result.index = texts.index
    return result.astype(texts.dtype), masked.restore


def mask_column_with_hash(frame: dd.DataFrame, column: str, key: bytes) -> dd.DataFrame:
    policies = veltrane.PolicySet(veltrane.Policy.hash(key))
    masked = frame[column].map_partitions(lambda texts: mask_texts(texts, policies)[0],
                                          meta=frame[column]._meta)
    return frame.assign(**{column: masked})


def tokenize_partition(part: pd.DataFrame, policies, column: str, partition_info=None) -> pd.DataFrame:
    number = partition_info["number"] if partition_info else 0
    restore = veltrane.RestoreMap.from_json('{"prefix":"PII","entries":[]}')
    texts, restore = mask_texts(part[column], policies, restore)
    maps = [None] * len(part)
    if maps:
        maps[-1] = restore.to_json()  # an empty partition has no token, so needs no map
    return part.assign(**{column: texts}, partition=number, restore=pd.Series(maps, index=part.index, dtype=object))


def mask_column_with_tokens(frame: dd.DataFrame, column: str = "text"):
    """(masked pandas DataFrame with a partition column; {partition: RestoreMap})."""
    policies = veltrane.PolicySet(veltrane.Policy.tokenize())
    meta = frame._meta.assign(partition=pd.Series(dtype="int64"), restore=pd.Series(dtype=object))
    result = frame.map_partitions(tokenize_partition, policies, column, meta=meta).compute()
    map_rows = result["restore"].notna()
    maps = {int(p): veltrane.RestoreMap.from_json(j)
            for p, j in zip(result.loc[map_rows, "partition"], result.loc[map_rows, "restore"])}
    return result.drop(columns="restore"), maps


def main() -> None:
    rows = [f"고객 {i % 3} 연락처 010-1234-{5670 + i % 3}, 메일 user{i % 3}@example.com" for i in range(12)]
    frame = dd.from_pandas(pd.DataFrame({"id": range(12), "text": rows}), npartitions=3)
    print(mask_column_with_hash(frame, "text", b"example key").compute().to_string())
    masked, maps = mask_column_with_tokens(frame)
    for row in masked.itertuples():
        print(row.id, row.text, "->", veltrane.unmask(row.text, maps[row.partition]))


if __name__ == "__main__":
    main()
