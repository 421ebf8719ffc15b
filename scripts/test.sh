#!/usr/bin/env bash
# Sets everything up, then runs every test: the C++ core tests (built with
# AddressSanitizer and UBSan, run through CTest), the fuzz targets briefly
# (their regression corpus replayed, then about ten seconds each; FUZZ_SECONDS
# changes that), the Python tests (under python -X dev), and scripts/wheel.sh
# (the sdist and the manylinux wheel built in a clean environment, checked,
# and tested on every CPython 3.11+ of the machine).  Arguments go to pytest;
# with arguments (a targeted run) the wheel step is left out.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

echo "test: C++ core tests (sanitized)" >&2
.venv/bin/cmake -S . -B build/core-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DVELTRANE_SANITIZE=ON -DVELTRANE_BUILD_EXTENSION=OFF \
  -DCMAKE_MAKE_PROGRAM="$PWD/.venv/bin/ninja" >/dev/null
.venv/bin/cmake --build build/core-sanitize --target veltrane_core_tests
.venv/bin/ctest --test-dir build/core-sanitize --output-on-failure -j2

echo "test: fuzz targets (sanitized)" >&2
scripts/fuzz.sh "${FUZZ_SECONDS:-10}"

echo "test: Python tests" >&2
(cd tests && ../.venv/bin/python -X dev -m pytest -q -p no:cacheprovider "$@")

if (($# == 0)); then
  echo "test: distributions (scripts/wheel.sh)" >&2
  VELTRANE_SETUP_DONE=1 scripts/wheel.sh
fi
