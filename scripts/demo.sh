#!/usr/bin/env bash
# Sets everything up, then masks the sample Korean document and shows that
# unmask gives the source back.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
exec .venv/bin/python scripts/demo.py
