#!/usr/bin/env bash
# Builds the libFuzzer targets under fuzz/ with Debian's clang,
# AddressSanitizer and UBSan, replays the regression corpus
# (fuzz/regressions/TARGET: inputs that once failed), then runs each target
# for SECONDS seconds (default 10) starting from its seed corpus
# (fuzz/seeds/TARGET).  New inputs go to build/fuzz/corpus/TARGET, findings
# to build/fuzz/findings; copy a finding into fuzz/regressions/TARGET once
# it is fixed.
#   scripts/fuzz.sh [SECONDS] [TARGET ...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-10}
shift || true
targets=("$@")
if ((${#targets[@]} == 0)); then
  targets=(fuzz_normalize fuzz_detect fuzz_mask fuzz_restore_json fuzz_span_builder fuzz_json_record)
fi

build=build/fuzz
CC=clang CXX=clang++ .venv/bin/cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVELTRANE_SANITIZE=ON -DVELTRANE_BUILD_FUZZERS=ON -DVELTRANE_BUILD_EXTENSION=OFF \
  -DVELTRANE_BUILD_TESTS=OFF -DCMAKE_MAKE_PROGRAM="$PWD/.venv/bin/ninja" >/dev/null
.venv/bin/cmake --build "$build" --target "${targets[@]}"

mkdir -p "$build/findings"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
for target in "${targets[@]}"; do
  if [[ -d fuzz/regressions/$target ]] && compgen -G "fuzz/regressions/$target/*" >/dev/null; then
    echo "fuzz: $target replays its regression corpus" >&2
    "$build/fuzz/$target" fuzz/regressions/"$target"/* >"$build/$target.replay.log" 2>&1 ||
      { tail -40 "$build/$target.replay.log" >&2; exit 1; }
  fi
  corpus="$build/corpus/$target"
  mkdir -p "$corpus"
  echo "fuzz: $target for ${seconds}s" >&2
  "$build/fuzz/$target" "$corpus" "fuzz/seeds/$target" -max_total_time="$seconds" -max_len=4096 \
    -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$build/findings/$target-" \
    >"$build/$target.log" 2>&1 || { tail -60 "$build/$target.log" >&2; exit 1; }
  grep -E "stat::number_of_executed_units|cov:" "$build/$target.log" | tail -2 >&2
done
