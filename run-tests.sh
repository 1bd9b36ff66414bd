#!/usr/bin/env bash
# Builds Tavorine and runs its whole test suite: the unit and window tests
# (offscreen), the end-to-end tests of the real program under Xvfb, and the
# same suite again under AddressSanitizer and UndefinedBehaviorSanitizer.
#   SANITIZE=0 ./run-tests.sh    skip the sanitizer pass
set -euo pipefail
cd "$(dirname "$0")"

scripts/install-deps.sh
jobs="$(nproc)"

run_suite() {
  local dir="$1"; shift
  cmake -S . -B "$dir" "$@"
  cmake --build "$dir" -j"$jobs"
  ctest --test-dir "$dir" --output-on-failure -j"$jobs"
}

run_suite build -DCMAKE_BUILD_TYPE=RelWithDebInfo

if [ "${SANITIZE:-1}" != 0 ]; then
  # The fault tests preload a shim and libfaketime ahead of the sanitizer runtime.
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:verify_asan_link_order=0 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    run_suite build-sanitize -DCMAKE_BUILD_TYPE=Debug -DTAVORINE_SANITIZE=ON -DTAVORINE_BENCH=OFF
fi
