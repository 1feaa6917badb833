#!/usr/bin/env bash
# Builds the libFuzzer targets with clang under AddressSanitizer and UndefinedBehaviorSanitizer (in
# build-fuzz) and runs each for the given number of seconds, all at once.
#
#   bash scripts/fuzz.sh [seconds] [target...]     (default: 60 seconds, every target)
#
# Each target starts from its seeds in tests/fuzz/corpus/<target>/ and keeps what it learns in
# build-fuzz/fuzz-corpus/<target>/, so a later run goes on from there. An input that crashes a target
# is written to build-fuzz/fuzz-crashes/<target>/; rerun it with build-fuzz/tests/fuzz/<target> <file>.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

seconds="${1:-60}"
shift || true
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  # Every target tests/fuzz/CMakeLists.txt adds.
  mapfile -t targets < <(sed -n 's/^corvane_add_fuzzer(\([A-Za-z0-9_]*\).*/\1/p' tests/fuzz/CMakeLists.txt)
  if [ ${#targets[@]} -eq 0 ]; then
    echo "fuzz: no corvane_add_fuzzer target in tests/fuzz/CMakeLists.txt" >&2
    exit 1
  fi
fi

cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_FUZZ=ON \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 >/dev/null
cmake --build build-fuzz -j "$(nproc)" --target "${targets[@]}"

export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
if command -v llvm-symbolizer-14 >/dev/null 2>&1; then
  export ASAN_SYMBOLIZER_PATH="$(command -v llvm-symbolizer-14)"
fi

declare -A running
for target in "${targets[@]}"; do
  corpus="build-fuzz/fuzz-corpus/$target"
  crashes="build-fuzz/fuzz-crashes/$target"
  mkdir -p "$corpus" "$crashes"
  for seed in "tests/fuzz/corpus/$target/"*; do
    [ -e "$corpus/$(basename "$seed")" ] || cp "$seed" "$corpus/"
  done
  # Inputs are kept small enough for one socket write; each run is bounded in time and memory.
  "build-fuzz/tests/fuzz/$target" -max_total_time="$seconds" -max_len=65536 -timeout=20 \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$crashes/" "$corpus" \
    >"build-fuzz/fuzz-$target.log" 2>&1 &
  running[$target]=$!
done

status=0
for target in "${targets[@]}"; do
  if wait "${running[$target]}"; then
    runs="$(grep -o '^stat::number_of_executed_units: *[0-9]*' "build-fuzz/fuzz-$target.log" | grep -o '[0-9]*$' || true)"
    echo "fuzz: $target ran ${runs:-?} inputs in ${seconds}s without a fault"
  else
    status=1
    echo "fuzz: $target FAILED; the log is $root/build-fuzz/fuzz-$target.log, the input that did it:"
    ls -1 "$root/build-fuzz/fuzz-crashes/$target/"* 2>/dev/null | sed 's/^/  /' || echo "  (none written)"
    grep -E -A40 '^==[0-9]+==ERROR|runtime error|^SUMMARY' "build-fuzz/fuzz-$target.log" | head -80 || true
  fi
done
exit $status
