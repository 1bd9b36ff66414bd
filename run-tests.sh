#!/usr/bin/env bash
# Builds Tavorine and runs its whole test suite: the unit and window tests
# (offscreen), the end-to-end tests of the real program under Xvfb, and the
# same suite again under AddressSanitizer and UndefinedBehaviorSanitizer.
#   SANITIZE=0 ./run-tests.sh    skip the sanitizer pass; FUZZ=0 skips the fuzzer
set -euo pipefail
cd "$(dirname "$0")"

scripts/install-deps.sh test
jobs="$(nproc)"
# Most end-to-end cases wait on a window, a file or a tick rather than compute, and
# each has its own display, directory and bus: they run several to a core. At eight
# to a core two cores are still half idle; beyond it the longest cases set the time.
test_jobs=$((jobs * 8))
[ "$test_jobs" -gt 48 ] && test_jobs=48

passed=0
failed=0
skipped=0
status=0

plain=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVORINE_TESTS=ON -DTAVORINE_BENCH=ON)
sanitized=(-DCMAKE_BUILD_TYPE=Debug -DTAVORINE_SANITIZE=ON -DTAVORINE_TESTS=ON -DTAVORINE_BENCH=OFF)
configure_and_build() {
  local dir="$1"; shift
  cmake -S . -B "$dir" "$@"
  cmake --build "$dir" -j"$jobs"
}
build_fuzz() {
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=Debug -DTAVORINE_SANITIZE=ON -DTAVORINE_TESTS=ON \
    -DTAVORINE_BENCH=OFF
  cmake --build build-fuzz --target fuzz_config -j"$jobs"
}

# The next pass is built while this one's tests run, at the lowest priority: the
# end-to-end cases spend most of their time waiting for a window or a tick, and
# the compiler then takes only what they leave.
next_build=""
next_command=()
start_next_build() {
  next_build=""
  [ $# -eq 0 ] && return
  local log="$1"; shift
  next_command=("$@")
  # A group of its own, so that it can be stopped whole.
  set -m
  (
    renice -n 19 -p "$BASHPID" >/dev/null
    "$@"
  ) >"$log" 2>&1 &
  next_build=$!
  set +m
}
wait_next_build() {
  local log="$1"
  [ -z "$next_build" ] && return 0
  # Once the tests are done, a build still at the lowest priority would yield to
  # anything else on a busy machine, and only a privileged user may raise it
  # again: it is stopped and goes on at the normal priority from where it got.
  if kill -0 "$next_build" 2>/dev/null; then
    kill -TERM -- "-$next_build" 2>/dev/null || true
    wait "$next_build" 2>/dev/null || true
    if ! "${next_command[@]}" >"$log" 2>&1; then
      cat "$log"
      return 1
    fi
  elif ! wait "$next_build"; then
    cat "$log"
    return 1
  fi
  cat "$log"
}

run_tests() {
  local dir="$1"
  rm -f "$dir/junit.xml"
  ctest --test-dir "$dir" --output-on-failure -j"$test_jobs" --output-junit junit.xml || status=1
  # The counts come from CTest's own report, not from its printed text.
  local counts
  counts="$(python3 - "$dir/junit.xml" <<'PY'
import sys, xml.etree.ElementTree as ET
try:
    suite = ET.parse(sys.argv[1]).getroot()
except (OSError, ET.ParseError):
    print(0, 1, 0)
    sys.exit()
n = lambda key: int(suite.get(key, 0))
skipped = n("skipped") + n("disabled")
print(n("tests") - n("failures") - skipped, n("failures"), skipped)
PY
)"
  read -r p f s <<<"$counts"
  passed=$((passed + p))
  failed=$((failed + f))
  skipped=$((skipped + s))
}

configure_and_build build "${plain[@]}"
if [ "${SANITIZE:-1}" != 0 ]; then
  start_next_build build/sanitize-build.log configure_and_build build-sanitize "${sanitized[@]}"
elif [ "${FUZZ:-1}" != 0 ]; then
  start_next_build build/fuzz-build.log build_fuzz
fi
run_tests build

if [ "${SANITIZE:-1}" != 0 ]; then
  wait_next_build build/sanitize-build.log || { echo "the sanitizer build failed" >&2; exit 1; }
  [ "${FUZZ:-1}" != 0 ] && start_next_build build/fuzz-build.log build_fuzz
  # The fault tests preload a shim and libfaketime ahead of the sanitizer runtime.
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:verify_asan_link_order=0 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    run_tests build-sanitize
fi

# The configuration-file fuzzer (libFuzzer, clang): replays the committed corpus,
# then fuzzes for a bounded time. FUZZ=0 skips it, FUZZ_SECONDS sets the time.
run_fuzz() {
  local work
  work="$(mktemp -d)"
  cp fuzz/corpus/* "$work"/
  export QT_QPA_PLATFORM=offscreen
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  build-fuzz/fuzz/fuzz_config -runs=0 fuzz/corpus
  build-fuzz/fuzz/fuzz_config -max_len=120000 -max_total_time="${FUZZ_SECONDS:-60}" \
    -artifact_prefix=build-fuzz/ "$work"
  rm -rf "$work"
}

if [ "${FUZZ:-1}" != 0 ]; then
  wait_next_build build/fuzz-build.log || { echo "the fuzzer's build failed" >&2; exit 1; }
  (run_fuzz)
fi

echo "tests: $passed passed, $failed failed, $skipped skipped"
[ "$failed" -eq 0 ] && [ "$status" -eq 0 ]
