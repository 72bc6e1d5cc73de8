#!/usr/bin/env bash
# Runs the fuzz targets of the fuzz build (cmake --preset fuzz): each one
# over its seed corpus (fuzz/corpus/<target>) and then for SECONDS more,
# with its dictionary (fuzz/dict/<target>.dict). Prints the executions per
# target; an input that breaks a target is kept in
# build/fuzz/findings/<target>/ and fails the run.
#
#   bash fuzz/run.sh [SECONDS] [TARGET...]   (default: 4 seconds, every target)
#
# Short runs (up to 10 seconds) use a fixed seed, so that CI repeats itself.
# The inputs a run adds are kept in build/fuzz/findings/<target>/corpus;
# libFuzzer's -merge=1 folds them into the seed corpus when they are worth
# keeping.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-4}
shift || true
targets=("$@")
if ((${#targets[@]} == 0)); then
  targets=(scheme saved_text records tool_answers tablefunc words)
fi
build=build/fuzz
# The stand-in host makes a folder tree per input: in memory when possible.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
seed=()
if ((seconds <= 10)); then seed=(-seed=1); fi

status=0
for t in "${targets[@]}"; do
  exe=$build/fuzz/${t}_fuzz
  out=$build/findings/$t
  rm -rf "$out"
  mkdir -p "$out/corpus"
  if [ ! -x "$exe" ]; then
    echo "fuzz: $exe is not built (cmake --preset fuzz && cmake --build --preset fuzz)"
    status=1
    continue
  fi
  if "$exe" "${seed[@]}" -max_total_time="$seconds" -timeout=60 -print_final_stats=1 \
      -dict="fuzz/dict/$t.dict" -artifact_prefix="$out/" "$out/corpus" "fuzz/corpus/$t" \
      >"$out/log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$out/log")
    echo "fuzz: $t: ${runs:-?} executions, nothing found"
  else
    echo "fuzz: $t FAILED (log: $out/log)"
    grep -E '==w38fuzz==|ERROR|SUMMARY|runtime error|Test unit written' "$out/log" | head -20 || true
    status=1
  fi
done
exit $status
