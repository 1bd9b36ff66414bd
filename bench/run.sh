#!/usr/bin/env bash
# Builds and runs the benchmarks: bench/run.sh [micro|whole|starts|use]  (all by default;
# "whole" runs starts too). Pin it to quiet cores: taskset -c 10-14 bench/run.sh whole
# The build goes to build-bench (or $BUILD_DIR); its files are written there too,
# on a disk, so that every fsync is a real one.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build-bench}
what=${1:-all}

cmake -S "$root" -B "$build" -DTAVORINE_BENCH=ON -DTAVORINE_TESTS=OFF >/dev/null
cmake --build "$build" --target tavorine tavorine_bench bare_window map_probe ping_probe -j4 >/dev/null

echo "machine: $(nproc) CPUs, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | xargs)," \
  "$(awk '/MemTotal/ {printf "%.1f GiB RAM", $2 / 1048576}' /proc/meminfo)"
if [ "$what" = all ] || [ "$what" = micro ]; then
  cd "$build"
  TAVORINE_BENCH_DIR="$build" "$build/bench/tavorine_bench" --benchmark_min_time=0.2 \
    --benchmark_repetitions=3 --benchmark_report_aggregates_only=true \
    --benchmark_out="$build/bench.json" --benchmark_out_format=json
  echo
  python3 "$root/bench/ratios.py" "$build/bench.json"
  echo
fi
if [ "$what" = all ] || [ "$what" = whole ]; then
  python3 "$root/bench/whole_program.py" "$build"
  echo
fi
if [ "$what" = all ] || [ "$what" = whole ] || [ "$what" = starts ]; then
  python3 "$root/bench/starts.py" "$build" --strace
  echo
fi
if [ "$what" = all ] || [ "$what" = use ]; then
  python3 "$root/bench/use_cycles.py" "$build"
fi
