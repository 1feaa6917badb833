#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: once in a normal build, and the
# tests of the non-GUI libraries once more under AddressSanitizer and UndefinedBehaviorSanitizer, and
# the tests of the relay and the control socket, which run many threads, under ThreadSanitizer; then
# runs each fuzz target for a short while (scripts/fuzz.sh). It also builds once with the tests off
# (the application, the relay, the capture program and the benchmarks), so that that configuration
# keeps building.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

bash scripts/setup.sh
bash scripts/setup_test_clients.sh

jobs="$(nproc)"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs"
cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCORVANE_SANITIZE=ON \
  -DCORVANE_BUILD_APP=OFF -DCORVANE_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build build-sanitize -j "$jobs"
thread_tests=(tests/mcp_server/corvane_mcp_tests tests/relay/corvane_relay_tests tests/local_control/local_control_client_test
              tests/local_control/local_control_server_test tests/local_control/local_control_transport_test)
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_SANITIZE_THREAD=ON \
  -DCORVANE_BUILD_APP=OFF -DCORVANE_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build build-tsan -j "$jobs" --target "${thread_tests[@]##*/}"
cmake -S . -B build-notests -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_BUILD_TESTS=OFF \
  -DCORVANE_BUILD_BENCHMARKS=ON >/dev/null
cmake --build build-notests -j "$jobs"

status=0
echo "== tests"
(cd build && ctest --output-on-failure -j "$jobs") || status=1
echo "== tests under AddressSanitizer and UndefinedBehaviorSanitizer"
(cd build-sanitize && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --output-on-failure -j "$jobs" -LE gui) || status=1
echo "== the relay's and the control socket's tests under ThreadSanitizer"
for test in "${thread_tests[@]}"; do
  TSAN_OPTIONS=halt_on_error=1 "build-tsan/$test" --gtest_brief=1 || status=1
done
echo "== fuzzing, each target ${CORVANE_FUZZ_SECONDS:-60}s under AddressSanitizer and UndefinedBehaviorSanitizer"
bash scripts/fuzz.sh "${CORVANE_FUZZ_SECONDS:-60}" || status=1
exit $status
