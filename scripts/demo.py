"""Masks the sample Korean document reversibly with the `veltrane` command,
shows the masked text, restores it and checks that the source came back.

Every identifier kind is tokenized; the restore map goes to a private
temporary file, never to the screen, as it would in real use.  Exits
non-zero when the restored text differs from the source.
"""

from __future__ import annotations

import json
import os
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
SAMPLE = ROOT / "samples" / "sample_ko.txt"


def veltrane_command() -> list[str]:
    """The installed console script beside this interpreter, else one on
    PATH, else the module run by this interpreter."""
    beside = Path(sys.executable).parent / "veltrane"
    if beside.is_file() and os.access(beside, os.X_OK):
        return [str(beside)]
    found = shutil.which("veltrane")
    if found:
        return [found]
    return [sys.executable, "-m", "veltrane"]


def run(command: list[str], args: list[str]) -> bytes:
    result = subprocess.run(command + args, capture_output=True)
    if result.returncode != 0:
        sys.stderr.write(result.stderr.decode("utf-8", "replace"))
        raise SystemExit(f"demo: `veltrane {args[0]}` failed with status {result.returncode}")
    return result.stdout


def main() -> int:
    command = veltrane_command()
    source = SAMPLE.read_bytes()
    with tempfile.TemporaryDirectory(prefix="veltrane-demo-") as workdir:
        map_path = Path(workdir) / "restore.json"
        masked_path = Path(workdir) / "masked.txt"

        masked = run(command, ["mask", str(SAMPLE), "--default", "tokenize",
                               "--restore", str(map_path)])
        masked_path.write_bytes(masked)
        entries = json.loads(map_path.read_text(encoding="utf-8"))["entries"]

        print(f"== 가린 텍스트 ({SAMPLE.name}, 토큰 {len(entries)}개) ==")
        print(masked.decode("utf-8"))
        kinds = sorted({entry["entity"] for entry in entries})
        print(f"== 토큰으로 바꾼 종류: {', '.join(kinds)} ==")
        print(f"(복원 표는 텍스트와 따로, 주인만 읽을 수 있는 임시 파일에 두었다: 권한 {oct(map_path.stat().st_mode & 0o777)})")

        restored = run(command, ["unmask", str(masked_path), "--restore", str(map_path)])

    same = restored == source
    print(f"== 복원 결과가 원문과 같은가: {'예' if same else '아니오'} ==")
    return 0 if same else 1


if __name__ == "__main__":
    sys.exit(main())
